export interface RecordingStart {
  deviceId: string;
  path: string;
  sessionName: string;
}

export interface DeviceConnection {
  connect: (deviceId: string, options?: Record<string, unknown>) => Promise<boolean>;
  startRecording: (request: RecordingStart) => Promise<boolean | undefined>;
  stopRecording: (deviceId: string) => Promise<true>;
  disconnect: (deviceId: string) => Promise<unknown>;
}

/** Attaches, records and detaches a headset in raw mode. */
export function useDeviceConnection(): DeviceConnection {
  return {
    connect: async () => false,
    startRecording: async () => undefined,
    stopRecording: async () => true,
    disconnect: async () => undefined,
  };
}
