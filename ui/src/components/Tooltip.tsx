import { useId, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { lookup } from '../lib/lookup';
import { placementInView, type Placement } from './tooltipPlacement';

const PLACEMENTS: Record<Placement, { bubble: string; pointer: string }> = {
  top: { bubble: 'bottom-full left-1/2 mb-6 -translate-x-1/2', pointer: '-bottom-1 left-1/2 -translate-x-1/2' },
  bottom: { bubble: 'top-full left-1/2 mt-6 -translate-x-1/2', pointer: '-top-1 left-1/2 -translate-x-1/2' },
  right: { bubble: 'left-full top-1/2 ml-6 -translate-y-1/2', pointer: '-left-1 top-1/2 -translate-y-1/2' },
  left: { bubble: 'right-full top-1/2 mr-6 -translate-y-1/2', pointer: '-right-1 top-1/2 -translate-y-1/2' },
};

/** The bubble's distance from the trigger, the margin of its placement classes. */
const GAP_PX = 24;

export interface TooltipProps {
  children?: ReactNode;
  content?: ReactNode;
  placement?: Placement;
}

/**
 * A bubble shown while the pointer is over the trigger, or while the keyboard focus is in it; on
 * the side asked for unless it would leave the window there.
 */
export function Tooltip({ children, content, placement = 'top' }: TooltipProps) {
  const [shown, setShown] = useState(false);
  const id = useId();
  const visible = shown && content !== undefined && content !== null && content !== '';
  const asked: Placement = lookup(PLACEMENTS, placement) ? placement : 'top';
  const [side, setSide] = useState<Placement>(asked);
  const wrapperRef = useRef<HTMLDivElement>(null);
  const bubbleRef = useRef<HTMLDivElement>(null);
  const { bubble, pointer } = PLACEMENTS[side];

  // Measured before the browser paints, so a bubble that would leave the window never shows there.
  useLayoutEffect(() => {
    if (!visible || !wrapperRef.current || !bubbleRef.current) return;
    const { width, height } = bubbleRef.current.getBoundingClientRect();
    const view = { width: document.documentElement.clientWidth, height: document.documentElement.clientHeight };
    setSide(placementInView(asked, wrapperRef.current.getBoundingClientRect(), { width, height }, view, GAP_PX));
  }, [visible, asked, content]);

  return (
    <div ref={wrapperRef} className="relative inline-block h-full w-full">
      <div
        className="h-full"
        aria-describedby={visible ? id : undefined}
        onMouseEnter={() => setShown(true)}
        onMouseLeave={() => setShown(false)}
        onFocus={() => setShown(true)}
        onBlur={() => setShown(false)}
      >
        {children}
      </div>
      {visible && (
        <div
          ref={bubbleRef}
          id={id}
          role="tooltip"
          className={`absolute z-10 w-max min-w-[140px] max-w-[320px] rounded-lg bg-gray-900 px-3 py-2 text-sm font-medium whitespace-normal break-words text-white shadow-sm ${bubble}`}
        >
          {content}
          <div className={`absolute size-2 rotate-45 bg-gray-900 ${pointer}`} aria-hidden />
        </div>
      )}
    </div>
  );
}
