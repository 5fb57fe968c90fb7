// The removing functions of the device listeners, kept on window so that the detach flow can
// call and clear them. A new listener of a kind replaces the old one: the old one is removed
// first, so repeated attaches never leave listeners behind.

export type WindowListenerKey = 'unlistenDeviceDataUpdates' | 'unlistenDeviceStatus' | 'unlistenSignalQualityUpdate';

declare global {
  interface Window {
    unlistenDeviceDataUpdates?: (() => void) | null;
    unlistenDeviceStatus?: (() => void) | null;
    unlistenSignalQualityUpdate?: (() => void) | null;
  }
}

/** Removes the listener kept under `key`, then registers the new one and keeps its removing function. */
export function replaceWindowListener(key: WindowListenerKey, register: () => () => void): void {
  const previous = window[key];
  window[key] = null;
  previous?.();
  window[key] = register();
}
