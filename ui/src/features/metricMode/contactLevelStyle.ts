// How a sensor-contact level looks: the oval's background, the dots, the label and its colour.
import type { DataPacket } from '../../constants/packets';

export interface ContactLevelStyle {
  bg: string;
  dot: string;
  label: string;
  text: string;
}

const WAITING: ContactLevelStyle = { bg: 'bg-gray-200', dot: 'bg-gray-400', label: 'Waiting…', text: 'text-gray-400' };

/** From the highest level down; each row applies from its level upward. */
const BY_LEVEL: readonly [number, ContactLevelStyle][] = [
  [5, { bg: 'bg-blue-50', dot: 'bg-blue-500', label: 'Excellent', text: 'text-blue-600' }],
  [4, { bg: 'bg-teal-50', dot: 'bg-teal-500', label: 'Good', text: 'text-teal-600' }],
  [3, { bg: 'bg-emerald-50', dot: 'bg-emerald-500', label: 'Connected', text: 'text-emerald-600' }],
  [2, { bg: 'bg-amber-50', dot: 'bg-amber-400', label: 'Partial', text: 'text-amber-600' }],
  [0, { bg: 'bg-red-50', dot: 'bg-red-400', label: 'No contact', text: 'text-red-500' }],
];

export function getContactLevelStyle(level: number | null): ContactLevelStyle {
  if (level === null || level < 0) return WAITING;
  return BY_LEVEL.find(([from]) => level >= from)?.[1] ?? WAITING;
}

/** A side's contact level from a sensor-contact packet, or null without a packet. */
export function contactLevel(data: DataPacket | null | undefined, key: 'ch1RawEEG' | 'ch2RawEEG'): number | null {
  if (data == null) return null;
  return Math.round(Number(data[key] ?? 0));
}
