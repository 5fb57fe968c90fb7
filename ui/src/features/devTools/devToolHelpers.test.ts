import { describe, expect, it } from 'vitest';
import { checkSend } from './actionPrerequisites';
import { asyncCommandEntry } from './asyncCommandEntries';
import { parsedLine } from './BytesEntry';
import { BLE_DEV_TOOL_PRESETS, METRIC_COMMAND_PRESETS } from './commandPresets';
import { describeCommandResponse } from './commandResponse';
import { appendLogEntry, formatLogTime, MAX_LOG_ENTRIES, type DevToolLogEntry } from './devToolLog';
import { errorText } from './errorText';
import { BYTE_RANGE_STATUS, formatHexBytes, parseHexBytes } from './hexBytes';
import { statusTextColor } from './statusTextColor';

describe('parseHexBytes', () => {
  it.each<[string, number[] | undefined]>([
    ['', []],
    ['   \t ', []],
    ['09 9A 03 35 00', [9, 154, 3, 53, 0]],
    ['0x1f, 2', [31, 2]],
    ['0X1F,,2', [31, 2]],
    [' ,1 , ,2, ', [1, 2]],
    ['1\n2\t3', [1, 2, 3]],
    ['1g', [1]],
    ['1FF', [511]],
    ['100', [256]],
    ['-1', [-1]],
    ['+a', [10]],
    ['-0x10', [-16]],
    ['zz', undefined],
    ['01 zz', undefined],
    ['0x', undefined],
    ['0xg', undefined],
    ['+-1', undefined],
    ['-', undefined],
  ])('%j gives %j', (text, expected) => {
    expect(parseHexBytes(text)).toEqual(expected);
  });
});

describe('formatHexBytes and the "Parsed:" line', () => {
  it.each<[number[], string]>([
    [[9, 154, 3, 53, 0], '09 9A 03 35 00'],
    [[256], '100'],
    [[511, 15], '1FF 0F'],
    [[], ''],
  ])('%j gives %j', (values, text) => {
    expect(formatHexBytes(values)).toBe(text);
  });

  it.each([
    ['0x1f, 2', 'Parsed: 1F 02'],
    ['', 'Parsed: '],
    ['zz', 'Parsed: —'],
    ['100', 'Parsed: 100'],
  ])('%j shows %j', (text, line) => {
    expect(parsedLine(text)).toBe(line);
  });
});

describe('checkSend', () => {
  it.each([
    [false, 'c1', '01', 'Not connected'],
    [true, '', '01', 'Select a characteristic'],
    [true, 'c1', 'zz', 'Invalid hex bytes'],
    [true, 'c1', '100', BYTE_RANGE_STATUS],
    [true, 'c1', '01 -1', BYTE_RANGE_STATUS],
    [true, 'c1', '1FF', BYTE_RANGE_STATUS],
  ])('connected %s, choice %j, bytes %j: refused with %j', (connected, choice, bytes, refusal) => {
    expect(checkSend(connected, choice, bytes, true)).toEqual({ refusal });
  });

  it('passes the bytes 00 to FF, and a blank text only where an empty list may go', () => {
    expect(checkSend(true, 'c1', '00 ff', false)).toEqual({ values: [0, 255] });
    expect(checkSend(true, 'c1', ' ', true)).toEqual({ values: [] });
    expect(checkSend(true, 'c1', ' ', false)).toEqual({ refusal: 'Invalid hex bytes' });
  });
});

describe('statusTextColor', () => {
  it.each([
    ['✓ Subscribed', 'text-emerald-600'],
    ['✗ Write rejected', 'text-red-500'],
    ['Sending…', 'text-gray-400'],
    ['Not connected', 'text-gray-400'],
    ['', 'text-gray-400'],
    [' ✓ late mark', 'text-gray-400'],
  ])('%j is %s', (status, color) => {
    expect(statusTextColor(status)).toBe(color);
  });
});

describe('command answers and errors', () => {
  it.each<[unknown, { count: number; text: string }]>([
    [[1, 171], { count: 2, text: '01 AB' }],
    [[], { count: 0, text: '(empty)' }],
    ['', { count: 0, text: '(empty)' }],
    [null, { count: 0, text: '(empty)' }],
    [undefined, { count: 0, text: '(empty)' }],
  ])('the answer %j reads as %j', (result, expected) => {
    expect(describeCommandResponse(result)).toEqual(expected);
  });

  it('takes an error message when there is one, else the error as text', () => {
    expect(errorText(new Error('boom'))).toBe('boom');
    expect(errorText('Failed to run command')).toBe('Failed to run command');
    expect(errorText(42)).toBe('42');
  });
});

describe('the response log', () => {
  const entry = (charId: string) => ({ charId, raw: '', source: 'write' as const });

  it('keeps the newest entries and drops the oldest past the limit', () => {
    let log: DevToolLogEntry[] = [];
    for (let n = 1; n <= MAX_LOG_ENTRIES + 1; n++) log = appendLogEntry(log, entry(`c${n}`));
    expect(log).toHaveLength(100);
    expect(log[0].charId).toBe('c2');
    expect(log[99].charId).toBe('c101');
    expect(new Set(log.map((item) => item.id)).size).toBe(100);
  });

  it('stamps entries with the local time on the 24-hour clock', () => {
    expect(formatLogTime(new Date(2026, 0, 2, 14, 3, 7))).toBe('14:03:07');
    expect(formatLogTime(new Date(2026, 0, 2, 0, 0, 0))).toBe('00:00:00');
  });

  it.each<[unknown, ReturnType<typeof asyncCommandEntry>]>([
    [{ commandType: 'get_clock', raw: [1, 2] }, { charId: 'get_clock', raw: '01 02', source: 'async' }],
    [{ command_type: 'ack' }, { charId: 'ack', raw: '{"command_type":"ack"}', source: 'async' }],
    [[{ commandType: 'x' }], undefined],
    [{ data: [1, 2] }, undefined],
    [null, undefined],
    ['text', undefined],
  ])('a device-data-update payload %j makes %j', (payload, expected) => {
    expect(asyncCommandEntry(payload)).toEqual(expected);
  });
});

describe('command presets', () => {
  it('lists the raw-mode presets, then three more in the metric tool, with their labels lined up', () => {
    expect(BLE_DEV_TOOL_PRESETS).toHaveLength(18);
    expect(BLE_DEV_TOOL_PRESETS.slice(0, 2)).toEqual([
      { label: 'start_session  (09 9A 03 35 00)', value: '09 9A 03 35 00' },
      { label: 'stop_session   (09 9A 03 36 00)', value: '09 9A 03 36 00' },
    ]);
    expect(METRIC_COMMAND_PRESETS.slice(0, 18)).toEqual(BLE_DEV_TOOL_PRESETS);
    const drussel = METRIC_COMMAND_PRESETS.slice(18).map((preset) => preset.label);
    expect(drussel.map((label) => label.indexOf('('))).toEqual([23, 23, 23]);
    expect(METRIC_COMMAND_PRESETS.slice(2).every((preset) => preset.value === '')).toBe(true);
  });
});
