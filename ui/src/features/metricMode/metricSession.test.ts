import { describe, expect, it } from 'vitest';
import { appendToStatusLog, formatLogTime, lastPacketOfType, statusAfterText, STATUS_LOG_LIMIT, type StatusLogEntry } from './metricSession';
import type { DataPacket } from '../../constants/packets';

describe('statusAfterText', () => {
  it.each([
    ['Device connected', 'connected'],
    ['DEVICE CONNECTED', 'connected'],
    // "connected" wins over "failed" when "disconnected" is absent.
    ['connected, but calibration failed', 'connected'],
    ['disconnected', 'idle'],
    ['Disconnected', 'idle'],
    ['DISCONNECTED', 'idle'],
    ['connection failed', 'idle'],
    ['[CMD] set_calibration: failed — focus accuracy may be reduced', 'idle'],
    ['[CMD] start_session: failed — check BLE connection', 'idle'],
    ['[CMD] Session cleanup failed — data may persist on headset', 'idle'],
    ['Opening command channel…', null],
    ['[CMD] start_session: OK — P2 data flowing', null],
    ['[CMD] stop_session: timeout — proceeding', null],
    ['', null],
  ])('%j leads to %j', (text, expected) => {
    expect(statusAfterText(text)).toBe(expected);
  });
});

describe('appendToStatusLog', () => {
  const entry = (n: number): StatusLogEntry => ({ timestamp: '00:00:00', type: 'info', message: `line ${n}` });

  it('keeps at most 200 entries, dropping the oldest', () => {
    let log: StatusLogEntry[] = [];
    for (let n = 1; n <= STATUS_LOG_LIMIT; n += 1) log = appendToStatusLog(log, entry(n));
    expect(log).toHaveLength(200);
    expect(log[0].message).toBe('line 1');

    log = appendToStatusLog(log, entry(201));
    expect(log).toHaveLength(200);
    expect(log[0].message).toBe('line 2');
    expect(log.at(-1)?.message).toBe('line 201');
  });
});

describe('formatLogTime', () => {
  it.each([
    [new Date(2026, 0, 1, 14, 3, 7), '14:03:07'],
    // A 24-hour clock that starts the day at 00, not 24.
    [new Date(2026, 0, 1, 0, 5, 9), '00:05:09'],
    [new Date(2026, 0, 1, 23, 59, 59), '23:59:59'],
  ])('%s reads %s', (date, text) => {
    expect(formatLogTime(date)).toBe(text);
  });
});

describe('lastPacketOfType', () => {
  it('finds the last packet of the type in batch order, or none', () => {
    const batch: DataPacket[] = [{ packetType: 'p2', focus: 0.1 }, { packetType: 'sensorQuality' }, { counter: 3 }, { packetType: 'p2', focus: 0.2 }];
    expect(lastPacketOfType(batch, 'p2')).toEqual({ packetType: 'p2', focus: 0.2 });
    expect(lastPacketOfType(batch, 'sensorQuality')).toEqual({ packetType: 'sensorQuality' });
    expect(lastPacketOfType([{ counter: 1 }], 'p2')).toBeNull();
  });
});
