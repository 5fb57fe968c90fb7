// All the page knows about headsets: the native device list, the saved devices, the selected
// device, recording, the device log, signal quality and which device screen shows. Reducers
// change nothing outside the state; native calls and storage belong to the device panel's
// asynchronous actions, whose outcomes the extra reducers record.
import { createSlice, type PayloadAction } from '@reduxjs/toolkit';
import { randomId } from '../../lib/randomId';
import type { DataPacket } from '../../constants/packets';
import {
  failureMessage,
  getDevicesOutcome,
  loadStoredConfigOutcome,
  loadStoredDevicesOutcome,
  removeDeviceOutcome,
  saveDeviceOutcome,
  selectDeviceOutcome,
  setDeviceConfigurationOutcome,
  setProtocolOutcome,
  startRecordingOutcome,
  stopRecordingOutcome,
  subscribeToDataUpdatesOutcome,
} from './devicePanelActionTypes';
import { refreshSavedDevices, refreshSelectedDevice, toAvailableDevice } from './deviceList';
import { isRepeatedLogEntry } from './deviceLog';
import {
  NOT_CONNECTED,
  type AvailableDevice,
  type DeviceLogEntry,
  type DeviceMode,
  type SavedDevice,
  type SelectedDevice,
  type SignalQuality,
} from './types';

/** After a "connecting" update, a "disconnected" one is ignored for this long. */
export const CONNECTING_GRACE_MS = 10_000;

export type QualityMode = 'strict' | 'standard' | 'lenient';

export interface DevicePanelState {
  availableDevices: AvailableDevice[];
  savedDevices: SavedDevice[];
  selectedDevice: SelectedDevice | null;
  availableFormats: string[];
  selectedFormat: string;
  enableLsl: boolean;
  enableInterpolation: boolean;
  enableDcOffset: boolean;
  savePacketLossForAttachment: boolean;
  savePacketLossPerRecording: boolean;
  recordingData: DataPacket | null;
  dataIsBeingStreamed: boolean;
  outputDirectory: string;
  error: string | null;
  deviceLogs: DeviceLogEntry[];
  signalDataQuality: SignalQuality | null;
  batteryLevel: number | null;
  firmwareVersion: string | null;
  deviceConfigIsLoading: boolean;
  activeRecording: boolean | null;
  /** Milliseconds since 1970 of the last "connecting" status update. */
  lastConnectingTime: number | null;
  deviceToLink: SavedDevice | null;
  deviceMode: DeviceMode | null;
  packetLoss: number | null;
  selectedProtocol: string | null;
  showBluetoothModal: boolean;
  qualityMode: QualityMode;
  showDiagnostics: boolean;
}

export const initialDevicePanelState: DevicePanelState = {
  availableDevices: [],
  savedDevices: [],
  selectedDevice: null,
  availableFormats: ['csv'],
  selectedFormat: 'csv',
  enableLsl: true,
  enableInterpolation: true,
  enableDcOffset: false,
  savePacketLossForAttachment: false,
  savePacketLossPerRecording: false,
  recordingData: null,
  dataIsBeingStreamed: false,
  outputDirectory: '',
  error: null,
  deviceLogs: [],
  signalDataQuality: null,
  batteryLevel: null,
  firmwareVersion: null,
  deviceConfigIsLoading: false,
  activeRecording: null,
  lastConnectingTime: null,
  deviceToLink: null,
  deviceMode: null,
  packetLoss: null,
  selectedProtocol: null,
  showBluetoothModal: false,
  qualityMode: 'standard',
  showDiagnostics: false,
};

export interface DeviceStatusUpdate {
  deviceId: string;
  status: string;
}

/** A log entry to add; any id it has is replaced by a fresh one. */
export type NewDeviceLogEntry = Omit<DeviceLogEntry, 'id'> & { id?: string };

const devicePanelSlice = createSlice({
  name: 'devicePanel',
  initialState: initialDevicePanelState,
  reducers: {
    setBatteryLevel(state, action: PayloadAction<number | null>) {
      console.log(`Updating battery level in Redux: ${action.payload}%`);
      state.batteryLevel = action.payload;
    },
    setFirmwareVersion(state, action: PayloadAction<string | null>) {
      console.log(`Updating firmware version in Redux: ${action.payload}`);
      state.firmwareVersion = action.payload;
    },
    setShowBluetoothModal(state, action: PayloadAction<boolean>) {
      state.showBluetoothModal = action.payload;
    },
    selectFormat(state, action: PayloadAction<string>) {
      state.selectedFormat = action.payload;
    },
    setLsl(state, action: PayloadAction<boolean>) {
      state.enableLsl = action.payload;
    },
    setSavePacketLossForAttachment(state, action: PayloadAction<boolean>) {
      state.savePacketLossForAttachment = action.payload;
    },
    setSavePacketLossPerRecording(state, action: PayloadAction<boolean>) {
      state.savePacketLossPerRecording = action.payload;
    },
    /** The last packet of a data batch, or null once the data has stopped. */
    updateConnectionData(state, action: PayloadAction<DataPacket | null>) {
      state.recordingData = action.payload;
      state.dataIsBeingStreamed = action.payload != null;
    },
    setOutputDirectory(state, action: PayloadAction<string>) {
      state.outputDirectory = action.payload;
    },
    setError(state, action: PayloadAction<string>) {
      state.error = action.payload;
    },
    clearError(state) {
      state.error = null;
    },
    updateSignalQuality(state, action: PayloadAction<SignalQuality | null>) {
      state.signalDataQuality = { ...action.payload };
    },
    addDeviceLog: {
      // One event often reaches the log twice (two listeners of the same native event, say),
      // so an entry repeating one logged less than a second before or after it is dropped.
      reducer(state, action: PayloadAction<DeviceLogEntry>) {
        if (isRepeatedLogEntry(state.deviceLogs, action.payload)) return;
        state.deviceLogs.push(action.payload);
      },
      prepare(entry: NewDeviceLogEntry) {
        return { payload: { ...entry, id: randomId() } };
      },
    },
    clearDeviceLogs(state) {
      state.deviceLogs = [];
    },
    updateDevices() {
      console.log('📱 updateDevices called with no payload - triggering refresh without state change');
    },
    updateDeviceStatus: {
      reducer(state, action: PayloadAction<DeviceStatusUpdate, string, { receivedAt: number }>) {
        const { deviceId, status } = action.payload;
        const now = action.meta.receivedAt;
        if (status === 'connecting') state.lastConnectingTime = now;
        if (
          status === 'disconnected' &&
          state.lastConnectingTime !== null &&
          now - state.lastConnectingTime < CONNECTING_GRACE_MS
        ) {
          console.log("Ignoring disconnected status because it's too close to connecting state");
          return;
        }

        const selected = state.selectedDevice?.id === deviceId ? state.selectedDevice : null;
        const listed = state.availableDevices.find((device) => device.id === deviceId);
        const previous = (selected ? selected.status : listed?.status) || 'unknown';

        if (selected) selected.status = status;
        if (listed) listed.status = status;

        if (previous !== status) {
          console.log(`[STATUS_CHANGE] Device ${deviceId} status changed from '${previous}' to '${status}'`);
        }
      },
      prepare(update: DeviceStatusUpdate) {
        return { payload: update, meta: { receivedAt: Date.now() } };
      },
    },
    setDeviceToLink(state, action: PayloadAction<SavedDevice>) {
      state.deviceToLink = action.payload;
      state.deviceMode = null;
    },
    clearDeviceToLink(state) {
      state.deviceToLink = null;
      state.deviceMode = null;
    },
    setDeviceMode(state, action: PayloadAction<DeviceMode>) {
      state.deviceMode = action.payload;
    },
    /** Names the device to attach and its mode in one step, so no render sees the device without its mode. */
    linkDevice(state, action: PayloadAction<{ device: SavedDevice; mode: DeviceMode }>) {
      state.deviceToLink = action.payload.device;
      state.deviceMode = action.payload.mode;
    },
    setPacketLoss(state, action: PayloadAction<number | null>) {
      console.log(`Updating packet loss in Redux: ${action.payload}%`);
      state.packetLoss = action.payload;
    },
    setQualityMode(state, action: PayloadAction<QualityMode>) {
      state.qualityMode = action.payload;
    },
    setShowDiagnostics(state, action: PayloadAction<boolean>) {
      state.showDiagnostics = action.payload;
    },
    setActiveRecording(state, action: PayloadAction<boolean | null>) {
      state.activeRecording = action.payload;
    },
  },
  extraReducers: (builder) => {
    builder
      .addCase(loadStoredDevicesOutcome.fulfilled, (state, action) => {
        state.savedDevices = action.payload;
        // At start-up the listing and the file are read together; when the listing came first,
        // the loaded records take its OS status now instead of showing the stored one until
        // the next poll.
        // Copies, so the refresh never writes into the action's own records.
        if (state.availableDevices.length > 0) {
          state.savedDevices = action.payload.map((device) => ({ ...device }));
          refreshSavedDevices(state.savedDevices, state.availableDevices);
        }
      })
      .addCase(loadStoredConfigOutcome.fulfilled, (state, action) => {
        state.outputDirectory = action.payload.saveToPath;
      })
      .addCase(getDevicesOutcome.pending, (state) => {
        state.error = null;
      })
      .addCase(getDevicesOutcome.fulfilled, (state, action) => {
        state.availableDevices = action.payload.map(toAvailableDevice);
        refreshSavedDevices(state.savedDevices, state.availableDevices);
        if (state.selectedDevice) refreshSelectedDevice(state.selectedDevice, state.availableDevices);
      })
      .addCase(getDevicesOutcome.rejected, (state, action) => {
        state.error = failureMessage(action.error);
      })
      .addCase(saveDeviceOutcome.fulfilled, (state, action) => {
        const listed = state.availableDevices.find((device) => device.id === action.payload.id);
        const record = { ...action.payload, osStatus: listed?.osStatus || action.payload.osStatus || NOT_CONNECTED };
        state.savedDevices.push(record);
        if (state.selectedDevice === null) state.selectedDevice = { ...record };
      })
      .addCase(removeDeviceOutcome.fulfilled, (state, action) => {
        state.savedDevices = state.savedDevices.filter((device) => device.id !== action.payload);
        if (state.selectedDevice?.id === action.payload) {
          state.selectedDevice = state.savedDevices[0] ? { ...state.savedDevices[0] } : null;
        }
      })
      .addCase(selectDeviceOutcome.fulfilled, (state, action) => {
        state.selectedDevice = action.payload;
      })
      .addCase(setProtocolOutcome.fulfilled, (state, action) => {
        state.selectedProtocol = action.payload;
      })
      .addCase(setProtocolOutcome.rejected, (state, action) => {
        state.error = failureMessage(action.error);
      })
      .addCase(setDeviceConfigurationOutcome.pending, (state) => {
        state.deviceConfigIsLoading = true;
      })
      .addCase(setDeviceConfigurationOutcome.fulfilled, (state, action) => {
        state.selectedDevice = action.payload.selectedDevice;
        state.selectedProtocol = action.payload.selectedProtocol;
        state.deviceConfigIsLoading = false;
      })
      .addCase(setDeviceConfigurationOutcome.rejected, (state, action) => {
        state.error = failureMessage(action.error);
        state.deviceConfigIsLoading = false;
      })
      .addCase(startRecordingOutcome.fulfilled, (state, action) => {
        state.activeRecording = action.payload;
      })
      .addCase(startRecordingOutcome.rejected, (state, action) => {
        state.error = failureMessage(action.error);
        state.activeRecording = false;
      })
      .addCase(stopRecordingOutcome.fulfilled, (state) => {
        state.activeRecording = false;
        state.error = null;
      })
      .addCase(stopRecordingOutcome.rejected, (state, action) => {
        state.error = failureMessage(action.error);
      })
      .addCase(subscribeToDataUpdatesOutcome.rejected, (state, action) => {
        state.error = failureMessage(action.error);
      });
  },
});

export const {
  setBatteryLevel,
  setFirmwareVersion,
  setShowBluetoothModal,
  selectFormat,
  setLsl,
  setSavePacketLossForAttachment,
  setSavePacketLossPerRecording,
  updateConnectionData,
  setOutputDirectory,
  setError,
  clearError,
  updateSignalQuality,
  addDeviceLog,
  clearDeviceLogs,
  updateDevices,
  updateDeviceStatus,
  setDeviceToLink,
  clearDeviceToLink,
  setDeviceMode,
  linkDevice,
  setPacketLoss,
  setQualityMode,
  setShowDiagnostics,
  setActiveRecording,
} = devicePanelSlice.actions;

export const devicePanelReducer = devicePanelSlice.reducer;
