import { describe, expect, it } from 'vitest';
import { savedDevice } from '../../test/savedDevice';
import type { SavedDevice } from '../devicePanel/types';
import { buildConnectOptions } from './buildConnectOptions';

const withoutField = (field: keyof SavedDevice, extra: Partial<SavedDevice> = {}) => {
  const device: Partial<SavedDevice> = savedDevice('AA', extra);
  delete device[field];
  return device as SavedDevice;
};

describe('buildConnectOptions', () => {
  it('sends the three switches first, then the caller\'s further keys', () => {
    const options = buildConnectOptions(
      { savePacketLossForAttachment: true, savePacketLossPerRecording: false, protocol: 'ProtocolStrova', lslStreamName: 'caller' },
      savedDevice('AA'),
      true,
    );
    expect(Object.keys(options)).toEqual([
      'enableLsl',
      'enableInterpolation',
      'enableDcOffset',
      'savePacketLossForAttachment',
      'savePacketLossPerRecording',
      'protocol',
      'lslStreamName',
    ]);
    expect(options.savePacketLossForAttachment).toBe(true);
    expect(options.protocol).toBe('ProtocolStrova');
  });

  it.each([
    ['the saved value wins over the caller', savedDevice('AA', { enableLsl: false }), { enableLsl: true }, true, false],
    ['a stored null counts as set', savedDevice('AA', { enableLsl: null as unknown as boolean }), { enableLsl: true }, true, null],
    ['without a saved field the caller decides', withoutField('enableLsl'), { enableLsl: false }, true, false],
    ['without a saved record the caller decides', undefined, { enableLsl: false }, true, false],
    ['with neither, the slice decides', undefined, {}, false, false],
  ])('LSL: %s', (_case, saved, caller, sliceEnableLsl, expected) => {
    expect(buildConnectOptions(caller, saved, sliceEnableLsl).enableLsl).toBe(expected);
  });

  it.each([
    ['an empty saved name is sent empty', savedDevice('AA', { lslStreamName: '' }), ''],
    ['a saved name is sent as it is', savedDevice('AA', { lslStreamName: 'Lab 3' }), 'Lab 3'],
    ['a missing one is made from the device name', withoutField('lslStreamName', { name: 'Left cup' }), 'Left cup Quorvane Stream'],
    ['a null one is made from the device name', savedDevice('AA', { name: 'Left cup', lslStreamName: null as unknown as string }), 'Left cup Quorvane Stream'],
    ['without a saved record, the default name alone', undefined, 'Quorvane Stream'],
  ])('stream name: %s', (_case, saved, expected) => {
    expect(buildConnectOptions({ lslStreamName: 'from the caller' }, saved, true).lslStreamName).toBe(expected);
  });

  it.each([
    ['saved off', savedDevice('AA', { enableInterpolation: false }), false],
    ['saved on', savedDevice('AA', { enableInterpolation: true }), true],
    ['saved record without it', withoutField('enableInterpolation'), true],
    ['no saved record', undefined, true],
  ])('interpolation follows the saved device, never the caller (%s); DC offset is always off', (_case, saved, expected) => {
    const options = buildConnectOptions({ enableInterpolation: !expected, enableDcOffset: true }, saved, true);
    expect(options.enableInterpolation).toBe(expected);
    expect(options.enableDcOffset).toBe(false);
  });
});
