import { useId, useState, type ReactNode } from 'react';
import { lookup } from '../lib/lookup';

const PLACEMENTS = {
  top: { bubble: 'bottom-full left-1/2 mb-6 -translate-x-1/2', pointer: '-bottom-1 left-1/2 -translate-x-1/2' },
  bottom: { bubble: 'top-full left-1/2 mt-6 -translate-x-1/2', pointer: '-top-1 left-1/2 -translate-x-1/2' },
  right: { bubble: 'left-full top-1/2 ml-6 -translate-y-1/2', pointer: '-left-1 top-1/2 -translate-y-1/2' },
  left: { bubble: 'right-full top-1/2 mr-6 -translate-y-1/2', pointer: '-right-1 top-1/2 -translate-y-1/2' },
} as const;

export interface TooltipProps {
  children?: ReactNode;
  content?: ReactNode;
  placement?: keyof typeof PLACEMENTS;
}

/** A bubble shown while the pointer is over the trigger, or while the keyboard focus is in it. */
export function Tooltip({ children, content, placement = 'top' }: TooltipProps) {
  const [shown, setShown] = useState(false);
  const id = useId();
  const visible = shown && content !== undefined && content !== null && content !== '';
  const { bubble, pointer } = lookup(PLACEMENTS, placement) ?? PLACEMENTS.top;

  return (
    <div className="relative inline-block h-full w-full">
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
