import type { QualityMode } from '../devicePanel/devicePanelSlice';
import type { SignalQuality } from '../devicePanel/types';
import { EAR_CUP_SENSORS, NON_CHANNEL_KEYS, type EarCupSide } from './earCupSensors';
import { getQualityStyle } from './getQualityStyle';
import type { QualityStyle } from './qualityLevels';
import { QUALITY_THRESHOLDS } from './qualityModes';

/**
 * One verdict for an ear cup's six channels: "checking" while any is unknown, "bad" when more
 * are bad than the strictness allows, "best" otherwise. A value outside the five levels counts
 * as neither unknown nor bad.
 */
export function computeSideQuality(
  dataQuality: SignalQuality | null | undefined,
  side: EarCupSide,
  isStreaming: boolean,
  mode: QualityMode,
): QualityStyle {
  const counts = new Map<string, number>();
  for (const { qualityKey } of EAR_CUP_SENSORS[side]) {
    if (NON_CHANNEL_KEYS.includes(qualityKey)) continue;
    const level = dataQuality?.[qualityKey] || 'checking';
    counts.set(level, (counts.get(level) ?? 0) + 1);
  }

  let verdict = 'best';
  if ((counts.get('checking') ?? 0) > 0) verdict = 'checking';
  else if ((counts.get('bad') ?? 0) > QUALITY_THRESHOLDS[mode]) verdict = 'bad';
  return getQualityStyle(verdict, isStreaming);
}
