/** The metric-mode developer panel. */
export function BleMetricDevToolPanel(_props: { deviceId?: string; isConnected: boolean }) {
  return null;
}
