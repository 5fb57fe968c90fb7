import type { SavedDevice } from '../features/devicePanel/types';

/** A saved headset for tests: defaults for every setting, `extra` changing what a test needs. */
export const savedDevice = (id: string, extra: Partial<SavedDevice> = {}): SavedDevice => ({
  id,
  name: `Headset ${id}`,
  status: 'disconnected',
  protocol: 'ProtocolStrova',
  osStatus: 'Connected',
  connectionState: '',
  enableLsl: true,
  enableInterpolation: true,
  enableDcOffset: false,
  savePacketLossForAttachment: false,
  savePacketLossPerRecording: false,
  lslStreamName: `Headset ${id} Quorvane Stream`,
  ...extra,
});
