import type { DataPacket } from '../../constants/packets';
import type { AvailableDevice, SelectedDevice } from '../devicePanel/types';

export interface ScreenStateInput {
  selectedDevice: SelectedDevice | null;
  availableDevices: AvailableDevice[];
  recordingData: DataPacket | null;
  dataStopped: boolean;
}

export interface ScreenState {
  /** The listed entry of the selected device, else the selected device itself. */
  currentDevice: SelectedDevice | AvailableDevice | null;
  /** The listed status, or the selected device's when the list has none. */
  currentStatus: string | null | undefined;
  /** "connected" or "recording". */
  isAttached: boolean;
  isStreaming: boolean;
  /** Empty when the record button needs no explanation. */
  recordingTooltip: string;
}

export function deriveScreenState({ selectedDevice, availableDevices, recordingData, dataStopped }: ScreenStateInput): ScreenState {
  const listed = availableDevices.find((device) => device.id === selectedDevice?.id);
  const currentDevice = listed ?? selectedDevice;
  const currentStatus = currentDevice?.status || selectedDevice?.status;
  const isAttached = currentStatus === 'connected' || currentStatus === 'recording';
  const hasPacket = recordingData != null;

  let recordingTooltip = 'Waiting for data';
  if (currentStatus === 'connecting') recordingTooltip = 'Attachment process in progress';
  else if (hasPacket && isAttached) recordingTooltip = '';

  return {
    currentDevice,
    currentStatus,
    isAttached,
    isStreaming: hasPacket && isAttached && !dataStopped,
    recordingTooltip,
  };
}
