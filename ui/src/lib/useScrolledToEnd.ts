import { useEffect, useRef } from 'react';

/**
 * A ref for a scrolling box that is kept at its end whenever `content` changes. Only the box
 * scrolls: scrolling a marker into view would also scroll every container around it, moving the
 * rest of the screen away. Give the box "scroll-smooth" to glide there.
 */
export function useScrolledToEnd<T extends HTMLElement>(content: unknown) {
  const box = useRef<T>(null);
  useEffect(() => {
    const element = box.current;
    if (element) element.scrollTop = element.scrollHeight;
  }, [content]);
  return box;
}
