// The page's storage file, through its one storage object.
import type { SavedDevice, StoredConfig } from '../features/devicePanel/types';
import { pageStorage } from '../storage/pageStorage';
import { loggedAndRethrown } from './failures';

export const storageApi = {
  addDevice: (device: SavedDevice) => pageStorage.addDevice(device),
  getDevices: () => pageStorage.getDevices(),
  removeDevice: (id: string) => pageStorage.removeDevice(id),
  setConfig: (config: Partial<StoredConfig>) => loggedAndRethrown('Failed to set config:', pageStorage.setConfig(config)),
  getConfig: () => loggedAndRethrown('Failed to get config:', pageStorage.getConfig()),
};
