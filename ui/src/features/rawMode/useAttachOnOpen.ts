import { useEffect, useRef } from 'react';
import { useAppDispatch, useAppStore } from '../../app/hooks';
import { updateDeviceStatus } from '../devicePanel/devicePanelSlice';
import { setDeviceConfiguration } from '../devicePanel/selectionThunks';
import type { DeviceConnection } from '../deviceConnection/useDeviceConnection';
import {
  selectEnableInterpolation,
  selectEnableLsl,
  selectSavePacketLossForAttachment,
  selectSavePacketLossPerRecording,
  selectSelectedDevice,
  selectSelectedProtocol,
} from '../devicePanel/devicePanelSelectors';

/**
 * Attaches the selected headset once per opening of the screen, with its own settings where it
 * has them and the panel's otherwise.
 */
export function useAttachOnOpen(connect: DeviceConnection['connect']): void {
  const dispatch = useAppDispatch();
  const store = useAppStore();
  const started = useRef(false);

  useEffect(() => {
    if (started.current) return;
    started.current = true;

    // The device as it was when the screen opened.
    const opened = store.getState();
    const device = selectSelectedDevice(opened);
    const deviceId = device?.id as string;

    void (async () => {
      dispatch(updateDeviceStatus({ deviceId, status: 'connecting' }));
      try {
        await dispatch(setDeviceConfiguration({ deviceId, protocol: selectSelectedProtocol(opened) as string })).unwrap();
      } catch {
        dispatch(updateDeviceStatus({ deviceId, status: 'disconnected' }));
        return;
      }
      await connect(deviceId, {
        enableLsl: device?.enableLsl ?? selectEnableLsl(opened),
        enableInterpolation: device?.enableInterpolation ?? selectEnableInterpolation(opened),
        savePacketLossForAttachment: device?.savePacketLossForAttachment ?? selectSavePacketLossForAttachment(opened),
        savePacketLossPerRecording: device?.savePacketLossPerRecording ?? selectSavePacketLossPerRecording(opened),
        protocol: device?.protocol,
        lslStreamName: device?.lslStreamName || '',
      });
    })();
  }, [connect, dispatch, store]);
}
