import { useEffect, useRef } from 'react';
import { listen } from '../../bridge/native';

type Unlisten = () => void;

/** Tracks one listener registration, which may complete after its owner has stopped. */
function trackRegistration(registration: Unlisten | Promise<Unlisten>): Unlisten {
  let stopped = false;
  let unlisten: Unlisten | undefined;
  if (typeof registration === 'function') {
    unlisten = registration;
  } else {
    void registration.then((remove) => {
      if (stopped) remove();
      else unlisten = remove;
    });
  }
  return () => {
    stopped = true;
    unlisten?.();
  };
}

/**
 * Listens to a native event while `active` holds. When the registration completes only after
 * the owner stopped listening (or went away), the listener is removed as soon as it exists.
 */
export function useNativeEventWhile<T>(event: string, active: boolean, handler: (payload: T) => void): void {
  const latestHandler = useRef(handler);
  latestHandler.current = handler;

  useEffect(() => {
    if (!active) return;
    let stopped = false;
    const stop = trackRegistration(
      listen<T>(event, (payload) => {
        if (!stopped) latestHandler.current(payload);
      }),
    );
    return () => {
      stopped = true;
      stop();
    };
  }, [event, active]);
}
