import { renderHook } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { FakeNative } from '../../test/fakeNative';
import { installNativeSide } from '../../test/nativeSide';
import { useNativeEventWhile } from './useNativeEventWhile';

// The real bridge and event hub, fed by a fake native side.
let native: FakeNative;

beforeEach(() => {
  native = installNativeSide();
});

const reply = { commandType: 'get_battery', raw: [1, 2] };

describe('useNativeEventWhile', () => {
  it('hands events to the latest handler only while active', () => {
    const first = vi.fn();
    const latest = vi.fn();
    const view = renderHook(({ active, handler }) => useNativeEventWhile('device-data-update', active, handler), {
      initialProps: { active: false, handler: first },
    });
    native.emit('device-data-update', reply);
    view.rerender({ active: true, handler: first });
    view.rerender({ active: true, handler: latest });
    native.emit('device-data-update', reply);
    view.rerender({ active: false, handler: latest });
    native.emit('device-data-update', reply);

    expect(first).not.toHaveBeenCalled();
    expect(latest.mock.calls).toEqual([[reply]]);
  });

  it('stops at unmount, even for a delivery under way to another listener that unmounts it', () => {
    const handler = vi.fn();
    let unmount = () => {};
    const stopOther = renderHook(() =>
      useNativeEventWhile('device-data-update', true, () => {
        unmount();
      }),
    );
    const view = renderHook(() => useNativeEventWhile('device-data-update', true, handler));
    unmount = view.unmount;

    native.emit('device-data-update', reply);
    native.emit('device-data-update', reply);
    expect(handler).not.toHaveBeenCalled();
    stopOther.unmount();
  });
});
