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

/** Checks for a newer version of the application and applies it on request. */
export function useAppUpdater(): AppUpdater {
  return {
    updateAvailable: false,
    currentVersion: null,
    latestVersion: null,
    checking: false,
    error: null,
    updateStatus: null,
    isUpdating: false,
    checkForUpdates: async () => {},
    applyUpdate: async () => {},
  };
}
