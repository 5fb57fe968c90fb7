import { describe, expect, it } from 'vitest';
import { formatLogContent } from './formatLogContent';

describe('formatLogContent', () => {
  it.each([
    ['enable_raw_mode sent', 'Enable Raw Mode Sent'],
    ['[CMD] get-battery', '[Cmd] Get Battery'],
    ['Device attached', 'Device Attached'],
    ['LSL outlet ready', 'Lsl Outlet Ready'],
    ['  padded  text ', 'Padded  Text'],
    ['(battery) 80%', '(Battery) 80%'],
    ['[CMD] Clock sync failed ✗', '[Cmd] Clock Sync Failed ✗'],
    ['_leading', 'Leading'],
    ['', ''],
    [undefined, ''],
    [null, ''],
  ])('%j shows as %j', (content, shown) => {
    expect(formatLogContent(content)).toBe(shown);
  });
});
