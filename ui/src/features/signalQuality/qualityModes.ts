import type { QualityMode } from '../devicePanel/devicePanelSlice';

/** The most bad channel pads one ear cup may have and still pass. */
export const QUALITY_THRESHOLDS: Readonly<Record<QualityMode, number>> = {
  strict: 0,
  standard: 1,
  lenient: 3,
};

/** The strictness choices, in the order they are offered. */
export const QUALITY_MODE_OPTIONS: ReadonlyArray<{ key: QualityMode; label: string; desc: string }> = [
  { key: 'strict', label: 'Strict', desc: '0 bad sensors allowed' },
  { key: 'standard', label: 'Standard', desc: 'Max 1 bad sensor allowed' },
  { key: 'lenient', label: 'Lenient', desc: 'Max 3 bad sensors allowed' },
];
