import { PROTOCOL_IDS, PROTOCOL_IMAGES } from '../../constants/protocols';
import { DeviceSettingPills } from '../deviceHeader/DeviceSettingPills';
import { StatusBadge } from '../recording/StatusBadge';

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
          <DeviceSettingPills lslOn={lslOn} interpolationOn={interpolationOn} deviceMode="metric" />
        </div>
      </div>
    </div>
  );
}
