import type { WindowListenerKey } from '../devicePanel/windowListeners';

/** The device's data, status and signal quality listeners, in the order a detach removes them. */
const DEVICE_LISTENERS: WindowListenerKey[] = ['unlistenDeviceDataUpdates', 'unlistenDeviceStatus', 'unlistenSignalQualityUpdate'];

export function removeDeviceListeners(): void {
  for (const key of DEVICE_LISTENERS) {
    const remove = window[key];
    if (remove) {
      remove();
      window[key] = null;
    }
  }
}
