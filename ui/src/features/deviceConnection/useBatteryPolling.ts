import { useEffect } from 'react';
import { useAppDispatch } from '../../app/hooks';
import { onNativeEvent } from '../../bridge/nativeEvents';
import { updateBatteryLevel } from '../battery/batterySlice';
import { setBatteryLevel } from '../devicePanel/devicePanelSlice';

/** Puts the battery reports of one device into the store while it has a device id. */
export function useBatteryPolling(deviceId: string | null | undefined): Record<string, never> {
  const dispatch = useAppDispatch();

  useEffect(() => {
    if (!deviceId) {
      console.log('useBatteryPolling: No deviceId provided, skipping listener setup');
      return undefined;
    }
    const stop = onNativeEvent('battery-level-update', ({ device_id, battery_level, timestamp }) => {
      if (device_id !== deviceId) {
        console.log(`useBatteryPolling: Ignoring battery update for different device: ${device_id} (expected: ${deviceId})`);
        return;
      }
      dispatch(updateBatteryLevel({ deviceId, batteryLevel: battery_level, timestamp }));
      dispatch(setBatteryLevel(battery_level));
    });
    return () => {
      console.log(`useBatteryPolling: Cleaning up battery listener for device ${deviceId}`);
      stop();
    };
  }, [deviceId, dispatch]);

  return {};
}
