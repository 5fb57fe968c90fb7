// What the page does once when it first shows: load what storage keeps and the device list,
// choose the default device and protocol, then put the version in the window's title. Each
// step's failure is recorded by the store and the chain goes on.
import type { AppDispatch } from '../../app/store';
import { invoke } from '../../bridge/native';
import { getDevices } from '../devicePanel/deviceCommandThunks';
import { selectDefaultDevice, selectDefaultProtocol } from '../devicePanel/selectionThunks';
import { loadStoredConfig, loadStoredDevices } from '../devicePanel/storageThunks';

export async function runStartUpChain(dispatch: AppDispatch): Promise<void> {
  await Promise.all([dispatch(loadStoredDevices()), dispatch(loadStoredConfig()), dispatch(getDevices())]);
  await dispatch(selectDefaultDevice());
  await dispatch(selectDefaultProtocol());
  try {
    await invoke('set_window_title_with_version');
  } catch (error) {
    console.error('Failed to set window title:', error);
  }
}
