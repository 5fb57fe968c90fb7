// The application's self-update: a check against the release manifest, then one download and
// install that reports its progress through an event of the page's choosing.
import { invoke } from '../bridge/native';
import { onNativeEvent, UPDATE_DOWNLOAD_EVENT_PREFIX, type DownloadEvent } from '../bridge/nativeEvents';
import { randomId } from '../lib/randomId';

export interface UpdateInfo {
  version: string;
  currentVersion: string;
  date: string | null;
  body: string | null;
}

export type { DownloadEvent };

/** Null when the server offers no newer version than the running one. */
export function check(): Promise<UpdateInfo | null> {
  return invoke<UpdateInfo | null>('updater|check');
}

/**
 * Downloads, verifies and installs the offered version; `onEvent` sees the download's progress,
 * all of it before this resolves. The new version runs after a restart.
 */
export async function downloadAndInstall(onEvent: (event: DownloadEvent) => void = () => {}): Promise<void> {
  const eventName = `${UPDATE_DOWNLOAD_EVENT_PREFIX}${randomId()}` as const;
  const stop = onNativeEvent(eventName, onEvent);
  try {
    await invoke<null>('updater|download_and_install', { onEvent: eventName });
  } finally {
    stop();
  }
}
