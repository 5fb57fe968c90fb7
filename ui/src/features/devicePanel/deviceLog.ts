import type { DeviceLogEntry } from './types';

/** Entries of the same text closer together than this are one event reported twice. */
export const LOG_REPEAT_WINDOW_MS = 1000;

/**
 * Whether any entry of `entries` has the same content less than a second from `entry`, in
 * either direction. Timestamps are compared as instants; one that cannot be read never matches.
 */
export function isRepeatedLogEntry(entries: readonly DeviceLogEntry[], entry: Omit<DeviceLogEntry, 'id'>): boolean {
  const at = Date.parse(entry.timestamp);
  if (Number.isNaN(at)) return false;
  return entries.some(
    (logged) => logged.content === entry.content && Math.abs(Date.parse(logged.timestamp) - at) < LOG_REPEAT_WINDOW_MS,
  );
}
