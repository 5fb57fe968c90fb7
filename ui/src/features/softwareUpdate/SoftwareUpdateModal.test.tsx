import { act, fireEvent, render, screen } from '@testing-library/react';
import { Provider } from 'react-redux';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { makeStore, type AppStore } from '../../app/store';
import type { CommandHandler, FakeNative } from '../../test/fakeNative';
import { installNativeSide } from '../../test/nativeSide';
import { SoftwareUpdateModal } from './SoftwareUpdateModal';

const offered = (version: string) => ({ version, currentVersion: '1.1.3', date: null, body: null });

let native: FakeNative;
let store: AppStore;
let onClose: ReturnType<typeof vi.fn<() => void>>;

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((settle) => (resolve = settle));
  return { promise, resolve };
}

function renderModal(commands: Record<string, CommandHandler>) {
  native = installNativeSide({ get_version: () => '1.1.3', 'process|restart': () => null, ...commands });
  store = makeStore();
  onClose = vi.fn<() => void>();
  render(
    <Provider store={store}>
      <p>Page behind</p>
      <SoftwareUpdateModal isOpen onClose={onClose} />
    </Provider>,
  );
}

/** Runs the timers and the page's pending promises up to `ms` from now. */
const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
const firstCheck = () => advance(1000);
const headerCloseButton = () => screen.getByRole('dialog').querySelector<HTMLButtonElement>('button[aria-label="Close"]');
const pressOutside = () => fireEvent.mouseDown(screen.getByText('Page behind'));
const restarts = () => native.commandNames().filter((name) => name === 'process|restart').length;

beforeEach(async () => {
  vi.useFakeTimers();
  for (const method of ['log', 'error'] as const) vi.spyOn(console, method).mockImplementation(() => {});
  // Loaded here once, so the dialog's own loading answers at once under fake timers.
  await Promise.all([import('../../platform/updater'), import('../../platform/process')]);
});
afterEach(() => {
  vi.useRealTimers();
});

describe('software update dialog: the last check', () => {
  it('shows "up to date" with no version before the first check, the spinner during it, the version after it', async () => {
    const answer = deferred<null>();
    renderModal({ 'updater|check': () => answer.promise });
    expect(screen.getByRole('heading', { name: 'Software Update' })).toBeTruthy();
    expect(screen.getByText("You're up to date!")).toBeTruthy();
    expect(screen.getByText('Quorvane Ostrelle v', { exact: true })).toBeTruthy();

    await firstCheck();
    expect(screen.getByText('Checking for updates...')).toBeTruthy();
    expect(screen.queryByText("You're up to date!")).toBeNull();

    answer.resolve(null);
    await advance(0);
    expect(screen.queryByText('Checking for updates...')).toBeNull();
    expect(screen.getByText('Quorvane Ostrelle v1.1.3')).toBeTruthy();
  });

  it.each([
    ['No versions available for this platform', 'blue', 'No update information available at the moment. Please try again later.'],
    ['Failed to fetch the release manifest', 'blue', 'No update information available at the moment. Please try again later.'],
    ['Manifest signature refused', 'red', 'Error checking for updates: Manifest signature refused'],
  ])('turns the check failure %j into a %s notice', async (failure, colour, text) => {
    renderModal({
      'updater|check': () => {
        throw new Error(failure);
      },
    });
    await firstCheck();
    const notice = screen.getByRole('alert');
    expect(notice.textContent).toBe(text);
    expect(notice.className).toContain(`bg-${colour}-50`);
  });

  it('hides "Update Now" after a failed check until a later check succeeds', async () => {
    let failure: string | null = null;
    renderModal({
      'updater|check': () => {
        if (failure) throw new Error(failure);
        return offered('1.2.0');
      },
    });
    await firstCheck();
    expect(screen.getByRole('button', { name: 'Update Now' })).toBeTruthy();

    failure = 'Server answered 500';
    await advance(4 * 60 * 60 * 1000);
    expect(screen.queryByRole('button', { name: 'Update Now' })).toBeNull();
    expect(screen.getByRole('alert').textContent).toBe('Error checking for updates: Server answered 500');

    failure = null;
    await advance(4 * 60 * 60 * 1000);
    expect(screen.getByRole('button', { name: 'Update Now' })).toBeTruthy();
  });
});

describe('software update dialog: updating', () => {
  /** A dialog whose first check found 1.2.0; the download ends when the test says so. */
  async function renderWithOffer(freshCheck: () => unknown = () => offered('1.2.0')) {
    const install = deferred<null>();
    let progressEvent = '';
    let checks = 0;
    renderModal({
      'updater|check': () => (checks++ === 0 ? offered('1.2.0') : freshCheck()),
      'updater|download_and_install': (args) => {
        progressEvent = String(args.onEvent);
        return install.promise;
      },
    });
    await firstCheck();
    return {
      emit: (payload: unknown) => act(() => native.emit(progressEvent, payload)),
      finish: async () => {
        install.resolve(null);
        await advance(0);
      },
    };
  }

  it('offers the new version; "Later" closes the dialog', async () => {
    await renderWithOffer();
    expect(screen.getByText('Current Version').nextElementSibling?.textContent).toBe('v1.1.3');
    expect(screen.getByText('New Version').nextElementSibling?.textContent).toBe('v1.2.0');
    expect(
      screen.getByText(
        'A new version of Quorvane Ostrelle is available. We recommend updating to the latest version to ensure you have access to the newest features and bug fixes.',
      ),
    ).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Later' }));
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('shows the progress, cannot be closed while it runs, and offers the restart at the end', async () => {
    const { emit, finish } = await renderWithOffer();
    fireEvent.click(screen.getByRole('button', { name: 'Update Now' }));
    expect(screen.getByText('Starting update...')).toBeTruthy();
    expect(screen.getByText('Please keep the application open until the update is complete.')).toBeTruthy();
    expect(headerCloseButton()).toBeNull();
    pressOutside();
    expect(onClose).not.toHaveBeenCalled();

    await advance(0);
    emit({ event: 'Started', data: { contentLength: 2048 } });
    emit({ event: 'Progress', data: { chunkLength: 1024 } });
    expect(screen.getByText('Downloading... 1024/2048 bytes')).toBeTruthy();
    emit({ event: 'Finished' });
    expect(screen.getByText('Installing update...')).toBeTruthy();

    await finish();
    expect(screen.getByText('Update completed!')).toBeTruthy();
    expect(screen.getByText('The update will be applied the next time you restart the application.')).toBeTruthy();
    expect(restarts()).toBe(0);
  });

  it.each([
    ['its "Close" button', () => fireEvent.click(screen.getByText('Close', { selector: 'button' }))],
    ['the header close button', () => fireEvent.click(headerCloseButton()!)],
    ['a press outside', pressOutside],
  ])('restarts the application after the update when closed by %s', async (_way, close) => {
    const { finish } = await renderWithOffer();
    fireEvent.click(screen.getByRole('button', { name: 'Update Now' }));
    await advance(0);
    await finish();

    close();
    await advance(0);
    expect(restarts()).toBe(1);
    expect(onClose).not.toHaveBeenCalled();
  });

  it('returns to a red notice and toasts when the fresh check finds nothing', async () => {
    await renderWithOffer(() => null);
    fireEvent.click(screen.getByRole('button', { name: 'Update Now' }));
    await advance(0);

    expect(screen.getByRole('alert').textContent).toBe('Error checking for updates: No update available');
    expect(store.getState().toasts.map(({ type, message }) => ({ type, message }))).toEqual([
      { type: 'info', message: 'Starting update process...' },
      { type: 'danger', message: 'Failed to apply update: No update available' },
    ]);
    expect(headerCloseButton()).not.toBeNull();
  });
});
