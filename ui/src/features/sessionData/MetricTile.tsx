import { cloneElement, type ReactElement, type ReactNode } from 'react';
import { TILE_BACKGROUND, TILE_TEXT } from './tileText';

export interface MetricTileProps {
  /** A lucide-react icon element; the tile sizes and colours it itself. */
  icon: ReactElement<{ className?: string }>;
  label: string;
  /** Shown below 1024 px in place of the label. */
  shortLabel?: string;
  value: ReactNode;
  unit?: string;
  /** Background of the round indicator dot; no dot without it. */
  indicatorColor?: string;
}

/** One named value on a line, with an optional coloured dot. */
export function MetricTile({ icon, label, shortLabel, value, unit, indicatorColor }: MetricTileProps) {
  return (
    <div className={`flex h-[50px] items-center justify-between gap-2 px-2 md:h-[70px] md:px-3 ${TILE_BACKGROUND} ${TILE_TEXT}`}>
      <div className="flex min-w-0 items-center gap-2">
        {cloneElement(icon, { className: 'size-4 shrink-0 text-gray-500 md:size-6', 'aria-hidden': true } as { className: string })}
        <span className="hidden font-medium text-gray-900 lg:inline">{label}</span>
        <span className="font-medium text-gray-900 lg:hidden">{shortLabel || label}</span>
      </div>
      <div className="flex shrink-0 items-center gap-1.5">
        {indicatorColor && (
          <span data-indicator className="size-1.5 rounded-full md:size-2.5" style={{ backgroundColor: indicatorColor }} />
        )}
        <span className="text-gray-600">{value}</span>
        {unit && <span className="text-gray-400">{unit}</span>}
      </div>
    </div>
  );
}
