// The init script's entry: runs before the page's own scripts, installs
// window.webkit.messageHandlers.invoke backed by the fake native side, and window.__fakeNative
// for scenarios to drive it. The options come from window.__fakeNativeOptions, which the
// harness sets in the same init script.

import { FakeBackend, type CommandHandler, type PersistedState, type PostedCommand } from './backend';
import type { FileSystemSnapshot } from './fileSystem';
import type { FakeNativeOptions, ScriptedAnswer } from './options';

/** Survives reloads and restarts of the page in this tab, like files on disk survive a restart. */
const PERSISTED_KEY = '__ostrelleFakeNative';

export interface FakeNativeApi {
  /** Every text the page posted, in order. */
  readonly posted: string[];
  /** The posted commands, parsed. */
  readonly calls: PostedCommand[];
  /** Events handed to the page (the last 1000), in order. */
  readonly delivered: { event: string; payload: unknown }[];
  /** Raises an event as the shell does (queued until the page's ready call). */
  emit(event: string, payload: unknown): void;
  /** Replaces or adds a command: a table entry, or a function run in the page. */
  answer(cmd: string, answer: ScriptedAnswer | CommandHandler): void;
  /** Holds the answers of `cmd` (the calls are logged at once) until `release(cmd)`. */
  hold(cmd: string): void;
  /** Lets the held calls of `cmd` go on and stops holding it; returns how many were held. */
  release(cmd: string): number;
  /** How many calls of `cmd` wait on a hold. */
  heldCount(cmd: string): number;
  /** The fake's state, as plain JSON. */
  state(): FakeNativeState;
  /** The operating system reports the device's Bluetooth link up or down from now on. */
  setOsConnected(deviceId: string, connected: boolean): void;
}

export interface FakeNativeState {
  version: string;
  windowTitle: string;
  logLevel: string;
  exitCode: number | null;
  restarts: number;
  openedUrls: string[];
  folderChooserCalls: Record<string, unknown>[];
  fs: FileSystemSnapshot;
  headsets: ReturnType<FakeBackend['headsetStates']>;
}

declare global {
  interface Window {
    __fakeNativeOptions?: FakeNativeOptions;
    __fakeNative?: FakeNativeApi;
  }
}

function loadPersisted(): PersistedState {
  try {
    return JSON.parse(sessionStorage.getItem(PERSISTED_KEY) ?? '{}') as PersistedState;
  } catch {
    return {};
  }
}

function install(): void {
  const backend = new FakeBackend(
    window.__fakeNativeOptions ?? {},
    loadPersisted(),
    (state) => sessionStorage.setItem(PERSISTED_KEY, JSON.stringify(state)),
    () => location.reload(),
  );

  window.webkit = {
    messageHandlers: {
      invoke: { postMessage: (text: string) => backend.postMessage(text) },
    },
  };

  window.__fakeNative = {
    posted: backend.posted,
    calls: backend.calls,
    delivered: backend.delivered,
    emit: (event, payload) => backend.raise(event, payload),
    answer: (cmd, answer) => backend.answer(cmd, answer),
    hold: (cmd) => backend.hold(cmd),
    release: (cmd) => backend.release(cmd),
    heldCount: (cmd) => backend.heldCount(cmd),
    state: () =>
      JSON.parse(
        JSON.stringify({
          version: backend.version,
          windowTitle: backend.windowTitle,
          logLevel: backend.logLevel,
          exitCode: backend.exitCode,
          restarts: backend.restarts,
          openedUrls: backend.openedUrls,
          folderChooserCalls: backend.folderChooserCalls,
          fs: backend.fs.snapshot(),
          headsets: backend.headsetStates(),
        }),
      ) as FakeNativeState,
    setOsConnected: (deviceId, connected) => backend.setOsConnected(deviceId, connected),
  };
}

install();
