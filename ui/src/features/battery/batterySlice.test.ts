import { describe, expect, it } from 'vitest';
import { batteryReducer, clearBatteryData, setPollingStatus, updateBatteryLevel, type BatteryState } from './batterySlice';

const empty: BatteryState = { batteryLevels: {}, pollingStatus: {} };

describe('battery slice', () => {
  it('keeps the last report per device, a null level included', () => {
    const state = [
      updateBatteryLevel({ deviceId: 'AA', batteryLevel: 80, timestamp: '2024-12-17T10:00:00+00:00' }),
      updateBatteryLevel({ deviceId: 'BB', batteryLevel: 55.5, timestamp: '2024-12-17T10:00:01+00:00' }),
      updateBatteryLevel({ deviceId: 'AA', batteryLevel: null, timestamp: '2024-12-17T10:03:00+00:00' }),
    ].reduce(batteryReducer, empty);
    expect(state.batteryLevels).toEqual({
      AA: { level: null, timestamp: '2024-12-17T10:03:00+00:00' },
      BB: { level: 55.5, timestamp: '2024-12-17T10:00:01+00:00' },
    });
  });

  it('clears one device from both maps, and nothing for a device it does not know', () => {
    const state = [
      updateBatteryLevel({ deviceId: 'AA', batteryLevel: 80, timestamp: 't1' }),
      setPollingStatus({ deviceId: 'AA', isPolling: true }),
      setPollingStatus({ deviceId: 'BB', isPolling: false }),
    ].reduce(batteryReducer, empty);
    expect(batteryReducer(state, clearBatteryData('AA'))).toEqual({ batteryLevels: {}, pollingStatus: { BB: false } });
    expect(batteryReducer(state, clearBatteryData('CC'))).toEqual(state);
  });
});
