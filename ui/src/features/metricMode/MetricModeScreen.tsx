import { useEffect, useRef, useState } from 'react';
import { useAppSelector } from '../../app/hooks';
import { DeviceScreenFrame } from '../frame/DeviceScreenFrame';
import { BleMetricDevToolPanel } from '../devTools/BleMetricDevToolPanel';
import { RecordingControls } from '../recording/RecordingControls';
import { useRecordingTimer } from '../recording/useRecordingTimer';
import { DiagnosticLog } from './DiagnosticLog';
import { MetricDataCard } from './MetricDataCard';
import { MetricSessionHeader } from './MetricSessionHeader';
import type { MetricSessionStatus } from './metricSession';
import { SensorContactPanel } from './SensorContactPanel';
import { SESSION_CARD } from './sessionCard';
import { stillAttached } from './stillAttached';
import { useBleMetricSession } from './useBleMetricSession';
import { selectDeviceToLink, selectEnableLsl, selectOutputDirectory, selectShowDiagnostics } from '../devicePanel/devicePanelSelectors';

const BADGE_STATUS: Record<MetricSessionStatus, string> = {
  idle: 'disconnected',
  connecting: 'connecting',
  connected: 'connected',
  recording: 'recording',
  stopping: 'stopping',
};

/**
 * The device screen of metric mode, with its own frame. It attaches the headset in a metrics
 * session when it opens and detaches it when it closes, unless the headset was detached already.
 */
export function MetricModeScreen() {
  const deviceToLink = useAppSelector(selectDeviceToLink);
  const outputDirectory = useAppSelector(selectOutputDirectory);
  const showDiagnostics = useAppSelector(selectShowDiagnostics);
  const sliceEnableLsl = useAppSelector(selectEnableLsl);
  const session = useBleMetricSession();
  const { connectBLE, disconnectBLE, connectionStatus: status } = session;

  const deviceId = deviceToLink?.id ?? '';
  const displayName = deviceToLink?.name ?? deviceId;
  const streaming = status === 'connected' || status === 'recording';

  const [sessionName, setSessionName] = useState(displayName);
  const [toggleBusy, setToggleBusy] = useState(false);
  const recordingTime = useRecordingTimer(status === 'recording');

  useEffect(() => {
    if (displayName) setSessionName(displayName);
  }, [displayName]);

  // What the last render showed, for the detach when the screen closes.
  const lastRendered = useRef({ deviceId, status });
  useEffect(() => {
    lastRendered.current = { deviceId, status };
  });

  // Once per opening, also where React replays the first effects in development.
  const attachStarted = useRef(false);
  useEffect(() => {
    if (attachStarted.current) return;
    attachStarted.current = true;
    if (deviceId) void connectBLE(deviceId);
  }, [connectBLE, deviceId]);

  useEffect(
    () => () => {
      const { deviceId: openedId, status: lastStatus } = lastRendered.current;
      if (!openedId || lastStatus === 'idle') return;
      // The sidebar's detach has usually sent disconnect_device already; a second one would
      // find no attachment and raise the native side's error notification.
      void (async () => {
        if (await stillAttached(openedId)) await disconnectBLE(openedId);
      })().catch(() => {});
    },
    [disconnectBLE],
  );

  const toggleInFlight = useRef(false);
  async function toggleRecording() {
    if (toggleInFlight.current) return;
    toggleInFlight.current = true;
    setToggleBusy(true);
    try {
      if (status === 'recording') await session.endSession(deviceId);
      else await session.startSession(deviceId, outputDirectory, sessionName || displayName);
    } finally {
      toggleInFlight.current = false;
      setToggleBusy(false);
    }
  }

  return (
    <DeviceScreenFrame>
        <div className="flex min-h-full flex-col rounded-lg border border-gray-200 bg-white p-3 shadow-sm sm:p-4 md:p-6">
          <MetricSessionHeader
            displayName={displayName}
            protocol={deviceToLink?.protocol}
            badgeStatus={BADGE_STATUS[status]}
            lslOn={deviceToLink?.enableLsl ?? sliceEnableLsl}
            interpolationOn={Boolean(deviceToLink?.enableInterpolation)}
          />

          {session.error && (
            <div role="alert" className="mb-4 flex items-center gap-3 rounded-lg border border-red-200 bg-red-50 px-4 py-3 text-sm text-red-800">
              <span className="flex-1">{session.error}</span>
              <button type="button" aria-label="Dismiss the error" onClick={session.clearError} className="font-bold">
                ✕
              </button>
            </div>
          )}

          <div className="mb-4">
            <RecordingControls
              sessionName={sessionName}
              onSessionNameChange={setSessionName}
              isRecording={status === 'recording'}
              canRecord={streaming && !toggleBusy}
              recordingTime={recordingTime}
              onToggle={() => void toggleRecording()}
            />
          </div>

          {(streaming || session.latestSensorQuality) && (
            <div className={`mb-4 ${SESSION_CARD}`}>
              <SensorContactPanel data={session.latestSensorQuality} />
            </div>
          )}

          <MetricDataCard status={status} packetCount={session.packetCount} latestP2Data={session.latestP2Data} />

          {showDiagnostics && (
            <>
              <DiagnosticLog entries={session.statusLog} onClear={session.clearLog} />
              <BleMetricDevToolPanel deviceId={deviceId} isConnected={streaming} />
            </>
          )}
      </div>
    </DeviceScreenFrame>
  );
}
