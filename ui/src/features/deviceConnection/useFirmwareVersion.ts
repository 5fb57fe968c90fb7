import { useEffect } from 'react';
import { useAppDispatch } from '../../app/hooks';
import { onNativeEvent } from '../../bridge/nativeEvents';
import { setFirmwareVersion } from '../devicePanel/devicePanelSlice';

/** Puts every firmware version report into the store while it has a device id, whichever device sent it. */
export function useFirmwareVersion(deviceId: string | null | undefined): void {
  const dispatch = useAppDispatch();

  useEffect(() => {
    if (!deviceId) return undefined;
    return onNativeEvent('firmware-version-update', (payload) => {
      dispatch(setFirmwareVersion(payload.firmware_version ?? null));
    });
  }, [deviceId, dispatch]);
}
