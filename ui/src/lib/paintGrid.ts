// The page's paint grid. The web view is painted without GPU compositing, and every separate
// rendering update costs a few milliseconds whatever it paints, so a streaming screen costs what
// its number of separate updates a second costs. Every periodic change of the page therefore
// happens on one grid of the document timeline: the endless animations step on it
// (alignedAnimations.ts) and live data, clocks and ratings reach the screen on its ticks, so the
// web view paints them together.

/** The grid's step: the brain wave's step, and a divisor of every other periodic change. */
export const PAINT_GRID_MS = 100;

/**
 * How long after a grid boundary its tick runs: after the animations' step at that boundary,
 * never before it, so that their change and the tick's are painted in the same update.
 */
export const GRID_TICK_DELAY_MS = 2;

interface PendingTick {
  /** When the tick runs, on the grid clock. */
  at: number;
  callback: () => void;
}

const pending = new Map<unknown, PendingTick>();
let timer: ReturnType<typeof setTimeout> | null = null;
let timerAt = Infinity;

/**
 * Now on the grid's clock: the document timeline's, which the animations step by. The timeline
 * counts from the page's time origin, as performance.now() does, which is read instead: the
 * timeline's time is that of the current frame and holds still while a task runs, whereas
 * performance.now() is the clock the timers wait by (and the one a test's fake clock moves).
 */
export function gridClockNow(): number {
  return performance.now();
}

/** The time of the first grid tick after `time`. */
function tickAfter(time: number): number {
  return (Math.floor((time - GRID_TICK_DELAY_MS) / PAINT_GRID_MS) + 1) * PAINT_GRID_MS + GRID_TICK_DELAY_MS;
}

/** The time of the tick of the first grid boundary at or after `time`. */
function tickOfBoundaryFrom(time: number): number {
  return Math.ceil(time / PAINT_GRID_MS) * PAINT_GRID_MS + GRID_TICK_DELAY_MS;
}

/**
 * Runs `callback` on the next grid tick. Only the latest callback waiting under `key` runs: a
 * newer one replaces it (a screen that shows the latest value needs only the latest).
 */
export function onNextGridTick(key: unknown, callback: () => void): void {
  schedule(key, tickAfter(gridClockNow()), callback);
}

/**
 * Runs `callback` on the tick of the first grid boundary at or after `time` (grid clock), or on
 * the next tick when that has passed. Replaces the callback waiting under `key`, as onNextGridTick.
 */
export function onGridTickFrom(key: unknown, time: number, callback: () => void): void {
  schedule(key, Math.max(tickOfBoundaryFrom(time), tickAfter(gridClockNow())), callback);
}

/** Drops the callback waiting under `key`, if any. */
export function cancelGridTick(key: unknown): void {
  pending.delete(key);
  if (pending.size === 0) stopTimer();
}

/** Drops every waiting callback (between tests, which share this module). */
export function cancelAllGridTicks(): void {
  pending.clear();
  stopTimer();
}

/** Runs every waiting callback now, as if its tick had come (tests that are not about timing). */
export function flushGridTicks(): void {
  runTicksUpTo(Infinity);
}

function schedule(key: unknown, at: number, callback: () => void): void {
  pending.set(key, { at, callback });
  armTimer();
}

function stopTimer(): void {
  if (timer !== null) clearTimeout(timer);
  timer = null;
  timerAt = Infinity;
}

/** Keeps one timer, for the earliest waiting tick. */
function armTimer(): void {
  let earliest = Infinity;
  for (const tick of pending.values()) earliest = Math.min(earliest, tick.at);
  if (earliest === Infinity) {
    stopTimer();
    return;
  }
  if (timer !== null && timerAt <= earliest) return;
  stopTimer();
  const at = earliest;
  timerAt = at;
  // Rounded up: the timer takes whole milliseconds, and must not fire before the tick.
  timer = setTimeout(() => runTicksUpTo(at), Math.max(0, Math.ceil(at - gridClockNow())));
}

/**
 * Runs every callback due by the tick at `at`, all in this one task. The timer firing is what
 * says that tick has come: the clock is not read again.
 */
function runTicksUpTo(at: number): void {
  stopTimer();
  const due: Array<() => void> = [];
  for (const [key, tick] of pending) {
    if (tick.at > at) continue;
    due.push(tick.callback);
    pending.delete(key);
  }
  armTimer();
  const failures: unknown[] = [];
  for (const callback of due) {
    try {
      callback();
    } catch (error) {
      failures.push(error);
    }
  }
  // One failing callback does not keep the others of its tick from running.
  if (failures.length > 0) throw failures[0];
}
