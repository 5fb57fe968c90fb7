import { formatHexBytes } from './hexBytes';
import type { DevToolLogEntry } from './devToolLog';

/**
 * The log entry a "device-data-update" payload makes: only a single object naming a command
 * (`commandType` or `command_type`) makes one; packet batches make none.
 */
export function asyncCommandEntry(payload: unknown): Pick<DevToolLogEntry, 'charId' | 'raw' | 'source'> | undefined {
  if (typeof payload !== 'object' || payload === null || Array.isArray(payload)) return undefined;
  const record = payload as Record<string, unknown>;
  const command = record.commandType ?? record.command_type;
  if (command === undefined) return undefined;
  const raw = Array.isArray(record.raw) ? formatHexBytes(record.raw as number[]) : JSON.stringify(payload);
  return { charId: String(command), raw, source: 'async' };
}
