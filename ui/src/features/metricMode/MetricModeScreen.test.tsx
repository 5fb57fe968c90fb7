import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { StrictMode } from 'react';
import { Provider } from 'react-redux';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { bluetoothConnectionApi } from '../../api/bluetoothConnectionApi';
import { useAppSelector } from '../../app/hooks';
import { makeStore, type AppStore } from '../../app/store';
import type { CommandHandler, FakeNative } from '../../test/fakeNative';
import { installNativeSide } from '../../test/nativeSide';
import { flushGridTicks } from '../../lib/paintGrid';
import { savedDevice } from '../../test/savedDevice';
import { clearDeviceToLink, linkDevice, setLsl, setOutputDirectory, setShowDiagnostics } from '../devicePanel/devicePanelSlice';
import { subscribeToNotifications } from '../devicePanel/subscriptionThunks';
import type { SavedDevice } from '../devicePanel/types';
import { MainView } from '../frame/MainView';
import { MetricModeScreen } from './MetricModeScreen';

// The frame's neighbours stand in as markers that show what the screen hands them.
vi.mock('../sidebar/Sidebar', () => ({
  Sidebar: ({ onInfoClick, onSettingsClick }: { onInfoClick: () => void; onSettingsClick?: () => void }) => (
    <nav>
      <button onClick={onInfoClick}>About</button>
      <button onClick={onSettingsClick}>Open settings</button>
    </nav>
  ),
}));
vi.mock('../sidebar/AboutModal', () => ({ AboutModal: ({ isOpen }: { isOpen: boolean }) => (isOpen ? <p>About dialog</p> : null) }));
vi.mock('../settings/SettingsPanel', () => ({
  SettingsPanel: ({ activeRecording }: { activeRecording?: boolean }) => <p>Settings panel, recording flag {String(activeRecording)}</p>,
}));
vi.mock('../devTools/BleMetricDevToolPanel', () => ({
  BleMetricDevToolPanel: ({ deviceId, isConnected }: { deviceId?: string; isConnected: boolean }) => (
    <p>{`Dev tool for ${deviceId}, ${isConnected ? 'connected' : 'not connected'}`}</p>
  ),
}));

const DEVICE = 'AA:BB:CC:DD:EE:01';
const headset = savedDevice(DEVICE, { name: 'Strova Tessel' });

let native: FakeNative;
let store: AppStore;

/**
 * The native side of one headset of the main model: it holds an attachment from connect_device
 * until disconnect_device, lists its status, and notifies the page of a detach as it does.
 */
function metricHeadset(overrides: Record<string, CommandHandler> = {}) {
  let attachment: string | null = null;
  const notify = (type: string, message: string) => native.emit('notifications', { type, message });
  native = installNativeSide({
    get_devices: () => [
      { id: DEVICE, name: 'Strova Tessel', status: attachment ?? 'disconnected', protocol: 'ProtocolStrova', connection_state: '', os_status: 'Connected' },
    ],
    connect_device: () => {
      attachment = 'connecting';
      return true;
    },
    disconnect_device: () => {
      if (attachment === null) {
        notify('error', 'Unexpected error, please try again');
        return false;
      }
      attachment = null;
      notify('success', 'Device was disconnected successfully');
      return true;
    },
    start_recording: () => true,
    stop_recording: () => true,
    ...overrides,
  });
}

function LinkedScreen() {
  const linked = useAppSelector((state) => state.devicePanel.deviceToLink);
  return linked ? <MetricModeScreen /> : <p>Device list</p>;
}

async function openScreen(device: SavedDevice = headset) {
  store = makeStore();
  store.dispatch(setOutputDirectory('/home/me/Recordings'));
  await store.dispatch(subscribeToNotifications());
  store.dispatch(linkDevice({ device, mode: 'metric' }));
  render(
    <Provider store={store}>
      <LinkedScreen />
    </Provider>,
  );
  await waitFor(() => expect(native.commandNames()).toContain('connect_device'));
}

const emit = (event: string, payload: unknown) => act(() => native.emit(event, payload));
/** A data batch, and the paint grid's tick that shows it, run at once. */
async function sendData(payload: unknown) {
  await emit('device-data-update', payload);
  act(() => flushGridTicks());
}
const status = (content: string) => emit('device-status-update', { type: 'info', content });
const commandCount = (name: string) => native.commandNames().filter((cmd) => cmd === name).length;
const recordButton = () => screen.getByRole('button', { name: /Recording$/ }) as HTMLButtonElement;
const toasts = () => store.getState().toasts.map(({ type, message }) => ({ type, message }));
/** Lets every command and answer under way finish. */
const settle = () => act(() => new Promise((resolve) => setTimeout(resolve, 20)));

async function connected() {
  await openScreen();
  await status('Device connected');
}

beforeEach(() => {
  for (const method of ['log', 'error'] as const) vi.spyOn(console, method).mockImplementation(() => {});
  metricHeadset();
});

describe('the session as the screen shows it', () => {
  it('attaches once when it opens and follows the session from "Attaching" to "Detached"', async () => {
    await openScreen();
    expect(native.calls().filter((call) => call.cmd === 'connect_device')).toEqual([
      {
        cmd: 'connect_device',
        args: { deviceId: DEVICE, options: { connectionType: 'ble', protocol: 'ProtocolStrova', sessionType: 'metrics', enableLsl: true } },
      },
    ]);
    expect(screen.getByRole('heading', { name: 'Strova Tessel' })).toBeTruthy();
    expect(screen.getByText('Attaching')).toBeTruthy();
    expect(screen.getByText('Attaching — sending initialization commands…')).toBeTruthy();
    expect(recordButton().disabled).toBe(true);
    expect(screen.queryByText('Sensor contact quality')).toBeNull();

    await status('Device connected');
    expect(screen.getByText('Attached')).toBeTruthy();
    expect(screen.getByText('0 packets received — check the diagnostic log below')).toBeTruthy();
    expect(screen.getAllByText('Waiting…')).toHaveLength(2);
    expect(recordButton().disabled).toBe(false);
    expect(recordButton().textContent).toContain('Start Recording');

    await sendData([{ packetType: 'sensorQuality', ch1RawEEG: 3, ch2RawEEG: 1 }]);
    expect(screen.getByText('Waiting for data stream…')).toBeTruthy();
    expect(screen.getByText('1 packets')).toBeTruthy();
    expect(screen.getByText('3/5')).toBeTruthy();

    await sendData([{ packetType: 'p2', focus: 0.72 }]);
    expect(screen.getByText('72')).toBeTruthy();

    // Back to "idle" through a status text: the contact card stays with its packet.
    await status('disconnected');
    expect(screen.getByText('Detached')).toBeTruthy();
    expect(screen.getByText('Detached — will attempt attachment automatically')).toBeTruthy();
    expect(screen.getByText('Sensor contact quality')).toBeTruthy();
    expect(recordButton().disabled).toBe(true);
    expect(commandCount('connect_device')).toBe(1);
  });

  it('where React replays its first effects (development), still attaches once and keeps listening', async () => {
    store = makeStore();
    store.dispatch(linkDevice({ device: headset, mode: 'metric' }));
    render(
      <StrictMode>
        <Provider store={store}>
          <MetricModeScreen />
        </Provider>
      </StrictMode>,
    );
    await waitFor(() => expect(commandCount('connect_device')).toBe(1));
    await settle();
    await status('Device connected');
    expect(screen.getByText('Attached')).toBeTruthy();
    expect(commandCount('connect_device')).toBe(1);
    expect(commandCount('disconnect_device')).toBe(0);
  });

  it('writes the packet count with digit grouping', async () => {
    await connected();
    await sendData(Array.from({ length: 1234 }, () => ({ counter: 1 })));
    expect(screen.getByText('1,234 packets')).toBeTruthy();
  });

  it('titles a device without a name by its id', async () => {
    await openScreen(savedDevice(DEVICE, { name: undefined as unknown as string }));
    expect(screen.getByRole('heading', { name: DEVICE })).toBeTruthy();
    expect(screen.getByRole('img', { name: DEVICE })).toBeTruthy();
  });
});

describe('pills', () => {
  it.each([
    ['a device saved with LSL on', { enableLsl: true }, true, 'LSL Streaming'],
    ['a device saved with LSL off', { enableLsl: false }, true, 'LSL Disabled'],
    ['a device without the setting, the page having LSL off', { enableLsl: undefined }, false, 'LSL Disabled'],
    ['a device without the setting, the page having LSL on', { enableLsl: undefined }, true, 'LSL Streaming'],
  ])('%s shows "%s"', async (_, extra, pageLsl, text) => {
    store = makeStore();
    store.dispatch(setLsl(pageLsl));
    store.dispatch(linkDevice({ device: savedDevice(DEVICE, extra as Partial<SavedDevice>), mode: 'metric' }));
    render(
      <Provider store={store}>
        <MetricModeScreen />
      </Provider>,
    );
    expect(screen.getByText(text)).toBeTruthy();
    expect(screen.getByText('Mode: METRIC')).toBeTruthy();
  });

  it.each([
    [true, 'Interpolation On'],
    [false, 'Interpolation Off'],
  ])('interpolation %s shows "%s"', async (enableInterpolation, text) => {
    await openScreen(savedDevice(DEVICE, { enableInterpolation }));
    expect(screen.getByText(text)).toBeTruthy();
  });
});

describe('recording', () => {
  it('records under the device name into the recordings folder, then stops', async () => {
    await connected();
    fireEvent.click(recordButton());
    await waitFor(() => expect(recordButton().textContent).toContain('Stop Recording'));
    expect(native.calls().find((call) => call.cmd === 'start_recording')?.args).toEqual({
      deviceId: DEVICE,
      path: '/home/me/Recordings',
      sessionName: 'Strova Tessel',
    });
    expect(screen.getByText('Recording')).toBeTruthy();

    fireEvent.click(recordButton());
    await waitFor(() => expect(recordButton().textContent).toContain('Start Recording'));
    expect(native.calls().at(-1)).toEqual({ cmd: 'stop_recording', args: { deviceId: DEVICE } });
    expect(screen.getByText('Attached')).toBeTruthy();
  });

  it('uses the typed session name, and the display name when the field is empty', async () => {
    await connected();
    const field = screen.getByPlaceholderText('Enter a name for this recording session') as HTMLInputElement;
    expect(field.value).toBe('Strova Tessel');
    fireEvent.change(field, { target: { value: '' } });
    fireEvent.click(recordButton());
    await waitFor(() => expect(commandCount('start_recording')).toBe(1));
    expect(native.calls().find((call) => call.cmd === 'start_recording')?.args.sessionName).toBe('Strova Tessel');
  });

  it('a second click while a start is under way starts nothing more', async () => {
    let answer: (value: boolean) => void = () => {};
    metricHeadset({ start_recording: () => new Promise<boolean>((resolve) => (answer = resolve)) });
    await connected();
    fireEvent.click(recordButton());
    fireEvent.click(recordButton());
    await waitFor(() => expect(commandCount('start_recording')).toBe(1));
    expect(recordButton().disabled).toBe(true);
    await act(async () => answer(true));
    await waitFor(() => expect(recordButton().disabled).toBe(false));
    expect(commandCount('start_recording')).toBe(1);
  });

  it('shows a failed start in the banner until its ✕ is pressed', async () => {
    metricHeadset({ start_recording: () => false });
    await connected();
    fireEvent.click(recordButton());
    const banner = await screen.findByRole('alert');
    expect(banner.textContent).toContain('start_recording returned false');
    fireEvent.click(screen.getByRole('button', { name: 'Dismiss the error' }));
    expect(screen.queryByRole('alert')).toBeNull();
  });
});

describe('diagnostics', () => {
  it('collects the log while hidden and shows all of it, with the developer panel, when switched on', async () => {
    await connected();
    await emit('device-data-update', [{ packetType: 'p2', focus: 0.1 }]);
    expect(screen.queryByText('Diagnostic Log')).toBeNull();
    expect(screen.queryByText(/^Dev tool/)).toBeNull();

    act(() => {
      store.dispatch(setShowDiagnostics(true));
    });
    expect(screen.getByText(`Connecting to device ${DEVICE}…`)).toBeTruthy();
    expect(screen.getByText('Device connected')).toBeTruthy();
    expect(screen.getByText('P2 data flowing ✓ — first batch: 1 packet(s)').parentElement?.className).toContain('text-emerald-400');
    expect(screen.getByText(`Dev tool for ${DEVICE}, connected`)).toBeTruthy();

    fireEvent.click(screen.getByRole('button', { name: 'Clear' }));
    expect(screen.getByText('Waiting for events…')).toBeTruthy();
  });

  it('colours a row by its type, an unknown type like "info"', async () => {
    await connected();
    act(() => {
      store.dispatch(setShowDiagnostics(true));
    });
    await emit('device-status-update', { type: 'warning', content: 'calibration profile unavailable' });
    await emit('device-status-update', { type: 'debug', content: 'RX: command response queued for sendCommand()' });
    expect(screen.getByText('calibration profile unavailable').parentElement?.className).toContain('text-amber-400');
    expect(screen.getByText('RX: command response queued for sendCommand()').parentElement?.className).toContain('text-gray-300');
  });
});

describe('the page frame', () => {
  it('shows this screen for mode "metric", and Ctrl+Shift+Alt+D toggles its log and developer panel', async () => {
    store = makeStore();
    store.dispatch(linkDevice({ device: headset, mode: 'metric' }));
    render(
      <Provider store={store}>
        <MainView />
      </Provider>,
    );
    await waitFor(() => expect(commandCount('connect_device')).toBe(1));
    const press = (keys: Partial<KeyboardEventInit>) => fireEvent.keyDown(window, { key: 'D', ...keys });

    press({ ctrlKey: true, shiftKey: true });
    expect(screen.queryByText('Diagnostic Log')).toBeNull();
    press({ ctrlKey: true, shiftKey: true, altKey: true });
    expect(screen.getByText('Diagnostic Log')).toBeTruthy();
    expect(screen.getByText(`Dev tool for ${DEVICE}, not connected`)).toBeTruthy();
    press({ ctrlKey: true, shiftKey: true, altKey: true });
    expect(screen.queryByText('Diagnostic Log')).toBeNull();
  });
});

describe('dialogs', () => {
  it('opens About and Settings from the sidebar; Settings keeps its folder picker free', async () => {
    await connected();
    fireEvent.click(screen.getByRole('button', { name: 'About' }));
    expect(screen.getByText('About dialog')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Open settings' }));
    expect(screen.getByRole('dialog', { name: 'Settings' }).textContent).toContain('Settings panel, recording flag false');
  });
});

describe('closing the screen', () => {
  async function detachLikeTheSidebar() {
    await act(async () => {
      await bluetoothConnectionApi.disconnect(DEVICE);
      store.dispatch(clearDeviceToLink());
    });
  }

  async function closeOnly() {
    act(() => {
      store.dispatch(clearDeviceToLink());
    });
  }

  it('after a detach made elsewhere sends no second disconnect_device and raises no error toast', async () => {
    await connected();
    await detachLikeTheSidebar();
    await settle();

    expect(screen.getByText('Device list')).toBeTruthy();
    expect(commandCount('disconnect_device')).toBe(1);
    expect(toasts()).toEqual([{ type: 'success', message: 'Device was disconnected successfully' }]);
  });

  it.each([
    ['connected', async () => {}],
    ['recording', async () => fireEvent.click(recordButton())],
  ])('closing on its own while %s detaches once, without a separate stop', async (state, reach) => {
    await connected();
    await reach();
    await waitFor(() => expect(screen.getByText(state === 'recording' ? 'Recording' : 'Attached')).toBeTruthy());
    await closeOnly();
    await waitFor(() => expect(commandCount('disconnect_device')).toBe(1));
    expect(native.calls().at(-1)).toEqual({ cmd: 'disconnect_device', args: { deviceId: DEVICE } });
    expect(commandCount('stop_recording')).toBe(0);
    expect(toasts()).toEqual([{ type: 'success', message: 'Device was disconnected successfully' }]);
  });

  it('closing while "idle" sends no detach', async () => {
    await connected();
    await status('disconnected');
    await closeOnly();
    await settle();
    expect(commandCount('disconnect_device')).toBe(0);
    expect(commandCount('get_devices')).toBe(0);
  });

  it('still detaches when the device list cannot say whether the device is attached', async () => {
    metricHeadset({ get_devices: () => [] });
    await connected();
    await closeOnly();
    await waitFor(() => expect(commandCount('disconnect_device')).toBe(1));
  });

  it('ignores a failed detach', async () => {
    metricHeadset({
      disconnect_device: () => {
        throw new Error('Unexpected error');
      },
    });
    await connected();
    await closeOnly();
    await waitFor(() => expect(commandCount('disconnect_device')).toBe(1));
    expect(screen.getByText('Device list')).toBeTruthy();
  });
});
