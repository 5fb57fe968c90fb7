// The native events the page listens to, each name with the payload it carries. Every listener
// of the page goes through onNativeEvent(): a payload that does not have its event's shape is
// dropped with a console warning here, at the edge, so handlers get what their types say.
import type { DataPacket } from '../constants/packets';
import { listen } from './native';

/** A device's status text: the device log's entries and the metric session's status lines. */
export interface DeviceStatusEvent {
  type?: string;
  content?: string;
  /** Local time without offset, as the native side writes it. */
  timestamp?: string;
}

export interface NotificationEvent {
  type?: string;
  message?: string;
  timestampMs?: number;
}

export interface BatteryLevelEvent {
  device_id: string;
  /** Percent; null when the headset reported no finite level. */
  battery_level: number | null;
  timestamp: string;
}

export interface FirmwareVersionEvent {
  device_id?: string;
  firmware_version?: string | null;
}

/** Per-channel ratings; null when the headset has none to give. */
export type SignalQualityEvent = Record<string, string> | null;

/** The progress of one update download, raised under the name the page chose for it. */
export type DownloadEvent =
  | { event: 'Started'; data: { contentLength: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished' };

export const UPDATE_DOWNLOAD_EVENT_PREFIX = 'updater-download-';

/**
 * One batch of decoded packets, oldest first; or, on the same channel, the answer to a command
 * the headset answers later (a record naming its `commandType`).
 */
export type DeviceDataEvent = DataPacket[] | Record<string, unknown>;

export interface NativeEventMap {
  'device-data-update': DeviceDataEvent;
  'device-status-update': DeviceStatusEvent;
  'signal-quality-update': SignalQualityEvent;
  'battery-level-update': BatteryLevelEvent;
  'firmware-version-update': FirmwareVersionEvent;
  notifications: NotificationEvent;
  [download: `${typeof UPDATE_DOWNLOAD_EVENT_PREFIX}${string}`]: DownloadEvent;
}

export type NativeEventName = keyof NativeEventMap & string;

type Fields = Record<string, unknown>;

const isFields = (value: unknown): value is Fields => typeof value === 'object' && value !== null && !Array.isArray(value);
const isOptionalText = (value: unknown) => value === undefined || typeof value === 'string';
const isNumberOrNull = (value: unknown) => value === null || typeof value === 'number';

function isDownloadEvent(payload: unknown): boolean {
  if (!isFields(payload)) return false;
  const data = payload.data;
  switch (payload.event) {
    case 'Started':
      return isFields(data) && isNumberOrNull(data.contentLength);
    case 'Progress':
      return isFields(data) && typeof data.chunkLength === 'number';
    case 'Finished':
      return true;
    default:
      return false;
  }
}

const PAYLOAD_CHECKS: { [Name in Exclude<NativeEventName, `${typeof UPDATE_DOWNLOAD_EVENT_PREFIX}${string}`>]: (payload: unknown) => boolean } = {
  'device-data-update': (payload) => isFields(payload) || (Array.isArray(payload) && payload.every(isFields)),
  'device-status-update': (payload) =>
    isFields(payload) && isOptionalText(payload.type) && isOptionalText(payload.content) && isOptionalText(payload.timestamp),
  'signal-quality-update': (payload) =>
    payload === null || (isFields(payload) && Object.values(payload).every((rating) => typeof rating === 'string')),
  'battery-level-update': (payload) =>
    isFields(payload) &&
    typeof payload.device_id === 'string' &&
    isNumberOrNull(payload.battery_level) &&
    typeof payload.timestamp === 'string',
  'firmware-version-update': (payload) =>
    isFields(payload) && isOptionalText(payload.device_id) && (payload.firmware_version === null || isOptionalText(payload.firmware_version)),
  notifications: (payload) =>
    isFields(payload) &&
    isOptionalText(payload.type) &&
    isOptionalText(payload.message) &&
    (payload.timestampMs === undefined || typeof payload.timestampMs === 'number'),
};

function checkFor(event: NativeEventName): (payload: unknown) => boolean {
  if (event.startsWith(UPDATE_DOWNLOAD_EVENT_PREFIX)) return isDownloadEvent;
  return PAYLOAD_CHECKS[event as keyof typeof PAYLOAD_CHECKS];
}

/**
 * Listens to a native event; the returned function removes the listener. A payload without the
 * event's shape never reaches `handler`: it is dropped with a console warning.
 */
export function onNativeEvent<Name extends NativeEventName>(
  event: Name,
  handler: (payload: NativeEventMap[Name]) => void,
): () => void {
  const matches = checkFor(event);
  return listen(event, (payload: unknown) => {
    if (!matches(payload)) {
      console.warn(`[bridge] Dropped a "${event}" event whose payload has not its shape:`, payload);
      return;
    }
    handler(payload as NativeEventMap[Name]);
  });
}
