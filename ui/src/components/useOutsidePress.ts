import { useEffect, useRef, type RefObject } from 'react';

/**
 * Calls `onPress` when a mouse button goes down anywhere in the document outside `ref`'s
 * element, while `enabled`. The press, not the click: a drag that starts outside counts.
 */
export function useOutsidePress(ref: RefObject<HTMLElement | null>, onPress: () => void, enabled = true): void {
  const onPressRef = useRef(onPress);
  useEffect(() => {
    onPressRef.current = onPress;
  });

  useEffect(() => {
    if (!enabled) return;
    const onMouseDown = (event: MouseEvent) => {
      const element = ref.current;
      if (element && event.target instanceof Node && !element.contains(event.target)) onPressRef.current();
    };
    document.addEventListener('mousedown', onMouseDown);
    return () => document.removeEventListener('mousedown', onMouseDown);
  }, [ref, enabled]);
}
