import { useCallback, useRef } from 'react';

/**
 * A function that runs `callback` `delay` ms after its last call, with that call's arguments.
 * Every call replaces the run still pending. A pending run outlives the component on purpose:
 * a choice made just before a dialog closes is still applied.
 */
export function useDebouncedCallback<Args extends unknown[]>(callback: (...args: Args) => void, delay = 1000): (...args: Args) => void {
  const pending = useRef<ReturnType<typeof setTimeout> | null>(null);

  return useCallback(
    (...args: Args) => {
      if (pending.current !== null) clearTimeout(pending.current);
      pending.current = setTimeout(() => {
        pending.current = null;
        callback(...args);
      }, delay);
    },
    [callback, delay],
  );
}
