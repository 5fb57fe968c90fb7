import { isQualityLevel, qualityLevelStyles, type QualityStyle } from './qualityLevels';

/**
 * The style of a level. While nothing streams every level looks like "checking", unless forced;
 * a missing or unknown level always does.
 */
export function getQualityStyle(level: unknown, isStreaming: boolean, force = false): QualityStyle {
  if (!isStreaming && !force) return qualityLevelStyles.checking;
  return isQualityLevel(level) ? qualityLevelStyles[level] : qualityLevelStyles.checking;
}
