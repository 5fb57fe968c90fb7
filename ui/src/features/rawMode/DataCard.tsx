import type { DataPacket } from '../../constants/packets';
import { AnimatedDots } from '../sessionData/AnimatedDots';
import { SessionDataView } from '../sessionData/SessionDataView';

interface DataCardProps {
  currentStatus: string | null | undefined;
  isStreaming: boolean;
  recordingData: DataPacket | null;
  dataStopped: boolean;
}

function WaitingLine({ text }: { text: string }) {
  return (
    <div className="flex items-baseline text-base text-gray-600 md:text-lg">
      {text}
      <AnimatedDots />
    </div>
  );
}

/** The latest packet while data streams; otherwise what the screen is waiting for. */
export function DataCard({ currentStatus, isStreaming, recordingData, dataStopped }: DataCardProps) {
  let body;
  if (currentStatus === 'connecting') body = <WaitingLine text="Wait for attachment process to complete" />;
  else if (isStreaming) body = <SessionDataView data={recordingData} dataStopped={dataStopped} />;
  else body = <WaitingLine text="Waiting for data" />;

  return (
    <section className="rounded-lg border border-gray-200 bg-gray-50 p-4">
      <h3 className="mb-3 text-lg font-semibold text-gray-900">Data</h3>
      {body}
    </section>
  );
}
