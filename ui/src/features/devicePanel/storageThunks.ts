// Device panel actions over the page's storage file.
import { storageApi } from '../../api/storageApi';
import { createDevicePanelThunk } from './createDevicePanelThunk';
import { failureMessage } from './failureMessage';
import type { SavedDevice, StoredConfig } from './types';

export const loadStoredDevices = createDevicePanelThunk('devicePanel/loadStoredDevices', () => storageApi.getDevices());

/** The stored configuration; the default recordings folder is made and stored when none is. */
export const loadStoredConfig = createDevicePanelThunk('devicePanel/loadStoredConfig', () => storageApi.getConfig());

/** Adds the device to storage (or renames a saved one of that id); the result is the argument. */
export const saveDevice = createDevicePanelThunk('devicePanel/saveDevice', async (device: SavedDevice) => {
  await storageApi.addDevice(device);
  return device;
});

export const saveConfig = createDevicePanelThunk('devicePanel/saveConfig', async (config: Partial<StoredConfig>) => {
  await storageApi.setConfig(config);
  return config;
});

export const removeDevice = createDevicePanelThunk('devicePanel/removeDevice', async (deviceId: string) => {
  await storageApi.removeDevice(deviceId);
  return deviceId;
});

export interface DeviceUpdate {
  /** The record as it is saved now. */
  previous: SavedDevice;
  /** The record to save in its place. */
  updated: SavedDevice;
}

/**
 * Replaces a saved device: storage only renames a record whose id it has, so the old record is
 * removed and the new one saved. When the save fails, the old record is saved again, so a
 * failed update does not lose the device; the action then fails with the save's error.
 */
export const updateDevice = createDevicePanelThunk('devicePanel/updateDevice', async ({ previous, updated }: DeviceUpdate, { dispatch }) => {
  const removal = await dispatch(removeDevice(previous.id));
  if (removeDevice.rejected.match(removal)) throw new Error(failureMessage(removal.error));

  const save = await dispatch(saveDevice(updated));
  if (saveDevice.fulfilled.match(save)) return updated;

  console.error('Failed to save the updated device, restoring its record:', save.error);
  const restore = await dispatch(saveDevice(previous));
  if (saveDevice.rejected.match(restore)) console.error('Failed to restore the device record:', restore.error);
  throw new Error(failureMessage(save.error));
});
