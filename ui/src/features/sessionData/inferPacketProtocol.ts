import { isDrusselPacket, isPavikPacket, isStrovaPacket } from '../../constants/packets';
import { PROTOCOL_IDS, type ProtocolId } from '../../constants/protocols';

/** The family a packet comes from, told by its keys; the third family when nothing tells. */
export function inferPacketProtocol(packet: object): ProtocolId {
  if (isStrovaPacket(packet)) return PROTOCOL_IDS.STROVA;
  if (isDrusselPacket(packet)) return PROTOCOL_IDS.DRUSSEL;
  if (isPavikPacket(packet)) return PROTOCOL_IDS.PAVIK;
  return PROTOCOL_IDS.DRUSSEL;
}
