import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { Provider } from 'react-redux';
import { beforeEach, describe, expect, it, vi, type Mock } from 'vitest';
import { useAppSelector } from '../../app/hooks';
import { makeStore, type AppStore } from '../../app/store';
import { PROTOCOL_IMAGES } from '../../constants/protocols';
import type { FakeNative } from '../../test/fakeNative';
import { installNativeSide } from '../../test/nativeSide';
import { savedDevice } from '../../test/savedDevice';
import { setActiveRecording, setDeviceToLink } from '../devicePanel/devicePanelSlice';
import type { SelectedDevice } from '../devicePanel/types';
import { Sidebar } from './Sidebar';

const connection = vi.hoisted(() => ({ disconnect: vi.fn<(deviceId: string) => Promise<unknown>>() }));
const updater = vi.hoisted(() => ({ updateAvailable: false }));

vi.mock('../deviceConnection/useDeviceConnection', () => ({ useDeviceConnection: () => connection }));
vi.mock('../softwareUpdate/useAppUpdater', () => ({ useAppUpdater: () => updater }));
vi.mock('../softwareUpdate/SoftwareUpdateModal', () => ({
  SoftwareUpdateModal: ({ isOpen, onClose }: { isOpen: boolean; onClose: () => void }) =>
    isOpen ? (
      <div role="dialog" aria-label="Software Update">
        <button type="button" onClick={onClose}>
          Close update dialog
        </button>
      </div>
    ) : null,
}));

const TOOLTIP_NONE = 'View all devices';
const TOOLTIP_ATTACHING = 'Cannot View Devices while attachment process is in progress';
const TOOLTIP_READY = 'Detach current device and return to device list';

let native: FakeNative;
let store: AppStore;
let onInfoClick: Mock<() => void>;
let onSettingsClick: Mock<() => void>;

/** Stands in for the frame: a device screen with its sidebar while a device is linked, else the list. */
function Host({ onList }: { onList: boolean }) {
  const deviceToLink = useAppSelector((state) => state.devicePanel.deviceToLink);
  if (onList) return <Sidebar deviceToLink={null} onInfoClick={onInfoClick} />;
  if (!deviceToLink) return <p>Device list</p>;
  return <Sidebar deviceToLink={deviceToLink} onInfoClick={onInfoClick} onSettingsClick={onSettingsClick} />;
}

function renderSidebar({ selected, onList = false }: { selected: SelectedDevice | null; onList?: boolean }) {
  store = makeStore();
  store.dispatch(setDeviceToLink(savedDevice('AA', { name: 'Tessel' })));
  store.dispatch({ type: 'devicePanel/selectDevice/fulfilled', payload: selected });
  render(
    <Provider store={store}>
      <Host onList={onList} />
    </Provider>,
  );
}

const selectedDevice = (extra: Partial<SelectedDevice> = {}): SelectedDevice => ({
  id: 'AA',
  name: 'Tessel',
  protocol: 'ProtocolStrova',
  status: 'connected',
  ...extra,
});

/** The devices control, whatever element it is on the current screen. */
const devicesControl = () => screen.getByRole('button', { name: /devices|device list/i });
const tooltipOf = (control: HTMLElement) => {
  fireEvent.mouseEnter(control);
  const text = screen.getByRole('tooltip').textContent;
  fireEvent.mouseLeave(control);
  return text;
};
const detachDialog = () => screen.queryByRole('dialog', { name: 'Detach Device' });
const pressOutside = () => fireEvent.mouseDown(document.body);

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

beforeEach(() => {
  for (const method of ['log', 'error'] as const) vi.spyOn(console, method).mockImplementation(() => {});
  native = installNativeSide();
  connection.disconnect.mockReset();
  connection.disconnect.mockResolvedValue(true);
  updater.updateAvailable = false;
  onInfoClick = vi.fn<() => void>();
  onSettingsClick = vi.fn<() => void>();
});

describe('sidebar controls on each kind of screen', () => {
  it.each([
    { host: 'device list', onList: true, status: 'connected', tooltip: TOOLTIP_NONE, opensDetach: false, settings: false },
    { host: 'attaching', onList: false, status: 'connecting', tooltip: TOOLTIP_ATTACHING, opensDetach: false, settings: true },
    { host: 'attached', onList: false, status: 'connected', tooltip: TOOLTIP_READY, opensDetach: true, settings: true },
  ])('$host', ({ onList, status, tooltip, opensDetach, settings }) => {
    renderSidebar({ selected: selectedDevice({ status }), onList });

    expect(screen.getByRole('img', { name: 'Quorvane Logo' })).toBeTruthy();
    const about = screen.getByRole('button', { name: 'About Quorvane Ostrelle' });
    expect(tooltipOf(about)).toBe('About Quorvane Ostrelle');
    fireEvent.click(about);
    expect(onInfoClick).toHaveBeenCalledTimes(1);

    const devices = devicesControl();
    expect(tooltipOf(devices)).toBe(tooltip);
    fireEvent.click(devices);
    expect(detachDialog() !== null).toBe(opensDetach);
    if (opensDetach) fireEvent.click(within(detachDialog()!).getByRole('button', { name: 'Cancel' }));

    const update = screen.getByRole('button', { name: 'Check for updates' });
    expect(tooltipOf(update)).toBe('Check for updates');
    fireEvent.click(update);
    expect(screen.getByRole('dialog', { name: 'Software Update' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Close update dialog' }));
    expect(screen.queryByRole('dialog', { name: 'Software Update' })).toBeNull();

    const settingsButton = screen.queryByRole('button', { name: 'Settings' });
    expect(settingsButton !== null).toBe(settings);
    if (settingsButton) {
      expect(tooltipOf(settingsButton)).toBe('Settings');
      fireEvent.click(settingsButton);
      expect(onSettingsClick).toHaveBeenCalledTimes(1);
    }
  });

  it('on the device list the devices control is a disabled button', () => {
    renderSidebar({ selected: selectedDevice(), onList: true });
    expect((devicesControl() as HTMLButtonElement).disabled).toBe(true);
  });

  it.each([
    { state: 'attaching', status: 'connecting' },
    { state: 'ready', status: 'connected' },
  ])('the devices link never navigates ($state)', ({ status }) => {
    renderSidebar({ selected: selectedDevice({ status }) });
    // fireEvent answers false when a handler prevented the default action.
    expect(fireEvent.click(devicesControl())).toBe(false);
  });

  it.each([
    { updateAvailable: false, dot: false },
    { updateAvailable: true, dot: true },
  ])('red dot on the update button: $dot when updateAvailable is $updateAvailable', ({ updateAvailable, dot }) => {
    updater.updateAvailable = updateAvailable;
    renderSidebar({ selected: selectedDevice() });
    const update = screen.getByRole('button', { name: 'Check for updates' });
    expect(within(update).queryByRole('img', { name: 'Update available' }) !== null).toBe(dot);
  });
});

describe('detaching', () => {
  it('locks the dialog while the device disconnects, then returns to the device list', async () => {
    const pending = deferred<unknown>();
    connection.disconnect.mockReturnValue(pending.promise);
    renderSidebar({ selected: selectedDevice() });
    fireEvent.click(devicesControl());
    const dialog = detachDialog()!;
    fireEvent.click(within(dialog).getByRole('button', { name: 'Detach Device' }));

    const busy = within(dialog).getByRole('button', { name: 'Detaching...' }) as HTMLButtonElement;
    const cancel = within(dialog).getByRole('button', { name: 'Cancel' }) as HTMLButtonElement;
    expect([busy.disabled, cancel.disabled]).toEqual([true, true]);
    fireEvent.click(cancel);
    fireEvent.click(busy);
    fireEvent.click(within(dialog).getByRole('button', { name: 'Close' }));
    pressOutside();
    expect(detachDialog()).not.toBeNull();
    expect(connection.disconnect).toHaveBeenCalledTimes(1);
    expect(connection.disconnect).toHaveBeenCalledWith('AA');
    expect(store.getState().devicePanel.deviceToLink).not.toBeNull();

    await act(async () => pending.resolve(true));
    expect(store.getState().devicePanel.deviceToLink).toBeNull();
    expect(store.getState().devicePanel.deviceMode).toBeNull();
    expect(screen.getByText('Device list')).toBeTruthy();
  });

  it('with no device selected, goes back to the list at once without a command', () => {
    renderSidebar({ selected: null });
    fireEvent.click(devicesControl());
    const dialog = detachDialog()!;
    expect(within(dialog).queryByRole('heading', { level: 4 })).toBeNull();
    fireEvent.click(within(dialog).getByRole('button', { name: 'Detach Device' }));
    expect(connection.disconnect).not.toHaveBeenCalled();
    expect(native.calls()).toEqual([]);
    expect(store.getState().devicePanel.deviceToLink).toBeNull();
    expect(screen.getByText('Device list')).toBeTruthy();
  });

  it('a detach that throws is logged and leaves the dialog open and usable', async () => {
    connection.disconnect.mockRejectedValue(new Error('gone'));
    renderSidebar({ selected: selectedDevice() });
    fireEvent.click(devicesControl());
    fireEvent.click(within(detachDialog()!).getByRole('button', { name: 'Detach Device' }));
    await waitFor(() => expect(console.error).toHaveBeenCalledWith('Failed during device disconnection:', new Error('gone')));
    // The dialog unlocks on the render that follows the failure.
    await waitFor(() =>
      expect((within(detachDialog()!).getByRole('button', { name: 'Detach Device' }) as HTMLButtonElement).disabled).toBe(false),
    );
    expect(store.getState().devicePanel.deviceToLink).not.toBeNull();
    pressOutside();
    expect(detachDialog()).toBeNull();
  });

  it('Cancel, the close button and a press outside close the idle dialog without detaching', () => {
    renderSidebar({ selected: selectedDevice() });
    for (const close of [
      () => fireEvent.click(within(detachDialog()!).getByRole('button', { name: 'Cancel' })),
      () => fireEvent.click(within(detachDialog()!).getByRole('button', { name: 'Close' })),
      pressOutside,
    ]) {
      fireEvent.click(devicesControl());
      close();
      expect(detachDialog()).toBeNull();
    }
    expect(connection.disconnect).not.toHaveBeenCalled();
    expect(store.getState().devicePanel.deviceToLink).not.toBeNull();
  });
});

describe('the detach dialog shows the device', () => {
  it.each([
    { protocol: 'ProtocolStrova', image: PROTOCOL_IMAGES.ProtocolStrova, label: 'Strova Protocol' },
    { protocol: 'ProtocolPAVIK', image: PROTOCOL_IMAGES.ProtocolPAVIK, label: 'PAVIK Protocol' },
    { protocol: undefined, image: PROTOCOL_IMAGES.ProtocolDrussel, label: 'Protocol Not Set' },
    { protocol: 'constructor', image: PROTOCOL_IMAGES.ProtocolDrussel, label: 'Protocol Not Set' },
  ])('protocol $protocol', ({ protocol, image, label }) => {
    renderSidebar({ selected: selectedDevice({ protocol }) });
    fireEvent.click(devicesControl());
    const dialog = detachDialog()!;
    expect(within(dialog).getByRole('img', { name: 'Tessel' }).getAttribute('src')).toBe(image);
    expect(within(dialog).getByRole('heading', { name: 'Tessel' })).toBeTruthy();
    expect(within(dialog).getByText(label)).toBeTruthy();
  });

  it('names the device in the warning, and marks a running recording', () => {
    renderSidebar({ selected: selectedDevice() });
    fireEvent.click(devicesControl());
    const dialog = detachDialog()!;
    expect(
      within(dialog).getByText(
        'You are about to detach Tessel. This will stop any active recording and break the connection with the device.',
      ),
    ).toBeTruthy();
    expect(within(dialog).queryByText('Recording in progress')).toBeNull();
    act(() => {
      store.dispatch(setActiveRecording(true));
    });
    expect(within(dialog).getByText('Recording in progress')).toBeTruthy();
  });

  it('a device without a name is pictured as "Device"; with none selected the warning names nobody', () => {
    renderSidebar({ selected: selectedDevice({ name: '' }) });
    fireEvent.click(devicesControl());
    expect(within(detachDialog()!).getByRole('img', { name: 'Device' })).toBeTruthy();
    act(() => {
      store.dispatch({ type: 'devicePanel/selectDevice/fulfilled', payload: null });
    });
    expect(
      within(detachDialog()!).getByText(
        'You are about to detach . This will stop any active recording and break the connection with the device.',
      ),
    ).toBeTruthy();
  });
});
