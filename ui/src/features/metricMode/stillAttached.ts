import { bluetoothConnectionApi } from '../../api/bluetoothConnectionApi';

/**
 * Whether the native side still holds an attachment of the device: the device list reports
 * "disconnected" for one without. When the list cannot tell (the device is not in it, or the
 * listing fails), the answer is yes, so a detach is still tried.
 */
export async function stillAttached(deviceId: string): Promise<boolean> {
  try {
    const listed = (await bluetoothConnectionApi.devices()).find((device) => device.id === deviceId);
    return listed?.status !== 'disconnected';
  } catch {
    return true;
  }
}
