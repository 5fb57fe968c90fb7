import { useAppSelector } from '../../app/hooks';
import { getQualityStyle } from './getQualityStyle';
import { QUALITY_LEVELS_IN_ORDER } from './qualityLevels';
import { selectDataIsBeingStreamed } from '../devicePanel/devicePanelSelectors';

/** The five levels with their colours, whether or not data streams. */
export function QualityLegend() {
  const isStreaming = useAppSelector(selectDataIsBeingStreamed);
  return (
    <ul className="flex h-full flex-col justify-center gap-2">
      {QUALITY_LEVELS_IN_ORDER.map((level) => {
        const { label, sensorColor } = getQualityStyle(level, isStreaming, true);
        return (
          <li key={level} className="flex items-center gap-2">
            <span className={`size-3 shrink-0 rounded-full ${sensorColor}`} aria-hidden />
            <span className="text-xs font-medium whitespace-nowrap text-gray-700">{label}</span>
          </li>
        );
      })}
    </ul>
  );
}
