import { beforeEach, describe, expect, it, vi } from 'vitest';
import { makeStore, type AppStore } from '../../app/store';
import type { FakeNative } from '../../test/fakeNative';
import { installNativeSide } from '../../test/nativeSide';
import { flushGridTicks } from '../../lib/paintGrid';
import { subscribeToDataUpdates } from './subscriptionThunks';

let native: FakeNative;
let store: AppStore;

beforeEach(() => {
  vi.spyOn(console, 'log').mockImplementation(() => {});
  native = installNativeSide();
  store = makeStore();
});

const batch = (first: number, size: number) =>
  Array.from({ length: size }, (_, index) => ({ counter: first + index, ch1RawEEG: (first + index) / 10 }));

describe('the cost of a data batch', () => {
  it('updates the store once for a batch of 500 packets and keeps only its last packet', async () => {
    await store.dispatch(subscribeToDataUpdates({ deviceId: 'AA' }));
    // The first batch also announces the stream (a toast and a log entry), so count a later one.
    native.emit('device-data-update', batch(0, 500));
    flushGridTicks();

    let notifications = 0;
    const unsubscribe = store.subscribe(() => notifications++);
    native.emit('device-data-update', batch(1000, 500));
    flushGridTicks();
    unsubscribe();

    expect(notifications).toBe(1);
    expect(store.getState().devicePanel.recordingData).toEqual({ counter: 1499, ch1RawEEG: 149.9 });
    // No other packet of either batch is held anywhere in the state.
    const held = JSON.stringify(store.getState());
    expect(held.match(/"counter":/g)).toHaveLength(1);
  });
});
