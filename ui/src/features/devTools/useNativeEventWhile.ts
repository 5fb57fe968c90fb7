import { useEffect, useRef } from 'react';
import { onNativeEvent, type NativeEventMap, type NativeEventName } from '../../bridge/nativeEvents';

/**
 * Listens to a native event while `active` holds. A delivery that comes after the owner stopped
 * listening (or went away) within the same turn never reaches `handler`.
 */
export function useNativeEventWhile<Name extends NativeEventName>(
  event: Name,
  active: boolean,
  handler: (payload: NativeEventMap[Name]) => void,
): void {
  const latestHandler = useRef(handler);
  useEffect(() => {
    latestHandler.current = handler;
  });

  useEffect(() => {
    if (!active) return;
    let stopped = false;
    const stop = onNativeEvent(event, (payload) => {
      if (!stopped) latestHandler.current(payload);
    });
    return () => {
      stopped = true;
      stop();
    };
  }, [event, active]);
}
