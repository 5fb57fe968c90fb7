interface RecordButtonProps {
  isRecording: boolean;
  canRecord: boolean;
  onToggle: () => void;
}

/** The round record button: a disc that shrinks into a stop square while recording. */
export function RecordButton({ isRecording, canRecord, onToggle }: RecordButtonProps) {
  const rim = canRecord ? 'border-red-600' : 'border-gray-400';
  const fill = canRecord ? 'bg-red-600' : 'bg-gray-400';
  const mark = isRecording ? 'size-6 rounded-sm' : 'size-11 rounded-full';

  return (
    <button
      type="button"
      disabled={!canRecord}
      onClick={onToggle}
      className={`flex flex-col items-center gap-2 ${canRecord ? 'cursor-pointer' : 'cursor-not-allowed'}`}
    >
      <span className={`flex size-14 items-center justify-center rounded-full border-2 transition-colors duration-300 ${rim}`}>
        <span className={`transition-all duration-300 ease-in-out ${mark} ${fill}`} />
      </span>
      <span className="text-sm font-medium text-gray-900">{isRecording ? 'Stop Recording' : 'Start Recording'}</span>
    </button>
  );
}
