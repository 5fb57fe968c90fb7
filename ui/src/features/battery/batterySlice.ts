// The last battery report of each device, as the native side sent it.
import { createSlice, type PayloadAction } from '@reduxjs/toolkit';

export interface BatteryReport {
  /** Percent; null when the native side had no finite level. */
  level: number | null;
  /** The report's time as the native side wrote it. */
  timestamp: string;
}

export interface BatteryState {
  /** No screen reads it (the header shows the device panel's `batteryLevel`); kept per device for inspecting the store. */
  batteryLevels: Record<string, BatteryReport>;
  /** Nothing sets it today; kept for a view of which devices' battery reports are being followed. */
  pollingStatus: Record<string, boolean>;
}

const initialState: BatteryState = {
  batteryLevels: {},
  pollingStatus: {},
};

const batterySlice = createSlice({
  name: 'battery',
  initialState,
  reducers: {
    updateBatteryLevel(state, action: PayloadAction<{ deviceId: string; batteryLevel: number | null; timestamp: string }>) {
      const { deviceId, batteryLevel, timestamp } = action.payload;
      state.batteryLevels[deviceId] = { level: batteryLevel, timestamp };
    },
    setPollingStatus(state, action: PayloadAction<{ deviceId: string; isPolling: boolean }>) {
      state.pollingStatus[action.payload.deviceId] = action.payload.isPolling;
    },
    clearBatteryData(state, action: PayloadAction<string>) {
      delete state.batteryLevels[action.payload];
      delete state.pollingStatus[action.payload];
    },
  },
});

export const { updateBatteryLevel, setPollingStatus, clearBatteryData } = batterySlice.actions;
export const batteryReducer = batterySlice.reducer;
