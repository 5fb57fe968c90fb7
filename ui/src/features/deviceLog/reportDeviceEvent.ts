import type { AppDispatch } from '../../app/store';
import { randomId } from '../../lib/randomId';
import { addDeviceLog } from '../devicePanel/devicePanelSlice';
import type { DeviceLogType } from '../devicePanel/types';
import { addToast } from '../toasts/toastsSlice';

/** Toast type and device log type of each kind of event a device screen reports. */
const KINDS = {
  success: { toast: 'success', log: 'info' },
  danger: { toast: 'danger', log: 'error' },
} as const satisfies Record<string, { toast: string; log: DeviceLogType }>;

/** Shows a device screen's event twice, with the same text: as a toast and as a device log entry. */
export function reportDeviceEvent(dispatch: AppDispatch, kind: keyof typeof KINDS, message: string): void {
  const { toast, log } = KINDS[kind];
  dispatch(addToast({ id: randomId(), type: toast, message }));
  dispatch(addDeviceLog({ type: log, content: message, timestamp: new Date().toISOString() }));
}
