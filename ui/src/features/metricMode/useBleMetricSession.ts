import { useCallback, useEffect, useRef, useState } from 'react';
import { bluetoothConnectionApi } from '../../api/bluetoothConnectionApi';
import { deviceCommandsApi } from '../../api/deviceCommandsApi';
import { onNativeEvent, type DeviceDataEvent, type DeviceStatusEvent } from '../../bridge/nativeEvents';
import type { DataPacket } from '../../constants/packets';
import { cancelGridTick, onNextGridTick } from '../../lib/paintGrid';
import {
  appendToStatusLog,
  failureText,
  formatLogTime,
  lastPacketOfType,
  METRICS_CONNECT_OPTIONS,
  statusAfterText,
  type MetricSessionStatus,
  type StatusLogEntry,
} from './metricSession';

interface HeldListeners {
  data: (() => void) | null;
  status: (() => void) | null;
}

/** The latest packets of each kind the batches brought since the screen last took them. */
interface UnshownPackets {
  focus: DataPacket | null;
  contact: DataPacket | null;
}

const NONE_UNSHOWN: UnshownPackets = { focus: null, contact: null };

export interface BleMetricSession {
  connectionStatus: MetricSessionStatus;
  isRecording: boolean;
  packetCount: number;
  latestP2Data: DataPacket | null;
  latestSensorQuality: DataPacket | null;
  error: string | null;
  statusLog: StatusLogEntry[];
  connectBLE: (deviceId: string) => Promise<boolean>;
  startSession: (deviceId: string, path: string, sessionName: string) => Promise<boolean>;
  endSession: (deviceId: string) => Promise<boolean>;
  disconnectBLE: (deviceId: string) => Promise<void>;
  clearError: () => void;
  clearLog: () => void;
  addToLog: (type: string, message: string) => void;
}

/**
 * A metrics session of the main headset model over Bluetooth LE, kept in the component that
 * uses it (never in the store): attach, status texts, packet count, the latest focus and
 * sensor-contact packets, CSV recording, detach and a diagnostic log of up to 200 lines.
 *
 * Its two event listeners live from `connectBLE` until `disconnectBLE`, a failed `connectBLE`
 * or the owner's end. Events carry no device id: every batch and status text that arrives while
 * they exist belongs to this session. Batches are counted as they come; the screen takes the
 * count and the latest packets on the paint grid's next tick.
 */
export function useBleMetricSession(): BleMetricSession {
  const [connectionStatus, setConnectionStatus] = useState<MetricSessionStatus>('idle');
  const [isRecording, setIsRecording] = useState(false);
  const [packetCount, setPacketCount] = useState(0);
  const [latestP2Data, setLatestP2Data] = useState<DataPacket | null>(null);
  const [latestSensorQuality, setLatestSensorQuality] = useState<DataPacket | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [statusLog, setStatusLog] = useState<StatusLogEntry[]>([]);

  const listeners = useRef<HeldListeners>({ data: null, status: null });
  const firstBatchSeen = useRef(false);
  // The count as the handlers leave it, for the stop message, which reports it as it stood.
  const counted = useRef(0);
  const unshown = useRef<UnshownPackets>(NONE_UNSHOWN);
  const [dataTick] = useState(() => Symbol('metric session data'));
  const ownerPresent = useRef(true);

  const setCount = useCallback((count: number) => {
    counted.current = count;
    setPacketCount(count);
  }, []);

  const addToLog = useCallback((type: string, message: string) => {
    const entry = { timestamp: formatLogTime(new Date()), type, message };
    setStatusLog((log) => appendToStatusLog(log, entry));
  }, []);

  const removeListeners = useCallback(() => {
    const { data, status } = listeners.current;
    listeners.current = { data: null, status: null };
    data?.();
    status?.();
    cancelGridTick(dataTick);
    unshown.current = NONE_UNSHOWN;
  }, [dataTick]);

  useEffect(() => {
    ownerPresent.current = true;
    return () => {
      ownerPresent.current = false;
      // In development React replays a component's first effects (clean-up, then set-up again);
      // waiting a microtask lets such a replay keep the session's listeners. The handlers do
      // nothing from this moment on either way.
      queueMicrotask(() => {
        if (!ownerPresent.current) removeListeners();
      });
    };
  }, [removeListeners]);

  const showBatches = useCallback(() => {
    if (!ownerPresent.current) return;
    const { focus, contact } = unshown.current;
    unshown.current = NONE_UNSHOWN;
    setPacketCount(counted.current);
    if (focus) setLatestP2Data(focus);
    if (contact) setLatestSensorQuality(contact);
  }, []);

  const onDataBatch = useCallback(
    (batch: DeviceDataEvent) => {
      if (!ownerPresent.current || !Array.isArray(batch) || batch.length === 0) return;
      const packets: DataPacket[] = batch;
      if (!firstBatchSeen.current) {
        firstBatchSeen.current = true;
        addToLog('success', `P2 data flowing ✓ — first batch: ${packets.length} packet(s)`);
      }
      counted.current += packets.length;
      unshown.current = {
        focus: lastPacketOfType(packets, 'p2') ?? unshown.current.focus,
        contact: lastPacketOfType(packets, 'sensorQuality') ?? unshown.current.contact,
      };
      onNextGridTick(dataTick, showBatches);
    },
    [addToLog, dataTick, showBatches],
  );

  const onDeviceStatus = useCallback(
    (payload: DeviceStatusEvent) => {
      if (!ownerPresent.current) return;
      const text = payload.content ?? '';
      addToLog(payload.type ?? 'info', text);
      const next = statusAfterText(text);
      if (next === 'connected') setConnectionStatus('connected');
      if (next === 'idle') {
        setConnectionStatus('idle');
        setIsRecording(false);
      }
    },
    [addToLog],
  );

  const connectBLE = useCallback(
    async (deviceId: string) => {
      setConnectionStatus('connecting');
      setError(null);
      setCount(0);
      setLatestP2Data(null);
      setLatestSensorQuality(null);
      firstBatchSeen.current = false;
      addToLog('info', `Connecting to device ${deviceId}…`);
      try {
        // Both listeners exist before the command goes out: the attach reports its progress
        // while connect_device is still under way. Those of an earlier attach go first.
        removeListeners();
        listeners.current.data = onNativeEvent('device-data-update', onDataBatch);
        listeners.current.status = onNativeEvent('device-status-update', onDeviceStatus);
        const attached = await bluetoothConnectionApi.connect(deviceId, METRICS_CONNECT_OPTIONS);
        if (!attached) throw new Error('connect_device returned false');
        return true;
      } catch (failure) {
        const text = failureText(failure);
        addToLog('error', `Connect failed: ${text}`);
        setError(text);
        setConnectionStatus('idle');
        removeListeners();
        return false;
      }
    },
    [addToLog, onDataBatch, onDeviceStatus, removeListeners, setCount],
  );

  const startSession = useCallback(
    async (deviceId: string, path: string, sessionName: string) => {
      setError(null);
      addToLog('info', `Starting CSV recording "${sessionName}" → ${path}`);
      if (!(await deviceCommandsApi.startRecording(deviceId, path, sessionName))) {
        const text = 'start_recording returned false';
        addToLog('error', `Start recording failed: ${text}`);
        setError(text);
        return false;
      }
      setIsRecording(true);
      setCount(0);
      setConnectionStatus('recording');
      addToLog('success', 'CSV recording started');
      return true;
    },
    [addToLog, setCount],
  );

  const endSession = useCallback(
    async (deviceId: string) => {
      const recorded = counted.current;
      setError(null);
      setConnectionStatus('stopping');
      addToLog('info', 'Stopping CSV recording…');
      const stopped = await deviceCommandsApi.stopRecording(deviceId);
      setConnectionStatus('connected');
      if (!stopped) {
        const text = 'stop_recording returned false';
        addToLog('error', `Stop recording failed: ${text}`);
        setError(text);
        return false;
      }
      setIsRecording(false);
      addToLog('success', `CSV recording stopped — ${recorded} packets saved`);
      return true;
    },
    [addToLog],
  );

  const disconnectBLE = useCallback(
    async (deviceId: string) => {
      addToLog('info', 'Disconnecting…');
      // The packets that came before the detach stay on the screen, without waiting for a tick.
      showBatches();
      removeListeners();
      await bluetoothConnectionApi.disconnect(deviceId);
      setConnectionStatus('idle');
      setIsRecording(false);
      setCount(0);
      setError(null);
      addToLog('info', 'Disconnected');
    },
    [addToLog, removeListeners, setCount, showBatches],
  );

  const clearError = useCallback(() => setError(null), []);

  const clearLog = useCallback(() => {
    setStatusLog([]);
    firstBatchSeen.current = false;
  }, []);

  return {
    connectionStatus,
    isRecording,
    packetCount,
    latestP2Data,
    latestSensorQuality,
    error,
    statusLog,
    connectBLE,
    startSession,
    endSession,
    disconnectBLE,
    clearError,
    clearLog,
    addToLog,
  };
}
