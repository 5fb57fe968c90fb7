/** After a "connecting" update, a "disconnected" one is ignored for this long. */
export const CONNECTING_GRACE_MS = 10_000;

/**
 * Whether a status update of `status` received at `receivedAt` is a "disconnected" that comes
 * too soon after the last "connecting" (at `lastConnectingTime`) to be believed.
 */
export function ignoresDisconnected(lastConnectingTime: number | null, status: string, receivedAt: number): boolean {
  return status === 'disconnected' && lastConnectingTime !== null && receivedAt - lastConnectingTime < CONNECTING_GRACE_MS;
}
