import { useEffect } from 'react';
import { useAppDispatch } from '../../app/hooks';
import { setActiveRecording } from '../devicePanel/devicePanelSlice';

/**
 * A connection the native side lost ("failed") has already closed its recording: the screen stops
 * counting it and offers a new one only after a new attach, instead of a timer that runs on.
 */
export function useRecordingEndsWithConnection(currentStatus: string | null | undefined, activeRecording: boolean | null): void {
  const dispatch = useAppDispatch();
  useEffect(() => {
    if (activeRecording && currentStatus === 'failed') dispatch(setActiveRecording(false));
  }, [dispatch, currentStatus, activeRecording]);
}
