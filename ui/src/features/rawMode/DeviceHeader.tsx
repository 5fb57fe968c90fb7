import { useAppSelector } from '../../app/hooks';
import { PROTOCOL_DISPLAY_NAMES, PROTOCOL_IDS, PROTOCOL_IMAGES } from '../../constants/protocols';
import type { SelectedDevice } from '../devicePanel/types';
import { StatusBadge } from '../recording/StatusBadge';
import { BatteryIndicator } from './BatteryIndicator';
import { DeviceSettingPills } from '../deviceHeader/DeviceSettingPills';
import { FirmwareBadge } from './FirmwareBadge';
import { selectBatteryLevel, selectDeviceMode, selectEnableLsl, selectFirmwareVersion } from '../devicePanel/devicePanelSelectors';

interface DeviceHeaderProps {
  device: SelectedDevice | null;
  currentStatus: string | null | undefined;
}

/** The headset's picture, name, battery, firmware, protocol, status and settings. */
export function DeviceHeader({ device, currentStatus }: DeviceHeaderProps) {
  const batteryLevel = useAppSelector(selectBatteryLevel);
  const firmwareVersion = useAppSelector(selectFirmwareVersion);
  const panelEnableLsl = useAppSelector(selectEnableLsl);
  const deviceMode = useAppSelector(selectDeviceMode);

  const protocol = device?.protocol;
  const image = (protocol && PROTOCOL_IMAGES[protocol]) || PROTOCOL_IMAGES[PROTOCOL_IDS.DRUSSEL];
  const protocolName = (protocol && PROTOCOL_DISPLAY_NAMES[protocol]) || 'Unknown protocol';

  return (
    <div className="flex items-center gap-4">
      <div className="flex size-16 shrink-0 items-center justify-center rounded-lg border border-gray-200 bg-gray-100">
        <img src={image} alt={device?.name ?? ''} className="size-12 object-contain" />
      </div>
      <div className="min-w-0">
        <div className="flex flex-wrap items-center gap-2">
          <h2 className="text-xl font-semibold text-gray-900">{device?.name || 'Select a device'}</h2>
          {device && (
            <>
              <BatteryIndicator deviceId={device.id} batteryLevel={batteryLevel} />
              <FirmwareBadge version={firmwareVersion} />
            </>
          )}
        </div>
        <div className="mt-1 flex flex-wrap items-center gap-2">
          <span className="text-sm text-gray-600">{protocolName}</span>
          <StatusBadge status={currentStatus} />
          <DeviceSettingPills
            lslOn={Boolean(device?.enableLsl ?? panelEnableLsl)}
            // The attach sends interpolation on when the device has no setting, so the pill says so too.
            interpolationOn={Boolean(device?.enableInterpolation ?? true)}
            deviceMode={deviceMode}
          />
        </div>
      </div>
    </div>
  );
}
