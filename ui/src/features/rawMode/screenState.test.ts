import { describe, expect, it } from 'vitest';
import type { AvailableDevice } from '../devicePanel/types';
import { deriveScreenState } from './screenState';

const listed = (status: string): AvailableDevice => ({
  id: 'AA',
  name: 'Headset AA',
  status,
  protocol: 'ProtocolStrova',
  osStatus: 'Connected',
  connectionState: '',
});
const packet = { bluetoothTimestamp: 1 };

describe('deriveScreenState', () => {
  it.each([
    // listed status, selected status, packet, data stopped -> current status, streaming, tooltip
    ['connecting', 'connected', true, false, 'connecting', false, 'Attachment process in progress'],
    ['connected', 'connecting', true, false, 'connected', true, ''],
    ['recording', 'recording', true, false, 'recording', true, ''],
    ['connected', 'connected', false, false, 'connected', false, 'Waiting for data'],
    ['connected', 'connected', true, true, 'connected', false, ''],
    ['disconnected', 'disconnected', true, false, 'disconnected', false, 'Waiting for data'],
    ['failed', 'connected', true, false, 'failed', false, 'Waiting for data'],
    ['', 'recording', true, false, 'recording', true, ''],
    [null, 'connected', true, false, 'connected', true, ''],
  ])(
    'listed %s, selected %s, packet %s, stopped %s: %s',
    (listedStatus, selectedStatus, hasPacket, dataStopped, currentStatus, isStreaming, recordingTooltip) => {
      const state = deriveScreenState({
        selectedDevice: { id: 'AA', status: selectedStatus },
        availableDevices: listedStatus === null ? [] : [listed(listedStatus)],
        recordingData: hasPacket ? packet : null,
        dataStopped,
      });
      expect(state).toMatchObject({ currentStatus, isStreaming, recordingTooltip });
    },
  );

  it('takes the selected device itself when the list does not have it', () => {
    const selectedDevice = { id: 'AA', status: 'connected' };
    expect(deriveScreenState({ selectedDevice, availableDevices: [], recordingData: null, dataStopped: false }).currentDevice).toBe(selectedDevice);
  });
});
