import { MoveHorizontal } from 'lucide-react';
import { useState } from 'react';
import { DeviceLogView } from '../deviceLog/DeviceLogView';
import { BrainWaveTrace } from './BrainWaveTrace';

type ActivityView = 'brainwaves' | 'logs';

/** The brain-wave trace or the device log, with a button that switches between them. */
export function ActivityCard({ isStreaming }: { isStreaming: boolean }) {
  const [view, setView] = useState<ActivityView>('brainwaves');
  const showingLogs = view === 'logs';

  return (
    <div className="flex h-full min-h-0 flex-col overflow-hidden rounded-lg border border-gray-200 bg-gray-50">
      <div className="flex items-center justify-between border-b border-gray-200 px-4 py-2">
        <h4 className="text-sm font-semibold text-gray-900">{showingLogs ? 'Session Activity' : 'Brain Activity'}</h4>
        <button
          type="button"
          onClick={() => setView(showingLogs ? 'brainwaves' : 'logs')}
          className="inline-flex w-[155px] cursor-pointer items-center justify-center gap-1.5 rounded-lg border border-gray-200 bg-white px-3 py-1.5 text-xs font-medium text-gray-700 hover:bg-gray-100"
        >
          <MoveHorizontal className="size-4" aria-hidden />
          {showingLogs ? 'View Brain Waves' : 'View Logs'}
        </button>
      </div>
      <div className="min-h-0 flex-1">
        {showingLogs ? (
          <DeviceLogView />
        ) : (
          <div className="flex h-full items-center p-4">
            <BrainWaveTrace isStreaming={isStreaming} />
          </div>
        )}
      </div>
    </div>
  );
}
