import { act, renderHook } from '@testing-library/react';
import type { ReactNode } from 'react';
import { Provider } from 'react-redux';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { makeStore, type AppStore } from '../../app/store';
import type { CommandHandler, FakeNative } from '../../test/fakeNative';
import { installNativeSide } from '../../test/nativeSide';
import { CHECK_INTERVAL_MS, useAppUpdater } from './useAppUpdater';

const offered = (version: string) => ({ version, currentVersion: '1.1.3', date: null, body: null });

let native: FakeNative;
let store: AppStore;
let consoleError: ReturnType<typeof vi.spyOn>;

function renderUpdater(commands: Record<string, CommandHandler>) {
  native = installNativeSide({ get_version: () => '1.1.3', ...commands });
  store = makeStore();
  const wrapper = ({ children }: { children: ReactNode }) => <Provider store={store}>{children}</Provider>;
  return renderHook(() => useAppUpdater(), { wrapper });
}

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((settle) => (resolve = settle));
  return { promise, resolve };
}

const checks = () => native.calls().filter((call) => call.cmd === 'updater|check').length;
const toasts = () => store.getState().toasts;

beforeEach(async () => {
  consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
  // Loaded here once, so the hook's own loading answers at once under fake timers.
  await import('../../platform/updater');
});
afterEach(() => {
  vi.useRealTimers();
});

describe('scheduled checks', () => {
  it('checks 1 s after creation and every four hours from creation, until the component goes away', async () => {
    vi.useFakeTimers();
    const { unmount } = renderUpdater({ 'updater|check': () => null });
    await act(() => vi.advanceTimersByTimeAsync(999));
    expect(checks()).toBe(0);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(checks()).toBe(1);
    await act(() => vi.advanceTimersByTimeAsync(CHECK_INTERVAL_MS - 1001));
    expect(checks()).toBe(1);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(checks()).toBe(2);
    expect(CHECK_INTERVAL_MS).toBe(14_400_000);

    unmount();
    await act(() => vi.advanceTimersByTimeAsync(3 * CHECK_INTERVAL_MS));
    expect(checks()).toBe(2);
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe('checkForUpdates', () => {
  it('reports a newer version, then none', async () => {
    let answer: unknown = offered('1.2.0');
    const { result } = renderUpdater({ 'updater|check': () => answer });

    await act(() => result.current.checkForUpdates());
    expect(result.current).toMatchObject({ updateAvailable: true, currentVersion: '1.1.3', latestVersion: '1.2.0', checking: false, error: null });

    answer = null;
    await act(() => result.current.checkForUpdates());
    expect(result.current).toMatchObject({ updateAvailable: false, currentVersion: '1.1.3', latestVersion: '1.1.3', checking: false, error: null });
  });

  it('is checking while it runs and clears the last error when it starts', async () => {
    const { result } = renderUpdater({});
    await act(() => result.current.checkForUpdates());
    expect(result.current.error).toBe('Command updater|check not found');

    const answer = deferred<null>();
    native.commands['updater|check'] = () => answer.promise;
    let running!: Promise<void>;
    act(() => {
      running = result.current.checkForUpdates();
    });
    expect(result.current).toMatchObject({ checking: true, error: null });
    await act(async () => {
      answer.resolve(null);
      await running;
    });
    expect(result.current).toMatchObject({ checking: false, error: null, latestVersion: '1.1.3' });
  });

  it.each([
    ['the version', 'get_version', 'version unknown'],
    ['the update check', 'updater|check', 'Failed to fetch the release manifest'],
  ])('keeps the last result when %s fails', async (_case, failing, message) => {
    const { result } = renderUpdater({ 'updater|check': () => offered('1.2.0') });
    await act(() => result.current.checkForUpdates());

    native.commands[failing] = () => {
      throw new Error(message);
    };
    await act(() => result.current.checkForUpdates());
    expect(result.current).toMatchObject({ updateAvailable: true, currentVersion: '1.1.3', latestVersion: '1.2.0', checking: false, error: message });
    expect(consoleError).toHaveBeenCalledWith('Update check failed:', expect.objectContaining({ message }));
  });
});

describe('applyUpdate', () => {
  /** Starts an update whose download reports what the test emits and ends when the test says so. */
  async function startControlledUpdate() {
    const install = deferred<null>();
    let progressEvent = '';
    const { result } = renderUpdater({
      'updater|check': () => offered('1.2.0'),
      'updater|download_and_install': (args) => {
        progressEvent = String(args.onEvent);
        return install.promise;
      },
    });
    let applying!: Promise<void>;
    act(() => {
      applying = result.current.applyUpdate();
    });
    const startedAs = { ...result.current };
    await act(() => vi.waitFor(() => expect(progressEvent).not.toBe('')));
    return {
      result,
      startedAs,
      emit: (payload: unknown) => act(() => native.emit(progressEvent, payload)),
      finish: () =>
        act(async () => {
          install.resolve(null);
          await applying;
        }),
    };
  }

  it('follows the download with its byte counters and waits for the restart once installed', async () => {
    vi.spyOn(Date, 'now').mockReturnValue(1_700_000_000_123);
    const { result, startedAs, emit, finish } = await startControlledUpdate();
    expect(startedAs).toMatchObject({ isUpdating: true, updateStatus: 'Starting update...' });
    expect(toasts()).toEqual([{ id: 1_700_000_000_123, type: 'info', message: 'Starting update process...' }]);

    const statusAfter = (payload: unknown) => {
      emit(payload);
      return result.current.updateStatus;
    };
    expect(statusAfter({ event: 'Progress', data: { chunkLength: 100 } })).toBe('Downloading... 100/0 bytes');
    expect(statusAfter({ event: 'Started', data: { contentLength: 1234567 } })).toBe('Downloading... 100/1234567 bytes');
    expect(statusAfter({ event: 'Progress', data: { chunkLength: 16384 } })).toBe('Downloading... 16484/1234567 bytes');
    expect(statusAfter({ event: 'Paused' })).toBe('Downloading... 16484/1234567 bytes');
    expect(statusAfter({ event: 'Finished' })).toBe('Installing update...');

    await finish();
    expect(result.current).toMatchObject({ isUpdating: true, updateStatus: 'Update completed! Restarting...', error: null });
  });

  it('writes an unknown total as "?"', async () => {
    const { result, emit } = await startControlledUpdate();
    emit({ event: 'Started', data: { contentLength: null } });
    emit({ event: 'Progress', data: { chunkLength: 5 } });
    expect(result.current.updateStatus).toBe('Downloading... 5/? bytes');
  });

  it.each<[string, Record<string, CommandHandler>, string]>([
    ['the fresh check finds nothing', { 'updater|check': () => null }, 'No update available'],
    [
      'the install fails',
      {
        'updater|check': () => offered('1.2.0'),
        'updater|download_and_install': () => {
          throw new Error('Package signature refused: bad signature');
        },
      },
      'Package signature refused: bad signature',
    ],
  ])('fails with a danger toast when %s', async (_case, commands, message) => {
    const { result } = renderUpdater(commands);
    vi.spyOn(Date, 'now').mockReturnValue(42);
    await act(() => result.current.applyUpdate());

    expect(result.current).toMatchObject({ isUpdating: false, updateStatus: null, error: message });
    expect(toasts()).toEqual([
      { id: 42, type: 'info', message: 'Starting update process...' },
      // Both toasts came in the same millisecond; the slice keeps their ids apart.
      { id: '42-2', type: 'danger', message: `Failed to apply update: ${message}` },
    ]);
    expect(consoleError).toHaveBeenCalledWith('Failed to apply update:', expect.objectContaining({ message }));
  });
});
