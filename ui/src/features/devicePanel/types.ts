// The records the device panel keeps: the native device list, the saved headsets of
// "storage.json", the selected device and the device log.

/** One entry of `get_devices` as the native side sends it. */
export interface NativeDevice {
  id: string;
  name: string;
  status: string;
  protocol: string;
  connection_state: string;
  os_status: string;
}

/** One entry of the native device list under the page's key names. */
export interface AvailableDevice {
  id: string;
  name: string;
  /** "connecting", "connected", "recording", "stopped", "failed" or "disconnected". */
  status: string;
  protocol: string;
  /** "Connected" or "Not Connected". */
  osStatus: string;
  connectionState: string;
}

/** A headset the user added, as "storage.json" keeps it. */
export interface SavedDevice extends AvailableDevice {
  enableLsl: boolean;
  enableInterpolation: boolean;
  enableDcOffset: boolean;
  savePacketLossForAttachment: boolean;
  savePacketLossPerRecording: boolean;
  lslStreamName: string;
  lastConnected?: string;
}

/** The `config` member of "storage.json". */
export interface StoredConfig {
  saveToPath: string;
  lastSelectedDevice: string | null;
  lastSelectedProtocol: string | null;
}

/**
 * The device the screens work on: its saved record with the live fields laid over it. Selecting
 * no id leaves only the live fields; a list refresh that no longer finds the device sets them
 * to null.
 */
export type SelectedDevice = Partial<Omit<SavedDevice, 'status' | 'connectionState' | 'osStatus'>> & {
  status?: string | null;
  connectionState?: string | null;
  osStatus?: string | null;
};

export type DeviceLogType = 'info' | 'warning' | 'error';

export interface DeviceLogEntry {
  id: string;
  type: DeviceLogType;
  content: string;
  /** ISO 8601: with "Z" when the page made the entry, local time without offset from the native side. */
  timestamp: string;
}

/** "raw" or "metric": which device screen shows. */
export type DeviceMode = 'raw' | 'metric';

/** Per-channel ratings: "best", "good", "acceptable", "bad" (and the page's own "checking"). */
export type SignalQuality = Record<string, string>;

export const NOT_CONNECTED = 'Not Connected';
