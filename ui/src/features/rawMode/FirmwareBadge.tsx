import { Cpu } from 'lucide-react';

/** The device's firmware version as a small grey pill; nothing while it is unknown. */
export function FirmwareBadge({ version }: { version: string | null | undefined }) {
  if (!version) return null;
  return (
    <span className="inline-flex items-center gap-1 rounded-full bg-gray-100 px-2 py-0.5 text-xs font-medium whitespace-nowrap text-gray-700">
      <Cpu className="size-3" aria-hidden />v{version}
    </span>
  );
}
