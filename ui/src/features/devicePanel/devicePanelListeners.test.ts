import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { makeStore, type AppStore } from '../../app/store';
import { getDevicesOutcome } from '../../test/thunkOutcomes';
import { setBatteryLevel, setFirmwareVersion, setPacketLoss, updateDevices, updateDeviceStatus } from './devicePanelSlice';

let store: AppStore;
let logged: unknown[][];

beforeEach(() => {
  logged = [];
  vi.spyOn(console, 'log').mockImplementation((...args: unknown[]) => void logged.push(args));
  store = makeStore();
});

afterEach(() => {
  vi.useRealTimers();
});

const listed = { id: 'AA', name: 'A', status: 'disconnected', protocol: 'ProtocolStrova', connection_state: '', os_status: 'Connected' };

describe('console texts of device panel actions', () => {
  it('reports the reported values as they reach the store', () => {
    store.dispatch(setBatteryLevel(87));
    store.dispatch(setFirmwareVersion('2.4.1'));
    store.dispatch(setPacketLoss(null));
    const before = store.getState();
    store.dispatch(updateDevices());
    expect(store.getState()).toBe(before);
    expect(logged).toEqual([
      ['Updating battery level in Redux: 87%'],
      ['Updating firmware version in Redux: 2.4.1'],
      ['Updating packet loss in Redux: null%'],
      ['📱 updateDevices called with no payload - triggering refresh without state change'],
    ]);
  });

  it('reports a status change from the status before it, and a "disconnected" it ignores', () => {
    vi.useFakeTimers();
    store.dispatch(getDevicesOutcome.fulfilled([listed]));
    vi.setSystemTime(0);
    store.dispatch(updateDeviceStatus({ deviceId: 'AA', status: 'connecting' }));
    store.dispatch(updateDeviceStatus({ deviceId: 'AA', status: 'connecting' }));
    vi.setSystemTime(5_000);
    store.dispatch(updateDeviceStatus({ deviceId: 'AA', status: 'disconnected' }));
    vi.setSystemTime(10_000);
    store.dispatch(updateDeviceStatus({ deviceId: 'AA', status: 'disconnected' }));
    store.dispatch(updateDeviceStatus({ deviceId: 'ZZ', status: 'connected' }));
    expect(logged).toEqual([
      ["[STATUS_CHANGE] Device AA status changed from 'disconnected' to 'connecting'"],
      ["Ignoring disconnected status because it's too close to connecting state"],
      ["[STATUS_CHANGE] Device AA status changed from 'connecting' to 'disconnected'"],
      ["[STATUS_CHANGE] Device ZZ status changed from 'unknown' to 'connected'"],
    ]);
  });

  it('prints before the next statement after the dispatch', () => {
    store.dispatch(setBatteryLevel(5));
    console.log('after');
    expect(logged).toEqual([['Updating battery level in Redux: 5%'], ['after']]);
  });
});
