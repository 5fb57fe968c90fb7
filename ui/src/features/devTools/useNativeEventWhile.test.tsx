import { renderHook } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { useNativeEventWhile } from './useNativeEventWhile';

const native = vi.hoisted(() => ({ listen: vi.fn() }));
vi.mock('../../bridge/native', () => native);

/** A registration that completes only when the test says so. */
function pendingRegistration() {
  const unlisten = vi.fn();
  let complete = () => {};
  const registered = new Promise<() => void>((resolve) => {
    complete = () => resolve(unlisten);
  });
  return { unlisten, registered, complete };
}

beforeEach(() => native.listen.mockReset());

describe('useNativeEventWhile', () => {
  it.each([
    ['collapsed', (view: { rerender: (props: { active: boolean }) => void; unmount: () => void }) => view.rerender({ active: false })],
    ['unmounted', (view: { rerender: (props: { active: boolean }) => void; unmount: () => void }) => view.unmount()],
  ])('removes a listener whose registration completes after its owner was %s', async (_case, stop) => {
    const registration = pendingRegistration();
    native.listen.mockReturnValue(registration.registered);
    const handler = vi.fn();
    const view = renderHook(({ active }) => useNativeEventWhile('device-data-update', active, handler), { initialProps: { active: true } });
    const deliver = native.listen.mock.calls[0][1] as (payload: unknown) => void;

    stop(view);
    deliver({ late: true });
    expect(registration.unlisten).not.toHaveBeenCalled();
    registration.complete();
    await registration.registered;
    await Promise.resolve();
    expect(registration.unlisten).toHaveBeenCalledTimes(1);
    expect(handler).not.toHaveBeenCalled();
  });

  it('removes a completed registration when stopped, and listens again when active again', async () => {
    const registration = pendingRegistration();
    native.listen.mockReturnValue(registration.registered);
    const handler = vi.fn();
    const view = renderHook(({ active }) => useNativeEventWhile('device-data-update', active, handler), { initialProps: { active: false } });
    expect(native.listen).not.toHaveBeenCalled();
    view.rerender({ active: true });
    registration.complete();
    await registration.registered;
    await Promise.resolve();
    (native.listen.mock.calls[0][1] as (payload: unknown) => void)('payload');
    expect(handler).toHaveBeenCalledWith('payload');

    view.rerender({ active: false });
    expect(registration.unlisten).toHaveBeenCalledTimes(1);
    native.listen.mockReturnValue(vi.fn());
    view.rerender({ active: true });
    expect(native.listen).toHaveBeenCalledTimes(2);
  });
});
