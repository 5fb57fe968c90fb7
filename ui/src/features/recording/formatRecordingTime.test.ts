import { describe, expect, it } from 'vitest';
import { formatRecordingTime } from './formatRecordingTime';

describe('formatRecordingTime', () => {
  it.each([
    [0, '00s'],
    [59, '59s'],
    [60, '01m:00s'],
    [61, '01m:01s'],
    [3599, '59m:59s'],
    [3600, '01h:00m:00s'],
    [86399, '23h:59m:59s'],
    [86400, '1d:00h:00m:00s'],
    [86400 + 3600 + 61, '1d:01h:01m:01s'],
    [12 * 86400, '12d:00h:00m:00s'],
  ])('writes %i seconds as %s', (seconds, text) => {
    expect(formatRecordingTime(seconds)).toBe(text);
  });
});
