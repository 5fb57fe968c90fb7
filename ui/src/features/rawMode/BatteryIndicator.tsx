interface BatteryIndicatorProps {
  deviceId: string | null | undefined;
  batteryLevel: number | null | undefined;
}

function fillColour(level: number): string {
  if (level > 75) return 'bg-green-400';
  if (level > 20) return 'bg-yellow-300';
  return 'bg-red-400';
}

/** A small battery drawn to the device's level; nothing without a device or a level. */
export function BatteryIndicator({ deviceId, batteryLevel }: BatteryIndicatorProps) {
  if (!deviceId || typeof batteryLevel !== 'number' || !Number.isFinite(batteryLevel)) return null;
  const level = Math.min(100, Math.max(0, Math.round(batteryLevel)));

  return (
    <div className="relative h-6 w-16 scale-90 rounded border-2 border-gray-400" role="img" aria-label={`Battery ${level}%`}>
      <div className={`h-full ${fillColour(level)}`} style={{ width: `${level}%` }} />
      <span className="absolute inset-y-0 left-1 flex items-center text-[12px] font-bold text-gray-800">{level}%</span>
      <div className="absolute top-1/2 -right-1.5 h-2.5 w-1 -translate-y-1/2 rounded-r-sm bg-gray-400" aria-hidden />
    </div>
  );
}
