import { Activity, ChartBar, Podcast } from 'lucide-react';
import type { IconComponent } from '../../components/icon';
import { PROTOCOL_IDS, PROTOCOL_IMAGES } from '../../constants/protocols';
import { StatusBadge } from '../recording/StatusBadge';

const OFF_COLOURS = 'bg-gray-100 text-gray-600';

interface SessionPillProps {
  icon: IconComponent;
  label: string;
  colours: string;
  pulsing: boolean;
}

function SessionPill({ icon: Icon, label, colours, pulsing }: SessionPillProps) {
  return (
    <span className={`inline-flex h-6 items-center gap-1.5 rounded-full px-2.5 text-xs font-medium whitespace-nowrap ${colours}`}>
      <Icon className={`size-3 ${pulsing ? 'animate-pulse' : ''}`} aria-hidden />
      {label}
    </span>
  );
}

interface MetricSessionHeaderProps {
  displayName: string;
  protocol: string | undefined;
  badgeStatus: string;
  lslOn: boolean;
  interpolationOn: boolean;
}

/** The headset's picture and name over its status and the session's settings. */
export function MetricSessionHeader({ displayName, protocol, badgeStatus, lslOn, interpolationOn }: MetricSessionHeaderProps) {
  const image = (protocol && PROTOCOL_IMAGES[protocol]) || PROTOCOL_IMAGES[PROTOCOL_IDS.DRUSSEL];

  return (
    <div className="mb-4 flex flex-col gap-4 sm:mb-6 sm:flex-row sm:items-center">
      <div className="flex size-16 shrink-0 items-center justify-center rounded-lg border border-gray-200 bg-gray-100">
        <img src={image} alt={displayName} className="size-12 object-contain" />
      </div>
      <div className="min-w-0">
        <h2 className="text-xl font-semibold">{displayName}</h2>
        <div className="mt-2 flex flex-wrap gap-2">
          <StatusBadge status={badgeStatus} />
          <SessionPill
            icon={Podcast}
            label={`LSL ${lslOn ? 'Streaming' : 'Disabled'}`}
            colours={lslOn ? 'bg-blue-50 text-blue-700' : OFF_COLOURS}
            pulsing={lslOn}
          />
          <SessionPill
            icon={ChartBar}
            label={`Interpolation ${interpolationOn ? 'On' : 'Off'}`}
            colours={interpolationOn ? 'bg-emerald-50 text-emerald-700' : OFF_COLOURS}
            pulsing={interpolationOn}
          />
          <SessionPill icon={Activity} label="Mode: METRIC" colours="bg-indigo-50 text-indigo-700" pulsing={false} />
        </div>
      </div>
    </div>
  );
}
