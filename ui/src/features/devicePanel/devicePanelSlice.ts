// All the page knows about headsets: the native device list, the saved devices, the selected
// device, recording, the device log, signal quality and which device screen shows. Reducers
// are pure: native calls and storage belong to the device panel's asynchronous actions, whose
// outcomes the extra reducers record; the console texts of these changes come from
// devicePanelListeners.ts. devicePanelSelectors.ts reads the state and derives what it does not keep.
import { createSlice, type PayloadAction } from '@reduxjs/toolkit';
import { randomId } from '../../lib/randomId';
import type { DataPacket } from '../../constants/packets';
import { getDevices, startRecording, stopRecording } from './deviceCommandThunks';
import { refreshSavedDevices, refreshSelectedDevice, toAvailableDevice } from './deviceList';
import { isRepeatedLogEntry } from './deviceLog';
import { failureMessage } from './failureMessage';
import { selectDevice, setDeviceConfiguration, setProtocol } from './selectionThunks';
import { loadStoredConfig, loadStoredDevices, removeDevice, saveDevice } from './storageThunks';
import { subscribeToDataUpdates } from './subscriptionThunks';
import { ignoresDisconnected } from './statusGrace';
import {
  NOT_CONNECTED,
  type AvailableDevice,
  type DeviceLogEntry,
  type DeviceMode,
  type SavedDevice,
  type SelectedDevice,
  type SignalQuality,
} from './types';

export type QualityMode = 'strict' | 'standard' | 'lenient';

export interface DevicePanelState {
  // The headsets: the native list, the saved ones, the one the screens work on.
  availableDevices: AvailableDevice[];
  savedDevices: SavedDevice[];
  selectedDevice: SelectedDevice | null;
  selectedProtocol: string | null;
  /** Milliseconds since 1970 of the last "connecting" status update. */
  lastConnectingTime: number | null;

  // Attaching: the device being attached, its screen, the configuration step.
  deviceToLink: SavedDevice | null;
  deviceMode: DeviceMode | null;
  deviceConfigIsLoading: boolean;
  enableLsl: boolean;
  // Defaults for a selection without a saved record of its own: attaching reads them.
  enableInterpolation: boolean;
  savePacketLossForAttachment: boolean;
  savePacketLossPerRecording: boolean;
  // Recording formats and filtering: only CSV is written and no screen offers a choice; kept so a
  // format or DC-offset choice has its place in the state.
  availableFormats: string[];
  selectedFormat: string;
  enableDcOffset: boolean;

  // Recording and the data that streams.
  activeRecording: boolean | null;
  /** The last packet of the last data batch; null before the first batch and after a detach. */
  recordingData: DataPacket | null;
  outputDirectory: string;
  packetLoss: number | null;

  // What the headset reports about itself.
  batteryLevel: number | null;
  firmwareVersion: string | null;
  signalDataQuality: SignalQuality | null;
  qualityMode: QualityMode;

  // The device log.
  deviceLogs: DeviceLogEntry[];

  // The page's own controls.
  showBluetoothModal: boolean;
  showDiagnostics: boolean;
  /** The message of the last failed device action: no screen shows it, it is kept for inspecting the store. */
  error: string | null;
}

export const initialDevicePanelState: DevicePanelState = {
  availableDevices: [],
  savedDevices: [],
  selectedDevice: null,
  selectedProtocol: null,
  lastConnectingTime: null,
  deviceToLink: null,
  deviceMode: null,
  deviceConfigIsLoading: false,
  enableLsl: true,
  enableInterpolation: true,
  savePacketLossForAttachment: false,
  savePacketLossPerRecording: false,
  availableFormats: ['csv'],
  selectedFormat: 'csv',
  enableDcOffset: false,
  activeRecording: null,
  recordingData: null,
  outputDirectory: '',
  packetLoss: null,
  batteryLevel: null,
  firmwareVersion: null,
  signalDataQuality: null,
  qualityMode: 'standard',
  deviceLogs: [],
  showBluetoothModal: false,
  showDiagnostics: false,
  error: null,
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
      state.batteryLevel = action.payload;
    },
    setFirmwareVersion(state, action: PayloadAction<string | null>) {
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
    /** A device-list refresh happened: changes nothing; its console line comes from the listeners. */
    updateDevices() {},
    updateDeviceStatus: {
      reducer(state, action: PayloadAction<DeviceStatusUpdate, string, { receivedAt: number }>) {
        const { deviceId, status } = action.payload;
        if (status === 'connecting') state.lastConnectingTime = action.meta.receivedAt;
        if (ignoresDisconnected(state.lastConnectingTime, status, action.meta.receivedAt)) return;

        if (state.selectedDevice?.id === deviceId) state.selectedDevice.status = status;
        const listed = state.availableDevices.find((device) => device.id === deviceId);
        if (listed) listed.status = status;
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
      .addCase(loadStoredDevices.fulfilled, (state, action) => {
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
      .addCase(loadStoredConfig.fulfilled, (state, action) => {
        state.outputDirectory = action.payload.saveToPath;
      })
      .addCase(getDevices.pending, (state) => {
        state.error = null;
      })
      .addCase(getDevices.fulfilled, (state, action) => {
        state.availableDevices = action.payload.map(toAvailableDevice);
        refreshSavedDevices(state.savedDevices, state.availableDevices);
        if (state.selectedDevice) refreshSelectedDevice(state.selectedDevice, state.availableDevices);
      })
      .addCase(getDevices.rejected, (state, action) => {
        state.error = failureMessage(action.error);
      })
      .addCase(saveDevice.fulfilled, (state, action) => {
        const listed = state.availableDevices.find((device) => device.id === action.payload.id);
        const record = { ...action.payload, osStatus: listed?.osStatus || action.payload.osStatus || NOT_CONNECTED };
        state.savedDevices.push(record);
        if (state.selectedDevice === null) state.selectedDevice = { ...record };
      })
      .addCase(removeDevice.fulfilled, (state, action) => {
        state.savedDevices = state.savedDevices.filter((device) => device.id !== action.payload);
        if (state.selectedDevice?.id === action.payload) {
          state.selectedDevice = state.savedDevices[0] ? { ...state.savedDevices[0] } : null;
        }
      })
      .addCase(selectDevice.fulfilled, (state, action) => {
        state.selectedDevice = action.payload;
      })
      .addCase(setProtocol.fulfilled, (state, action) => {
        state.selectedProtocol = action.payload;
      })
      .addCase(setProtocol.rejected, (state, action) => {
        state.error = failureMessage(action.error);
      })
      .addCase(setDeviceConfiguration.pending, (state) => {
        state.deviceConfigIsLoading = true;
      })
      .addCase(setDeviceConfiguration.fulfilled, (state, action) => {
        state.selectedDevice = action.payload.selectedDevice;
        state.selectedProtocol = action.payload.selectedProtocol;
        state.deviceConfigIsLoading = false;
      })
      .addCase(setDeviceConfiguration.rejected, (state, action) => {
        state.error = failureMessage(action.error);
        state.deviceConfigIsLoading = false;
      })
      .addCase(startRecording.fulfilled, (state, action) => {
        state.activeRecording = action.payload;
      })
      .addCase(startRecording.rejected, (state, action) => {
        state.error = failureMessage(action.error);
        state.activeRecording = false;
      })
      .addCase(stopRecording.fulfilled, (state) => {
        state.activeRecording = false;
        state.error = null;
      })
      .addCase(stopRecording.rejected, (state, action) => {
        state.error = failureMessage(action.error);
      })
      .addCase(subscribeToDataUpdates.rejected, (state, action) => {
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
