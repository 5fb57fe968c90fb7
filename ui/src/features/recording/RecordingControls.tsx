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
export function RecordingControls(_props: RecordingControlsProps) {
  return null;
}
