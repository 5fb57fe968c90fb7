import { TriangleAlert } from 'lucide-react';
import type { DataPacket } from '../../constants/packets';
import { FocusMeter } from './FocusMeter';
import type { MetricSessionStatus } from './metricSession';
import { SESSION_CARD } from './sessionCard';

function PulsingDot() {
  return <span className="size-2 shrink-0 animate-pulse rounded-full bg-amber-400" aria-hidden />;
}

interface MetricDataCardProps {
  status: MetricSessionStatus;
  packetCount: number;
  latestP2Data: DataPacket | null;
}

function DataCardBody({ status, packetCount, latestP2Data }: MetricDataCardProps) {
  const streaming = status === 'connected' || status === 'recording';

  if (status === 'connecting') {
    return (
      <p className="flex items-center gap-2 text-gray-500">
        <PulsingDot />
        Attaching — sending initialization commands…
      </p>
    );
  }
  if (status === 'idle') return <p className="text-sm text-gray-500">Detached — will attempt attachment automatically</p>;
  if (latestP2Data) return <FocusMeter data={latestP2Data} />;
  if (streaming && packetCount === 0) {
    return (
      <p className="flex items-center gap-2 text-sm text-amber-600">
        <TriangleAlert className="size-5 shrink-0 fill-current stroke-white" aria-hidden />
        0 packets received — check the diagnostic log below
      </p>
    );
  }
  if (streaming) {
    return (
      <p className="flex items-center gap-2 text-sm text-amber-600">
        <PulsingDot />
        Waiting for data stream…
      </p>
    );
  }
  return null;
}

/** The packet count and what the data stream shows: the focus meter, or why there is none yet. */
export function MetricDataCard(props: MetricDataCardProps) {
  return (
    <div className={`mb-4 ${SESSION_CARD}`}>
      <div className="mb-3 flex items-center justify-between">
        <h3 className="text-lg font-medium text-gray-700 md:text-xl">Data</h3>
        {props.packetCount > 0 && <span className="text-xs text-gray-400">{`${props.packetCount.toLocaleString()} packets`}</span>}
      </div>
      <DataCardBody {...props} />
    </div>
  );
}
