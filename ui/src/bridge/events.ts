// Turns native events into store actions. Components read the store; they never listen
// to the native side themselves.
import type { AppDispatch } from '../app/store';
import { nativeEventReceived } from '../features/bridgeCheck/bridgeCheckSlice';
import { listen } from './native';

/** The application-wide events the page shows as they arrive. */
export const SHOWN_EVENTS = [
  'notifications',
  'device-status-update',
  'battery-level-update',
  'firmware-version-update',
] as const;

/** Starts forwarding; the returned function stops it. */
export function forwardNativeEvents(dispatch: AppDispatch): () => void {
  const stops = SHOWN_EVENTS.map((name) =>
    listen(name, (payload) => dispatch(nativeEventReceived({ name, payload }))),
  );
  return () => stops.forEach((stop) => stop());
}
