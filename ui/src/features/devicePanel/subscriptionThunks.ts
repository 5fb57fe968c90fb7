// Device panel actions that listen to native events and turn them into store actions.
import { onNativeEvent, type DeviceStatusEvent, type NativeEventMap, type NativeEventName } from '../../bridge/nativeEvents';
import { cancelGridTick, onNextGridTick } from '../../lib/paintGrid';
import { randomId } from '../../lib/randomId';
import { addToast } from '../toasts/toastsSlice';
import { createDevicePanelThunk } from './createDevicePanelThunk';
import { addDeviceLog, updateConnectionData, updateDeviceStatus, updateSignalQuality, type NewDeviceLogEntry } from './devicePanelSlice';
import type { DeviceLogType } from './types';
import { replaceWindowListener } from './windowListeners';

export const STREAMING_MESSAGE = 'Device is now streaming data';

/**
 * Listens to a native event whose payloads reach the store on the paint grid's next tick, only
 * the latest one waiting. Removing the listener drops the one still waiting.
 */
function listenOnPaintGrid<E extends NativeEventName>(
  event: E,
  handler: (payload: NativeEventMap[E], onTick: (present: () => void) => void) => void,
): () => void {
  const tick = Symbol(event);
  const stop = onNativeEvent(event, (payload) => handler(payload, (present) => onNextGridTick(tick, present)));
  return () => {
    stop();
    cancelGridTick(tick);
  };
}

/**
 * Keeps the last packet of every data batch; the screen takes it on the paint grid's next tick.
 * The first non-empty batch of this subscription is announced at once, as a toast and a log entry.
 */
export const subscribeToDataUpdates = createDevicePanelThunk(
  'devicePanel/subscribeToDataUpdates',
  async ({ deviceId }: { deviceId: string }, { dispatch }) => {
    try {
      let announced = false;
      replaceWindowListener('unlistenDeviceDataUpdates', () =>
        listenOnPaintGrid('device-data-update', (batch, onTick) => {
          if (!Array.isArray(batch) || batch.length === 0) return;
          const last = batch[batch.length - 1];
          onTick(() => dispatch(updateConnectionData(last)));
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

let stopNotifications: (() => void) | null = null;

/**
 * Shows every native notification as a toast and a log entry, for the page's whole life. A
 * second subscription replaces the first, so a notification never shows twice.
 */
export const subscribeToNotifications = createDevicePanelThunk('devicePanel/subscribeToNotifications', async (_: void, { dispatch }) => {
  try {
    stopNotifications?.();
    stopNotifications = onNativeEvent('notifications', (payload) => {
      // An unknown type leaves both without a type; the toast then shows in its default style.
      const kind = payload.type !== undefined && Object.hasOwn(NOTIFICATION_KINDS, payload.type) ? NOTIFICATION_KINDS[payload.type] : undefined;
      dispatch(addToast({ id: randomId(), type: kind?.toast as string, message: payload.message as string }));
      dispatch(
        addDeviceLog({
          id: randomId(),
          timestamp: new Date().toISOString(),
          content: payload.message as string,
          type: kind?.log as DeviceLogType,
        }),
      );
    });
  } catch (error) {
    console.error('Error subscribing to device notifications:', error);
  }
});

/** A status event as a device log entry; the native side's own types ("debug", say) are kept as they come. */
function logEntryOf(status: DeviceStatusEvent): NewDeviceLogEntry {
  return { ...status, type: status.type as DeviceLogType, content: status.content as string, timestamp: status.timestamp as string };
}

/** Every "device-status-update" becomes a device log entry. */
export const subscribeToDeviceLogs = createDevicePanelThunk(
  'devicePanel/subscribeToDeviceLogs',
  async (deviceId: string | null | undefined, { dispatch }) => {
    console.log('Watching device status');
    replaceWindowListener('unlistenDeviceStatus', () =>
      onNativeEvent('device-status-update', (payload) => dispatch(addDeviceLog(logEntryOf(payload)))),
    );
    return deviceId;
  },
);

/** Every "signal-quality-update" replaces the ratings, on the paint grid's next tick. */
export const subscribeToSignalQualityUpdates = createDevicePanelThunk(
  'devicePanel/subscribeToSignalQualityUpdates',
  async (deviceId: string | null | undefined, { dispatch }) => {
    console.log('Watching signal quality updates');
    replaceWindowListener('unlistenSignalQualityUpdate', () =>
      listenOnPaintGrid('signal-quality-update', (payload, onTick) => onTick(() => dispatch(updateSignalQuality(payload)))),
    );
    return deviceId;
  },
);
