import { useAppSelector } from '../../app/hooks';
import { RawDataScreen } from '../rawMode/RawDataScreen';
import { DeviceScreenFrame } from './DeviceScreenFrame';
import { selectActiveRecording } from '../devicePanel/devicePanelSelectors';

/** The raw data screen in the device screens' frame; Settings locks the folder while it records. */
export function RawModeFrame() {
  const activeRecording = useAppSelector(selectActiveRecording);
  return (
    <DeviceScreenFrame activeRecording={Boolean(activeRecording)}>
      <RawDataScreen />
    </DeviceScreenFrame>
  );
}
