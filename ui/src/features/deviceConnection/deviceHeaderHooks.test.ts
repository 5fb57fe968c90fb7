import { act } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { makeStore, type AppStore } from '../../app/store';
import type { FakeNative } from '../../test/fakeNative';
import { installNativeSide, listenersOf } from '../../test/nativeSide';
import { renderHookWithStore } from '../../test/renderWithStore';
import { useBatteryPolling } from './useBatteryPolling';
import { useFirmwareVersion } from './useFirmwareVersion';

let native: FakeNative;
let store: AppStore;
const panel = () => store.getState().devicePanel;
const emit = (event: string, payload: unknown) => act(() => native.emit(event, payload));

beforeEach(() => {
  vi.spyOn(console, 'log').mockImplementation(() => {});
  native = installNativeSide();
  store = makeStore();
});

describe('useBatteryPolling', () => {
  it("takes the reports of its own device only, null level included", () => {
    renderHookWithStore(store, () => useBatteryPolling('AA'));
    emit('battery-level-update', { device_id: 'AA', battery_level: 64, timestamp: '2026-01-01T10:00:00.000' });
    expect(panel().batteryLevel).toBe(64);
    expect(store.getState().battery.batteryLevels.AA).toEqual({ level: 64, timestamp: '2026-01-01T10:00:00.000' });

    emit('battery-level-update', { device_id: 'BB', battery_level: 10, timestamp: 't' });
    expect(panel().batteryLevel).toBe(64);
    expect(store.getState().battery.batteryLevels.BB).toBeUndefined();
    expect(console.log).toHaveBeenCalledWith('useBatteryPolling: Ignoring battery update for different device: BB (expected: AA)');

    emit('battery-level-update', { device_id: 'AA', battery_level: null, timestamp: 't2' });
    expect(panel().batteryLevel).toBeNull();
  });

  it('moves to a new device id, and listens to nothing without one', () => {
    const { rerender, unmount } = renderHookWithStore(store, ({ id }: { id?: string }) => useBatteryPolling(id), {
      initialProps: { id: undefined as string | undefined },
    });
    expect(listenersOf('battery-level-update')).toBe(0);
    expect(console.log).toHaveBeenCalledWith('useBatteryPolling: No deviceId provided, skipping listener setup');

    rerender({ id: 'AA' });
    rerender({ id: 'BB' });
    expect(console.log).toHaveBeenCalledWith('useBatteryPolling: Cleaning up battery listener for device AA');
    expect(listenersOf('battery-level-update')).toBe(1);
    emit('battery-level-update', { device_id: 'BB', battery_level: 5, timestamp: 't' });
    expect(panel().batteryLevel).toBe(5);

    unmount();
    expect(listenersOf('battery-level-update')).toBe(0);
  });
});

describe('useFirmwareVersion', () => {
  it('takes a version from any device while it has a device id, and stops with its owner', () => {
    const { unmount } = renderHookWithStore(store, () => useFirmwareVersion('AA'));
    emit('firmware-version-update', { device_id: 'BB', firmware_version: '2.4.1' });
    expect(panel().firmwareVersion).toBe('2.4.1');
    unmount();
    expect(listenersOf('firmware-version-update')).toBe(0);
  });

  it('listens to nothing without a device id', () => {
    renderHookWithStore(store, () => useFirmwareVersion(undefined));
    expect(listenersOf('firmware-version-update')).toBe(0);
  });
});
