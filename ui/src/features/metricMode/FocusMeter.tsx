import type { DataPacket } from '../../constants/packets';

/** The focus of a packet as a whole number 0 to 100, or null without a packet. */
export function focusValue(data: DataPacket | null | undefined): number | null {
  if (data == null) return null;
  const focus = Number(data.focus ?? 0);
  return Math.round(Math.min(Math.max(focus, 0), 1) * 100);
}

export function getFocusBarColor(value: number): string {
  if (value >= 65) return 'bg-emerald-500';
  if (value >= 40) return 'bg-amber-400';
  return 'bg-red-400';
}

/** The headset's focus out of 100, as a number and a bar. */
export function FocusMeter({ data }: { data: DataPacket | null | undefined }) {
  const value = focusValue(data);
  const barColor = value === null ? 'bg-gray-300' : getFocusBarColor(value);

  return (
    <div className="w-full">
      <div className="mb-1 flex items-baseline gap-2">
        <span className="text-4xl font-bold text-indigo-600">{value ?? '—'}</span>
        <span className="text-sm text-gray-400">/ 100</span>
      </div>
      <div className="h-3 w-full rounded-full bg-gray-200">
        <div
          data-testid="focus-bar"
          className={`h-3 rounded-full transition-all duration-500 ${barColor}`}
          style={{ width: `${value ?? 0}%` }}
        />
      </div>
      <p className="mt-0.5 text-xs text-gray-400">Focus</p>
    </div>
  );
}
