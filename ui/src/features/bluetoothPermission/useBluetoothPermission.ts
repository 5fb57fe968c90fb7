import { useCallback, useEffect, useState } from 'react';
import { bluetoothPermissionApi } from '../../api/bluetoothPermissionApi';
import { useAppDispatch } from '../../app/hooks';
import { setShowBluetoothModal } from '../devicePanel/devicePanelSlice';

export const BLUETOOTH_PERMISSION_STATUS = {
  NOT_DETERMINED: 'not_determined',
  GRANTED: 'granted',
  DENIED: 'denied',
  ERROR: 'error',
} as const;

export const PERMISSION_POLL_MS = 1000;

/**
 * Checks the Bluetooth permission at mount (asking for it when the system has not decided), then
 * watches once a second while the answer stays "not_determined". A "denied" answer opens the
 * permission prompt through the store's `showBluetoothModal`.
 */
export function useBluetoothPermission() {
  const dispatch = useAppDispatch();
  const [permissionStatus, setPermissionStatus] = useState<string | null>(null);

  const checkPermission = useCallback(
    async (skipRequest = false): Promise<string | undefined> => {
      try {
        let status = await bluetoothPermissionApi.status();
        if (status === BLUETOOTH_PERMISSION_STATUS.NOT_DETERMINED && !skipRequest) {
          await bluetoothPermissionApi.request();
          status = await bluetoothPermissionApi.status();
        }
        setPermissionStatus(status);
        dispatch(setShowBluetoothModal(status === BLUETOOTH_PERMISSION_STATUS.DENIED));
        return status;
      } catch (error) {
        // The shell answers from the state of the machine's Bluetooth radio and turns its own failures
        // into "denied", so a failed call is a fault of the bridge; the prompt keeps its state.
        console.error('Failed to check Bluetooth permissions:', error);
        setPermissionStatus(BLUETOOTH_PERMISSION_STATUS.ERROR);
        return undefined;
      }
    },
    [dispatch],
  );

  const openBluetoothSettings = useCallback(async () => {
    try {
      await bluetoothPermissionApi.openSettings();
    } catch (error) {
      // On Linux: no Bluetooth settings application is installed, or it could not be started.
      console.error('Failed to open Bluetooth settings:', error);
    }
  }, []);

  const hideModal = useCallback(() => {
    dispatch(setShowBluetoothModal(false));
  }, [dispatch]);

  useEffect(() => {
    void checkPermission(false);
    // A tick waits for its check; a slow answer makes the next tick skip rather than overlap.
    let checking = false;
    const timer = setInterval(() => {
      if (checking) return;
      checking = true;
      void checkPermission(true).then((status) => {
        checking = false;
        if (status !== BLUETOOTH_PERMISSION_STATUS.NOT_DETERMINED) clearInterval(timer);
      });
    }, PERMISSION_POLL_MS);
    return () => clearInterval(timer);
  }, [checkPermission]);

  return { permissionStatus, checkPermission, openBluetoothSettings, hideModal };
}
