import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { Provider } from 'react-redux';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { makeStore, type AppStore } from '../../app/store';
import { fakePlatformServices, type FakePlatformServices } from '../../test/fakePlatformServices';
import type { FakeNative } from '../../test/fakeNative';
import { installNativeSide, listenersOf } from '../../test/nativeSide';
import { setDeviceMode, setDeviceToLink, updateConnectionData } from '../devicePanel/devicePanelSlice';
import type { NativeDevice } from '../devicePanel/types';
import { savedDevice } from '../../test/savedDevice';
import { MainView } from './MainView';
import { selectDataIsBeingStreamed } from '../devicePanel/devicePanelSelectors';

// The device screens stand in as markers: which one shows is all the frame decides.
vi.mock('../rawMode/RawDataScreen', () => ({ RawDataScreen: () => <p>Raw data screen</p> }));
vi.mock('../metricMode/MetricModeScreen', () => ({ MetricModeScreen: () => <p>Metric mode screen</p> }));

let native: FakeNative;
let services: FakePlatformServices;
let store: AppStore;

const saved = savedDevice('AA', { protocol: 'ProtocolPAVIK', osStatus: 'Not Connected' });
const listed: NativeDevice = { id: 'AA', name: 'Headset AA', status: 'disconnected', protocol: 'ProtocolPAVIK', connection_state: '', os_status: 'Connected' };

function nativeSide(overrides: Record<string, (args: Record<string, unknown>) => unknown> = {}) {
  native = installNativeSide({
    ...services.commands,
    get_version: () => '1.1.3',
    get_devices: () => [listed],
    set_device_protocol: () => true,
    set_window_title_with_version: () => null,
    ...overrides,
  });
}

function renderMainView() {
  render(
    <Provider store={store}>
      <MainView />
    </Provider>,
  );
}

// The frame's own commands: not the platform services, the bridge check's version, nor the
// welcome screen's Bluetooth permission check.
const frameCommand = (name: string) => !name.includes('|') && name !== 'get_version' && !name.includes('bluetooth_permission');
const programCommands = () => native.commandNames().filter(frameCommand);
const getDevicesCalls = () => native.commandNames().filter((name) => name === 'get_devices').length;

beforeEach(() => {
  for (const method of ['log', 'error', 'group', 'groupEnd'] as const) vi.spyOn(console, method).mockImplementation(() => {});
  services = fakePlatformServices();
  services.files.set(
    services.pathOf('AppData', 'storage.json'),
    JSON.stringify({ config: { saveToPath: '/r', lastSelectedDevice: 'AA', lastSelectedProtocol: 'ProtocolPAVIK' }, devices: [saved] }),
  );
  nativeSide();
  store = makeStore();
});

afterEach(() => {
  vi.useRealTimers();
});

describe('start-up', () => {
  it('lists the devices, loads storage, selects the default device and protocol, then sets the title', async () => {
    renderMainView();
    await waitFor(() => expect(programCommands()).toContain('set_window_title_with_version'));

    // The bridge check panel asks for the version; the frame's first call lists the devices.
    expect(native.commandNames().filter((name) => name !== 'get_version' && !name.includes('bluetooth_permission'))[0]).toBe('get_devices');
    expect(programCommands()).toEqual(['get_devices', 'get_devices', 'set_device_protocol', 'set_window_title_with_version']);
    expect(native.calls().at(-1)).toEqual({ cmd: 'set_window_title_with_version', args: {} });
    // The device was selected (and stored) before its protocol was set.
    const calls = native.calls();
    const selectionStored = calls.findIndex((call) => call.cmd === 'fs|write_text_file' && String(call.args.contents).includes('"lastSelectedDevice": "AA"'));
    expect(selectionStored).toBeGreaterThan(-1);
    expect(selectionStored).toBeLessThan(calls.findIndex((call) => call.cmd === 'set_device_protocol'));
    expect(calls.find((call) => call.cmd === 'set_device_protocol')?.args).toEqual({ deviceId: 'AA', protocol: 'ProtocolPAVIK' });

    const state = store.getState().devicePanel;
    expect(state.selectedDevice).toMatchObject({ id: 'AA', osStatus: 'Connected' });
    expect(state.selectedProtocol).toBe('ProtocolPAVIK');
    expect(state.outputDirectory).toBe('/r');
    expect(listenersOf('notifications')).toBe(1);
  });

  it('goes on past failed steps and logs a title that cannot be set', async () => {
    nativeSide({
      get_devices: () => {
        throw new Error('Command get_devices not found');
      },
      set_window_title_with_version: () => {
        throw new Error('Cannot set the title');
      },
    });
    renderMainView();
    await waitFor(() => expect(console.error).toHaveBeenCalledWith('Failed to set window title:', expect.any(Error)));
    expect(programCommands()).toEqual(['get_devices', 'get_devices', 'set_device_protocol', 'set_window_title_with_version']);
    expect(store.getState().devicePanel.error).toBe('Command get_devices not found');
    expect(store.getState().devicePanel.selectedDevice?.id).toBe('AA');
  });
});

describe('device polling', () => {
  // Batches of raw data every 300 ms for the given time, each with a new last packet.
  async function streamBatches(forMs: number) {
    for (let elapsed = 0; elapsed < forMs; elapsed += 300) {
      act(() => void store.dispatch(updateConnectionData({ counter: elapsed })));
      await act(() => vi.advanceTimersByTimeAsync(300));
    }
  }

  it('lists the devices every 5 s, not while raw data streams, and at once when it stops', async () => {
    vi.useFakeTimers();
    renderMainView();
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(getDevicesCalls()).toBe(2);
    await act(() => vi.advanceTimersByTimeAsync(5000));
    expect(getDevicesCalls()).toBe(3);
    expect(console.log).toHaveBeenCalledWith('Polling devices...');

    vi.mocked(console.log).mockClear();
    act(() => void store.dispatch(updateConnectionData({ counter: 1 })));
    expect(console.log).toHaveBeenCalledWith('Cleaning up device polling listener');
    await streamBatches(15_000);
    expect(getDevicesCalls()).toBe(3);
    expect(console.log).not.toHaveBeenCalledWith('Polling devices...');

    act(() => void store.dispatch(updateConnectionData(null)));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(getDevicesCalls()).toBe(4);
    await act(() => vi.advanceTimersByTimeAsync(10_000));
    expect(getDevicesCalls()).toBe(6);
  });

  it('lists the devices again once batches stop while the last packet is still shown, so a lost connection shows', async () => {
    vi.useFakeTimers();
    renderMainView();
    await act(() => vi.advanceTimersByTimeAsync(0));
    const beforeStreaming = getDevicesCalls();
    await streamBatches(12_000);
    expect(getDevicesCalls()).toBe(beforeStreaming);

    nativeSide({ get_devices: () => [{ ...listed, status: 'failed' }] });
    // The first tick after the last batch still saw it arrive; the next one finds nothing new.
    await act(() => vi.advanceTimersByTimeAsync(10_000));
    expect(selectDataIsBeingStreamed(store.getState())).toBe(true);
    expect(getDevicesCalls()).toBeGreaterThan(0); // counted since the native side was replaced
    expect(store.getState().devicePanel.availableDevices.find((device) => device.id === 'AA')?.status).toBe('failed');

    const whileStalled = getDevicesCalls();
    await streamBatches(12_000);
    expect(getDevicesCalls()).toBe(whileStalled);
  });
});

describe('frame', () => {
  it('toggles the developer panels with Ctrl+Shift+Alt+D only', () => {
    renderMainView();
    const diagnostics = () => store.getState().devicePanel.showDiagnostics;
    fireEvent.keyDown(window, { key: 'D', ctrlKey: true, shiftKey: true });
    expect(diagnostics()).toBe(false);
    fireEvent.keyDown(window, { key: 'D', ctrlKey: true, shiftKey: true, altKey: true });
    expect(diagnostics()).toBe(true);
    fireEvent.keyDown(window, { key: 'D', ctrlKey: true, shiftKey: true, altKey: true });
    expect(diagnostics()).toBe(false);
  });

  it.each([
    ['no device to link', null, null, 'Add New Device'],
    ['a device and no mode yet', saved, null, 'Raw data screen'],
    ['a device in raw mode', saved, 'raw', 'Raw data screen'],
    ['a device in metric mode', saved, 'metric', 'Metric mode screen'],
  ] as const)('shows the screen for %s', async (_, device, mode, text) => {
    if (device) store.dispatch(setDeviceToLink(device));
    if (mode) store.dispatch(setDeviceMode(mode));
    renderMainView();
    expect(screen.getByText(text)).toBeTruthy();
    await waitFor(() => expect(programCommands()).toContain('set_window_title_with_version'));
  });
});
