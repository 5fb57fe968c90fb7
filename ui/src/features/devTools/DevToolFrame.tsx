import { ChevronDown, ChevronRight } from 'lucide-react';
import type { ReactNode } from 'react';

export interface DevToolFrameProps {
  subtitle: string;
  expanded: boolean;
  onToggle: () => void;
  /** Shown at the right end of the header. */
  headerExtras?: ReactNode;
  className?: string;
  children: ReactNode;
}

/**
 * The collapsible frame of a developer tool. The body stays mounted while collapsed, so
 * everything typed or chosen in it is still there when it opens again.
 */
export function DevToolFrame({ subtitle, expanded, onToggle, headerExtras, className = '', children }: DevToolFrameProps) {
  const Chevron = expanded ? ChevronDown : ChevronRight;
  return (
    <section className={`rounded-lg border border-dashed border-gray-300 bg-gray-50 ${className}`}>
      <button
        type="button"
        aria-expanded={expanded}
        onClick={onToggle}
        className="flex w-full items-center gap-2 px-4 py-2.5 text-sm text-gray-500 hover:text-gray-700"
      >
        <Chevron className="size-4" aria-hidden />
        <span className="font-medium">Dev Tool</span>
        <span className="ml-1 text-gray-400">{subtitle}</span>
        <span className="ml-auto flex items-center gap-2">{headerExtras}</span>
      </button>
      <div hidden={!expanded} className="space-y-4 px-4 pb-4">
        {children}
      </div>
    </section>
  );
}
