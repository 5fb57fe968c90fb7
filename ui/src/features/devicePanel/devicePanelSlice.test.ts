import { createAsyncThunk } from '@reduxjs/toolkit';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { makeStore } from '../../app/store';
import {
  DEVICE_PANEL_ACTION_TYPES,
  getDevicesOutcome,
  loadStoredDevicesOutcome,
  removeDeviceOutcome,
  saveDeviceOutcome,
  selectDeviceOutcome,
  startRecordingOutcome,
  stopRecordingOutcome,
} from '../../test/thunkOutcomes';
import {
  addDeviceLog,
  devicePanelReducer,
  initialDevicePanelState,
  updateConnectionData,
  updateDeviceStatus,
  updateSignalQuality,
  type DevicePanelState,
} from './devicePanelSlice';
import type { NativeDevice, SavedDevice } from './types';
import { savedDevice } from '../../test/savedDevice';
import { isDataBeingStreamed } from './devicePanelSelectors';

beforeEach(() => {
  vi.spyOn(console, 'log').mockImplementation(() => {});
});

afterEach(() => {
  vi.useRealTimers();
});

const saved = (id: string, extra: Partial<SavedDevice> = {}): SavedDevice =>
  savedDevice(id, { osStatus: 'Not Connected', lslStreamName: '', ...extra });

const native = (id: string, extra: Partial<NativeDevice> = {}): NativeDevice => ({
  id,
  name: `Headset ${id}`,
  status: 'disconnected',
  protocol: 'ProtocolDrussel',
  connection_state: '',
  os_status: 'Connected',
  ...extra,
});

const state = (fields: Partial<DevicePanelState> = {}): DevicePanelState => ({ ...initialDevicePanelState, ...fields });

/** The local-time text without offset that the native side writes, for the instant `ms`. */
function localText(ms: number): string {
  const d = new Date(ms);
  const pad = (n: number, width = 2) => String(n).padStart(width, '0');
  return (
    `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}T` +
    `${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}.${pad(d.getMilliseconds(), 3)}`
  );
}

describe('addDeviceLog', () => {
  const base = Date.UTC(2024, 11, 17, 9, 30, 0, 250);
  const iso = (offset: number) => new Date(base + offset).toISOString();
  const log = (content: string, timestamp: string) => addDeviceLog({ type: 'info', content, timestamp });

  it.each([
    ['999 ms later', [log('Device connected', iso(0)), log('Device connected', iso(999))], 1],
    ['1000 ms later', [log('Device connected', iso(0)), log('Device connected', iso(1000))], 2],
    ['999 ms earlier', [log('Device connected', iso(1000)), log('Device connected', iso(1))], 1],
    ['other text at the same time', [log('Device connected', iso(0)), log('disconnected', iso(0))], 2],
    [
      'an earlier entry, not the last one',
      [log('Device connected', iso(0)), log('Opening data channel…', iso(100)), log('Device connected', iso(500))],
      2,
    ],
    [
      'a native local time and a page time of the same instant',
      [log('Device connected', localText(base)), log('Device connected', iso(300))],
      1,
    ],
    ['a timestamp that is no time', [log('Device connected', 'soon'), log('Device connected', 'soon')], 2],
    ['after an unreadable one', [log('Device connected', 'soon'), log('Device connected', iso(0))], 2],
  ])('a repeat %s: %i entries kept', (_, actions, kept) => {
    const logs = actions.reduce(devicePanelReducer, state()).deviceLogs;
    expect(logs).toHaveLength(kept);
  });

  it('gives every entry a fresh id, whatever id it came with', () => {
    const action = addDeviceLog({ id: 'given', type: 'error', content: 'connection failed', timestamp: iso(0) });
    const [entry] = devicePanelReducer(state(), action).deviceLogs;
    expect(entry.id).not.toBe('given');
    expect(entry.id).toMatch(/^[0-9a-f-]{36}$/);
    expect(entry).toMatchObject({ type: 'error', content: 'connection failed', timestamp: iso(0) });
  });
});

describe('updateDeviceStatus', () => {
  const listed = [{ id: 'AA', name: 'A', status: 'disconnected', protocol: 'ProtocolStrova', osStatus: 'Connected', connectionState: '' }];
  const start = state({ availableDevices: listed, selectedDevice: { ...saved('AA'), status: 'disconnected' } });

  function statusAfter(steps: [number, string][]): [string | null | undefined, string] {
    vi.useFakeTimers();
    let current = start;
    for (const [at, status] of steps) {
      vi.setSystemTime(at);
      current = devicePanelReducer(current, updateDeviceStatus({ deviceId: 'AA', status }));
    }
    return [current.selectedDevice?.status, current.availableDevices[0].status];
  }

  it.each<[string, [number, string][], string]>([
    ['9.9 s after "connecting" is ignored', [[0, 'connecting'], [9_900, 'disconnected']], 'connecting'],
    ['9.999 s after is ignored', [[0, 'connecting'], [9_999, 'disconnected']], 'connecting'],
    ['10 s after is applied', [[0, 'connecting'], [10_000, 'disconnected']], 'disconnected'],
    ['with no "connecting" before is applied', [[5_000, 'connected'], [5_001, 'disconnected']], 'disconnected'],
    [
      'counts from the latest "connecting"',
      [[0, 'connecting'], [8_000, 'connected'], [9_000, 'connecting'], [15_000, 'disconnected']],
      'connecting',
    ],
    ['other statuses pass within the 10 s', [[0, 'connecting'], [1_000, 'failed']], 'failed'],
  ])('"disconnected" %s', (_, steps, expected) => {
    expect(statusAfter(steps)).toEqual([expected, expected]);
  });

  it('changes the selected and listed device of that id only, never the saved devices', () => {
    const before = state({
      availableDevices: listed,
      savedDevices: [saved('AA')],
      selectedDevice: { ...saved('BB'), status: 'connected' },
    });
    const after = devicePanelReducer(before, updateDeviceStatus({ deviceId: 'AA', status: 'recording' }));
    expect(after.availableDevices[0].status).toBe('recording');
    expect(after.selectedDevice?.status).toBe('connected');
    expect(after.savedDevices).toEqual(before.savedDevices);
  });
});

describe('device-list merge', () => {
  it('converts the native keys, refreshes the saved devices and the selection', () => {
    const before = state({
      savedDevices: [saved('AA'), saved('BB', { osStatus: 'Connected' })],
      selectedDevice: { ...saved('AA'), status: 'disconnected', connectionState: '', osStatus: 'Not Connected' },
    });
    const after = devicePanelReducer(before, getDevicesOutcome.fulfilled([native('AA', { status: 'connected', extra: 1 } as never)]));
    expect(after.availableDevices).toEqual([
      { id: 'AA', name: 'Headset AA', status: 'connected', protocol: 'ProtocolDrussel', osStatus: 'Connected', connectionState: '', extra: 1 },
    ]);
    expect(after.savedDevices.map((d) => d.osStatus)).toEqual(['Connected', 'Not Connected']);
    // Only osStatus of a saved device follows the list.
    expect(after.savedDevices[0].status).toBe('disconnected');
    expect(after.selectedDevice).toMatchObject({ status: 'connected', connectionState: '', osStatus: 'Connected', name: 'Headset AA' });
  });

  it('sets the live fields of a selected device missing from the list to none', () => {
    const before = state({ selectedDevice: { ...saved('AA'), status: 'connected', osStatus: 'Connected' } });
    const after = devicePanelReducer(before, getDevicesOutcome.fulfilled([native('BB')]));
    expect(after.selectedDevice).toMatchObject({ id: 'AA', status: null, connectionState: null, osStatus: null });
  });

  it('leaves a connecting selection as it is', () => {
    const selected = { ...saved('AA'), status: 'connecting', connectionState: 'connecting', osStatus: 'Connected' };
    const after = devicePanelReducer(state({ selectedDevice: selected }), getDevicesOutcome.fulfilled([]));
    expect(after.selectedDevice).toEqual(selected);
  });

  it('clears the error when a refresh starts, keeps the lists and records the message when it fails', async () => {
    const store = makeStore();
    const list = [native('AA')];
    const getDevices = createAsyncThunk(DEVICE_PANEL_ACTION_TYPES.getDevices, async (fail: boolean) => {
      if (fail) throw new Error('Command get_devices not found');
      return list;
    });
    await store.dispatch(getDevices(false));
    await store.dispatch(getDevices(true));
    expect(store.getState().devicePanel.error).toBe('Command get_devices not found');
    expect(store.getState().devicePanel.availableDevices.map((d) => d.id)).toEqual(['AA']);
    const pending = store.dispatch(getDevices(false));
    expect(store.getState().devicePanel.error).toBeNull();
    await pending;
  });
});

describe('saved devices and the selection', () => {
  it('a saved device takes the listed osStatus, and becomes the selection when none exists', () => {
    let current = devicePanelReducer(state(), getDevicesOutcome.fulfilled([native('AA')]));
    current = devicePanelReducer(current, saveDeviceOutcome.fulfilled(saved('AA', { osStatus: '' })));
    current = devicePanelReducer(current, saveDeviceOutcome.fulfilled(saved('AA', { name: 'Again', osStatus: '' })));
    current = devicePanelReducer(current, saveDeviceOutcome.fulfilled(saved('ZZ', { osStatus: '' })));
    expect(current.savedDevices.map((d) => [d.id, d.name, d.osStatus])).toEqual([
      ['AA', 'Headset AA', 'Connected'],
      ['AA', 'Again', 'Connected'],
      ['ZZ', 'Headset ZZ', 'Not Connected'],
    ]);
    expect(current.selectedDevice).toMatchObject({ id: 'AA', name: 'Headset AA', osStatus: 'Connected' });
  });

  it('after selecting no id, a saved device does not become the selection', () => {
    const blank = { status: 'disconnected', connectionState: 'disconnected', osStatus: 'Not Connected' };
    let current = devicePanelReducer(state(), selectDeviceOutcome.fulfilled(blank));
    current = devicePanelReducer(current, saveDeviceOutcome.fulfilled(saved('AA')));
    expect(current.selectedDevice).toEqual(blank);
  });

  it.each([
    ['the selected device goes: the first remaining one is selected', [saved('BB'), saved('CC'), saved('BB')], 'BB', 'BB', 'CC'],
    ['the last saved device goes: nothing is selected', [saved('AA'), saved('AA')], 'AA', 'AA', null],
    ['another device goes: the selection stays', [saved('AA'), saved('BB')], 'AA', 'BB', 'AA'],
  ])('removing: %s', (_, savedDevices, selectedId, removed, selectedAfter) => {
    const before = state({ savedDevices, selectedDevice: { ...saved(selectedId), status: 'connected' } });
    const after = devicePanelReducer(before, removeDeviceOutcome.fulfilled(removed));
    expect(after.savedDevices.some((d) => d.id === removed)).toBe(false);
    expect(after.selectedDevice?.id ?? null).toBe(selectedAfter);
  });
});

describe('recording, data and signal quality', () => {
  it('records the outcome of starting and stopping', () => {
    const steps = [
      [startRecordingOutcome.fulfilled(true), true, null],
      [startRecordingOutcome.fulfilled(false), false, null],
      [startRecordingOutcome.rejected({ message: 'Failed to start' }), false, 'Failed to start'],
      [stopRecordingOutcome.rejected({ message: 'Failed to stop' }), false, 'Failed to stop'],
      // A native false still ends the recording and clears the error.
      [stopRecordingOutcome.fulfilled(false), false, null],
    ] as const;
    let current = state();
    for (const [action, recording, error] of steps) {
      current = devicePanelReducer(current, action);
      expect([current.activeRecording, current.error]).toEqual([recording, error]);
    }
  });

  it('streams while it holds a packet, and a null packet stops it', () => {
    let current = devicePanelReducer(state(), updateConnectionData({ counter: 7, ch1RawEEG: 1.5 }));
    expect([isDataBeingStreamed(current), current.recordingData?.counter]).toEqual([true, 7]);
    current = devicePanelReducer(current, updateConnectionData(null));
    expect([isDataBeingStreamed(current), current.recordingData]).toEqual([false, null]);
  });

  it('keeps a copy of the signal quality, and an empty record for none', () => {
    const report = { refQuality: 'good', ch1Quality: 'bad' };
    const current = devicePanelReducer(state(), updateSignalQuality(report));
    expect(current.signalDataQuality).toEqual(report);
    expect(current.signalDataQuality).not.toBe(report);
    expect(devicePanelReducer(current, updateSignalQuality(null)).signalDataQuality).toEqual({});
  });

  it('loads the saved devices from storage through the store', () => {
    const store = makeStore();
    store.dispatch(loadStoredDevicesOutcome.fulfilled([saved('AA')]));
    expect(store.getState().devicePanel.savedDevices.map((d) => d.id)).toEqual(['AA']);
  });

  it('loaded records take the OS status of a listing that came before them, and keep theirs without one', () => {
    const listedFirst = devicePanelReducer(state(), getDevicesOutcome.fulfilled([native('AA')]));
    const loaded = [saved('AA'), saved('BB', { osStatus: 'Connected' })];
    expect(devicePanelReducer(listedFirst, loadStoredDevicesOutcome.fulfilled(loaded)).savedDevices.map((d) => d.osStatus)).toEqual([
      'Connected',
      'Not Connected',
    ]);
    expect(devicePanelReducer(state(), loadStoredDevicesOutcome.fulfilled(loaded)).savedDevices.map((d) => d.osStatus)).toEqual([
      'Not Connected',
      'Connected',
    ]);
  });
});
