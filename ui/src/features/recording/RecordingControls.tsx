import { useId } from 'react';
import { Tooltip } from '../../components/Tooltip';
import { formatRecordingTime } from './formatRecordingTime';
import { RecordButton } from './RecordButton';

export interface RecordingControlsProps {
  sessionName: string;
  onSessionNameChange: (name: string) => void;
  isRecording: boolean;
  canRecord: boolean;
  recordingTime: number;
  onToggle: () => void;
  tooltipContent?: string;
}

/** The recording card: session name, elapsed time and the round start/stop button. */
export function RecordingControls({
  sessionName,
  onSessionNameChange,
  isRecording,
  canRecord,
  recordingTime,
  onToggle,
  tooltipContent = '',
}: RecordingControlsProps) {
  const fieldId = useId();
  const button = <RecordButton isRecording={isRecording} canRecord={canRecord} onToggle={onToggle} />;

  return (
    <div className="flex shrink-0 flex-col gap-4 rounded-lg border border-gray-200 bg-gray-50 p-4 sm:flex-row sm:items-center sm:justify-between sm:gap-6 md:p-6">
      <div className="min-w-0 flex-1">
        <label htmlFor={fieldId} className="mb-2 block text-sm font-medium text-gray-900">
          Session Name
        </label>
        <input
          id={fieldId}
          type="text"
          value={sessionName}
          onChange={(event) => onSessionNameChange(event.target.value)}
          disabled={isRecording}
          placeholder="Enter a name for this recording session"
          className="block w-full rounded-lg border border-gray-300 bg-white p-2.5 text-sm text-gray-900 focus:border-indigo-500 focus:outline-none focus:ring-2 focus:ring-indigo-500 disabled:cursor-not-allowed disabled:bg-gray-100 disabled:text-gray-500"
        />
        <p className="mt-1 text-xs text-gray-500">
          {isRecording ? 'Session name cannot be changed while recording' : 'This name will be used for the recording file'}
        </p>
      </div>
      <div className="flex items-center gap-6">
        <div>
          <p className="text-sm whitespace-nowrap text-gray-500">Recording time</p>
          <p className="text-2xl font-semibold text-gray-900">{formatRecordingTime(recordingTime)}</p>
        </div>
        {tooltipContent ? (
          <Tooltip content={tooltipContent} placement="bottom">
            {button}
          </Tooltip>
        ) : (
          button
        )}
      </div>
    </div>
  );
}
