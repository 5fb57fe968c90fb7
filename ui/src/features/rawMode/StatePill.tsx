import type { IconComponent } from '../../components/icon';

interface StatePillProps {
  icon: IconComponent;
  text: string;
  colours: string;
  pulsing?: boolean;
}

/** One of the header's setting pills: an icon and a short text. */
export function StatePill({ icon: Icon, text, colours, pulsing = false }: StatePillProps) {
  return (
    <span className={`inline-flex h-6 items-center gap-1.5 rounded-full px-2.5 text-xs font-medium whitespace-nowrap ${colours}`}>
      <Icon className={`size-3 ${pulsing ? 'animate-pulse' : ''}`} aria-hidden />
      {text}
    </span>
  );
}
