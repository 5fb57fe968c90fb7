// The operating system's Bluetooth permission. The shell may not have these commands; callers
// decide what a refusal means.
import { invoke } from '../bridge/native';

export const bluetoothPermissionApi = {
  status: () => invoke<string>('get_bluetooth_permission_status'),
  request: () => invoke<unknown>('request_bluetooth_permission'),
  openSettings: () => invoke<unknown>('open_bluetooth_settings'),
};
