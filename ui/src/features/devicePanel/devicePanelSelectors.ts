// Reads of the device panel state. What can be derived from it is computed here, not kept.
import type { RootState } from '../../app/store';
import type { DevicePanelState } from './devicePanelSlice';

const panel = (state: RootState): DevicePanelState => state.devicePanel;

export const selectAvailableDevices = (state: RootState) => panel(state).availableDevices;
export const selectSavedDevices = (state: RootState) => panel(state).savedDevices;
export const selectSelectedDevice = (state: RootState) => panel(state).selectedDevice;
export const selectSelectedDeviceId = (state: RootState) => panel(state).selectedDevice?.id;
export const selectSelectedDeviceStatus = (state: RootState) => panel(state).selectedDevice?.status;
export const selectSelectedProtocol = (state: RootState) => panel(state).selectedProtocol;

/** The listed entry of the device `deviceId`, if the native list has it. */
export const selectListedDevice = (state: RootState, deviceId: string | undefined) =>
  panel(state).availableDevices.find((listed) => listed.id === deviceId);

export const selectDeviceToLink = (state: RootState) => panel(state).deviceToLink;
export const selectDeviceMode = (state: RootState) => panel(state).deviceMode;
export const selectDeviceConfigIsLoading = (state: RootState) => panel(state).deviceConfigIsLoading;
export const selectEnableLsl = (state: RootState) => panel(state).enableLsl;
export const selectEnableInterpolation = (state: RootState) => panel(state).enableInterpolation;
export const selectSavePacketLossForAttachment = (state: RootState) => panel(state).savePacketLossForAttachment;
export const selectSavePacketLossPerRecording = (state: RootState) => panel(state).savePacketLossPerRecording;

export const selectActiveRecording = (state: RootState) => panel(state).activeRecording;
export const selectIsRecording = (state: RootState) => Boolean(panel(state).activeRecording);
export const selectRecordingData = (state: RootState) => panel(state).recordingData;
export const selectOutputDirectory = (state: RootState) => panel(state).outputDirectory;
export const selectPacketLoss = (state: RootState) => panel(state).packetLoss;

/** Data streams while the store holds a packet; a detach clears it. */
export const isDataBeingStreamed = (devicePanel: DevicePanelState) => devicePanel.recordingData != null;
export const selectDataIsBeingStreamed = (state: RootState) => isDataBeingStreamed(panel(state));

export const selectBatteryLevel = (state: RootState) => panel(state).batteryLevel;
export const selectFirmwareVersion = (state: RootState) => panel(state).firmwareVersion;
export const selectSignalDataQuality = (state: RootState) => panel(state).signalDataQuality;
export const selectQualityMode = (state: RootState) => panel(state).qualityMode;

export const selectDeviceLogs = (state: RootState) => panel(state).deviceLogs;

export const selectShowBluetoothModal = (state: RootState) => panel(state).showBluetoothModal;
export const selectShowDiagnostics = (state: RootState) => panel(state).showDiagnostics;
