import { Radio, RadioTower } from 'lucide-react';
import type { StreamState } from './useRawStreamControl';

/** "Streaming" or "Stopped": the last stream command that succeeded. */
export function StreamBadge({ state }: { state: StreamState }) {
  if (state === 'enabled') {
    return (
      <span className="inline-flex items-center gap-1 rounded-full bg-green-100 px-2 py-0.5 text-xs font-medium text-green-700">
        <RadioTower className="size-3 animate-pulse" aria-hidden />
        Streaming
      </span>
    );
  }
  return (
    <span className="inline-flex items-center gap-1 rounded-full bg-gray-100 px-2 py-0.5 text-xs font-medium text-gray-600">
      <Radio className="size-3" aria-hidden />
      Stopped
    </span>
  );
}
