import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { CommandHandler, FakeNative } from '../../test/fakeNative';
import { installNativeSide, listenersOf } from '../../test/nativeSide';
import { flushGridTicks, GRID_TICK_DELAY_MS, PAINT_GRID_MS } from '../../lib/paintGrid';
import { useBleMetricSession } from './useBleMetricSession';

let native: FakeNative;

const DEVICE = 'AA:BB:CC:DD:EE:01';
const DATA = 'device-data-update';
const STATUS = 'device-status-update';

function nativeSide(overrides: Record<string, CommandHandler> = {}) {
  native = installNativeSide({
    connect_device: () => true,
    disconnect_device: () => true,
    start_recording: () => true,
    stop_recording: () => true,
    ...overrides,
  });
}

function renderSession() {
  return renderHook(() => useBleMetricSession());
}

type Session = ReturnType<typeof renderSession>['result'];

async function attached(overrides: Record<string, CommandHandler> = {}): Promise<Session> {
  nativeSide(overrides);
  const { result } = renderSession();
  await act(() => result.current.connectBLE(DEVICE));
  return result;
}

const emit = (event: string, payload: unknown) => act(() => native.emit(event, payload));
/** A data batch, and the paint grid's tick that shows it, run at once. */
async function sendData(payload: unknown) {
  await emit(DATA, payload);
  act(() => flushGridTicks());
}
const status = (content: string) => emit(STATUS, { type: 'info', content });
const messages = (result: Session) => result.current.statusLog.map(({ type, message }) => [type, message]);
const listenerCounts = () => [listenersOf(DATA), listenersOf(STATUS)];

beforeEach(() => {
  for (const method of ['log', 'error'] as const) vi.spyOn(console, method).mockImplementation(() => {});
});

afterEach(() => {
  vi.useRealTimers();
});

describe('connectBLE', () => {
  it('listens to both events before asking for the metrics attach, and stays "connecting"', async () => {
    let listeningWhenInvoked: number[] = [];
    const result = await attached({
      connect_device: () => {
        listeningWhenInvoked = listenerCounts();
        return true;
      },
    });

    expect(listeningWhenInvoked).toEqual([1, 1]);
    expect(native.calls()).toEqual([
      {
        cmd: 'connect_device',
        args: { deviceId: DEVICE, options: { connectionType: 'ble', protocol: 'ProtocolStrova', sessionType: 'metrics', enableLsl: true } },
      },
    ]);
    expect(result.current.connectionStatus).toBe('connecting');
    expect(messages(result)).toEqual([['info', `Connecting to device ${DEVICE}…`]]);
  });

  it('sees a status text sent while connect_device is still under way', async () => {
    const result = await attached({
      connect_device: () => {
        native.emit(STATUS, { type: 'info', content: 'Opening command channel…' });
        return true;
      },
    });
    expect(messages(result).at(-1)).toEqual(['info', 'Opening command channel…']);
  });

  it.each([
    ['a false answer', () => false, 'connect_device returned false'],
    ['no answer', () => null, 'connect_device returned false'],
    [
      'a refused call',
      () => {
        throw new Error('Device not found');
      },
      'Device not found',
    ],
  ])('%s fails the attach: logged, kept as the error, back to "idle", listeners removed', async (_, connect, failure) => {
    nativeSide({ connect_device: connect });
    const { result } = renderSession();
    let outcome: boolean | undefined;
    await act(async () => {
      outcome = await result.current.connectBLE(DEVICE);
    });

    expect(outcome).toBe(false);
    expect(messages(result).at(-1)).toEqual(['error', `Connect failed: ${failure}`]);
    expect(result.current.error).toBe(failure);
    expect(result.current.connectionStatus).toBe('idle');
    expect(listenerCounts()).toEqual([0, 0]);
  });

  it('starts over: clears the error, the count and the latest packets, and replaces the listeners', async () => {
    const result = await attached({ start_recording: () => false });
    await sendData([{ packetType: 'p2', focus: 0.4 }, { packetType: 'sensorQuality', ch1RawEEG: 3, ch2RawEEG: 2 }]);
    await act(() => result.current.startSession(DEVICE, '/r', 's'));
    expect(result.current).toMatchObject({ error: 'start_recording returned false', packetCount: 2 });

    await act(() => result.current.connectBLE(DEVICE));
    expect(result.current).toMatchObject({ error: null, packetCount: 0, latestP2Data: null, latestSensorQuality: null, connectionStatus: 'connecting' });
    expect(listenerCounts()).toEqual([1, 1]);
  });
});

describe('status texts', () => {
  it('follows an attach whose calibration fails: "idle" at the failure, "connected" at "Device connected"', async () => {
    const result = await attached();
    const seen: [string, string][] = [];
    for (const text of [
      'Opening command channel…',
      'Command channel open ✓',
      'Data channel open ✓',
      'Metric session: skipping Raw validate commands',
      '[CMD] Clock sync: OK ✓',
      '[CMD] set_calibration: failed — focus accuracy may be reduced',
      '[CMD] Sending start_session (connect)...',
      '[CMD] start_session: OK — P2 data flowing',
      'Device connected',
    ]) {
      await status(text);
      seen.push([text, result.current.connectionStatus]);
    }
    expect(seen.map(([, state]) => state)).toEqual(['connecting', 'connecting', 'connecting', 'connecting', 'connecting', 'idle', 'idle', 'idle', 'connected']);
    expect(messages(result).slice(1).map(([, message]) => message)).toEqual(seen.map(([text]) => text));
  });

  it('"disconnected" or a failure ends a recording too; the listeners stay for a later "Device connected"', async () => {
    const result = await attached();
    await status('Device connected');
    await act(() => result.current.startSession(DEVICE, '/r', 'session'));
    expect(result.current).toMatchObject({ connectionStatus: 'recording', isRecording: true });

    await status('Disconnected');
    expect(result.current).toMatchObject({ connectionStatus: 'idle', isRecording: false });
    expect(listenerCounts()).toEqual([1, 1]);

    await status('Device connected');
    expect(result.current.connectionStatus).toBe('connected');
  });

  it('logs the event type and text as they come, and an empty text of type "info" when they are absent', async () => {
    const result = await attached();
    await emit(STATUS, { type: 'warning', content: 'calibration profile unavailable' });
    await emit(STATUS, {});
    await emit(STATUS, null);
    expect(messages(result).slice(1)).toEqual([
      ['warning', 'calibration profile unavailable'],
      ['info', ''],
    ]);
  });
});

describe('data batches', () => {
  const p2 = (focus: number) => ({ packetType: 'p2', focus });
  const contact = (left: number, right: number) => ({ packetType: 'sensorQuality', ch1RawEEG: left, ch2RawEEG: right });

  it('announces the first batch, counts every packet and keeps the last focus and contact packets', async () => {
    const result = await attached();
    await sendData([contact(1, 2), contact(3, 4)]);
    expect(messages(result).at(-1)).toEqual(['success', 'P2 data flowing ✓ — first batch: 2 packet(s)']);
    expect(result.current).toMatchObject({ packetCount: 2, latestP2Data: null, latestSensorQuality: contact(3, 4) });

    await sendData([p2(0.1), { counter: 7 }, p2(0.3), contact(5, 5)]);
    expect(result.current).toMatchObject({ packetCount: 6, latestP2Data: p2(0.3), latestSensorQuality: contact(5, 5) });

    // A batch without either kind keeps both and is only counted; only the first batch is announced.
    await sendData([{ counter: 8 }]);
    expect(result.current).toMatchObject({ packetCount: 7, latestP2Data: p2(0.3), latestSensorQuality: contact(5, 5) });
    expect(messages(result).filter(([type]) => type === 'success')).toHaveLength(1);
  });

  it('counts batches as they come and shows the count and the latest packets of each kind on the next paint-grid tick', async () => {
    vi.useFakeTimers();
    const result = await attached();
    await emit(DATA, [p2(0.1), contact(1, 1)]);
    await emit(DATA, [p2(0.2), { counter: 7 }]);
    await emit(DATA, [{ counter: 8 }]);
    // The first batch is announced at once; the screen's values wait for the tick.
    expect(messages(result).at(-1)).toEqual(['success', 'P2 data flowing ✓ — first batch: 2 packet(s)']);
    expect(result.current).toMatchObject({ packetCount: 0, latestP2Data: null, latestSensorQuality: null });
    await act(async () => {
      vi.advanceTimersByTime(PAINT_GRID_MS + GRID_TICK_DELAY_MS);
    });
    expect(result.current).toMatchObject({ packetCount: 5, latestP2Data: p2(0.2), latestSensorQuality: contact(1, 1) });

    // A later tick keeps what an earlier one showed when its batches lack a kind.
    await emit(DATA, [contact(2, 2)]);
    await act(async () => {
      vi.advanceTimersByTime(PAINT_GRID_MS);
    });
    expect(result.current).toMatchObject({ packetCount: 6, latestP2Data: p2(0.2), latestSensorQuality: contact(2, 2) });
  });

  it('starting over drops a batch still waiting for its tick', async () => {
    vi.useFakeTimers();
    const result = await attached();
    await emit(DATA, [p2(0.4), contact(3, 3)]);
    await act(() => result.current.connectBLE(DEVICE));
    await act(async () => {
      vi.advanceTimersByTime(10 * PAINT_GRID_MS);
    });
    expect(result.current).toMatchObject({ packetCount: 0, latestP2Data: null, latestSensorQuality: null });
  });

  it.each([
    ['an empty list', []],
    ['an object', { packetType: 'p2' }],
    ['null', null],
  ])('%s changes nothing', async (_, payload) => {
    const result = await attached();
    await sendData(payload);
    expect(result.current.packetCount).toBe(0);
    expect(result.current.statusLog).toHaveLength(1);
  });

  it('after clearLog the next batch is announced again', async () => {
    const result = await attached();
    await sendData([p2(0.5)]);
    act(() => result.current.clearLog());
    expect(result.current.statusLog).toEqual([]);
    await sendData([p2(0.5), p2(0.6), p2(0.7)]);
    expect(messages(result)).toEqual([['success', 'P2 data flowing ✓ — first batch: 3 packet(s)']]);
  });
});

describe('recording', () => {
  it('starts from a count of 0 and reports the packets of the recording when it stops', async () => {
    const result = await attached();
    await status('Device connected');
    await sendData([{ packetType: 'p2', focus: 0.2 }, {}, {}]);

    let started: boolean | undefined;
    await act(async () => {
      started = await result.current.startSession(DEVICE, '/home/r', 'Morning');
    });
    expect(started).toBe(true);
    expect(native.calls().at(-1)).toEqual({ cmd: 'start_recording', args: { deviceId: DEVICE, path: '/home/r', sessionName: 'Morning' } });
    expect(result.current).toMatchObject({ connectionStatus: 'recording', isRecording: true, packetCount: 0 });
    expect(messages(result).slice(-2)).toEqual([
      ['info', 'Starting CSV recording "Morning" → /home/r'],
      ['success', 'CSV recording started'],
    ]);

    await sendData([{ packetType: 'p2', focus: 0.3 }, { packetType: 'sensorQuality' }]);
    let stopPromise: Promise<boolean> | undefined;
    act(() => {
      stopPromise = result.current.endSession(DEVICE);
    });
    expect(result.current.connectionStatus).toBe('stopping');
    let stopped: boolean | undefined;
    await act(async () => {
      stopped = await stopPromise;
    });
    expect(stopped).toBe(true);
    expect(native.calls().at(-1)).toEqual({ cmd: 'stop_recording', args: { deviceId: DEVICE } });
    expect(result.current).toMatchObject({ connectionStatus: 'connected', isRecording: false });
    expect(messages(result).slice(-2)).toEqual([
      ['info', 'Stopping CSV recording…'],
      ['success', 'CSV recording stopped — 2 packets saved'],
    ]);
  });

  it.each([
    ['answers false', () => false],
    [
      'refuses the call',
      () => {
        throw new Error('no attachment');
      },
    ],
  ])('a start that %s is reported and changes nothing else', async (_, start) => {
    const result = await attached({ start_recording: start });
    await status('Device connected');
    await sendData([{}, {}]);
    let started: boolean | undefined;
    await act(async () => {
      started = await result.current.startSession(DEVICE, '/r', 's');
    });
    expect(started).toBe(false);
    expect(messages(result).at(-1)).toEqual(['error', 'Start recording failed: start_recording returned false']);
    expect(result.current).toMatchObject({ error: 'start_recording returned false', connectionStatus: 'connected', isRecording: false, packetCount: 2 });
  });

  it('a stop that fails returns to "connected" and still believes the recording runs', async () => {
    const result = await attached({ stop_recording: () => false });
    await status('Device connected');
    await act(() => result.current.startSession(DEVICE, '/r', 's'));
    let stopped: boolean | undefined;
    await act(async () => {
      stopped = await result.current.endSession(DEVICE);
    });
    expect(stopped).toBe(false);
    expect(messages(result).at(-1)).toEqual(['error', 'Stop recording failed: stop_recording returned false']);
    expect(result.current).toMatchObject({ error: 'stop_recording returned false', connectionStatus: 'connected', isRecording: true });
  });
});

describe('disconnectBLE', () => {
  it('removes both listeners before the detach goes out, then resets the session but keeps the last packets', async () => {
    let listeningWhenInvoked: number[] = [];
    const result = await attached({
      disconnect_device: () => {
        listeningWhenInvoked = listenerCounts();
        return false; // not examined
      },
    });
    await status('Device connected');
    await sendData([{ packetType: 'p2', focus: 0.9 }, { packetType: 'sensorQuality', ch1RawEEG: 4, ch2RawEEG: 4 }]);
    await act(() => result.current.startSession(DEVICE, '/r', 's'));

    await act(() => result.current.disconnectBLE(DEVICE));

    expect(listeningWhenInvoked).toEqual([0, 0]);
    expect(native.calls().at(-1)).toEqual({ cmd: 'disconnect_device', args: { deviceId: DEVICE } });
    expect(result.current).toMatchObject({ connectionStatus: 'idle', isRecording: false, packetCount: 0, error: null });
    expect(result.current.latestP2Data).toMatchObject({ focus: 0.9 });
    expect(result.current.latestSensorQuality).toMatchObject({ ch1RawEEG: 4 });
    expect(messages(result).slice(-2)).toEqual([
      ['info', 'Disconnecting…'],
      ['info', 'Disconnected'],
    ]);
  });

  it('keeps on the screen a batch that came just before the detach, and nothing that would come after', async () => {
    vi.useFakeTimers();
    const result = await attached();
    await status('Device connected');
    await emit(DATA, [{ packetType: 'p2', focus: 0.8 }]);
    await act(() => result.current.disconnectBLE(DEVICE));
    expect(result.current.latestP2Data).toMatchObject({ focus: 0.8 });
    // No tick is left waiting for the ended session.
    expect(vi.getTimerCount()).toBe(0);
    await act(async () => {
      vi.advanceTimersByTime(10 * PAINT_GRID_MS);
    });
    expect(result.current).toMatchObject({ packetCount: 0, latestP2Data: { focus: 0.8 } });
  });

  it('passes a refused detach on, with the listeners gone and the session otherwise as it was', async () => {
    const result = await attached({
      disconnect_device: () => {
        throw new Error('Unexpected error');
      },
    });
    await status('Device connected');
    await act(async () => {
      await expect(result.current.disconnectBLE(DEVICE)).rejects.toThrow('Unexpected error');
    });
    expect(result.current.connectionStatus).toBe('connected');
    expect(messages(result).at(-1)).toEqual(['info', 'Disconnecting…']);
    expect(listenerCounts()).toEqual([0, 0]);
  });
});

describe('the owner', () => {
  it('going away removes the listeners, and nothing it receives meanwhile acts', async () => {
    nativeSide();
    const { result, unmount } = renderSession();
    await act(() => result.current.connectBLE(DEVICE));
    const before = result.current.statusLog.length;
    unmount();
    native.emit(STATUS, { type: 'info', content: 'Device connected' });
    await Promise.resolve();
    expect(listenerCounts()).toEqual([0, 0]);
    expect(result.current.statusLog).toHaveLength(before);
  });

  it('keeps the log at 200 entries, the oldest dropped', () => {
    nativeSide();
    const { result } = renderSession();
    act(() => {
      for (let n = 1; n <= 201; n += 1) result.current.addToLog('info', `line ${n}`);
    });
    expect(result.current.statusLog).toHaveLength(200);
    expect(result.current.statusLog[0].message).toBe('line 2');
    expect(result.current.statusLog.at(-1)).toMatchObject({ type: 'info', message: 'line 201', timestamp: expect.stringMatching(/^\d\d:\d\d:\d\d$/) });
  });
});
