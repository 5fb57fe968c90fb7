// The device panel's asynchronous actions, as the slice sees their outcomes. The actions
// themselves are createAsyncThunk()s with these type prefixes; they dispatch the slice's own
// actions, so the slice matches their outcomes by type here instead of importing them, and the
// two modules never import each other.
import { createAction, type SerializedError } from '@reduxjs/toolkit';
import type { NativeDevice, SavedDevice, SelectedDevice, StoredConfig } from './types';

export const DEVICE_PANEL_ACTION_TYPES = {
  loadStoredDevices: 'devicePanel/loadStoredDevices',
  loadStoredConfig: 'devicePanel/loadStoredConfig',
  getDevices: 'devicePanel/getDevices',
  saveDevice: 'devicePanel/saveDevice',
  saveConfig: 'devicePanel/saveConfig',
  removeDevice: 'devicePanel/removeDevice',
  updateDevice: 'devicePanel/updateDevice',
  connect: 'devicePanel/connect',
  subscribeToDataUpdates: 'devicePanel/subscribeToDataUpdates',
  subscribeToNotifications: 'devicePanel/subscribeToNotifications',
  startRecording: 'devicePanel/startRecording',
  stopRecording: 'devicePanel/stopRecording',
  subscribeToDeviceLogs: 'devicePanel/subscribeToDeviceLogs',
  subscribeToSignalQualityUpdates: 'devicePanel/subscribeToSignalQualityUpdates',
  selectDevice: 'devicePanel/selectDevice',
  setProtocol: 'devicePanel/setProtocol',
  setDeviceConfiguration: 'devicePanel/setDeviceConfiguration',
  selectDefaultDevice: 'devicePanel/selectDefaultDevice',
  selectDefaultProtocol: 'devicePanel/selectDefaultProtocol',
} as const;

/** The pending, fulfilled and rejected actions that createAsyncThunk(typePrefix) dispatches. */
function outcomes<Result>(typePrefix: string) {
  return {
    pending: createAction(`${typePrefix}/pending`),
    fulfilled: createAction<Result>(`${typePrefix}/fulfilled`),
    rejected: createAction(`${typePrefix}/rejected`, (error: SerializedError) => ({ payload: undefined, error })),
  };
}

const T = DEVICE_PANEL_ACTION_TYPES;

export const loadStoredDevicesOutcome = outcomes<SavedDevice[]>(T.loadStoredDevices);
export const loadStoredConfigOutcome = outcomes<StoredConfig>(T.loadStoredConfig);
export const getDevicesOutcome = outcomes<NativeDevice[]>(T.getDevices);
export const saveDeviceOutcome = outcomes<SavedDevice>(T.saveDevice);
export const removeDeviceOutcome = outcomes<string>(T.removeDevice);
export const selectDeviceOutcome = outcomes<SelectedDevice>(T.selectDevice);
export const setProtocolOutcome = outcomes<string | null>(T.setProtocol);
export const setDeviceConfigurationOutcome = outcomes<{ selectedDevice: SelectedDevice; selectedProtocol: string }>(
  T.setDeviceConfiguration,
);
export const startRecordingOutcome = outcomes<boolean>(T.startRecording);
export const stopRecordingOutcome = outcomes<boolean>(T.stopRecording);
export const subscribeToDataUpdatesOutcome = outcomes<boolean>(T.subscribeToDataUpdates);

/** The message a failed action leaves in `error`. */
export function failureMessage(error: SerializedError): string {
  return error.message ?? 'Unknown error';
}
