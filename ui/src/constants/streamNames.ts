/** The LSL stream name offered when the user gives none. */
export const DEFAULT_STREAM_NAME = 'Quorvane Stream';

/** "<device name> Quorvane Stream", or the default name alone for a device without a name. */
export function createStreamName(deviceName?: string | null): string {
  return deviceName ? `${deviceName} ${DEFAULT_STREAM_NAME}` : DEFAULT_STREAM_NAME;
}
