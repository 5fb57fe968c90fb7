import { useCallback, useEffect, useState } from 'react';
import { useAppDispatch } from '../../app/hooks';
import { addToast } from '../toasts/toastsSlice';
import { versionApi } from '../../api/versionApi';
import { loadUpdater, type DownloadEvent } from './updateServices';

export const FIRST_CHECK_DELAY_MS = 1000;
export const CHECK_INTERVAL_MS = 4 * 60 * 60 * 1000;

export interface AppUpdater {
  updateAvailable: boolean;
  currentVersion: string | null;
  latestVersion: string | null;
  checking: boolean;
  error: string | null;
  updateStatus: string | null;
  isUpdating: boolean;
  checkForUpdates: () => Promise<void>;
  applyUpdate: () => Promise<void>;
}

type UpdaterState = Omit<AppUpdater, 'checkForUpdates' | 'applyUpdate'>;

const INITIAL_STATE: UpdaterState = {
  updateAvailable: false,
  currentVersion: null,
  latestVersion: null,
  checking: false,
  error: null,
  updateStatus: null,
  isUpdating: false,
};

const merged = (changes: Partial<UpdaterState>) => (previous: UpdaterState) => ({ ...previous, ...changes });

const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));

/** The byte counters of one download; the total reads "?" when the server announced none. */
const downloadingStatus = (received: number, total: number | null) => `Downloading... ${received}/${total ?? '?'} bytes`;

/**
 * Checks for a newer version of the application 1 s after the component is created and every
 * four hours after, and applies it on request. Each component using it has its own state and
 * timers.
 */
export function useAppUpdater(): AppUpdater {
  const dispatch = useAppDispatch();
  const [state, setState] = useState<UpdaterState>(INITIAL_STATE);
  const update = useCallback((changes: Partial<UpdaterState>) => setState(merged(changes)), []);

  const checkForUpdates = useCallback(async () => {
    update({ checking: true, error: null });
    try {
      const currentVersion = await versionApi.getVersion();
      const offered = await (await loadUpdater()).check();
      update({
        updateAvailable: offered !== null,
        currentVersion,
        latestVersion: offered?.version ?? currentVersion,
        checking: false,
        error: null,
      });
    } catch (error) {
      console.error('Update check failed:', error);
      update({ checking: false, error: messageOf(error) });
    }
  }, [update]);

  const applyUpdate = useCallback(async () => {
    update({ isUpdating: true, updateStatus: 'Starting update...' });
    dispatch(addToast({ id: Date.now(), type: 'info', message: 'Starting update process...' }));
    try {
      const updater = await loadUpdater();
      if ((await updater.check()) === null) throw new Error('No update available');

      let received = 0;
      let total: number | null = 0;
      const onProgress = (progress: DownloadEvent) => {
        switch (progress.event) {
          case 'Started':
            total = progress.data.contentLength;
            update({ updateStatus: downloadingStatus(received, total) });
            break;
          case 'Progress':
            received += progress.data.chunkLength;
            update({ updateStatus: downloadingStatus(received, total) });
            break;
          case 'Finished':
            update({ updateStatus: 'Installing update...' });
            break;
        }
      };
      await updater.downloadAndInstall(onProgress);
      update({ updateStatus: 'Update completed! Restarting...' });
    } catch (error) {
      console.error('Failed to apply update:', error);
      const message = messageOf(error);
      dispatch(addToast({ id: Date.now(), type: 'danger', message: `Failed to apply update: ${message}` }));
      update({ isUpdating: false, updateStatus: null, error: message });
    }
  }, [dispatch, update]);

  useEffect(() => {
    const first = setTimeout(() => void checkForUpdates(), FIRST_CHECK_DELAY_MS);
    const periodic = setInterval(() => void checkForUpdates(), CHECK_INTERVAL_MS);
    return () => {
      clearTimeout(first);
      clearInterval(periodic);
    };
  }, [checkForUpdates]);

  return { ...state, checkForUpdates, applyUpdate };
}
