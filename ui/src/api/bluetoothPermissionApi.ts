// The operating system's Bluetooth permission. On Linux the shell answers from the state of the
// machine's Bluetooth radio and opens the desktop's own Bluetooth settings; callers decide what a
// refusal means.
import { invoke } from '../bridge/native';

export const bluetoothPermissionApi = {
  status: () => invoke<string>('get_bluetooth_permission_status'),
  request: () => invoke<unknown>('request_bluetooth_permission'),
  openSettings: () => invoke<unknown>('open_bluetooth_settings'),
};
