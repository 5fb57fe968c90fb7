import type { DataPacket } from '../../constants/packets';

/** A packet value as a number: 0 when the packet lacks it or holds null. */
export function packetNumber(packet: DataPacket, key: string): number {
  return Number(packet[key] ?? 0);
}

/** X, Y and Z of one three-axis sensor, such as "accelerometer". */
export function packetAxes(packet: DataPacket, sensor: string): { X: number; Y: number; Z: number } {
  return { X: packetNumber(packet, `${sensor}X`), Y: packetNumber(packet, `${sensor}Y`), Z: packetNumber(packet, `${sensor}Z`) };
}

export const MICROVOLT = 'µV';
export const METRES_PER_SECOND_SQUARED = 'm/s²';
export const DEGREES_PER_SECOND = '°/s';
