import { useCallback, useRef } from 'react';
import type { DeviceConnection } from '../deviceConnection/useDeviceConnection';

interface RecordingToggleInput {
  connection: Pick<DeviceConnection, 'startRecording' | 'stopRecording'>;
  deviceId: string | undefined;
  deviceName: string | undefined;
  outputDirectory: string;
  sessionName: string;
  activeRecording: boolean | null;
}

/**
 * The record button's click: stops the running recording or starts one under the session name
 * (the device name when it is empty). A click while a start or stop is under way is ignored.
 */
export function useRecordingToggle({ connection, deviceId, deviceName, outputDirectory, sessionName, activeRecording }: RecordingToggleInput) {
  const busy = useRef(false);

  return useCallback(async () => {
    if (busy.current) return;
    busy.current = true;
    try {
      if (activeRecording) {
        await connection.stopRecording(deviceId as string);
      } else {
        await connection.startRecording({
          deviceId: deviceId as string,
          path: outputDirectory,
          sessionName: sessionName || (deviceName ?? ''),
        });
      }
    } catch (error) {
      // The recording actions report their own failures to the user.
      console.error('Recording toggle error:', error);
    } finally {
      busy.current = false;
    }
  }, [connection, deviceId, deviceName, outputDirectory, sessionName, activeRecording]);
}
