import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cancelGridTick, flushGridTicks, GRID_TICK_DELAY_MS, gridClockNow, onGridTickFrom, onNextGridTick, PAINT_GRID_MS } from './paintGrid';

// Under fake timers performance.now(), the grid's clock, starts at 0: boundaries at 0, 100,
// 200, ... ms, ticks at 2, 102, 202, ... ms.
beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

/** Moves the clock to `time` (ms of the grid clock). */
const runTo = (time: number) => vi.advanceTimersByTime(time - performance.now());

/** The clock times at which `callback`'s runs happened. */
function recorder() {
  const times: number[] = [];
  return { times, callback: () => times.push(gridClockNow()) };
}

describe('onNextGridTick', () => {
  it.each([
    ['shortly after a tick', 5, 100],
    ['mid-step', 37, 100],
    ['just before a boundary', 99, 100],
    ['on a boundary', 200, 200],
    ['inside the delay after a boundary', 201, 200],
    ['right at a tick', 202, 300],
    ['just after a tick', 203, 300],
  ])('runs a callback scheduled %s on the next tick', (_, scheduledAt, boundary) => {
    runTo(scheduledAt);
    const { times, callback } = recorder();
    onNextGridTick('data', callback);
    runTo(boundary + GRID_TICK_DELAY_MS - 1);
    expect(times).toEqual([]);
    runTo(boundary + GRID_TICK_DELAY_MS);
    expect(times).toEqual([boundary + GRID_TICK_DELAY_MS]);
    runTo(boundary + 5 * PAINT_GRID_MS);
    expect(times).toHaveLength(1);
  });

  it('runs only the latest callback of a key, and those of every key in one task', () => {
    runTo(20);
    const ran: string[] = [];
    onNextGridTick('data', () => ran.push('batch 1'));
    onNextGridTick('quality', () => ran.push('quality'));
    runTo(60);
    onNextGridTick('data', () => ran.push('batch 2'));
    onNextGridTick('data', () => ran.push('batch 3'));
    expect(vi.getTimerCount()).toBe(1);
    runTo(PAINT_GRID_MS + GRID_TICK_DELAY_MS);
    expect(ran).toEqual(['batch 3', 'quality']);
  });

  it('drops a cancelled callback and leaves no timer once nothing waits', () => {
    const data = recorder();
    const quality = recorder();
    onNextGridTick('data', data.callback);
    onNextGridTick('quality', quality.callback);
    cancelGridTick('data');
    expect(vi.getTimerCount()).toBe(1);
    cancelGridTick('quality');
    expect(vi.getTimerCount()).toBe(0);
    runTo(1000);
    expect([data.times, quality.times]).toEqual([[], []]);
  });

  it('keeps symbol keys apart even with the same description', () => {
    const first = Symbol('device data');
    const second = Symbol('device data');
    const ran: string[] = [];
    onNextGridTick(first, () => ran.push('first'));
    onNextGridTick(second, () => ran.push('second'));
    cancelGridTick(first);
    runTo(500);
    expect(ran).toEqual(['second']);
  });

  it('puts a callback that a tick schedules on the following tick', () => {
    const times: number[] = [];
    const again = () => {
      times.push(gridClockNow());
      if (times.length < 3) onNextGridTick('again', again);
    };
    runTo(50);
    onNextGridTick('again', again);
    runTo(1000);
    expect(times).toEqual([102, 202, 302]);
  });

  it('runs the other callbacks of a tick when one throws, then reports the failure', () => {
    const ran: string[] = [];
    onNextGridTick('broken', () => {
      throw new Error('render failed');
    });
    onNextGridTick('data', () => ran.push('data'));
    expect(() => runTo(PAINT_GRID_MS)).toThrow('render failed');
    expect(ran).toEqual(['data']);
    // The grid goes on working.
    onNextGridTick('data', () => ran.push('next'));
    runTo(3 * PAINT_GRID_MS);
    expect(ran).toEqual(['data', 'next']);
  });
});

describe('onGridTickFrom', () => {
  it('runs on the tick of the first boundary at or after the given time, on one timer with the next ticks', () => {
    runTo(30);
    const second = recorder();
    const data = recorder();
    onGridTickFrom('second', 1030, second.callback);
    onNextGridTick('data', data.callback);
    runTo(1101);
    expect(data.times).toEqual([102]);
    expect(second.times).toEqual([]);
    runTo(1102);
    expect(second.times).toEqual([1102]);
  });

  it('counts a boundary itself as at or after it', () => {
    const { times, callback } = recorder();
    onGridTickFrom('second', 1000, callback);
    runTo(1100);
    expect(times).toEqual([1002]);
  });

  it('runs on the next tick when the time has passed', () => {
    runTo(450);
    const { times, callback } = recorder();
    onGridTickFrom('second', 120, callback);
    runTo(1000);
    expect(times).toEqual([502]);
  });

  it('an earlier tick of another key takes the timer of a later one', () => {
    runTo(10);
    const later = recorder();
    const sooner = recorder();
    onGridTickFrom('later', 900, later.callback);
    onNextGridTick('sooner', sooner.callback);
    runTo(1000);
    expect([sooner.times, later.times]).toEqual([[102], [902]]);
  });
});

describe('flushGridTicks', () => {
  it('runs every waiting callback at once and leaves no timer', () => {
    const ran: string[] = [];
    onNextGridTick('data', () => ran.push('data'));
    onGridTickFrom('second', 5000, () => ran.push('second'));
    flushGridTicks();
    expect(ran).toEqual(['data', 'second']);
    expect(vi.getTimerCount()).toBe(0);
  });
});
