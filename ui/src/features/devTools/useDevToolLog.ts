import { useCallback, useState } from 'react';
import { appendLogEntry, type DevToolLogEntry } from './devToolLog';

export type AddLogEntry = (entry: Pick<DevToolLogEntry, 'charId' | 'raw' | 'source'>) => void;

/** The raw-mode tool's response log, oldest first and bounded. */
export function useDevToolLog() {
  const [log, setLog] = useState<DevToolLogEntry[]>([]);
  const add: AddLogEntry = useCallback((entry) => setLog((current) => appendLogEntry(current, entry)), []);
  const clear = useCallback(() => setLog([]), []);
  return { log, add, clear };
}
