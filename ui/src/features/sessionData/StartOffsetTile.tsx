import { Clock } from 'lucide-react';
import { SMALL_TILE_TEXT, TILE_BACKGROUND } from './tileText';

/** The time since the session started, as `formatTimeOffset` writes it. */
export function StartOffsetTile({ timestamp }: { timestamp: string }) {
  return (
    <div className={`flex h-full items-center justify-between gap-2 p-2 md:p-3 ${TILE_BACKGROUND} ${SMALL_TILE_TEXT}`}>
      <div className="flex items-center gap-2">
        <Clock className="size-4 shrink-0 text-gray-500 md:size-5" aria-hidden />
        <span className="text-gray-900">
          Start-Time Offset<span className="text-gray-500"> (HR:MIN:SEC:miliSECS)</span>
        </span>
      </div>
      <span className="text-gray-900">{timestamp}</span>
    </div>
  );
}
