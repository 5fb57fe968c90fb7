// The device list and the attachment of a device. Failures are logged and passed on.
import { invoke } from '../bridge/native';
import type { NativeDevice } from '../features/devicePanel/types';
import { loggedAndRethrown } from './failures';

/** Options of `connect_device` as the attach flows build them; left-out members take their defaults. */
export type ConnectOptions = Record<string, unknown>;

export const bluetoothConnectionApi = {
  connect: (deviceId: string, options: ConnectOptions) =>
    loggedAndRethrown('Failed to connect to Bluetooth device:', invoke<boolean>('connect_device', { deviceId, options })),
  disconnect: (deviceId: string) =>
    loggedAndRethrown('Failed to disconnect from Bluetooth device:', invoke<boolean>('disconnect_device', { deviceId })),
  devices: () => loggedAndRethrown('Failed to get devices:', invoke<NativeDevice[]>('get_devices')),
};
