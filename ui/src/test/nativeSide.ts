// The page's real bridge (bridge/native.ts and its event hub) over a fake native side, one for
// each test. The bridge keeps its state for the whole test file, as it does for a page load:
// the hub with its listeners and kept events, and the receiver installBridge() put in place.
// So what one test leaves there is cleared when it ends, before the next one starts.
import { onTestFinished } from 'vitest';
import { installBridge, listen, LIVE_EVENTS, READY_COMMAND } from '../bridge/native';
import { removeDeviceListeners } from '../features/deviceConnection/removeDeviceListeners';
import { installFakeNative, type CommandHandler, type FakeNative } from './fakeNative';

let pageLoaded = false;
/** The native sides the running test installed, the one in place last. */
let sides: FakeNative[] = [];

/** What the page does at load: its receiver in place, then the ready call. Once per file. */
function loadPage(): void {
  if (pageLoaded) return;
  const atLoad = installFakeNative();
  installBridge();
  const made = atLoad.commandNames();
  if (made.length !== 1 || made[0] !== READY_COMMAND) {
    throw new Error(`At load the page posted ${JSON.stringify(made)}, not the one ready call`);
  }
  atLoad.uninstall();
  pageLoaded = true;
}

/** Ends the running test's native sides: what their events and listeners left behind goes too. */
function endTest(): void {
  // The device listeners are kept on window and outlive the components; they go as a detach
  // removes them. Then the events no listener took are taken, so no later listener gets them.
  removeDeviceListeners();
  for (const event of new Set(sides.flatMap((side) => side.raised))) listen(event, () => {})();
  for (const side of sides) side.uninstall();
  sides = [];
}

/**
 * Installs a native side that answers from `commands` under the page's real bridge, for the
 * running test; call it in the test or in a beforeEach, and again to start over with another
 * table. When the test has ended (after its components are unmounted), the native side is taken
 * away, the device listeners on window are removed and the events nobody took are dropped.
 */
export function installNativeSide(commands: Record<string, CommandHandler> = {}): FakeNative {
  loadPage();
  if (sides.length === 0) onTestFinished(endTest);
  sides.at(-1)?.uninstall();
  const native = installFakeNative(commands);
  sides.push(native);
  return native;
}

const PROBE = 'listener probe (a payload of no event shape)';

/**
 * How many of the page's listeners take `event` now, seen from outside. Every listener checks
 * the shape of its payload (bridge/nativeEvents.ts) and drops one that has no event's shape
 * with a warning, so such a payload draws one warning a listener. When nobody listens, the page
 * keeps an event for the next listener (data batches aside); the probe is taken back out then.
 */
export function listenersOf(event: string): number {
  const native = sides.at(-1);
  if (!native) throw new Error('listenersOf() needs installNativeSide() first');
  const warn = console.warn;
  let listeners = 0;
  console.warn = (...args: unknown[]) => {
    if (args[1] === PROBE) listeners += 1;
    else warn(...args);
  };
  try {
    native.emit(event, PROBE);
  } finally {
    console.warn = warn;
  }
  if (listeners === 0 && !LIVE_EVENTS.has(event)) {
    const kept: unknown[] = [];
    listen(event, (payload) => kept.push(payload))();
    for (const payload of kept) if (payload !== PROBE) native.emit(event, payload);
  }
  return listeners;
}
