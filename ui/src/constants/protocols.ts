// The three headset families by their protocol id, which is also the protocol name the native
// side and the saved devices use.
import drusselHeadset from '../assets/drussel-headset.svg?no-inline';
import pavikHeadset from '../assets/pavik-headset.svg?no-inline';
import strovaHeadset from '../assets/strova-headset.svg?no-inline';

export const PROTOCOL_IDS = {
  DRUSSEL: 'ProtocolDrussel',
  STROVA: 'ProtocolStrova',
  PAVIK: 'ProtocolPAVIK',
} as const;

export type ProtocolId = (typeof PROTOCOL_IDS)[keyof typeof PROTOCOL_IDS];

/**
 * A frozen table without a prototype: a lookup with a missing protocol or one outside the table
 * ("constructor" included) finds nothing, and each user picks its own fallback.
 */
function byProtocol(entries: Record<ProtocolId, string>): Readonly<Partial<Record<string, string>>> {
  return Object.freeze(Object.assign(Object.create(null) as Record<string, string>, entries));
}

export const PROTOCOL_DISPLAY_NAMES = byProtocol({
  [PROTOCOL_IDS.DRUSSEL]: 'Drussel Protocol',
  [PROTOCOL_IDS.STROVA]: 'Strova Protocol',
  [PROTOCOL_IDS.PAVIK]: 'PAVIK Protocol',
});

/** Headset pictures, served from /assets/ like every other page file. */
export const PROTOCOL_IMAGES = byProtocol({
  [PROTOCOL_IDS.DRUSSEL]: drusselHeadset,
  [PROTOCOL_IDS.STROVA]: strovaHeadset,
  [PROTOCOL_IDS.PAVIK]: pavikHeadset,
});
