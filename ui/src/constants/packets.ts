// Packet objects as "device-data-update" delivers them, and the tests that tell the families
// apart when no protocol is selected. A key counts when the packet has it, whatever its value.

/** One decoded packet: its named fields, numbers and texts. */
export type DataPacket = Record<string, number | string>;

function hasKeys(packet: object, ...keys: string[]): boolean {
  return keys.every((key) => Object.hasOwn(packet, key));
}

export function isDrusselPacket(packet: object): boolean {
  return hasKeys(packet, 'contactMicrophoneCh1');
}

export function isStrovaPacket(packet: object): boolean {
  return hasKeys(packet, 'featureStatus');
}

export function isPavikPacket(packet: object): boolean {
  return hasKeys(packet, 'accelerometerX', 'ch12RawEEG');
}
