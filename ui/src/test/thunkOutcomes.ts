// The outcome actions of the device panel's asynchronous actions, for reducer tests: made by the
// thunks themselves, with no request id or argument to make up.
import type { AsyncThunk, SerializedError } from '@reduxjs/toolkit';
import { getDevices, startRecording, stopRecording } from '../features/devicePanel/deviceCommandThunks';
import { selectDevice, setDeviceConfiguration, setProtocol } from '../features/devicePanel/selectionThunks';
import { loadStoredConfig, loadStoredDevices, removeDevice, saveDevice } from '../features/devicePanel/storageThunks';
import { subscribeToDataUpdates } from '../features/devicePanel/subscriptionThunks';

// eslint-disable-next-line @typescript-eslint/no-explicit-any
type AnyThunk = AsyncThunk<any, any, any>;
type Result<Thunk> = Thunk extends AsyncThunk<infer Returned, infer _Arg, infer _Config> ? Returned : never;

const REQUEST_ID = 'test';

function outcomes<Thunk extends AnyThunk>(thunk: Thunk) {
  return {
    pending: () => thunk.pending(REQUEST_ID, undefined),
    fulfilled: (payload: Result<Thunk>) => thunk.fulfilled(payload, REQUEST_ID, undefined),
    rejected: (error: SerializedError) => thunk.rejected(error as Error, REQUEST_ID, undefined),
  };
}

/** The type prefixes of the thunks, for tests that make a stand-in of one. */
export const DEVICE_PANEL_ACTION_TYPES = {
  getDevices: getDevices.typePrefix,
} as const;

export const loadStoredDevicesOutcome = outcomes(loadStoredDevices);
export const loadStoredConfigOutcome = outcomes(loadStoredConfig);
export const getDevicesOutcome = outcomes(getDevices);
export const saveDeviceOutcome = outcomes(saveDevice);
export const removeDeviceOutcome = outcomes(removeDevice);
export const selectDeviceOutcome = outcomes(selectDevice);
export const setProtocolOutcome = outcomes(setProtocol);
export const setDeviceConfigurationOutcome = outcomes(setDeviceConfiguration);
export const startRecordingOutcome = outcomes(startRecording);
export const stopRecordingOutcome = outcomes(stopRecording);
export const subscribeToDataUpdatesOutcome = outcomes(subscribeToDataUpdates);
