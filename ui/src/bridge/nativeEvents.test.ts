import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { FakeNative } from '../test/fakeNative';
import { installNativeSide } from '../test/nativeSide';
import { onNativeEvent, type NativeEventName } from './nativeEvents';

// The real bridge and event hub, fed by a fake native side.
let native: FakeNative;

beforeEach(() => {
  native = installNativeSide();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

/** What a listener of `event` receives of `payloads`, in order. */
function received(event: NativeEventName, payloads: unknown[]): unknown[] {
  const delivered: unknown[] = [];
  const stop = onNativeEvent(event, (payload) => delivered.push(payload));
  for (const payload of payloads) native.emit(event, payload);
  stop();
  return delivered;
}

describe('onNativeEvent', () => {
  it.each<[NativeEventName, unknown[], unknown[]]>([
    [
      'device-data-update',
      [[{ counter: 1 }], [], { commandType: 'x' }, [{ counter: 2 }, 3], 'batch', null],
      [[{ counter: 1 }], [], { commandType: 'x' }],
    ],
    [
      'device-status-update',
      [{ type: 'info', content: 'Device connected', timestamp: 't' }, { content: 'Connected' }, { content: 7 }, null, 'text'],
      [{ type: 'info', content: 'Device connected', timestamp: 't' }, { content: 'Connected' }],
    ],
    ['signal-quality-update', [{ ch1Quality: 'good' }, null, { ch1Quality: 3 }, []], [{ ch1Quality: 'good' }, null]],
    [
      'battery-level-update',
      [
        { device_id: 'AA', battery_level: 64, timestamp: 't' },
        { device_id: 'AA', battery_level: null, timestamp: 't' },
        { device_id: 'AA', battery_level: '64', timestamp: 't' },
        { battery_level: 50 },
      ],
      [
        { device_id: 'AA', battery_level: 64, timestamp: 't' },
        { device_id: 'AA', battery_level: null, timestamp: 't' },
      ],
    ],
    [
      'firmware-version-update',
      [{ device_id: 'AA', firmware_version: '2.4.1' }, { firmware_version: null }, { firmware_version: 2 }],
      [{ device_id: 'AA', firmware_version: '2.4.1' }, { firmware_version: null }],
    ],
    ['notifications', [{ type: 'error', message: 'Battery low', timestampMs: 1 }, { message: 'later' }, 'hello', { message: 1 }], [
      { type: 'error', message: 'Battery low', timestampMs: 1 },
      { message: 'later' },
    ]],
    [
      'updater-download-1',
      [
        { event: 'Started', data: { contentLength: null } },
        { event: 'Progress', data: { chunkLength: 16384 } },
        { event: 'Finished' },
        { event: 'Progress', data: {} },
        { event: 'Paused' },
      ],
      [{ event: 'Started', data: { contentLength: null } }, { event: 'Progress', data: { chunkLength: 16384 } }, { event: 'Finished' }],
    ],
  ])('"%s" passes payloads of its shape and drops the others with a warning', (event, payloads, expected) => {
    expect(received(event, payloads)).toEqual(expected);
    expect(console.warn).toHaveBeenCalledTimes(payloads.length - expected.length);
    if (payloads.length > expected.length) {
      expect(vi.mocked(console.warn).mock.calls[0][0]).toBe(`[bridge] Dropped a "${event}" event whose payload has not its shape:`);
    }
  });

  it('hands events raised before the first listener to it, checked like the others', () => {
    native.emit('notifications', { message: 'first' });
    native.emit('notifications', 42);
    expect(received('notifications', [{ message: 'second' }])).toEqual([{ message: 'first' }, { message: 'second' }]);
    expect(console.warn).toHaveBeenCalledTimes(1);
  });
});
