/** The raw-mode developer panel. */
export function BleDevToolPanel(_props: { deviceId?: string; isConnected: boolean }) {
  return null;
}
