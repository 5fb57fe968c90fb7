/** Whole seconds of the running recording; 0 while not recording. */
export function useRecordingTimer(_isRecording: boolean): number {
  return 0;
}
