import { useEffect, useState } from 'react';
import { cancelGridTick, gridClockNow, onGridTickFrom } from '../../lib/paintGrid';

/**
 * Whole seconds of the running recording; 0 while not recording. A new second shows on the
 * first paint-grid tick after it is reached. Each tick recomputes the value from the clock and
 * plans the next one from it, so late ticks never make it drift.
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
    const tick = Symbol('recording timer');
    const secondsAt = (now: number) => Math.floor((now - startedAt) / 1000);
    const showNextSecond = () => {
      const now = Date.now();
      const untilNextSecond = (secondsAt(now) + 1) * 1000 - (now - startedAt);
      onGridTickFrom(tick, gridClockNow() + untilNextSecond, () => {
        setElapsedSeconds(secondsAt(Date.now()));
        showNextSecond();
      });
    };
    showNextSecond();
    return () => cancelGridTick(tick);
  }, [isRecording, startedAt]);

  return elapsedSeconds;
}
