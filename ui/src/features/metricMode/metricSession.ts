// The facts of a metrics session over Bluetooth LE that do not depend on React: the one set of
// connect options it sends, its statuses, its diagnostic log lines, and how a status text or a
// data batch changes what the session shows.
import { PROTOCOL_IDS } from '../../constants/protocols';
import type { DataPacket } from '../../constants/packets';

export const CONNECTION_TYPES = Object.freeze({ BLE: 'ble', RFCOMM: 'rfcomm' } as const);
export const SESSION_TYPES = Object.freeze({ METRICS: 'metrics', RAW: 'raw' } as const);

/**
 * Everything a metrics attach sends; the native side takes its defaults for the rest. The saved
 * device's own options play no part.
 */
export const METRICS_CONNECT_OPTIONS = Object.freeze({
  connectionType: CONNECTION_TYPES.BLE,
  protocol: PROTOCOL_IDS.STROVA,
  sessionType: SESSION_TYPES.METRICS,
  enableLsl: true,
});

export type MetricSessionStatus = 'idle' | 'connecting' | 'connected' | 'recording' | 'stopping';

/** One line of the session's diagnostic log. */
export interface StatusLogEntry {
  /** Local wall-clock time on a 24-hour clock, such as 14:03:07. */
  timestamp: string;
  /** "info", "success" or "error" for the session's own lines; a status text keeps its event's type. */
  type: string;
  message: string;
}

export const STATUS_LOG_LIMIT = 200;

/** The log with the entry appended, the oldest entries dropped beyond the limit. */
export function appendToStatusLog(log: readonly StatusLogEntry[], entry: StatusLogEntry): StatusLogEntry[] {
  return [...log.slice(-(STATUS_LOG_LIMIT - 1)), entry];
}

const LOG_TIME = new Intl.DateTimeFormat('en-US', { hour: '2-digit', minute: '2-digit', second: '2-digit', hourCycle: 'h23' });

export function formatLogTime(date: Date): string {
  return LOG_TIME.format(date);
}

/**
 * The status a device status text leads to, or null for none. Only "Device connected" contains
 * "connected" without "disconnected"; "disconnected" and every "failed" text end the session.
 */
export function statusAfterText(text: string): 'connected' | 'idle' | null {
  const lower = text.toLowerCase();
  if (lower.includes('connected') && !lower.includes('disconnected')) return 'connected';
  if (lower.includes('disconnected') || lower.includes('failed')) return 'idle';
  return null;
}

/** The last packet of the batch whose `packetType` is `packetType`, or null. */
export function lastPacketOfType(batch: readonly DataPacket[], packetType: string): DataPacket | null {
  for (let index = batch.length - 1; index >= 0; index -= 1) {
    if (batch[index]?.packetType === packetType) return batch[index];
  }
  return null;
}

/** The text of a failure: an error's message, or the value itself as text. */
export function failureText(failure: unknown): string {
  return failure instanceof Error ? failure.message : String(failure);
}
