import { Radio, RadioTower } from 'lucide-react';
import { SectionButton } from './SectionButton';
import { SectionHeading } from './SectionHeading';
import { StatusText } from './StatusText';
import { StreamBadge } from './StreamBadge';
import type { StreamState } from './useRawStreamControl';

export interface RawStreamCardProps {
  isConnected: boolean;
  state: StreamState | undefined;
  busy: boolean;
  status: string;
  onSwitch: (next: StreamState) => void;
}

/** The card with the buttons that start and stop the raw data stream. */
export function RawStreamCard({ isConnected, state, busy, status, onSwitch }: RawStreamCardProps) {
  return (
    <div className="space-y-2 rounded-lg border border-gray-200 bg-white p-3">
      <SectionHeading>Raw Data Stream</SectionHeading>
      <div className="flex flex-wrap items-center gap-2">
        <SectionButton colors="bg-green-600 hover:bg-green-700" disabled={busy || !isConnected || state === 'enabled'} onClick={() => onSwitch('enabled')}>
          <RadioTower className="size-3.5" aria-hidden />
          Enable Raw Data Stream
        </SectionButton>
        <SectionButton colors="bg-red-600 hover:bg-red-700" disabled={busy || !isConnected || state === 'disabled'} onClick={() => onSwitch('disabled')}>
          <Radio className="size-3.5" aria-hidden />
          Disable Raw Data Stream
        </SectionButton>
        {state && <StreamBadge state={state} />}
      </div>
      {status && (
        <div>
          <StatusText status={status} />
        </div>
      )}
    </div>
  );
}
