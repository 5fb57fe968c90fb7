// The five quality levels: the four a signal-quality update gives a channel, and the page's own
// "checking" for a quality not known yet.

export const QualityLevel = {
  BEST: 'best',
  GOOD: 'good',
  ACCEPTABLE: 'acceptable',
  BAD: 'bad',
  CHECKING: 'checking',
} as const;

export type QualityLevelName = (typeof QualityLevel)[keyof typeof QualityLevel];

export interface QualityStyle {
  label: string;
  /** Background class of a sensor pad and of a legend dot. */
  sensorColor: string;
  badgeColors: { bg: string; text: string; dot: string };
}

export const qualityLevelStyles: Readonly<Record<QualityLevelName, QualityStyle>> = {
  best: { label: 'Best', sensorColor: 'bg-blue-600', badgeColors: { bg: 'bg-blue-50', text: 'text-blue-800', dot: 'bg-blue-600' } },
  good: { label: 'Good', sensorColor: 'bg-cyan-500', badgeColors: { bg: 'bg-cyan-50', text: 'text-cyan-800', dot: 'bg-cyan-600' } },
  acceptable: {
    label: 'Acceptable',
    sensorColor: 'bg-yellow-500',
    badgeColors: { bg: 'bg-yellow-50', text: 'text-yellow-800', dot: 'bg-yellow-600' },
  },
  bad: { label: 'Bad', sensorColor: 'bg-orange-700', badgeColors: { bg: 'bg-orange-100', text: 'text-orange-900', dot: 'bg-orange-700' } },
  checking: { label: 'Checking', sensorColor: 'bg-gray-400', badgeColors: { bg: 'bg-gray-100', text: 'text-gray-700', dot: 'bg-gray-500' } },
};

/** The legend's order. */
export const QUALITY_LEVELS_IN_ORDER: readonly QualityLevelName[] = ['best', 'good', 'acceptable', 'bad', 'checking'];

export function isQualityLevel(level: unknown): level is QualityLevelName {
  return typeof level === 'string' && Object.hasOwn(qualityLevelStyles, level);
}
