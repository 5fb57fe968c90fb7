// When a device card offers its attach buttons, from the device's protocol, the operating
// system's view of it and the developer flag `drussel`.
import { PROTOCOL_IDS } from '../../constants/protocols';

export const OS_CONNECTED = 'Connected';

export interface AttachAvailability {
  /** The hover layer with the "Raw Mode" and "Metric Mode" buttons exists. */
  hasLayer: boolean;
  /** The device can attach (the buttons are enabled unless an attach runs). */
  canAttach: boolean;
  /** The card is veiled: a main-model headset the system does not see connected. */
  veiled: boolean;
}

/** The two families that, with the flag on, attach without an operating-system link. */
function attachesWithoutOsLink(protocol: string | undefined): boolean {
  return protocol === PROTOCOL_IDS.DRUSSEL || protocol === PROTOCOL_IDS.PAVIK;
}

export function attachAvailability(protocol: string | undefined, osStatus: string | undefined, flagOn: boolean): AttachAvailability {
  const osConnected = osStatus === OS_CONNECTED;
  const withoutLink = flagOn && attachesWithoutOsLink(protocol);
  return {
    hasLayer: osConnected || withoutLink,
    canAttach: flagOn ? withoutLink || osConnected : protocol === PROTOCOL_IDS.STROVA && osConnected,
    veiled: protocol === PROTOCOL_IDS.STROVA && !osConnected,
  };
}
