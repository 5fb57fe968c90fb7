// What the software update needs from the native side. The updater and the restart are loaded
// when first needed, so neither is part of the main script; the module system keeps each one
// once loaded.
export type { DownloadEvent, UpdateInfo } from '../../platform/updater';

export function loadUpdater() {
  return import('../../platform/updater');
}

export async function restartApplication(): Promise<void> {
  const { relaunch } = await import('../../platform/process');
  await relaunch();
}
