import { useEffect } from 'react';
import { useAppDispatch, useAppSelector, useAppStore } from '../../app/hooks';
import { getDevices } from '../devicePanel/deviceCommandThunks';
import { selectDataIsBeingStreamed, selectRecordingData } from '../devicePanel/devicePanelSelectors';

export const DEVICE_POLLING_PERIOD_MS = 5000;

/**
 * Keeps the device list fresh: lists the devices at once and every five seconds, except while
 * raw-mode data streams into the store. A failed listing is recorded by the store; polling goes on.
 *
 * The streaming flag stays set after the last batch until a detach clears the packet, so a tick
 * that finds the same packet as the tick before (no batch for a whole period) lists the devices
 * anyway: that is how a connection the native side lost (status "failed") reaches the screen.
 */
export function useDevicePolling(): void {
  const dispatch = useAppDispatch();
  const store = useAppStore();
  const streaming = useAppSelector(selectDataIsBeingStreamed);

  useEffect(() => {
    if (!streaming) void dispatch(getDevices());
    const currentPacket = () => selectRecordingData(store.getState());
    let packetAtLastTick = currentPacket();
    const timer = setInterval(() => {
      const packet = currentPacket();
      const batchArrived = packet !== packetAtLastTick;
      packetAtLastTick = packet;
      if (streaming && batchArrived) return;
      console.log('Polling devices...');
      void dispatch(getDevices());
    }, DEVICE_POLLING_PERIOD_MS);
    return () => {
      console.log('Cleaning up device polling listener');
      clearInterval(timer);
    };
  }, [dispatch, store, streaming]);
}
