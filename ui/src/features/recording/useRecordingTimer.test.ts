import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useRecordingTimer } from './useRecordingTimer';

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
    advance(1);
    expect(result.current).toBe(1);
    advance(64_000);
    expect(result.current).toBe(65);
  });

  it('reads the clock on each tick, so a late tick does not drift', () => {
    const { result } = renderHook(() => useRecordingTimer(true));
    // The clock jumps ahead without the timer firing in between (a busy or suspended page).
    act(() => {
      vi.setSystemTime(Date.now() + 10_500);
    });
    advance(1000);
    expect(result.current).toBe(11);
  });

  it('returns to 0 when the recording ends and starts afresh on the next one', () => {
    const { result, rerender } = renderHook(({ recording }) => useRecordingTimer(recording), { initialProps: { recording: true } });
    advance(5000);
    expect(result.current).toBe(5);
    rerender({ recording: false });
    expect(result.current).toBe(0);
    advance(5000);
    expect(result.current).toBe(0);
    rerender({ recording: true });
    advance(2000);
    expect(result.current).toBe(2);
  });

  it('counts a recording it first sees already running from that moment', () => {
    const { result, rerender } = renderHook(({ recording }) => useRecordingTimer(recording), { initialProps: { recording: false } });
    advance(30_000);
    rerender({ recording: true });
    advance(3000);
    expect(result.current).toBe(3);
  });

  it('stops its timer when the owner goes away', () => {
    const { unmount } = renderHook(() => useRecordingTimer(true));
    unmount();
    expect(vi.getTimerCount()).toBe(0);
  });
});
