// Device panel actions that listen to native events and turn them into store actions.
import { listen } from '../../bridge/native';
import type { DataPacket } from '../../constants/packets';
import { randomId } from '../../lib/randomId';
import { addToast } from '../toasts/toastsSlice';
import { createDevicePanelThunk } from './createDevicePanelThunk';
import { addDeviceLog, updateConnectionData, updateDeviceStatus, updateSignalQuality } from './devicePanelSlice';
import type { DeviceLogEntry, DeviceLogType, SignalQuality } from './types';
import { replaceWindowListener } from './windowListeners';

export const STREAMING_MESSAGE = 'Device is now streaming data';

/**
 * Keeps the last packet of every data batch. The first non-empty batch of this subscription is
 * announced once, as a toast and a log entry.
 */
export const subscribeToDataUpdates = createDevicePanelThunk(
  'devicePanel/subscribeToDataUpdates',
  async ({ deviceId }: { deviceId: string }, { dispatch }) => {
    try {
      let announced = false;
      replaceWindowListener('unlistenDeviceDataUpdates', () =>
        listen<unknown>('device-data-update', (payload) => {
          if (!Array.isArray(payload) || payload.length === 0) return;
          dispatch(updateConnectionData(payload[payload.length - 1] as DataPacket));
          if (announced) return;
          announced = true;
          dispatch(addToast({ id: randomId(), type: 'info', message: STREAMING_MESSAGE }));
          dispatch(addDeviceLog({ id: randomId(), timestamp: new Date().toISOString(), content: STREAMING_MESSAGE, type: 'info' }));
        }),
      );
      return true;
    } catch (error) {
      console.error('Error subscribing to data updates:', error);
      dispatch(updateDeviceStatus({ deviceId, status: 'connected' }));
      throw error;
    }
  },
);

/** Toast type and log type of each notification type; others get neither. */
const NOTIFICATION_KINDS: Record<string, { toast: string; log: DeviceLogType }> = {
  info: { toast: 'info', log: 'info' },
  success: { toast: 'success', log: 'info' },
  warning: { toast: 'warning', log: 'warning' },
  error: { toast: 'danger', log: 'error' },
};

interface NativeNotification {
  type: string;
  message: string;
}

let stopNotifications: (() => void) | null = null;

/**
 * Shows every native notification as a toast and a log entry, for the page's whole life. A
 * second subscription replaces the first, so a notification never shows twice.
 */
export const subscribeToNotifications = createDevicePanelThunk('devicePanel/subscribeToNotifications', async (_: void, { dispatch }) => {
  try {
    stopNotifications?.();
    stopNotifications = listen<NativeNotification>('notifications', (payload) => {
      // An unknown type leaves both without a type; the toast then shows in its default style.
      const kind = Object.hasOwn(NOTIFICATION_KINDS, payload?.type) ? NOTIFICATION_KINDS[payload.type] : undefined;
      dispatch(addToast({ id: randomId(), type: kind?.toast as string, message: payload?.message }));
      dispatch(
        addDeviceLog({
          id: randomId(),
          timestamp: new Date().toISOString(),
          content: payload?.message,
          type: kind?.log as DeviceLogType,
        }),
      );
    });
  } catch (error) {
    console.error('Error subscribing to device notifications:', error);
  }
});

/** Every "device-status-update" becomes a device log entry. */
export const subscribeToDeviceLogs = createDevicePanelThunk(
  'devicePanel/subscribeToDeviceLogs',
  async (deviceId: string | null | undefined, { dispatch }) => {
    console.log('Watching device status');
    replaceWindowListener('unlistenDeviceStatus', () =>
      listen<Omit<DeviceLogEntry, 'id'>>('device-status-update', (payload) => dispatch(addDeviceLog(payload))),
    );
    return deviceId;
  },
);

export const subscribeToSignalQualityUpdates = createDevicePanelThunk(
  'devicePanel/subscribeToSignalQualityUpdates',
  async (deviceId: string | null | undefined, { dispatch }) => {
    console.log('Watching signal quality updates');
    replaceWindowListener('unlistenSignalQualityUpdate', () =>
      listen<SignalQuality | null>('signal-quality-update', (payload) => dispatch(updateSignalQuality(payload))),
    );
    return deviceId;
  },
);
