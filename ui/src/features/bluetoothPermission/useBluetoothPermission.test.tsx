import { act, render, screen } from '@testing-library/react';
import { Provider } from 'react-redux';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { makeStore, type AppStore } from '../../app/store';
import type { FakeNative } from '../../test/fakeNative';
import { installNativeSide } from '../../test/nativeSide';
import { BluetoothPermissionModal } from './BluetoothPermissionModal';
import { useBluetoothPermission } from './useBluetoothPermission';

let native: FakeNative;
let store: AppStore;

function Probe() {
  const { permissionStatus, openBluetoothSettings } = useBluetoothPermission();
  const open = store.getState().devicePanel.showBluetoothModal;
  return (
    <>
      <output>{permissionStatus ?? 'none'}</output>
      <BluetoothPermissionModal isOpen={open} onOpenSettings={() => void openBluetoothSettings()} />
    </>
  );
}

/** Answers the status queries in turn, the last one again. */
function permissionSide(statuses: string[], extra: Record<string, () => unknown> = {}) {
  let asked = 0;
  native = installNativeSide({
    get_bluetooth_permission_status: () => statuses[Math.min(asked++, statuses.length - 1)],
    request_bluetooth_permission: () => null,
    open_bluetooth_settings: () => null,
    ...extra,
  });
}

const count = (cmd: string) => native.commandNames().filter((name) => name === cmd).length;

async function mountAndRun(ms: number) {
  const view = render(
    <Provider store={store}>
      <Probe />
    </Provider>,
  );
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
  return view;
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, 'error').mockImplementation(() => {});
  store = makeStore();
});

afterEach(() => {
  vi.useRealTimers();
});

describe('Bluetooth permission check', () => {
  it.each([
    { case: 'granted at once', statuses: ['granted'], queries: 2, requests: 0, prompt: false },
    { case: 'denied after the request', statuses: ['not_determined', 'denied'], queries: 3, requests: 1, prompt: true },
    { case: 'an unknown answer', statuses: ['maybe'], queries: 2, requests: 0, prompt: false },
  ])('$case: $queries queries, $requests requests, prompt $prompt, then the polling stops', async ({ statuses, queries, requests, prompt }) => {
    permissionSide(statuses);
    await mountAndRun(5000);
    expect(count('get_bluetooth_permission_status')).toBe(queries);
    expect(count('request_bluetooth_permission')).toBe(requests);
    expect(store.getState().devicePanel.showBluetoothModal).toBe(prompt);
  });

  it('asks once and then watches every second while the system has not decided', async () => {
    permissionSide(['not_determined']);
    const view = await mountAndRun(3500);
    expect(count('request_bluetooth_permission')).toBe(1);
    expect(count('get_bluetooth_permission_status')).toBe(2 + 3);
    view.unmount();
    await vi.advanceTimersByTimeAsync(3000);
    expect(count('get_bluetooth_permission_status')).toBe(5);
  });

  it('without the commands: status "error", no prompt, polling ends at the first tick', async () => {
    native = installNativeSide();
    await mountAndRun(5000);
    expect(screen.getByRole('status').textContent).toBe('error');
    expect(count('get_bluetooth_permission_status')).toBe(2);
    expect(store.getState().devicePanel.showBluetoothModal).toBe(false);
    expect(console.error).toHaveBeenCalledWith('Failed to check Bluetooth permissions:', expect.any(Error));
  });

  it('a failed check keeps an open prompt open', async () => {
    let calls = 0;
    native = installNativeSide({
      get_bluetooth_permission_status: () => {
        if (++calls > 1) throw new Error('gone');
        return 'denied';
      },
    });
    const view = await mountAndRun(2000);
    expect(store.getState().devicePanel.showBluetoothModal).toBe(true);
    view.rerender(
      <Provider store={store}>
        <Probe />
      </Provider>,
    );
    // The prompt cannot be dismissed: no close button; its one button opens the settings.
    const dialog = screen.getByRole('dialog', { name: 'Bluetooth Permission Required' });
    expect(dialog.querySelectorAll('button')).toHaveLength(1);
    native = installNativeSide({ open_bluetooth_settings: () => null });
    await act(async () => {
      screen.getByRole('button', { name: 'Open Bluetooth Settings' }).click();
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(native.commandNames()).toEqual(['open_bluetooth_settings']);
    expect(screen.getByText('Check the box next to "Ostrelle"')).toBeTruthy();
  });
});
