import { act } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { makeStore, type AppStore } from '../../app/store';
import { fakePlatformServices, type FakePlatformServices } from '../../test/fakePlatformServices';
import type { FakeNative } from '../../test/fakeNative';
import { installNativeSide, listenersOf } from '../../test/nativeSide';
import { flushGridTicks, GRID_TICK_DELAY_MS, PAINT_GRID_MS } from '../../lib/paintGrid';
import { renderHookWithStore } from '../../test/renderWithStore';
import { savedDevice } from '../../test/savedDevice';
import {
  setActiveRecording,
  setBatteryLevel,
  setDeviceMode,
  setDeviceToLink,
  setFirmwareVersion,
  updateConnectionData,
  updateDeviceStatus,
} from '../devicePanel/devicePanelSlice';
import { selectDevice } from '../devicePanel/selectionThunks';
import { loadStoredDevices } from '../devicePanel/storageThunks';
import { NO_DATA_MESSAGE, NO_DATA_WARNING_MS, useDeviceConnection } from './useDeviceConnection';

let native: FakeNative;
let services: FakePlatformServices;
let store: AppStore;

const panel = () => store.getState().devicePanel;
const toasts = () => store.getState().toasts.map(({ type, message }) => ({ type, message }));
const logs = () => panel().deviceLogs.map(({ type, content }) => ({ type, content }));
const callsOf = (cmd: string) => native.calls().filter((call) => call.cmd === cmd);
const storagePath = () => services.pathOf('AppData', 'storage.json');

function nativeSide(overrides: Record<string, (args: Record<string, unknown>) => unknown> = {}) {
  native = installNativeSide({
    ...services.commands,
    connect_device: () => true,
    disconnect_device: () => true,
    start_recording: () => true,
    stop_recording: () => true,
    ...overrides,
  });
}

/** A store with headset AA saved and selected, and the hook rendered against it. */
async function setUp(saved = savedDevice('AA', { enableLsl: false, lslStreamName: '' })) {
  services.files.set(
    storagePath(),
    JSON.stringify({ config: { saveToPath: '/r', lastSelectedDevice: 'AA', lastSelectedProtocol: null }, devices: [saved] }),
  );
  store = makeStore();
  await store.dispatch(loadStoredDevices());
  await store.dispatch(selectDevice('AA'));
  const hook = renderHookWithStore(store, () => useDeviceConnection());
  return hook;
}

const setStatus = (status: string) =>
  act(async () => {
    store.dispatch(updateDeviceStatus({ deviceId: 'AA', status }));
  });

beforeEach(() => {
  for (const method of ['log', 'error', 'warn'] as const) vi.spyOn(console, method).mockImplementation(() => {});
  services = fakePlatformServices();
  nativeSide();
});

afterEach(() => {
  vi.useRealTimers();
});

describe('connect', () => {
  it('sends the merged options, and subscribes to data once the device turns connected', async () => {
    const { result } = await setUp();
    let connected: boolean | undefined;
    await act(async () => {
      connected = await result.current.connect('AA', { enableLsl: true, enableInterpolation: false, protocol: 'ProtocolStrova' });
    });
    expect(connected).toBe(true);
    expect(panel().selectedDevice?.status).toBe('connecting');
    expect(callsOf('connect_device')).toEqual([
      {
        cmd: 'connect_device',
        args: {
          deviceId: 'AA',
          options: { enableLsl: false, enableInterpolation: true, enableDcOffset: false, protocol: 'ProtocolStrova', lslStreamName: '' },
        },
      },
    ]);
    expect(listenersOf('device-data-update')).toBe(0);

    await setStatus('connected');
    expect(listenersOf('device-data-update')).toBe(1);
    await act(async () => native.emit('device-data-update', [{ n: 1 }, { n: 2 }]));
    await act(async () => flushGridTicks());
    expect(panel().recordingData).toEqual({ n: 2 });
  });

  it.each([
    ['refused', () => false],
    ['failing', () => Promise.reject(new Error('no channel'))],
  ])('a %s attach reports false and never subscribes', async (_case, answer) => {
    nativeSide({ connect_device: answer });
    const { result } = await setUp();
    let connected: boolean | undefined;
    await act(async () => {
      connected = await result.current.connect('AA');
    });
    expect(connected).toBe(false);
    expect(console.error).toHaveBeenCalledWith('Failed to establish connection');
    await setStatus('connected');
    expect(listenersOf('device-data-update')).toBe(0);
  });

  it('acts only in the use of the hook that attached', async () => {
    const { result } = await setUp();
    renderHookWithStore(store, () => useDeviceConnection());
    vi.useFakeTimers();
    await act(async () => {
      await result.current.connect('AA');
    });
    await setStatus('connected');
    await act(async () => {
      vi.advanceTimersByTime(NO_DATA_WARNING_MS);
    });
    // One warning: the second use, like the sidebar's, never subscribed.
    expect(toasts()).toEqual([{ type: 'danger', message: NO_DATA_MESSAGE }]);
  });
});

describe('no-data warning', () => {
  async function attachAndConnect() {
    const hook = await setUp();
    vi.useFakeTimers();
    await act(async () => {
      await hook.result.current.connect('AA');
    });
    await setStatus('connected');
    return hook;
  }

  it('warns exactly once, as a danger toast and an error log entry, when no packet comes within 60 s', async () => {
    await attachAndConnect();
    await act(async () => {
      vi.advanceTimersByTime(NO_DATA_WARNING_MS - 1);
    });
    expect(toasts()).toEqual([]);
    await act(async () => {
      vi.advanceTimersByTime(1);
    });
    expect(toasts()).toEqual([{ type: 'danger', message: NO_DATA_MESSAGE }]);
    expect(logs()).toEqual([{ type: 'error', content: NO_DATA_MESSAGE }]);
    await act(async () => {
      vi.advanceTimersByTime(10 * NO_DATA_WARNING_MS);
    });
    expect(toasts()).toHaveLength(1);
  });

  it('stays silent when a packet comes in time', async () => {
    await attachAndConnect();
    await act(async () => {
      vi.advanceTimersByTime(NO_DATA_WARNING_MS - 1000);
    });
    await act(async () => native.emit('device-data-update', [{ n: 1 }]));
    // The packet reaches the store on the paint grid's next tick.
    await act(async () => {
      vi.advanceTimersByTime(PAINT_GRID_MS + GRID_TICK_DELAY_MS);
    });
    await act(async () => {
      vi.advanceTimersByTime(10 * NO_DATA_WARNING_MS);
    });
    expect(toasts().map((toast) => toast.message)).not.toContain(NO_DATA_MESSAGE);
  });

  it('is disarmed when its owner goes away', async () => {
    const { unmount } = await attachAndConnect();
    unmount();
    await act(async () => {
      vi.advanceTimersByTime(2 * NO_DATA_WARNING_MS);
    });
    expect(toasts()).toEqual([]);
  });
});

describe('recording', () => {
  it('starts with the path and session name, and reports the outcome', async () => {
    const { result } = await setUp();
    let started: boolean | undefined;
    await act(async () => {
      started = await result.current.startRecording({ deviceId: 'AA', path: '/r', sessionName: 'Run 1' });
    });
    expect(started).toBe(true);
    expect(callsOf('start_recording')[0].args).toMatchObject({ deviceId: 'AA', sessionName: 'Run 1' });
    expect(panel().activeRecording).toBe(true);
  });

  it('answers false when the start fails', async () => {
    nativeSide({ start_recording: () => Promise.reject(new Error('disk full')) });
    const { result } = await setUp();
    let started: boolean | undefined;
    await act(async () => {
      started = await result.current.startRecording({ deviceId: 'AA', path: '/r', sessionName: 'Run 1' });
    });
    expect(started).toBe(false);
    expect(panel().activeRecording).toBe(false);
  });

  it.each([
    ['refused', () => false, 'Failed to stop recording'],
    ['failing', () => Promise.reject(new Error('no such recording')), 'Failed to stop recording'],
  ])('throws to the caller when the stop is %s', async (_case, answer, message) => {
    nativeSide({ stop_recording: answer });
    const { result } = await setUp();
    await act(async () => {
      await expect(result.current.stopRecording('AA')).rejects.toThrow(message);
    });
    expect(console.error).toHaveBeenCalledWith('Failed to stop recording:', expect.anything());
  });

  it('returns true from a stop that succeeded', async () => {
    const { result } = await setUp();
    await act(async () => {
      await expect(result.current.stopRecording('AA')).resolves.toBe(true);
    });
  });
});

describe('disconnect', () => {
  async function attachedAndStreaming() {
    const hook = await setUp();
    await act(async () => {
      await hook.result.current.connect('AA');
    });
    await setStatus('connected');
    await act(async () => {
      native.emit('device-data-update', [{ n: 1 }]);
      store.dispatch(setDeviceToLink(savedDevice('AA')));
      store.dispatch(setDeviceMode('raw'));
      store.dispatch(setActiveRecording(true));
      store.dispatch(setBatteryLevel(80));
      store.dispatch(setFirmwareVersion('1.2'));
    });
    return hook;
  }

  it('removes the device listeners, detaches, resets the page state and listens to statuses again', async () => {
    const { result } = await attachedAndStreaming();
    const removeData = window.unlistenDeviceDataUpdates!;
    expect(removeData).toBeTypeOf('function');

    let outcome: unknown;
    await act(async () => {
      outcome = await result.current.disconnect('AA');
    });
    expect(outcome).toBe(true);
    expect(callsOf('disconnect_device')[0].args).toEqual({ deviceId: 'AA' });
    expect(window.unlistenDeviceDataUpdates).toBeNull();
    expect(listenersOf('device-data-update')).toBe(0);
    // Registered again by the selection of no device.
    expect(listenersOf('device-status-update')).toBe(1);
    expect(listenersOf('signal-quality-update')).toBe(1);

    const state = panel();
    expect(state).toMatchObject({
      activeRecording: false,
      batteryLevel: null,
      firmwareVersion: null,
      recordingData: null,
      qualityMode: 'standard',
      deviceToLink: null,
      deviceMode: null,
    });
    expect(state.selectedDevice).toEqual({ status: 'disconnected', connectionState: 'disconnected', osStatus: 'Not Connected' });
    expect(JSON.parse(services.files.get(storagePath())!).config.lastSelectedDevice).toBeNull();
  });

  it('leaves the page state as it was when the command fails, with the listeners already gone', async () => {
    nativeSide({ disconnect_device: () => Promise.reject(new Error('busy')) });
    const { result } = await attachedAndStreaming();
    const before = panel();
    let outcome: unknown = 'unset';
    await act(async () => {
      outcome = await result.current.disconnect('AA');
    });
    expect(outcome).toBeUndefined();
    expect(console.error).toHaveBeenCalledWith('Failed to disconnect device:', expect.anything());
    expect(panel()).toEqual(before);
    expect(listenersOf('device-data-update')).toBe(0);
  });

  it('a packet arriving after the detach began never reaches the store', async () => {
    const { result } = await attachedAndStreaming();
    await act(async () => {
      const detaching = result.current.disconnect('AA');
      native.emit('device-data-update', [{ n: 99 }]);
      await detaching;
    });
    expect(panel().recordingData).toBeNull();
  });
});

it('keeps its operations stable across renders', async () => {
  const { result, rerender } = await setUp();
  const first = result.current;
  await act(async () => {
    store.dispatch(updateConnectionData({ n: 1 }));
  });
  rerender();
  expect(result.current).toBe(first);
});
