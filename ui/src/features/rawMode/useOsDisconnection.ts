import { useEffect } from 'react';
import { useAppDispatch } from '../../app/hooks';
import { randomId } from '../../lib/randomId';
import { getDevices } from '../devicePanel/deviceCommandThunks';
import { NOT_CONNECTED, type SelectedDevice } from '../devicePanel/types';
import type { DeviceConnection } from '../deviceConnection/useDeviceConnection';
import { addToast } from '../toasts/toastsSlice';

interface OsDisconnectionInput {
  selectedDevice: SelectedDevice | null;
  activeRecording: boolean | null;
  connection: Pick<DeviceConnection, 'stopRecording' | 'disconnect'>;
}

/**
 * Detaches the headset when the operating system reports it gone: checked when the screen opens
 * and on each change of the OS status, so only a change while attached or attaching acts.
 */
export function useOsDisconnection({ selectedDevice, activeRecording, connection }: OsDisconnectionInput): void {
  const dispatch = useAppDispatch();
  const osStatus = selectedDevice?.osStatus;

  useEffect(() => {
    if (osStatus !== NOT_CONNECTED || selectedDevice?.status === 'disconnected') return;
    const deviceId = selectedDevice?.id as string;
    void (async () => {
      try {
        if (activeRecording) await connection.stopRecording(deviceId);
        await connection.disconnect(deviceId);
        await dispatch(getDevices());
        dispatch(
          addToast({
            id: randomId(),
            type: 'warning',
            message: 'Device was disconnected from the operating system. The connection has been closed.',
          }),
        );
      } catch (error) {
        console.error('Error handling OS disconnection:', error);
        dispatch(addToast({ id: randomId(), type: 'danger', message: 'Error handling OS disconnection' }));
      }
    })();
    // Only a change of the OS status starts the check; the rest is read as it is then.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [osStatus]);
}
