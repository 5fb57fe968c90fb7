import { useEffect, useState } from 'react';
import { useAppSelector } from '../../app/hooks';
import { useBatteryPolling } from '../deviceConnection/useBatteryPolling';
import { useDeviceConnection } from '../deviceConnection/useDeviceConnection';
import { useFirmwareVersion } from '../deviceConnection/useFirmwareVersion';
import { BleDevToolPanel } from '../devTools/BleDevToolPanel';
import { RecordingControls } from '../recording/RecordingControls';
import { useRecordingTimer } from '../recording/useRecordingTimer';
import { DataQualityPanel } from '../signalQuality/DataQualityPanel';
import { ActivityCard } from './ActivityCard';
import { DataCard } from './DataCard';
import { DeviceHeader } from './DeviceHeader';
import './rawDataScreen.css';
import { deriveScreenState } from './screenState';
import { useAttachedAnnouncement } from './useAttachedAnnouncement';
import { useAttachOnOpen } from './useAttachOnOpen';
import { useOsDisconnection } from './useOsDisconnection';
import { useRecordingEndsWithConnection } from './useRecordingEndsWithConnection';
import { useRecordingToggle } from './useRecordingToggle';
import { useStallWatchdog } from './useStallWatchdog';
import { selectActiveRecording, selectAvailableDevices, selectOutputDirectory, selectRecordingData, selectSelectedDevice, selectShowDiagnostics, selectSignalDataQuality } from '../devicePanel/devicePanelSelectors';

/** The device screen of raw mode: attaches the selected headset when it opens and shows it live. */
export function RawDataScreen() {
  const selectedDevice = useAppSelector(selectSelectedDevice);
  const availableDevices = useAppSelector(selectAvailableDevices);
  const activeRecording = useAppSelector(selectActiveRecording);
  const recordingData = useAppSelector(selectRecordingData);
  const outputDirectory = useAppSelector(selectOutputDirectory);
  const signalDataQuality = useAppSelector(selectSignalDataQuality);
  const showDiagnostics = useAppSelector(selectShowDiagnostics);

  const connection = useDeviceConnection();
  const deviceId = selectedDevice?.id;
  const deviceName = selectedDevice?.name;
  useBatteryPolling(deviceId);
  useFirmwareVersion(deviceId);
  const recordingTime = useRecordingTimer(Boolean(activeRecording));
  const dataStopped = useStallWatchdog(recordingData);

  const { currentDevice, currentStatus, isAttached, isStreaming, recordingTooltip } = deriveScreenState({
    selectedDevice,
    availableDevices,
    recordingData,
    dataStopped,
  });

  const [sessionName, setSessionName] = useState('');
  useEffect(() => {
    if (deviceName) setSessionName(deviceName);
  }, [deviceName]);

  useAttachOnOpen(connection.connect);
  useAttachedAnnouncement(selectedDevice?.status);
  useOsDisconnection({ selectedDevice, activeRecording, connection });
  useRecordingEndsWithConnection(currentStatus, activeRecording);
  const toggleRecording = useRecordingToggle({ connection, deviceId, deviceName, outputDirectory, sessionName, activeRecording });

  useEffect(() => {
    if (!selectedDevice || !currentDevice) return;
    console.log('[RawDataScreen] Current device status:', {
      id: selectedDevice.id,
      name: selectedDevice.name,
      selectedDeviceStatus: selectedDevice.status,
      currentDeviceStatus: currentDevice.status,
      osStatus: currentDevice.osStatus,
      connectionState: currentDevice.connectionState,
    });
  }, [selectedDevice, currentDevice]);

  return (
    <div className="flex flex-col gap-4 rounded-lg border border-gray-200 bg-white p-3 shadow-sm sm:gap-6 sm:p-4 md:p-6">
      <DeviceHeader device={selectedDevice} currentStatus={currentStatus} />
      <div className="flex flex-col gap-3 md:gap-4">
        <RecordingControls
          sessionName={sessionName}
          onSessionNameChange={setSessionName}
          isRecording={Boolean(activeRecording)}
          canRecord={isStreaming}
          recordingTime={recordingTime}
          onToggle={toggleRecording}
          tooltipContent={recordingTooltip}
        />
        <DataCard currentStatus={currentStatus} isStreaming={isStreaming} recordingData={recordingData} dataStopped={dataStopped} />
        {showDiagnostics && <BleDevToolPanel deviceId={deviceId} isConnected={isAttached} />}
        <section>
          <h3 className="mb-3 text-lg font-semibold text-gray-900">EEG Signal Overview</h3>
          {/* Side by side only from 1280 px: in half of a narrower window the two 160 px ear cups
              and the legend do not fit, and the cups' pads would overlap. */}
          <div className="grid grid-cols-1 gap-4 xl:grid-cols-2">
            <DataQualityPanel dataQuality={signalDataQuality} />
            <ActivityCard isStreaming={isStreaming} />
          </div>
        </section>
      </div>
    </div>
  );
}
