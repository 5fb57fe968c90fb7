import { useEffect, useState } from 'react';
import { useAppDispatch } from '../../app/hooks';
import type { DataPacket } from '../../constants/packets';
import { reportDeviceEvent } from '../deviceLog/reportDeviceEvent';

export const STALL_TIMEOUT_MS = 2000;
export const STILL_STALLED_INTERVAL_MS = 5000;
export const DATA_STOPPED_MESSAGE = 'The device has stopped streaming data, please detach and attach again';
export const DATA_STILL_STOPPED_MESSAGE = 'The device is still not streaming data, please detach and attach again';

/**
 * True once no data batch has come for two seconds. Every batch replaces the latest packet with
 * a new object, so each new packet rearms the watchdog; while stalled it reports every five
 * seconds. No packet at all disarms it.
 */
export function useStallWatchdog(latestPacket: DataPacket | null): boolean {
  const dispatch = useAppDispatch();
  const [dataStopped, setDataStopped] = useState(false);

  useEffect(() => {
    if (latestPacket == null) return undefined;
    setDataStopped(false);
    let stillStalled: ReturnType<typeof setInterval> | undefined;
    const stalled = setTimeout(() => {
      setDataStopped(true);
      reportDeviceEvent(dispatch, 'danger', DATA_STOPPED_MESSAGE);
      stillStalled = setInterval(() => reportDeviceEvent(dispatch, 'danger', DATA_STILL_STOPPED_MESSAGE), STILL_STALLED_INTERVAL_MS);
    }, STALL_TIMEOUT_MS);
    return () => {
      clearTimeout(stalled);
      clearInterval(stillStalled);
    };
  }, [latestPacket, dispatch]);

  return dataStopped;
}
