// The response log of the raw-mode developer tool.
import { randomId } from '../../lib/randomId';

export type DevToolLogSource = 'stream' | 'write' | 'read' | 'async';

export interface DevToolLogEntry {
  id: string;
  /** The characteristic UUID or the command name the entry concerns. */
  charId: string;
  raw: string;
  source: DevToolLogSource;
  /** Local time, "14:03:27". */
  time: string;
}

export const MAX_LOG_ENTRIES = 100;

const twoDigits = (value: number) => String(value).padStart(2, '0');

/** Local time as hours, minutes and seconds on the 24-hour clock. */
export function formatLogTime(date: Date): string {
  return [date.getHours(), date.getMinutes(), date.getSeconds()].map(twoDigits).join(':');
}

/** The log with a new entry appended; the oldest entries go once it holds more than the limit. */
export function appendLogEntry(log: DevToolLogEntry[], entry: Omit<DevToolLogEntry, 'id' | 'time'>, now = new Date()): DevToolLogEntry[] {
  return [...log.slice(-(MAX_LOG_ENTRIES - 1)), { ...entry, id: randomId(), time: formatLogTime(now) }];
}
