import { useEffect, useState } from 'react';

/**
 * Whole seconds of the running recording; 0 while not recording. Each tick recomputes the
 * value from the clock, so late ticks never make it drift.
 */
export function useRecordingTimer(isRecording: boolean): number {
  const [elapsedSeconds, setElapsedSeconds] = useState(0);
  const [startedAt, setStartedAt] = useState<number | null>(null);

  useEffect(() => {
    if (!isRecording) {
      setElapsedSeconds(0);
      setStartedAt(null);
      return undefined;
    }
    if (startedAt === null) {
      setStartedAt(Date.now());
      return undefined;
    }
    const timer = setInterval(() => {
      setElapsedSeconds(Math.floor((Date.now() - startedAt) / 1000));
    }, 1000);
    return () => clearInterval(timer);
  }, [isRecording, startedAt]);

  return elapsedSeconds;
}
