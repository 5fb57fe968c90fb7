import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { GRID_TICK_DELAY_MS, PAINT_GRID_MS } from '../../lib/paintGrid';
import { useRecordingTimer } from './useRecordingTimer';

// Under fake timers the paint grid's clock (performance.now()) starts at 0 with the timers: its
// ticks come at 2, 102, 202, ... ms.
const TICK = PAINT_GRID_MS + GRID_TICK_DELAY_MS;

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date('2026-01-01T10:00:00.000Z'));
});

afterEach(() => {
  vi.useRealTimers();
});

const advance = (ms: number) =>
  act(() => {
    vi.advanceTimersByTime(ms);
  });

describe('useRecordingTimer', () => {
  it('stays at 0 for the first second, then counts whole seconds from the start', () => {
    const { result } = renderHook(({ recording }) => useRecordingTimer(recording), { initialProps: { recording: true } });
    advance(999);
    expect(result.current).toBe(0);
    // The start was on a grid boundary, so each second shows on the tick right after it.
    advance(1 + GRID_TICK_DELAY_MS);
    expect(result.current).toBe(1);
    advance(64_000);
    expect(result.current).toBe(65);
  });

  it('shows each new second on the first paint-grid tick after it', () => {
    advance(30);
    let renders = 0;
    const { result } = renderHook(() => {
      renders += 1;
      return useRecordingTimer(true);
    });
    const rendersAtStart = renders;
    // Started at 30 ms: the seconds are reached at 1030, 2030, ... and shown at 1102, 2102, ...
    const seen: Array<[number, number]> = [];
    for (const time of [1030, 1101, 1102, 2101, 2102, 3101, 3102]) {
      advance(time - performance.now());
      seen.push([time, result.current]);
    }
    expect(seen).toEqual([
      [1030, 0],
      [1101, 0],
      [1102, 1],
      [2101, 1],
      [2102, 2],
      [3101, 2],
      [3102, 3],
    ]);
    // One render a second, on one timer.
    expect(renders - rendersAtStart).toBe(3);
    expect(vi.getTimerCount()).toBe(1);
  });

  it('reads the clock on each tick, so a late tick does not drift', () => {
    const { result } = renderHook(() => useRecordingTimer(true));
    // The clock jumps ahead without the timer firing in between (a busy or suspended page).
    act(() => {
      vi.setSystemTime(Date.now() + 10_500);
    });
    advance(1000 + GRID_TICK_DELAY_MS);
    expect(result.current).toBe(11);
    // The next tick is planned from the clock too: 12 s are reached 498 ms later, at the
    // boundary of 1500 ms, not a second after this tick.
    advance(499);
    expect(result.current).toBe(11);
    advance(1);
    expect(result.current).toBe(12);
  });

  it('returns to 0 when the recording ends and starts afresh on the next one', () => {
    const { result, rerender } = renderHook(({ recording }) => useRecordingTimer(recording), { initialProps: { recording: true } });
    advance(5000 + GRID_TICK_DELAY_MS);
    expect(result.current).toBe(5);
    rerender({ recording: false });
    expect(result.current).toBe(0);
    advance(5000);
    expect(result.current).toBe(0);
    rerender({ recording: true });
    advance(2000 + TICK);
    expect(result.current).toBe(2);
  });

  it('counts a recording it first sees already running from that moment', () => {
    const { result, rerender } = renderHook(({ recording }) => useRecordingTimer(recording), { initialProps: { recording: false } });
    advance(30_050);
    rerender({ recording: true });
    advance(3000 + TICK);
    expect(result.current).toBe(3);
  });

  it('stops its timer when the owner goes away', () => {
    const { unmount } = renderHook(() => useRecordingTimer(true));
    unmount();
    expect(vi.getTimerCount()).toBe(0);
  });
});
