import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { bluetoothConnectionApi, type ConnectOptions } from '../../api/bluetoothConnectionApi';
import { useAppDispatch, useAppSelector, useAppStore } from '../../app/hooks';
import { connect as connectDevice, startRecording as startDeviceRecording, stopRecording as stopDeviceRecording } from '../devicePanel/deviceCommandThunks';
import {
  clearDeviceToLink,
  setActiveRecording,
  setBatteryLevel,
  setFirmwareVersion,
  setPacketLoss,
  setQualityMode,
  updateConnectionData,
  updateDeviceStatus,
  updateSignalQuality,
} from '../devicePanel/devicePanelSlice';
import { selectDevice } from '../devicePanel/selectionThunks';
import { subscribeToDataUpdates } from '../devicePanel/subscriptionThunks';
import { reportDeviceEvent } from '../deviceLog/reportDeviceEvent';
import { buildConnectOptions } from './buildConnectOptions';
import { removeDeviceListeners } from './removeDeviceListeners';
import { selectEnableLsl, selectRecordingData, selectSavedDevices, selectSelectedDeviceId, selectSelectedDeviceStatus } from '../devicePanel/devicePanelSelectors';

export const NO_DATA_WARNING_MS = 60_000;
export const NO_DATA_MESSAGE = 'There was a problem receiving data from the device. Please try detaching and attaching it again.';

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

/**
 * Attaches, records and detaches a headset in raw mode. Once an attach of this hook's use has
 * succeeded, it subscribes to the device's data when the device turns "connected", and warns
 * once when no packet comes within a minute of that.
 */
export function useDeviceConnection(): DeviceConnection {
  const dispatch = useAppDispatch();
  const store = useAppStore();
  const selectedId = useAppSelector(selectSelectedDeviceId);
  const selectedStatus = useAppSelector(selectSelectedDeviceStatus);
  const recordingData = useAppSelector(selectRecordingData);

  // Set by a successful attach, cleared once the data subscription has been made.
  const subscribePending = useRef(false);
  const [waitingForData, setWaitingForData] = useState(false);

  useEffect(() => {
    if (selectedStatus !== 'connected' || !subscribePending.current) return;
    setWaitingForData(true);
    void (async () => {
      try {
        const subscribed = await dispatch(subscribeToDataUpdates({ deviceId: selectedId ?? '' })).unwrap();
        if (!subscribed) throw new Error('There was an error trying to subscribe to data updates');
        subscribePending.current = false;
      } catch (error) {
        // Still pending: the next change to "connected" tries again.
        console.error((error as Error)?.message ?? error);
      }
    })();
    // Only a change of the status starts a subscription, with the device selected then.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [selectedStatus]);

  useEffect(() => {
    if (!waitingForData || recordingData != null) return undefined;
    const timer = setTimeout(() => {
      reportDeviceEvent(dispatch, 'danger', NO_DATA_MESSAGE);
      setWaitingForData(false);
    }, NO_DATA_WARNING_MS);
    return () => clearTimeout(timer);
  }, [waitingForData, recordingData, dispatch]);

  const connect = useCallback(
    async (deviceId: string, options: ConnectOptions = {}) => {
      try {
        dispatch(updateDeviceStatus({ deviceId, status: 'connecting' }));
        const state = store.getState();
        const saved = selectSavedDevices(state).find((device) => device.id === deviceId);
        const connectOptions = buildConnectOptions(options, saved, selectEnableLsl(state));
        console.log('Connecting with options:', connectOptions);

        const { payload } = await dispatch(connectDevice({ deviceId, options: connectOptions }));
        if (!payload) {
          console.error('Failed to establish connection');
          return false;
        }
        console.log('Connection established successfully');
        subscribePending.current = true;
        return true;
      } catch (error) {
        console.error('Failed to establish connection:', error);
        return false;
      }
    },
    [dispatch, store],
  );

  const startRecording = useCallback(
    async (request: RecordingStart) => {
      try {
        return await dispatch(startDeviceRecording(request)).unwrap();
      } catch (error) {
        console.error('Failed to start recording:', error);
        return undefined;
      }
    },
    [dispatch],
  );

  const stopRecording = useCallback(
    async (deviceId: string): Promise<true> => {
      try {
        const stopped = await dispatch(stopDeviceRecording(deviceId)).unwrap();
        if (!stopped) throw new Error('Failed to stop recording');
        return true;
      } catch (error) {
        console.error('Failed to stop recording:', error);
        throw error;
      }
    },
    [dispatch],
  );

  const disconnect = useCallback(
    async (deviceId: string) => {
      console.log(`Disconnecting device: ${deviceId}`);
      // First, so no packet of the device reaches the store once the detach has begun.
      removeDeviceListeners();
      let result: unknown;
      try {
        result = await bluetoothConnectionApi.disconnect(deviceId);
      } catch (error) {
        console.error('Failed to disconnect device:', error);
        return undefined;
      }
      dispatch(setActiveRecording(false));
      dispatch(setBatteryLevel(null));
      dispatch(setFirmwareVersion(null));
      dispatch(updateConnectionData(null));
      dispatch(setPacketLoss(null));
      await dispatch(selectDevice(null));
      dispatch(setQualityMode('standard'));
      dispatch(updateSignalQuality(null));
      dispatch(clearDeviceToLink());
      dispatch(updateDeviceStatus({ deviceId, status: 'disconnected' }));
      console.log('Disconnect result:', result);
      return result;
    },
    [dispatch],
  );

  return useMemo(
    () => ({ connect, startRecording, stopRecording, disconnect }),
    [connect, startRecording, stopRecording, disconnect],
  );
}
