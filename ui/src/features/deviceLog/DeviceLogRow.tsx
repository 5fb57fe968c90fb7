import { lookup } from '../../lib/lookup';
import type { DeviceLogEntry } from '../devicePanel/types';
import { formatLogContent } from './formatLogContent';

const TYPE_LOOKS: Record<string, { row: string; label: string }> = {
  info: { row: 'bg-indigo-50', label: 'text-blue-600' },
  warning: { row: 'bg-amber-50', label: 'text-yellow-400' },
  error: { row: 'bg-red-50', label: 'text-red-600' },
};
const OTHER_TYPE_LOOK = { row: 'bg-indigo-50', label: 'text-gray-600' };

/** Hour and minute on the 12-hour clock in the user's locale; a time without zone reads as local. */
function formatLogTime(timestamp: string): string {
  return new Date(timestamp).toLocaleTimeString(undefined, { hour: '2-digit', minute: '2-digit', hour12: true });
}

/** One device log entry on one line: its time, its type and its text. */
export function DeviceLogRow({ log }: { log: DeviceLogEntry }) {
  const look = lookup(TYPE_LOOKS, log.type) ?? OTHER_TYPE_LOOK;
  return (
    <li className={`flex items-center gap-1.5 px-2 py-1.5 text-xs ${look.row}`}>
      <span className="shrink-0 whitespace-nowrap text-gray-500">{formatLogTime(log.timestamp)}</span>
      <span className="overflow-wrap-anywhere min-w-0 flex-1 truncate text-gray-800">
        <span className={`font-medium ${look.label}`}>[{String(log.type).toUpperCase()}] </span>
        {formatLogContent(log.content)}
      </span>
    </li>
  );
}
