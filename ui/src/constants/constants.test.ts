import { describe, expect, it } from 'vitest';
import { isDrusselPacket, isPavikPacket, isStrovaPacket } from './packets';
import { PROTOCOL_DISPLAY_NAMES, PROTOCOL_IDS, PROTOCOL_IMAGES } from './protocols';
import { createStreamName, DEFAULT_STREAM_NAME } from './streamNames';

describe('packet predicates', () => {
  it.each([
    ['a main-model packet', { featureStatus: 0, ch12RawEEG: 1 }, [false, true, false]],
    ['a second-family packet', { accelerometerX: 0.1, ch12RawEEG: 2 }, [false, false, true]],
    ['a third-family packet', { contactMicrophoneCh1: 0, accelerometerX: 0.1, ch6RawEEG: 3 }, [true, false, false]],
    ['accelerometer without the twelfth channel', { accelerometerX: 0.1 }, [false, false, false]],
    ['keys whose values are null or undefined', { featureStatus: null, contactMicrophoneCh1: undefined }, [true, true, false]],
    ['an empty object', {}, [false, false, false]],
  ])('%s', (_, packet, [drussel, strova, pavik]) => {
    expect([isDrusselPacket(packet), isStrovaPacket(packet), isPavikPacket(packet)]).toEqual([drussel, strova, pavik]);
  });

  it('does not take an inherited key for a field of the packet', () => {
    const packet = Object.create({ featureStatus: 1 }) as object;
    expect(isStrovaPacket(packet)).toBe(false);
  });
});

describe('createStreamName', () => {
  it.each([
    ['Alpha', 'Alpha Quorvane Stream'],
    ['', DEFAULT_STREAM_NAME],
    [undefined, 'Quorvane Stream'],
    [null, 'Quorvane Stream'],
  ])('of %j is %j', (name, expected) => {
    expect(createStreamName(name)).toBe(expected);
  });
});

describe('protocol tables', () => {
  it.each([
    [PROTOCOL_IDS.DRUSSEL, 'ProtocolDrussel', 'Drussel Protocol', 'drussel-headset'],
    [PROTOCOL_IDS.STROVA, 'ProtocolStrova', 'Strova Protocol', 'strova-headset'],
    [PROTOCOL_IDS.PAVIK, 'ProtocolPAVIK', 'PAVIK Protocol', 'pavik-headset'],
  ])('%s has its name and its own picture', (id, text, name, picture) => {
    expect(id).toBe(text);
    expect(PROTOCOL_DISPLAY_NAMES[id]).toBe(name);
    expect(PROTOCOL_IMAGES[id]).toMatch(new RegExp(`/assets/${picture}\\.svg`));
  });

  it.each(['ProtocolUnknown', '', 'constructor'])('find nothing for %j', (id) => {
    expect(PROTOCOL_DISPLAY_NAMES[id]).toBeUndefined();
    expect(PROTOCOL_IMAGES[id]).toBeUndefined();
  });
});
