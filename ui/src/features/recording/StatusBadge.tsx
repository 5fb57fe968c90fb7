import { lookup } from '../../lib/lookup';

interface BadgeLook {
  label: string;
  pill: string;
  dot: string;
}

const DETACHED: BadgeLook = { label: 'Detached', pill: 'bg-gray-100 text-gray-600', dot: 'bg-gray-400' };

const BADGES: Record<string, BadgeLook> = {
  connected: { label: 'Attached', pill: 'bg-green-50 text-green-700', dot: 'bg-green-500' },
  recording: { label: 'Recording', pill: 'bg-purple-50 text-purple-700', dot: 'bg-purple-500' },
  connecting: { label: 'Attaching', pill: 'bg-amber-50 text-amber-700', dot: 'bg-amber-500 animate-pulse' },
  stopping: { label: 'Stopping', pill: 'bg-amber-50 text-amber-700', dot: 'bg-amber-500 animate-pulse' },
  disconnected: DETACHED,
};

/** The pill that names a device's connection status; anything unknown reads as detached. */
export function StatusBadge({ status }: { status?: string | null }) {
  const { label, pill, dot } = lookup(BADGES, status) ?? DETACHED;
  return (
    <span
      className={`inline-flex h-6 min-w-max items-center justify-center gap-1.5 rounded-full px-2.5 py-1 text-xs font-medium whitespace-nowrap ${pill}`}
    >
      <span className={`size-2 rounded-full ${dot}`} aria-hidden />
      {label}
    </span>
  );
}
