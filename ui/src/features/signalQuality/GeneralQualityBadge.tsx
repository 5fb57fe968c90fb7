import { useAppSelector } from '../../app/hooks';
import type { SignalQuality } from '../devicePanel/types';
import { computeSideQuality } from './computeSideQuality';
import type { EarCupSide } from './earCupSensors';
import { selectDataIsBeingStreamed, selectQualityMode } from '../devicePanel/devicePanelSelectors';

/** One ear cup's verdict under the chosen strictness. */
export function GeneralQualityBadge({ dataQuality, side }: { dataQuality: SignalQuality | null; side: EarCupSide }) {
  const isStreaming = useAppSelector(selectDataIsBeingStreamed);
  const mode = useAppSelector(selectQualityMode);
  const { label, badgeColors } = computeSideQuality(dataQuality, side, isStreaming, mode);
  return (
    <span
      className={`inline-flex items-center rounded-full border border-transparent px-2.5 py-1 text-xs font-medium transition-colors ${badgeColors.bg} ${badgeColors.text}`}
    >
      <span className={`mr-2 size-2 rounded-full ${badgeColors.dot}`} aria-hidden />
      General quality: {label}
    </span>
  );
}
