// Device panel actions that call the native device commands: the list, attaching, recording.
import { bluetoothConnectionApi, type ConnectOptions } from '../../api/bluetoothConnectionApi';
import { deviceCommandsApi } from '../../api/deviceCommandsApi';
import { createDevicePanelThunk } from './createDevicePanelThunk';
import { updateDeviceStatus } from './devicePanelSlice';

/** The native list as it comes; the slice converts and merges it. */
export const getDevices = createDevicePanelThunk('devicePanel/getDevices', async () => {
  const devices = await bluetoothConnectionApi.devices();
  if (!Array.isArray(devices)) throw new Error(`Malformed device list: ${JSON.stringify(devices)}`);
  return devices;
});

/** True when the native side took the request; null when the call failed (already logged). */
export const connect = createDevicePanelThunk(
  'devicePanel/connect',
  async ({ deviceId, options }: { deviceId: string; options: ConnectOptions }) => {
    try {
      return await bluetoothConnectionApi.connect(deviceId, options);
    } catch {
      return null;
    }
  },
);

export interface RecordingRequest {
  deviceId: string;
  path: string;
  sessionName: string;
}

export const startRecording = createDevicePanelThunk(
  'devicePanel/startRecording',
  async ({ deviceId, path, sessionName }: RecordingRequest, { dispatch }) => {
    try {
      const started = await deviceCommandsApi.startRecording(deviceId, path, sessionName);
      if (started === true) dispatch(updateDeviceStatus({ deviceId, status: 'recording' }));
      return started;
    } catch (error) {
      console.error('Error starting recording:', error);
      dispatch(updateDeviceStatus({ deviceId, status: 'connected' }));
      throw error;
    }
  },
);

/** The device is "connected" afterwards whatever the native side answered. */
export const stopRecording = createDevicePanelThunk('devicePanel/stopRecording', async (deviceId: string, { dispatch }) => {
  const stopped = await deviceCommandsApi.stopRecording(deviceId);
  dispatch(updateDeviceStatus({ deviceId, status: 'connected' }));
  return stopped;
});
