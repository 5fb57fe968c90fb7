import { useEffect, useRef } from 'react';
import { lookup } from '../../lib/lookup';
import type { StatusLogEntry } from './metricSession';

export const STATUS_LOG_COLORS: Readonly<Record<string, string>> = {
  info: 'text-gray-300',
  warning: 'text-amber-400',
  error: 'text-red-400',
  success: 'text-emerald-400',
};

interface DiagnosticLogProps {
  entries: StatusLogEntry[];
  onClear: () => void;
}

/** The session's diagnostic log, oldest first, kept scrolled to its newest line. */
export function DiagnosticLog({ entries, onClear }: DiagnosticLogProps) {
  const end = useRef<HTMLDivElement>(null);

  useEffect(() => {
    end.current?.scrollIntoView({ behavior: 'smooth' });
  }, [entries]);

  return (
    <section className="flex flex-1 flex-col gap-3">
      <div className="flex items-center justify-between">
        <h3 className="text-lg font-medium text-gray-700">Diagnostic Log</h3>
        <button type="button" onClick={onClear} className="text-xs text-gray-400 hover:text-gray-600">
          Clear
        </button>
      </div>
      <div data-testid="diagnostic-log" className="h-72 overflow-y-auto rounded-lg bg-gray-900 p-4 font-mono text-xs leading-relaxed">
        {entries.length === 0 ? (
          <p className="text-gray-500">Waiting for events…</p>
        ) : (
          entries.map((entry, index) => (
            <div key={index} className={`flex gap-2 ${lookup(STATUS_LOG_COLORS, entry.type) ?? 'text-gray-300'}`}>
              <span className="shrink-0 text-gray-500">{entry.timestamp}</span>
              <span className="break-all">{entry.message}</span>
            </div>
          ))
        )}
        <div ref={end} />
      </div>
      <p className="text-xs text-gray-400">
        The log shows every device event: channel open/close, GAIA commands (get_eeg_mode, enable_raw_mode…), raw notification bytes, and
        connection state changes. This tells you exactly which commands time out vs. succeed and what raw data the headset sends.
      </p>
    </section>
  );
}
