import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { makeStore, type AppStore } from '../../app/store';
import { fakePlatformServices, type FakePlatformServices } from '../../test/fakePlatformServices';
import type { FakeNative } from '../../test/fakeNative';
import { installNativeSide, listenersOf } from '../../test/nativeSide';
import { GRID_TICK_DELAY_MS, PAINT_GRID_MS } from '../../lib/paintGrid';
import { connect, getDevices, startRecording, stopRecording } from './deviceCommandThunks';
import { updateDeviceStatus } from './devicePanelSlice';
import { selectDefaultDevice, selectDefaultProtocol, selectDevice, setDeviceConfiguration, setProtocol } from './selectionThunks';
import { loadStoredConfig, loadStoredDevices, removeDevice, saveDevice, updateDevice } from './storageThunks';
import { STREAMING_MESSAGE, subscribeToDataUpdates, subscribeToNotifications } from './subscriptionThunks';
import type { NativeDevice, SavedDevice } from './types';
import { savedDevice } from '../../test/savedDevice';
import { selectDataIsBeingStreamed } from './devicePanelSelectors';

let native: FakeNative;
let services: FakePlatformServices;
let store: AppStore;

const saved = (id: string, extra: Partial<SavedDevice> = {}): SavedDevice =>
  savedDevice(id, extra);

const listed = (id: string, extra: Partial<NativeDevice> = {}): NativeDevice => ({
  id,
  name: `Headset ${id}`,
  status: 'connected',
  protocol: 'ProtocolStrova',
  connection_state: '',
  os_status: 'Connected',
  ...extra,
});

const storagePath = () => services.pathOf('AppData', 'storage.json');
const storedFile = () => JSON.parse(services.files.get(storagePath())!);
function storeFile(config: Record<string, unknown>, devices: SavedDevice[]) {
  services.files.set(storagePath(), JSON.stringify({ config: { saveToPath: '/r', lastSelectedDevice: null, lastSelectedProtocol: null, ...config }, devices }, null, 2));
}

/** The native side with a device list and answers for the device commands. */
function nativeAnswers(devices: NativeDevice[] = [], answers: Record<string, unknown> = {}) {
  native = installNativeSide({
    ...services.commands,
    get_devices: () => devices,
    set_device_protocol: () => answers.set_device_protocol ?? true,
    start_recording: () => answers.start_recording ?? true,
    stop_recording: () => answers.stop_recording ?? true,
    connect_device: () => true,
  });
}

beforeEach(() => {
  for (const method of ['log', 'error', 'group', 'groupEnd'] as const) vi.spyOn(console, method).mockImplementation(() => {});
  services = fakePlatformServices();
  nativeAnswers();
  store = makeStore();
});

const panel = () => store.getState().devicePanel;
const toastTexts = () => store.getState().toasts.map((toast) => toast.message);

describe('saved devices against the stored text', () => {
  it('adds, updates and removes a device in the file and in the store', async () => {
    storeFile({}, [saved('AA')]);
    await store.dispatch(loadStoredDevices());
    await store.dispatch(saveDevice(saved('BB')));
    expect(storedFile().devices.map((d: SavedDevice) => d.id)).toEqual(['AA', 'BB']);

    const update = await store.dispatch(updateDevice({ previous: panel().savedDevices[0], updated: saved('AA', { name: 'Lab headset', enableLsl: false, lslStreamName: '' }) }));
    expect(update.type).toBe('devicePanel/updateDevice/fulfilled');
    expect(storedFile().devices).toEqual([
      { ...saved('BB'), lastConnected: expect.any(String) },
      { ...saved('AA', { name: 'Lab headset', enableLsl: false, lslStreamName: '' }), lastConnected: expect.any(String) },
    ]);
    expect(panel().savedDevices.map((d) => [d.id, d.name])).toEqual([['BB', 'Headset BB'], ['AA', 'Lab headset']]);

    await store.dispatch(removeDevice('BB'));
    expect(storedFile().devices.map((d: SavedDevice) => d.id)).toEqual(['AA']);
    expect(panel().savedDevices.map((d) => d.id)).toEqual(['AA']);
  });

  it('restores the record when the save of an update fails', async () => {
    const original = saved('AA', { name: 'Kept', lastConnected: '2026-01-01T00:00:00.000Z' });
    storeFile({}, [saved('BB'), original]);
    await store.dispatch(loadStoredDevices());
    const read = services.commands['fs|read_text_file'];
    let reads = 0;
    native.commands['fs|read_text_file'] = (args) => {
      reads += 1;
      if (reads === 2) throw new Error('Failed to read storage.json: Input/output error');
      return read(args);
    };

    const update = await store.dispatch(updateDevice({ previous: original, updated: saved('AA', { name: 'Changed' }) }));

    expect(update.type).toBe('devicePanel/updateDevice/rejected');
    expect((update as { error: { message: string } }).error.message).toBe('Failed to read storage.json: Input/output error');
    expect(storedFile().devices.map((d: SavedDevice) => [d.id, d.name])).toEqual([['BB', 'Headset BB'], ['AA', 'Kept']]);
    expect(panel().savedDevices.map((d) => [d.id, d.name])).toEqual([['BB', 'Headset BB'], ['AA', 'Kept']]);
  });

  it('fails an update whose removal fails, leaving the record where it was', async () => {
    storeFile({}, [saved('AA')]);
    await store.dispatch(loadStoredDevices());
    services.failNext('fs|read_text_file', 'Failed to read storage.json: Permission denied');
    const update = await store.dispatch(updateDevice({ previous: saved('AA'), updated: saved('AA', { name: 'Changed' }) }));
    expect(update.type).toBe('devicePanel/updateDevice/rejected');
    expect(panel().savedDevices.map((d) => d.name)).toEqual(['Headset AA']);
    expect(storedFile().devices.map((d: SavedDevice) => d.name)).toEqual(['Headset AA']);
  });

  it('reads the stored configuration with the default recordings folder on a first start', async () => {
    const config = await store.dispatch(loadStoredConfig());
    expect(config.payload).toEqual({ saveToPath: '/home/tester/Desktop/Ostrelle/Recordings', lastSelectedDevice: null, lastSelectedProtocol: null });
    expect(panel().outputDirectory).toBe('/home/tester/Desktop/Ostrelle/Recordings');
  });
});

describe('listeners over repeated attach cycles', () => {
  it('keeps one listener of each kind however often a device is selected and subscribed', async () => {
    storeFile({}, [saved('AA'), saved('BB')]);
    await store.dispatch(loadStoredDevices());
    for (const id of ['AA', 'BB', 'AA', 'AA', 'BB']) {
      await store.dispatch(selectDevice(id));
      await store.dispatch(subscribeToDataUpdates({ deviceId: id }));
    }
    for (const event of ['device-data-update', 'device-status-update', 'signal-quality-update']) {
      expect(listenersOf(event)).toBe(1);
    }

    native.emit('device-data-update', [{ counter: 1 }]);
    expect(toastTexts()).toEqual([STREAMING_MESSAGE]);

    window.unlistenDeviceDataUpdates?.();
    window.unlistenDeviceStatus?.();
    window.unlistenSignalQualityUpdate?.();
    for (const event of ['device-data-update', 'device-status-update', 'signal-quality-update']) {
      expect(listenersOf(event)).toBe(0);
    }
  });

  it('subscribes to notifications once, however often it is asked', async () => {
    await store.dispatch(subscribeToNotifications());
    await store.dispatch(subscribeToNotifications());
    expect(listenersOf('notifications')).toBe(1);
  });
});

describe('event subscriptions', () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  /** Runs the clock to the paint grid's next tick (the grid's clock starts at 0 with fake timers). */
  const toNextTick = () => vi.advanceTimersByTime(PAINT_GRID_MS - (performance.now() % PAINT_GRID_MS) + GRID_TICK_DELAY_MS);

  it('keeps the last packet of the latest batch for the next paint-grid tick and announces the first non-empty batch at once, once per subscription', async () => {
    vi.useFakeTimers();
    await store.dispatch(subscribeToDataUpdates({ deviceId: 'AA' }));
    vi.advanceTimersByTime(20);
    native.emit('device-data-update', []);
    native.emit('device-data-update', { counter: 0 });
    toNextTick();
    expect(selectDataIsBeingStreamed(store.getState())).toBe(false);
    expect(toastTexts()).toEqual([]);

    // At 120 and 150 ms; the grid's next tick is at 202 ms.
    vi.advanceTimersByTime(18);
    native.emit('device-data-update', [{ counter: 1 }, { counter: 2 }]);
    vi.advanceTimersByTime(30);
    native.emit('device-data-update', [{ counter: 3 }]);
    expect(toastTexts()).toEqual([STREAMING_MESSAGE]);
    expect(panel().deviceLogs.map((entry) => [entry.type, entry.content])).toEqual([['info', STREAMING_MESSAGE]]);
    expect(panel().recordingData).toBeNull();
    const updates: unknown[] = [];
    const unsubscribe = store.subscribe(() => updates.push(panel().recordingData));
    vi.advanceTimersByTime(51);
    expect(updates).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(updates).toEqual([{ counter: 3 }]);
    unsubscribe();

    await store.dispatch(subscribeToDataUpdates({ deviceId: 'AA' }));
    native.emit('device-data-update', [{ counter: 4 }]);
    expect(toastTexts()).toEqual([STREAMING_MESSAGE, STREAMING_MESSAGE]);
    toNextTick();
    expect(panel().recordingData).toEqual({ counter: 4 });
  });

  it.each([
    ['a new subscription', () => store.dispatch(subscribeToDataUpdates({ deviceId: 'AA' }))],
    ['removing the listener', () => window.unlistenDeviceDataUpdates?.()],
  ])('%s drops the packet still waiting for its tick', async (_, end) => {
    vi.useFakeTimers();
    await store.dispatch(subscribeToDataUpdates({ deviceId: 'AA' }));
    native.emit('device-data-update', [{ counter: 1 }]);
    toNextTick();
    native.emit('device-data-update', [{ counter: 2 }]);
    await end();
    vi.advanceTimersByTime(10 * PAINT_GRID_MS);
    expect(panel().recordingData).toEqual({ counter: 1 });
  });

  it.each([
    ['info', 'info', 'info'],
    ['success', 'success', 'info'],
    ['warning', 'warning', 'warning'],
    ['error', 'danger', 'error'],
    ['debug', undefined, undefined],
  ])('a notification of type %s gives a toast of type %s and a log entry of type %s', async (type, toastType, logType) => {
    await store.dispatch(subscribeToNotifications());
    native.emit('notifications', { type, message: 'Device was disconnected successfully', timestampMs: 1 });
    expect(store.getState().toasts).toEqual([{ id: expect.any(String), type: toastType, message: 'Device was disconnected successfully' }]);
    expect(panel().deviceLogs).toEqual([
      { id: expect.any(String), type: logType, content: 'Device was disconnected successfully', timestamp: expect.stringMatching(/Z$/) },
    ]);
  });

  it('logs device status updates at once and keeps the latest signal quality of the selected device on the next tick', async () => {
    vi.useFakeTimers();
    await store.dispatch(selectDevice('AA'));
    const before = panel().signalDataQuality;
    native.emit('device-status-update', { type: 'info', content: 'Device connected', timestamp: '2026-12-17T10:00:00.000' });
    native.emit('signal-quality-update', { ch1Quality: 'bad' });
    native.emit('signal-quality-update', { ch1Quality: 'good' });
    expect(panel().deviceLogs.map((entry) => entry.content)).toEqual(['Device connected']);
    expect(panel().signalDataQuality).toBe(before);
    toNextTick();
    expect(panel().signalDataQuality).toEqual({ ch1Quality: 'good' });

    native.emit('signal-quality-update', { ch2Quality: 'bad' });
    window.unlistenSignalQualityUpdate?.();
    toNextTick();
    expect(panel().signalDataQuality).toEqual({ ch1Quality: 'good' });
  });
});

describe('selection and protocol', () => {
  it('selects a listed device with "disconnected" for an empty connection state, and stores the choice', async () => {
    storeFile({}, [saved('AA', { status: 'old', osStatus: 'Not Connected' })]);
    nativeAnswers([listed('AA', { status: 'connected', connection_state: '', os_status: 'Connected' })]);
    await store.dispatch(loadStoredDevices());
    await store.dispatch(getDevices());
    await store.dispatch(selectDevice('AA'));
    expect(panel().selectedDevice).toMatchObject({ id: 'AA', status: 'connected', connectionState: 'disconnected', osStatus: 'Connected' });
    expect(storedFile().config.lastSelectedDevice).toBe('AA');
  });

  it('selecting no device stores null, not a missing member', async () => {
    storeFile({ lastSelectedDevice: 'AA' }, []);
    await store.dispatch(selectDevice(null));
    expect(storedFile().config).toHaveProperty('lastSelectedDevice', null);
    expect(panel().selectedDevice).toEqual({ status: 'disconnected', connectionState: 'disconnected', osStatus: 'Not Connected' });
  });

  it.each([
    ['a stored device that is still saved', { lastSelectedDevice: 'BB' }, [saved('AA'), saved('BB')], 'BB'],
    ['the first saved device when the stored one is gone', { lastSelectedDevice: 'ZZ' }, [saved('AA'), saved('BB')], 'AA'],
    ['nothing when no device is saved', { lastSelectedDevice: 'ZZ' }, [], null],
  ])('the default device is %s', async (_, config, devices, expected) => {
    storeFile(config, devices);
    await store.dispatch(loadStoredDevices());
    const chosen = await store.dispatch(selectDefaultDevice());
    expect(chosen.payload).toBe(expected);
    expect(panel().selectedDevice?.id ?? null).toBe(expected);
  });

  it('sets no protocol without a device: no native call, no error, none selected', async () => {
    storeFile({ lastSelectedProtocol: 'ProtocolPAVIK' }, []);
    await store.dispatch(selectDefaultProtocol());
    expect(native.commandNames()).not.toContain('set_device_protocol');
    expect(panel().selectedProtocol).toBeNull();
    expect(panel().error).toBeNull();
  });

  it('fails a protocol the native side refuses and stores nothing', async () => {
    storeFile({ lastSelectedProtocol: 'ProtocolStrova' }, []);
    nativeAnswers([], { set_device_protocol: false });
    const result = await store.dispatch(setProtocol({ deviceId: 'AA', protocol: 'ProtocolPAVIK' }));
    expect(result.type).toBe('devicePanel/setProtocol/rejected');
    expect(panel().error).toBe('There was an error setting the protocol ProtocolPAVIK for deviceId AA');
    expect(storedFile().config.lastSelectedProtocol).toBe('ProtocolStrova');
  });
});

describe('device configuration', () => {
  it('selects the saved device with the listed connection fields, keeps its stored osStatus, and stores the choice', async () => {
    storeFile({}, [saved('AA', { osStatus: 'Stored' })]);
    nativeAnswers([listed('AA', { status: '', connection_state: 'connecting', os_status: 'Connected' })]);
    await store.dispatch(loadStoredDevices());
    await store.dispatch(getDevices());
    await store.dispatch(setDeviceConfiguration({ deviceId: 'AA', protocol: 'ProtocolStrova' }));

    expect(panel().selectedDevice).toMatchObject({ id: 'AA', status: 'disconnected', connectionState: 'connecting' });
    expect(panel().selectedProtocol).toBe('ProtocolStrova');
    expect(panel().deviceConfigIsLoading).toBe(false);
    expect(storedFile().config).toMatchObject({ lastSelectedDevice: 'AA', lastSelectedProtocol: 'ProtocolStrova' });
  });

  it('fails with "Failed to set protocol" when the native side refuses it, storing nothing', async () => {
    storeFile({}, [saved('AA')]);
    nativeAnswers([], { set_device_protocol: false });
    const result = await store.dispatch(setDeviceConfiguration({ deviceId: 'AA', protocol: 'ProtocolPAVIK' }));
    expect(result.type).toBe('devicePanel/setDeviceConfiguration/rejected');
    expect(panel()).toMatchObject({ error: 'Failed to set protocol', deviceConfigIsLoading: false, selectedDevice: null });
    expect(storedFile().config.lastSelectedDevice).toBeNull();
  });
});

describe('attaching and recording', () => {
  it('a connection request whose call fails fulfils with none and leaves the error alone', async () => {
    native.commands.connect_device = () => {
      throw new Error('Command connect_device not found');
    };
    const result = await store.dispatch(connect({ deviceId: 'AA', options: { enableLsl: true } }));
    expect(result.type).toBe('devicePanel/connect/fulfilled');
    expect(result.payload).toBeNull();
    expect(panel().error).toBeNull();
  });

  it.each([
    ['a started recording', true, 'recording', true],
    ['a refused start', false, 'connected', false],
  ])('%s: status %s', async (_, answer, status, active) => {
    nativeAnswers([listed('AA')], { start_recording: answer });
    await store.dispatch(getDevices());
    await store.dispatch(startRecording({ deviceId: 'AA', path: '/r', sessionName: 's' }));
    expect(panel().availableDevices[0].status).toBe(status);
    expect(panel().activeRecording).toBe(active);
  });

  it('a stop the native side refuses still leaves the device "connected" and no recording', async () => {
    nativeAnswers([listed('AA')], { stop_recording: false });
    await store.dispatch(getDevices());
    store.dispatch(updateDeviceStatus({ deviceId: 'AA', status: 'recording' }));
    await store.dispatch(stopRecording('AA'));
    expect(panel().availableDevices[0].status).toBe('connected');
    expect(panel().activeRecording).toBe(false);
  });
});
