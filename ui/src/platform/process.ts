// Ending or restarting the application. Both first stop every recording and detach every
// headset; the page may not see the answer.
import { invoke } from '../bridge/native';

export async function exit(code = 0): Promise<void> {
  await invoke<null>('process|exit', { code });
}

/** Starts the application again; an installed update runs from then on. */
export async function relaunch(): Promise<void> {
  await invoke<null>('process|restart');
}
