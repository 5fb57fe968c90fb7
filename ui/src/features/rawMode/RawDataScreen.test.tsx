import { act, fireEvent, render, screen } from '@testing-library/react';
import { Provider } from 'react-redux';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { makeStore, type AppStore } from '../../app/store';
import { fakePlatformServices, type FakePlatformServices } from '../../test/fakePlatformServices';
import type { FakeNative } from '../../test/fakeNative';
import { installNativeSide } from '../../test/nativeSide';
import { savedDevice } from '../../test/savedDevice';
import { flushGridTicks, GRID_TICK_DELAY_MS, PAINT_GRID_MS } from '../../lib/paintGrid';
import { getDevices } from '../devicePanel/deviceCommandThunks';
import { setDeviceMode, setDeviceToLink, updateConnectionData } from '../devicePanel/devicePanelSlice';
import { selectDevice, setDeviceConfiguration } from '../devicePanel/selectionThunks';
import { loadStoredConfig, loadStoredDevices } from '../devicePanel/storageThunks';
import type { NativeDevice, SavedDevice } from '../devicePanel/types';
import { RawDataScreen } from './RawDataScreen';
import { DATA_STILL_STOPPED_MESSAGE, DATA_STOPPED_MESSAGE, STALL_TIMEOUT_MS, STILL_STALLED_INTERVAL_MS } from './useStallWatchdog';

// The panels of other features stand in as markers: where the screen puts them is what counts here.
vi.mock('../sessionData/SessionDataView', () => ({
  SessionDataView: ({ dataStopped }: { dataStopped: boolean }) => <p>Session data view{dataStopped ? ' (stopped)' : ''}</p>,
}));
vi.mock('../signalQuality/DataQualityPanel', () => ({ DataQualityPanel: () => <p>Data quality panel</p> }));
vi.mock('../devTools/BleDevToolPanel', () => ({
  BleDevToolPanel: ({ isConnected }: { isConnected: boolean }) => <p>Developer panel {String(isConnected)}</p>,
}));

let native: FakeNative;
let services: FakePlatformServices;
let store: AppStore;
let listedDevice: NativeDevice;

const panel = () => store.getState().devicePanel;
const toasts = () => store.getState().toasts.map(({ type, message }) => ({ type, message }));
const logs = () => panel().deviceLogs.map(({ type, content }) => ({ type, content }));
const callsOf = (cmd: string) => native.calls().filter((call) => call.cmd === cmd);
const recordButton = () => screen.getByRole('button', { name: /Recording$/ }) as HTMLButtonElement;
const sessionField = () => screen.getByLabelText('Session Name') as HTMLInputElement;

function nativeSide(overrides: Record<string, (args: Record<string, unknown>) => unknown> = {}) {
  native = installNativeSide({
    ...services.commands,
    get_devices: () => [listedDevice],
    set_device_protocol: () => true,
    connect_device: () => true,
    disconnect_device: () => true,
    start_recording: () => true,
    stop_recording: () => true,
    ...overrides,
  });
}

/** Headset AA saved, selected and linked in raw mode, as a device card leaves the page. */
async function linkDevice(saved: SavedDevice = savedDevice('AA', { name: 'Lab headset' })) {
  services.files.set(
    services.pathOf('AppData', 'storage.json'),
    JSON.stringify({ config: { saveToPath: '/recordings', lastSelectedDevice: 'AA', lastSelectedProtocol: 'ProtocolStrova' }, devices: [saved] }),
  );
  await store.dispatch(loadStoredDevices());
  await store.dispatch(loadStoredConfig());
  await store.dispatch(setDeviceConfiguration({ deviceId: 'AA', protocol: saved.protocol }));
  await store.dispatch(selectDevice('AA'));
  store.dispatch(setDeviceToLink(saved));
  store.dispatch(setDeviceMode('raw'));
  // From here on, only what the screen sends.
  native.clearCalls();
}

async function openScreen() {
  let view!: ReturnType<typeof render>;
  await act(async () => {
    view = render(
      <Provider store={store}>
        <RawDataScreen />
      </Provider>,
    );
  });
  return view;
}

/** The device list refresh, with the native side now listing the device as given. */
async function refreshList(changes: Partial<NativeDevice>) {
  listedDevice = { ...listedDevice, ...changes };
  await act(async () => {
    await store.dispatch(getDevices());
  });
}

/** A batch of two packets, taken by the screen at once (on the paint grid's tick, run early here). */
async function sendBatch(n: number) {
  await act(async () => native.emit('device-data-update', [{ bluetoothTimestamp: n - 1 }, { bluetoothTimestamp: n }]));
  await act(async () => flushGridTicks());
}

async function openAndStream() {
  await linkDevice();
  await openScreen();
  await refreshList({ status: 'connected' });
  await sendBatch(1);
}

beforeEach(() => {
  for (const method of ['log', 'error', 'warn', 'group', 'groupEnd'] as const) vi.spyOn(console, method).mockImplementation(() => {});
  services = fakePlatformServices();
  listedDevice = { id: 'AA', name: 'Lab headset', status: 'disconnected', protocol: 'ProtocolStrova', connection_state: '', os_status: 'Connected' };
  nativeSide();
  store = makeStore();
});

afterEach(() => {
  vi.useRealTimers();
});

describe('opening the screen', () => {
  it('attaches the selected headset with its saved settings and shows it attaching', async () => {
    await linkDevice(savedDevice('AA', { name: 'Lab headset', enableLsl: false, savePacketLossPerRecording: true, lslStreamName: 'Lab' }));
    await openScreen();

    expect(native.commandNames().filter((name) => !name.includes('|') && name !== 'get_devices')).toEqual([
      'set_device_protocol',
      'connect_device',
    ]);
    expect(callsOf('set_device_protocol')[0].args).toEqual({ deviceId: 'AA', protocol: 'ProtocolStrova' });
    expect(callsOf('connect_device')[0].args).toEqual({
      deviceId: 'AA',
      options: {
        enableLsl: false,
        enableInterpolation: true,
        enableDcOffset: false,
        savePacketLossForAttachment: false,
        savePacketLossPerRecording: true,
        protocol: 'ProtocolStrova',
        lslStreamName: 'Lab',
      },
    });
    expect(screen.getByText('Attaching')).toBeTruthy();
    expect(screen.getByText('Wait for attachment process to complete')).toBeTruthy();
    expect(recordButton().disabled).toBe(true);
    expect(sessionField().value).toBe('Lab headset');
    fireEvent.mouseEnter(recordButton().parentElement!);
    expect(screen.getByRole('tooltip').textContent).toBe('Attachment process in progress');
  });

  it('gives up the attach when the protocol is refused', async () => {
    nativeSide({ set_device_protocol: () => false });
    await linkDevice();
    await openScreen();
    expect(callsOf('connect_device')).toEqual([]);
  });

  it('announces "Device attached" once per opening', async () => {
    await linkDevice();
    const view = await openScreen();
    await refreshList({ status: 'connected' });
    const attached = { type: 'success', message: 'Device attached' };
    expect(toasts()).toEqual([attached]);
    expect(logs()).toContainEqual({ type: 'info', content: 'Device attached' });

    await sendBatch(1);
    await act(async () => fireEvent.click(recordButton()));
    expect(panel().selectedDevice?.status).toBe('recording');
    await act(async () => fireEvent.click(recordButton()));
    expect(panel().selectedDevice?.status).toBe('connected');
    expect(toasts().filter((toast) => toast.message === 'Device attached')).toHaveLength(1);

    view.unmount();
    await openScreen();
    await refreshList({ status: 'connected' });
    expect(toasts().filter((toast) => toast.message === 'Device attached')).toHaveLength(2);
  });
});

describe('streaming and recording', () => {
  it('shows the data and enables recording once packets flow', async () => {
    await openAndStream();
    expect(screen.getByText('Attached')).toBeTruthy();
    expect(screen.getByText('Session data view')).toBeTruthy();
    expect(recordButton().disabled).toBe(false);
    fireEvent.mouseEnter(recordButton().parentElement!);
    expect(screen.queryByRole('tooltip')).toBeNull();
  });

  it.each([
    ['the typed session name', 'Morning run', 'Morning run'],
    ['the device name when the field is empty', '', 'Lab headset'],
  ])('records under %s, into the output folder', async (_case, typed, sessionName) => {
    await openAndStream();
    fireEvent.change(sessionField(), { target: { value: typed } });
    await act(async () => fireEvent.click(recordButton()));
    expect(callsOf('start_recording')[0].args).toEqual({ deviceId: 'AA', path: '/recordings', sessionName });
    expect(screen.getByText('Recording')).toBeTruthy();
    expect(recordButton().textContent).toBe('Stop Recording');
    expect(sessionField().disabled).toBe(true);

    await act(async () => fireEvent.click(recordButton()));
    expect(callsOf('stop_recording')[0].args).toEqual({ deviceId: 'AA' });
    expect(recordButton().textContent).toBe('Start Recording');
  });

  it('ignores a second click while a start is under way', async () => {
    let finishStart!: (value: boolean) => void;
    nativeSide({ start_recording: () => new Promise((resolve) => (finishStart = resolve)) });
    await openAndStream();
    await act(async () => {
      fireEvent.click(recordButton());
      fireEvent.click(recordButton());
    });
    expect(callsOf('start_recording')).toHaveLength(1);
    await act(async () => finishStart(true));
    expect(callsOf('stop_recording')).toHaveLength(0);
  });

  it('shows "Waiting for data" while a packet is present but the device is detached', async () => {
    await linkDevice();
    await openScreen();
    await act(async () => {
      store.dispatch(updateConnectionData({ bluetoothTimestamp: 1 }));
    });
    await refreshList({ status: 'failed' });
    expect(screen.getByText('Detached')).toBeTruthy();
    expect(screen.getByText('Waiting for data')).toBeTruthy();
    expect(recordButton().disabled).toBe(true);
  });

  it('ends the recording it shows when the native side lost the connection', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    await openAndStream();
    await act(async () => fireEvent.click(recordButton()));
    // The third second shows on the first paint-grid tick after it.
    await act(() => vi.advanceTimersByTimeAsync(3000 + PAINT_GRID_MS + GRID_TICK_DELAY_MS));
    expect(screen.getByText('Recording')).toBeTruthy();
    expect(screen.getByText('03s')).toBeTruthy();

    await refreshList({ status: 'failed' });
    expect(screen.getByText('Detached')).toBeTruthy();
    expect(screen.queryByText('Recording')).toBeNull();
    expect(panel().activeRecording).toBe(false);
    expect(recordButton().textContent).toBe('Start Recording');
    expect(recordButton().disabled).toBe(true);
    expect(callsOf('stop_recording')).toHaveLength(0);
    await act(() => vi.advanceTimersByTimeAsync(3000));
    expect(screen.queryByText(/0[1-9]s$/)).toBeNull();
  });

  it('shows the developer panel while diagnostics are on', async () => {
    await openAndStream();
    expect(screen.queryByText(/Developer panel/)).toBeNull();
    await act(async () => {
      store.dispatch({ type: 'devicePanel/setShowDiagnostics', payload: true });
    });
    expect(screen.getByText('Developer panel true')).toBeTruthy();
  });
});

describe('stall watchdog', () => {
  const advance = (ms: number) =>
    act(async () => {
      vi.advanceTimersByTime(ms);
    });
  const reported = (message: string) => toasts().filter((toast) => toast.message === message && toast.type === 'danger').length;
  const logged = (content: string) => logs().filter((log) => log.content === content && log.type === 'error').length;

  async function streamWithFakeTimers() {
    await linkDevice();
    const view = await openScreen();
    await refreshList({ status: 'connected' });
    vi.useFakeTimers();
    await sendBatch(1);
    return view;
  }

  it('counts the data as stopped 2 s after the last batch, then reminds every 5 s', async () => {
    await streamWithFakeTimers();
    await advance(STALL_TIMEOUT_MS - 1);
    expect(reported(DATA_STOPPED_MESSAGE)).toBe(0);
    await advance(1);
    expect(reported(DATA_STOPPED_MESSAGE)).toBe(1);
    expect(logged(DATA_STOPPED_MESSAGE)).toBe(1);
    expect(screen.getByText('Waiting for data')).toBeTruthy();
    expect(recordButton().disabled).toBe(true);

    await advance(STILL_STALLED_INTERVAL_MS);
    expect(reported(DATA_STILL_STOPPED_MESSAGE)).toBe(1);
    await advance(STILL_STALLED_INTERVAL_MS);
    expect(reported(DATA_STILL_STOPPED_MESSAGE)).toBe(2);
    expect(logged(DATA_STILL_STOPPED_MESSAGE)).toBe(2);
  });

  it('is rearmed by every batch and cleared by the next one', async () => {
    await streamWithFakeTimers();
    for (let n = 2; n <= 5; n += 1) {
      await advance(STALL_TIMEOUT_MS - 500);
      await sendBatch(n);
    }
    expect(reported(DATA_STOPPED_MESSAGE)).toBe(0);

    await advance(STALL_TIMEOUT_MS + STILL_STALLED_INTERVAL_MS);
    expect(reported(DATA_STILL_STOPPED_MESSAGE)).toBe(1);
    await sendBatch(6);
    expect(screen.getByText('Session data view')).toBeTruthy();
    expect(recordButton().disabled).toBe(false);
    await advance(STILL_STALLED_INTERVAL_MS);
    expect(reported(DATA_STILL_STOPPED_MESSAGE)).toBe(1);
  });

  it('is disarmed when the packet is cleared', async () => {
    await streamWithFakeTimers();
    await act(async () => {
      store.dispatch(updateConnectionData(null));
    });
    await advance(10 * STALL_TIMEOUT_MS);
    expect(reported(DATA_STOPPED_MESSAGE)).toBe(0);
  });

  it('clears its timers when the screen closes, stalled or not', async () => {
    const view = await streamWithFakeTimers();
    await advance(STALL_TIMEOUT_MS);
    expect(reported(DATA_STOPPED_MESSAGE)).toBe(1);
    view.unmount();
    await advance(10 * STILL_STALLED_INTERVAL_MS);
    expect(reported(DATA_STILL_STOPPED_MESSAGE)).toBe(0);
  });
});

describe('operating-system disconnection', () => {
  it('detaches a headset the operating system lost while attaching, then warns', async () => {
    await linkDevice();
    await openScreen();
    await refreshList({ status: 'connecting', os_status: 'Not Connected' });

    expect(callsOf('disconnect_device')[0].args).toEqual({ deviceId: 'AA' });
    expect(callsOf('stop_recording')).toEqual([]);
    expect(panel().deviceToLink).toBeNull();
    expect(toasts()).toContainEqual({
      type: 'warning',
      message: 'Device was disconnected from the operating system. The connection has been closed.',
    });
  });

  it('stops a running recording first', async () => {
    await openAndStream();
    await act(async () => fireEvent.click(recordButton()));
    await refreshList({ status: 'recording', os_status: 'Not Connected' });
    expect(native.commandNames().filter((name) => name === 'stop_recording' || name === 'disconnect_device')).toEqual([
      'stop_recording',
      'disconnect_device',
    ]);
  });

  it('keeps the headset attached when the stop fails', async () => {
    nativeSide({ stop_recording: () => false });
    await openAndStream();
    await act(async () => fireEvent.click(recordButton()));
    await refreshList({ status: 'recording', os_status: 'Not Connected' });
    expect(callsOf('disconnect_device')).toEqual([]);
    expect(console.error).toHaveBeenCalledWith('Error handling OS disconnection:', expect.anything());
    expect(toasts()).toContainEqual({ type: 'danger', message: 'Error handling OS disconnection' });
    expect(panel().deviceToLink).not.toBeNull();
  });

  it('leaves a headset alone that opened without an OS link', async () => {
    listedDevice = { ...listedDevice, os_status: 'Not Connected' };
    await linkDevice(savedDevice('AA', { name: 'Lab headset', osStatus: 'Not Connected' }));
    await store.dispatch(getDevices());
    await openScreen();
    await refreshList({ status: 'connected' });
    expect(callsOf('disconnect_device')).toEqual([]);
  });
});

describe('activity card', () => {
  it('switches between the brain waves and the device log', async () => {
    await openAndStream();
    expect(document.body.querySelector('svg.animate-ekg path.ekg-line')?.getAttribute('d')).toBe(
      'M0,25 C20,10 40,40 60,25 C80,10 100,40 120,25 C140,10 160,40 180,25 C200,10 220,40 240,25 ' +
        'C260,10 280,40 300,25 C320,10 340,40 360,25 C380,10 400,40 420,25 C440,10 460,40 480,25 C500,10 540,40 520,25',
    );

    fireEvent.click(screen.getByRole('button', { name: 'View Logs' }));
    expect(screen.getByText('Session Activity')).toBeTruthy();
    expect(screen.getByText('Device Attached')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'View Brain Waves' }));
    expect(screen.getByText('Brain Activity')).toBeTruthy();
  });

  it('draws a flat line while nothing streams', async () => {
    await linkDevice();
    await openScreen();
    const line = document.body.querySelector('svg path.flat-line');
    expect(line?.getAttribute('d')).toBe('M0,50 L500,50');
    expect(document.body.querySelector('svg.animate-ekg')).toBeNull();
  });
});
