import { useEffect } from 'react';
import { useAppDispatch, useAppSelector } from '../../app/hooks';
import { getDevices } from '../devicePanel/deviceCommandThunks';

export const DEVICE_POLLING_PERIOD_MS = 5000;

/**
 * Keeps the device list fresh: lists the devices at once and every five seconds, except while
 * raw-mode data streams into the store. A failed listing is recorded by the store; polling goes on.
 */
export function useDevicePolling(): void {
  const dispatch = useAppDispatch();
  const streaming = useAppSelector((state) => state.devicePanel.dataIsBeingStreamed);

  useEffect(() => {
    if (!streaming) void dispatch(getDevices());
    const timer = setInterval(() => {
      if (streaming) return;
      console.log('Polling devices...');
      void dispatch(getDevices());
    }, DEVICE_POLLING_PERIOD_MS);
    return () => {
      console.log('Cleaning up device polling listener');
      clearInterval(timer);
    };
  }, [dispatch, streaming]);
}
