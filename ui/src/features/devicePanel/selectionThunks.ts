// Device panel actions that choose the device the screens work on and its protocol.
import { deviceCommandsApi } from '../../api/deviceCommandsApi';
import { storageApi } from '../../api/storageApi';
import { createDevicePanelThunk } from './createDevicePanelThunk';
import { clearDeviceLogs } from './devicePanelSlice';
import { saveConfig } from './storageThunks';
import { subscribeToDeviceLogs, subscribeToSignalQualityUpdates } from './subscriptionThunks';
import { NOT_CONNECTED, type AvailableDevice, type SelectedDevice } from './types';
import { selectListedDevice, selectSavedDevices, selectSelectedDeviceId } from './devicePanelSelectors';

const DISCONNECTED = 'disconnected';

/** The live fields of a listed device; "disconnected" and "Not Connected" for what it lacks. */
function liveFields(listed: AvailableDevice | undefined) {
  return {
    status: listed?.status || DISCONNECTED,
    connectionState: listed?.connectionState || DISCONNECTED,
    osStatus: listed?.osStatus || NOT_CONNECTED,
  };
}

export interface DeviceProtocol {
  deviceId: string | null | undefined;
  protocol: string | null | undefined;
}

/**
 * Makes the device the selection: its saved record with the listed live fields over it. Clears
 * the device log, listens to the device's status and signal quality, and stores the choice.
 * With no id only the live fields remain, all "disconnected".
 */
export const selectDevice = createDevicePanelThunk(
  'devicePanel/selectDevice',
  async (deviceId: string | null | undefined, { dispatch, getState }): Promise<SelectedDevice> => {
    const saved = selectSavedDevices(getState()).find((device) => device.id === deviceId);
    const live = liveFields(selectListedDevice(getState(), deviceId ?? undefined));
    console.log('Selecting device', deviceId, live);

    dispatch(clearDeviceLogs());
    await dispatch(subscribeToDeviceLogs(deviceId));
    await dispatch(subscribeToSignalQualityUpdates(deviceId));
    await dispatch(saveConfig({ lastSelectedDevice: deviceId ?? null }));
    return { ...saved, ...live };
  },
);

/** Hands the protocol to the native side and stores it; none without a device or protocol. */
export const setProtocol = createDevicePanelThunk('devicePanel/setProtocol', async ({ deviceId, protocol }: DeviceProtocol, { dispatch }) => {
  if (!deviceId || !protocol) {
    console.error('Error setting protocol: protocol or device is missing');
    return null;
  }
  try {
    const accepted = await deviceCommandsApi.setDeviceProtocol(deviceId, protocol);
    if (!accepted) throw new Error(`There was an error setting the protocol ${protocol} for deviceId ${deviceId}`);
    await dispatch(saveConfig({ lastSelectedProtocol: protocol }));
    return protocol;
  } catch (error) {
    console.error((error as Error).message, error);
    throw error;
  }
});

/** The attach flows' first step: the protocol to the native side, the device and protocol stored. */
export const setDeviceConfiguration = createDevicePanelThunk(
  'devicePanel/setDeviceConfiguration',
  async ({ deviceId, protocol }: { deviceId: string; protocol: string }, { dispatch, getState }) => {
    console.group('Setting Device Configuration');
    console.log('Protocol:', protocol);
    console.log('Device ID:', deviceId);
    console.groupEnd();

    const saved = selectSavedDevices(getState()).find((device) => device.id === deviceId);
    // The stored osStatus stays: only the connection fields come from the list here.
    const { status, connectionState } = liveFields(selectListedDevice(getState(), deviceId));
    try {
      if (!(await deviceCommandsApi.setDeviceProtocol(deviceId, protocol))) throw new Error('Failed to set protocol');
      dispatch(clearDeviceLogs());
      await dispatch(saveConfig({ lastSelectedProtocol: protocol, lastSelectedDevice: deviceId }));
      const selectedDevice: SelectedDevice = { ...saved, status, connectionState };
      return { selectedDevice, selectedProtocol: protocol };
    } catch (error) {
      console.error('Error setting protocol:', error);
      throw error;
    }
  },
);

/** Selects the last selected device if it is still saved, else the first saved one. */
export const selectDefaultDevice = createDevicePanelThunk('devicePanel/selectDefaultDevice', async (_: void, { dispatch, getState }) => {
  const savedDevices = selectSavedDevices(getState());
  const { lastSelectedDevice } = await storageApi.getConfig();
  const candidate = (lastSelectedDevice && savedDevices.find((device) => device.id === lastSelectedDevice)) || savedDevices[0];
  if (!candidate) return null;
  await dispatch(selectDevice(candidate.id));
  return candidate.id;
});

/** Sets the last set protocol again, for the device selected by then. */
export const selectDefaultProtocol = createDevicePanelThunk('devicePanel/selectDefaultProtocol', async (_: void, { dispatch, getState }) => {
  const { lastSelectedProtocol } = await storageApi.getConfig();
  const deviceId = selectSelectedDeviceId(getState()) ?? null;
  if (lastSelectedProtocol) await dispatch(setProtocol({ deviceId, protocol: lastSelectedProtocol }));
  return null;
});
