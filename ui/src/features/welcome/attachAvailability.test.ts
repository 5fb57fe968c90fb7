import { describe, expect, it } from 'vitest';
import { attachAvailability } from './attachAvailability';

const ON = 'Connected';
const OFF = 'Not Connected';

describe('attach availability of a card', () => {
  // protocol, osStatus, flag -> layer, buttons enabled, veiled
  it.each([
    ['ProtocolStrova', ON, false, true, true, false],
    ['ProtocolStrova', ON, true, true, true, false],
    ['ProtocolStrova', OFF, false, false, false, true],
    ['ProtocolStrova', OFF, true, false, false, true],
    ['ProtocolStrova', undefined, false, false, false, true],
    ['ProtocolDrussel', ON, false, true, false, false],
    ['ProtocolPAVIK', ON, false, true, false, false],
    ['ProtocolDrussel', ON, true, true, true, false],
    ['ProtocolDrussel', OFF, false, false, false, false],
    ['ProtocolPAVIK', OFF, true, true, true, false],
    [undefined, ON, false, true, false, false],
    ['constructor', ON, true, true, true, false],
    [undefined, OFF, true, false, false, false],
    ['ProtocolOther', OFF, true, false, false, false],
  ] as const)('%s, OS %s, flag %s: layer %s, enabled %s, veiled %s', (protocol, osStatus, flag, hasLayer, canAttach, veiled) => {
    expect(attachAvailability(protocol, osStatus, flag)).toEqual({ hasLayer, canAttach, veiled });
  });
});
