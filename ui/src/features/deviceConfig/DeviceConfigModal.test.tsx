import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { Provider } from 'react-redux';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { makeStore, type AppStore } from '../../app/store';
import { fakePlatformServices } from '../../test/fakePlatformServices';
import { installNativeSide } from '../../test/nativeSide';
import { savedDevice } from '../../test/savedDevice';
import { getDevices } from '../devicePanel/deviceCommandThunks';
import type { SavedDevice } from '../devicePanel/types';
import { getFeatureFlag, setFeatureFlag } from '../featureFlags/featureFlags';
import { DeviceConfigModal } from './DeviceConfigModal';

let store: AppStore;
const closeModal = vi.fn();

async function openDialog(deviceToEdit: SavedDevice | null = null, isOpen = true) {
  const services = fakePlatformServices();
  installNativeSide({
    ...services.commands,
    get_devices: () => [{ id: 'N1', name: 'Nova', status: 'disconnected', protocol: '', connection_state: '', os_status: 'Connected' }],
  });
  store = makeStore();
  await store.dispatch(getDevices());
  const ui = (open: boolean) => (
    <Provider store={store}>
      <DeviceConfigModal isOpen={open} onClose={() => {}} closeModal={closeModal} deviceToEdit={deviceToEdit} />
    </Provider>
  );
  const view = render(ui(isOpen));
  return { reopen: (open: boolean) => view.rerender(ui(open)) };
}

const footer = () => screen.getByRole('button', { name: /^(Add|Update) Device$/ }) as HTMLButtonElement;
const streamName = () => screen.getByLabelText('LSL Stream Name') as HTMLInputElement;
const hotKey = (init: KeyboardEventInit = { ctrlKey: true, shiftKey: true, altKey: true }) =>
  act(() => {
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'I', ...init }));
  });
const pickNova = () => {
  fireEvent.click(screen.getByRole('button', { name: /Select Device/ }));
  fireEvent.click(screen.getByText('Nova (N1)'));
};

beforeEach(() => {
  for (const method of ['log', 'error', 'group', 'groupEnd'] as const) vi.spyOn(console, method).mockImplementation(() => {});
  localStorage.clear();
  setFeatureFlag('drussel', false);
  closeModal.mockReset();
});

describe('device configuration validity', () => {
  it('is invalid until a device is chosen; picking one replaces a typed stream name', async () => {
    await openDialog();
    expect(footer().disabled).toBe(true);
    expect(streamName().value).toBe('Quorvane Stream');
    fireEvent.change(streamName(), { target: { value: 'typed' } });
    pickNova();
    expect(streamName().value).toBe('Nova Quorvane Stream');
    expect(footer().disabled).toBe(false);
  });

  it('needs a stream name only while LSL streaming is on; blanks count as a name', async () => {
    await openDialog(savedDevice('A1', { name: 'alpha' }));
    fireEvent.change(streamName(), { target: { value: '' } });
    expect(footer().disabled).toBe(true);
    fireEvent.change(streamName(), { target: { value: '   ' } });
    expect(footer().disabled).toBe(false);
    fireEvent.change(streamName(), { target: { value: '' } });
    fireEvent.click(screen.getByLabelText('LSL Streaming'));
    expect(footer().disabled).toBe(false);
    // Switching it on again brings the default name back, over the custom one.
    fireEvent.click(screen.getByLabelText('LSL Streaming'));
    expect(streamName().value).toBe('alpha Quorvane Stream');
  });

  it('saves an empty stream name when LSL streaming is off', async () => {
    await openDialog();
    pickNova();
    fireEvent.click(screen.getByLabelText('LSL Streaming'));
    fireEvent.click(footer());
    await waitFor(() => expect(closeModal).toHaveBeenCalled());
    expect(store.getState().devicePanel.savedDevices).toEqual([expect.objectContaining({ id: 'N1', enableLsl: false, lslStreamName: '' })]);
  });

  it('a device saved without a protocol stays invalid with the flag on until one is picked', async () => {
    setFeatureFlag('drussel', true);
    await openDialog(savedDevice('A1', { protocol: '' }));
    expect(footer().disabled).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: /Select Protocol/ }));
    fireEvent.click(screen.getByRole('radio', { name: 'PAVIK Protocol' }));
    expect(footer().disabled).toBe(false);
    expect((screen.getByLabelText('Packet interpolation') as HTMLInputElement).disabled).toBe(true);
  });
});

describe('the drussel hot key', () => {
  it('shows the protocol control at once and resets the protocol by the starting rule', async () => {
    await openDialog();
    expect(screen.queryByRole('button', { name: /Protocol/ })).toBeNull();
    hotKey();
    expect(getFeatureFlag('drussel')).toBe(true);
    expect(screen.getByRole('button', { name: /Drussel Protocol/ })).toBeTruthy();
    expect((screen.getByLabelText('Packet interpolation') as HTMLInputElement).disabled).toBe(true);
    hotKey();
    expect(screen.queryByRole('button', { name: /Protocol/ })).toBeNull();
    expect((screen.getByLabelText('Packet interpolation') as HTMLInputElement).disabled).toBe(false);
    expect(JSON.parse(localStorage.getItem('quorvane_feature_flags') ?? '{}')).toMatchObject({ drussel: false });
  });

  it('does nothing with a modifier missing or with the dialog closed', async () => {
    const { reopen } = await openDialog();
    hotKey({ ctrlKey: true, shiftKey: true });
    expect(getFeatureFlag('drussel')).toBe(false);
    reopen(false);
    hotKey();
    expect(getFeatureFlag('drussel')).toBe(false);
    reopen(true);
    expect(within(screen.getByRole('dialog')).queryByRole('button', { name: /Protocol/ })).toBeNull();
  });
});
