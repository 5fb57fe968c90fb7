import { useEffect, useRef } from 'react';
import { lookup } from '../../lib/lookup';
import type { DevToolLogEntry } from './devToolLog';
import { SectionHeading } from './SectionHeading';

const SOURCE_COLORS: Record<string, string> = {
  stream: 'text-amber-400',
  write: 'text-orange-400',
  read: 'text-teal-400',
};

export interface ResponseLogProps {
  log: DevToolLogEntry[];
  isConnected: boolean;
  /** Entries about this characteristic stand out. */
  highlightedCharId: string;
  onClear: () => void;
}

/** What the tool's commands answered, newest last, kept scrolled to its end. */
export function ResponseLog({ log, isConnected, highlightedCharId, onClear }: ResponseLogProps) {
  const endRef = useRef<HTMLDivElement>(null);
  useEffect(() => {
    endRef.current?.scrollIntoView?.({ behavior: 'smooth' });
  }, [log]);

  return (
    <div className="space-y-2">
      <div className="flex items-center justify-between">
        <SectionHeading>Response Log</SectionHeading>
        {log.length > 0 && (
          <button type="button" onClick={onClear} className="text-xs text-gray-400 hover:text-gray-600">
            Clear
          </button>
        )}
      </div>
      <div role="log" className="max-h-48 overflow-y-auto rounded bg-gray-900 p-2 font-mono text-xs">
        {log.length === 0 ? (
          <div className="text-gray-500 italic">{isConnected ? 'No responses yet.' : 'Connect a device first.'}</div>
        ) : (
          log.map((entry) => (
            <div key={entry.id} className={entry.charId === highlightedCharId ? 'text-orange-300' : 'text-gray-300'}>
              <span className="text-gray-500">{entry.time}</span>{' '}
              <span className={lookup(SOURCE_COLORS, entry.source) ?? 'text-blue-400'}>[{entry.source}]</span>{' '}
              <span title={entry.charId} className="inline-block max-w-[120px] truncate align-bottom text-gray-400">
                {entry.charId}
              </span>{' '}
              <span className="break-all">{entry.raw}</span>
            </div>
          ))
        )}
        <div ref={endRef} />
      </div>
    </div>
  );
}
