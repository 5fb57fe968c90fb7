import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { Provider } from 'react-redux';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { makeStore, type AppStore } from '../../app/store';
import { fakePlatformServices, type FakePlatformServices } from '../../test/fakePlatformServices';
import type { FakeNative } from '../../test/fakeNative';
import { installNativeSide } from '../../test/nativeSide';
import { savedDevice } from '../../test/savedDevice';
import { getDevices } from '../devicePanel/deviceCommandThunks';
import { loadStoredDevices } from '../devicePanel/storageThunks';
import type { NativeDevice, SavedDevice } from '../devicePanel/types';
import { setFeatureFlag } from '../featureFlags/featureFlags';
import { orderForCards, WelcomeScreen } from './WelcomeScreen';

// The sidebar's update checks are not this screen's business.
vi.mock('../softwareUpdate/useAppUpdater', () => ({ useAppUpdater: () => ({ updateAvailable: false }) }));
vi.mock('../softwareUpdate/SoftwareUpdateModal', () => ({ SoftwareUpdateModal: () => null }));

let native: FakeNative;
let services: FakePlatformServices;
let store: AppStore;

const listed = (id: string, name: string, os = 'Connected'): NativeDevice => ({
  id,
  name,
  status: 'disconnected',
  protocol: 'ProtocolStrova',
  connection_state: '',
  os_status: os,
});

const storagePath = () => services.pathOf('AppData', 'storage.json');
const storedDevices = (): SavedDevice[] => (JSON.parse(services.files.get(storagePath()) ?? '{}') as { devices: SavedDevice[] }).devices;

async function renderWith(saved: SavedDevice[], listedDevices: NativeDevice[], commands: Record<string, (args: Record<string, unknown>) => unknown> = {}) {
  services.files.set(storagePath(), JSON.stringify({ config: { saveToPath: '/r', lastSelectedDevice: null, lastSelectedProtocol: null }, devices: saved }));
  native = installNativeSide({ ...services.commands, get_devices: () => listedDevices, set_device_protocol: () => true, ...commands });
  store = makeStore();
  await store.dispatch(loadStoredDevices());
  await store.dispatch(getDevices());
  render(
    <Provider store={store}>
      <WelcomeScreen />
    </Provider>,
  );
}

const cardNames = () => screen.queryAllByRole('article').map((card) => card.getAttribute('aria-label'));
const toasts = () => store.getState().toasts.map(({ type, message }) => ({ type, message }));
const addCard = () => screen.getByRole('button', { name: /Add New Device/ });

beforeEach(() => {
  for (const method of ['log', 'error', 'warn', 'group', 'groupEnd'] as const) vi.spyOn(console, method).mockImplementation(() => {});
  localStorage.clear();
  setFeatureFlag('drussel', false);
  services = fakePlatformServices();
});

describe('welcome screen cards', () => {
  it('orders connected devices first, then by name; the add card comes last', async () => {
    const alpha = savedDevice('A1', { name: 'alpha' });
    const beta = savedDevice('B1', { name: 'beta' });
    await renderWith([alpha, beta], [listed('B1', 'beta'), listed('A1', 'alpha', 'Not Connected')]);
    expect(cardNames()).toEqual(['beta', 'alpha']);
    act(() => {
      store.dispatch({ type: 'devicePanel/getDevices/fulfilled', payload: [listed('B1', 'beta'), listed('A1', 'alpha')] });
    });
    await waitFor(() => expect(cardNames()).toEqual(['alpha', 'beta']));
    const grid = addCard().closest('.grid')!;
    expect(grid.lastElementChild?.textContent).toContain('Add New Device');
  });

  it('orders a device that lacks a name as if its name were empty, instead of failing', () => {
    const nameless = { ...savedDevice('N1'), name: undefined } as unknown as SavedDevice;
    const beta = savedDevice('B1', { name: 'beta' });
    expect(orderForCards([beta, nameless]).map((device) => device.id)).toEqual(['N1', 'B1']);
  });

  it('veils a main-model headset the system does not see and offers it no attach', async () => {
    await renderWith([savedDevice('A1', { name: 'alpha' })], [listed('A1', 'alpha', 'Not Connected')]);
    const card = screen.getByRole('article', { name: 'alpha' });
    expect(within(card).queryByTestId('card-veil')).not.toBeNull();
    expect(within(card).queryByRole('button', { name: 'Raw Mode' })).toBeNull();
    expect(card.className).toContain('cursor-not-allowed');
  });

  it('shows "Not Set" and the local placeholder picture for a device without a known protocol', async () => {
    await renderWith([savedDevice('A1', { name: 'odd <one>', protocol: '' })], []);
    const card = screen.getByRole('article', { name: 'odd <one>' });
    expect(within(card).getByText('Not Set')).toBeTruthy();
    expect(within(card).getByRole('img', { name: 'odd <one>' }).getAttribute('src')).toMatch(/^data:image\/svg\+xml/);
  });

  it('disables the add card when every listed device is saved, also when none is listed', async () => {
    await renderWith([savedDevice('A1')], []);
    expect(addCard().getAttribute('aria-disabled')).toBe('true');
    fireEvent.click(addCard());
    expect(screen.queryByRole('dialog')).toBeNull();
    fireEvent.mouseEnter(addCard());
    expect(screen.getByRole('tooltip').textContent).toBe('All available devices have already been added');
  });
});

describe('the sidebar on the welcome screen', () => {
  it('opens the about dialog, has no Settings button and no way to another screen', async () => {
    await renderWith([], [], { get_version: () => '1.1.3' });
    fireEvent.click(screen.getByRole('button', { name: 'About Quorvane Ostrelle' }));
    await waitFor(() => expect(screen.getByRole('dialog', { name: 'About Quorvane Ostrelle v1.1.3' })).toBeTruthy());
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(screen.queryByRole('button', { name: 'Settings' })).toBeNull();
    expect((screen.getByRole('button', { name: 'View all devices' }) as HTMLButtonElement).disabled).toBe(true);
  });
});

describe('copying the address', () => {
  it.each([
    { case: 'copied', writeText: () => Promise.resolve(), toast: { type: 'info', message: 'MAC address copied to clipboard' } },
    { case: 'refused', writeText: () => Promise.reject(new Error('denied')), toast: { type: 'danger', message: 'Failed to copy MAC address' } },
  ])('$case', async ({ writeText, toast }) => {
    const spy = vi.fn(writeText);
    Object.defineProperty(navigator, 'clipboard', { value: { writeText: spy }, configurable: true });
    await renderWith([savedDevice('A1', { name: 'alpha' })], []);
    fireEvent.click(screen.getByRole('button', { name: 'A1' }));
    await waitFor(() => expect(toasts()).toContainEqual(toast));
    expect(spy).toHaveBeenCalledWith('A1');
  });
});

describe('attaching from a card', () => {
  it('hands the protocol over, selects the device and switches to the chosen mode', async () => {
    await renderWith([savedDevice('A1', { name: 'alpha' })], [listed('A1', 'alpha')]);
    fireEvent.click(screen.getByRole('button', { name: 'Metric Mode' }));
    expect(screen.getByRole('button', { name: 'Attaching...' })).toBeTruthy();
    expect((screen.getByRole('button', { name: 'Raw Mode' }) as HTMLButtonElement).disabled).toBe(true);
    await waitFor(() => expect(store.getState().devicePanel.deviceMode).toBe('metric'));
    expect(store.getState().devicePanel.deviceToLink).toMatchObject({ id: 'A1' });
    expect(native.calls().find((call) => call.cmd === 'set_device_protocol')?.args).toEqual({ deviceId: 'A1', protocol: 'ProtocolStrova' });
  });

  it.each(['Raw Mode', 'Metric Mode'])('"%s" never lets the store name the device without its mode', async (label) => {
    await renderWith([savedDevice('A1', { name: 'alpha' })], [listed('A1', 'alpha')]);
    // A device with no mode yet would show the raw screen, which starts a raw attach.
    const modesSeenWithDevice: (string | null)[] = [];
    const stop = store.subscribe(() => {
      const { deviceToLink, deviceMode } = store.getState().devicePanel;
      if (deviceToLink) modesSeenWithDevice.push(deviceMode);
    });
    fireEvent.click(screen.getByRole('button', { name: label }));
    await waitFor(() => expect(store.getState().devicePanel.deviceToLink).not.toBeNull());
    stop();
    expect(new Set(modesSeenWithDevice)).toEqual(new Set([label === 'Raw Mode' ? 'raw' : 'metric']));
  });

  it('a refused protocol leaves the screen, shows the failure and enables the buttons again', async () => {
    await renderWith([savedDevice('A1', { name: 'alpha' })], [listed('A1', 'alpha')], { set_device_protocol: () => false });
    fireEvent.click(screen.getByRole('button', { name: 'Raw Mode' }));
    await waitFor(() => expect(toasts()).toContainEqual({ type: 'danger', message: 'Failed to link device: Failed to set protocol' }));
    expect(store.getState().devicePanel.deviceToLink).toBeNull();
    expect((screen.getByRole('button', { name: 'Raw Mode' }) as HTMLButtonElement).disabled).toBe(false);
  });

  it('with the flag on, attaches a PAVIK headset the system does not see; with it off, its buttons are disabled', async () => {
    const pavik = savedDevice('P1', { name: 'pavik', protocol: 'ProtocolPAVIK' });
    await renderWith([pavik], [listed('P1', 'pavik')]);
    expect((screen.getByRole('button', { name: 'Raw Mode' }) as HTMLButtonElement).disabled).toBe(true);
    act(() => setFeatureFlag('drussel', true));
    act(() => {
      store.dispatch({ type: 'devicePanel/getDevices/fulfilled', payload: [listed('P1', 'pavik', 'Not Connected')] });
    });
    await waitFor(() => expect((screen.getByRole('button', { name: 'Raw Mode' }) as HTMLButtonElement).disabled).toBe(false));
  });
});

describe('saved devices against storage.json', () => {
  it('removes a device from the file and the grid', async () => {
    await renderWith([savedDevice('A1', { name: 'alpha' }), savedDevice('B1', { name: 'beta' })], []);
    fireEvent.click(screen.getByRole('button', { name: 'Remove alpha' }));
    await waitFor(() => expect(cardNames()).toEqual(['beta']));
    expect(storedDevices().map((device) => device.id)).toEqual(['B1']);
    expect(toasts()).toContainEqual({ type: 'success', message: 'Successfully removed device: alpha' });
  });

  it('keeps the card when the file cannot be read for the removal', async () => {
    await renderWith([savedDevice('A1', { name: 'alpha' })], []);
    native.commands['fs|read_text_file'] = () => {
      throw new Error('Input/output error');
    };
    fireEvent.click(screen.getByRole('button', { name: 'Remove alpha' }));
    await waitFor(() => expect(toasts()).toContainEqual({ type: 'danger', message: 'Failed to remove device: Input/output error' }));
    expect(cardNames()).toEqual(['alpha']);
  });

  it('adds a listed device with the main model and its default stream name', async () => {
    await renderWith([savedDevice('A1', { name: 'alpha' })], [listed('A1', 'alpha'), listed('N1', 'Nova')]);
    fireEvent.click(addCard());
    const dialog = screen.getByRole('dialog', { name: 'Add New Device' });
    expect(within(dialog).queryByText('Protocol')).toBeNull();
    fireEvent.click(within(dialog).getByRole('button', { name: /Select Device/ }));
    expect(within(dialog).queryByText('alpha (A1)')).toBeNull();
    fireEvent.click(within(dialog).getByText('Nova (N1)'));
    expect((within(dialog).getByLabelText('LSL Stream Name') as HTMLInputElement).value).toBe('Nova Quorvane Stream');
    fireEvent.click(screen.getByRole('button', { name: 'Add Device' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(storedDevices().find((device) => device.id === 'N1')).toMatchObject({
      name: 'Nova',
      protocol: 'ProtocolStrova',
      enableLsl: true,
      enableDcOffset: false,
      lslStreamName: 'Nova Quorvane Stream',
    });
    expect(toasts()).toContainEqual({ type: 'success', message: 'Successfully added device: Nova' });
  });

  it('updates a PAVIK device with the flag off: saved as the main model, in place of the old record', async () => {
    const pavik = savedDevice('P1', { name: 'pavik', protocol: 'ProtocolPAVIK', lslStreamName: 'custom' });
    await renderWith([pavik, savedDevice('B1', { name: 'beta' })], [listed('P1', 'pavik')]);
    fireEvent.click(screen.getByRole('button', { name: 'Edit pavik' }));
    const dialog = screen.getByRole('dialog', { name: 'Update Device' });
    expect((within(dialog).getByRole('button', { name: /pavik/ }) as HTMLButtonElement).disabled).toBe(true);
    expect((within(dialog).getByLabelText('LSL Stream Name') as HTMLInputElement).value).toBe('custom');
    fireEvent.click(within(dialog).getByLabelText('Log packet loss summary per recording to log file'));
    fireEvent.click(within(dialog).getByLabelText('LSL Streaming'));
    fireEvent.click(screen.getByRole('button', { name: 'Update Device' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    const stored = storedDevices().filter((device) => device.id === 'P1');
    expect(stored).toHaveLength(1);
    expect(stored[0]).toMatchObject({ protocol: 'ProtocolStrova', savePacketLossPerRecording: true, enableLsl: false, lslStreamName: '' });
    // The saved device's LSL choice also becomes the panel's.
    expect(store.getState().devicePanel.enableLsl).toBe(false);
    expect(within(screen.getByRole('article', { name: 'pavik' })).getByText('Strova Protocol')).toBeTruthy();
    // Closing cleared the device to edit: the add card opens the dialog in add mode again.
    store.dispatch({ type: 'devicePanel/getDevices/fulfilled', payload: [listed('P1', 'pavik'), listed('N1', 'Nova')] });
    await waitFor(() => expect(addCard().getAttribute('aria-disabled')).toBe('false'));
    fireEvent.click(addCard());
    expect(screen.getByRole('dialog', { name: 'Add New Device' })).toBeTruthy();
  });

  it('a failed update keeps the dialog open and the stored record', async () => {
    const alpha = savedDevice('A1', { name: 'alpha' });
    let reads = 0;
    await renderWith([alpha], [listed('A1', 'alpha')]);
    const read = services.commands['fs|read_text_file'];
    native.commands['fs|read_text_file'] = (args) => {
      // The removal goes through, the save of the new record fails, the restore goes through.
      if (++reads === 2) throw new Error('Input/output error');
      return read(args);
    };
    fireEvent.click(screen.getByRole('button', { name: 'Edit alpha' }));
    fireEvent.click(screen.getByLabelText('Packet interpolation'));
    fireEvent.click(screen.getByRole('button', { name: 'Update Device' }));
    await waitFor(() => expect(toasts()).toContainEqual({ type: 'danger', message: 'Failed to update device: Input/output error' }));
    expect(screen.getByRole('dialog', { name: 'Update Device' })).toBeTruthy();
    expect(storedDevices()).toEqual([expect.objectContaining({ id: 'A1', enableInterpolation: true })]);
  });
});
