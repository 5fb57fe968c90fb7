import { NOT_CONNECTED, type AvailableDevice, type NativeDevice, type SavedDevice, type SelectedDevice } from './types';

/** A native device list entry under the page's key names; other keys stay as they are. */
export function toAvailableDevice(device: NativeDevice): AvailableDevice {
  const { os_status: osStatus, connection_state: connectionState, ...rest } = device;
  return { ...rest, osStatus, connectionState };
}

/** Saved devices get the listed `osStatus`, "Not Connected" when the list lacks them. */
export function refreshSavedDevices(saved: SavedDevice[], listed: readonly AvailableDevice[]): void {
  for (const device of saved) {
    device.osStatus = listed.find((entry) => entry.id === device.id)?.osStatus ?? NOT_CONNECTED;
  }
}

/**
 * The selected device takes its live fields from the list (null when the list lacks it),
 * unless it is connecting: then the list is not trusted to know it yet.
 */
export function refreshSelectedDevice(selected: SelectedDevice, listed: readonly AvailableDevice[]): void {
  if (selected.connectionState === 'connecting') return;
  const entry = listed.find((device) => device.id === selected.id);
  selected.status = entry?.status ?? null;
  selected.connectionState = entry?.connectionState ?? null;
  selected.osStatus = entry?.osStatus ?? null;
}
