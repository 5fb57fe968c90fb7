import type { SignalQuality } from '../devicePanel/types';
import { EarCupSensorMap } from './EarCupSensorMap';
import { GeneralQualityBadge } from './GeneralQualityBadge';
import type { EarCupSide } from './earCupSensors';

const SIDES: readonly EarCupSide[] = ['LEFT', 'RIGHT'];

/** Both ear cups side by side, each with its verdict below. */
export function EegSignalQuality({ dataQuality }: { dataQuality: SignalQuality | null }) {
  return (
    <div>
      <h3 className="text-base font-semibold text-gray-800">EEG signal quality</h3>
      <p className="mt-1 text-xs text-gray-500">Adjust your headphones so sensors touch the skin around your ears and remain still.</p>
      <div className="mt-4 grid grid-cols-2 gap-4 md:gap-6">
        {SIDES.map((side) => (
          <div key={side} className="flex flex-col items-center">
            <EarCupSensorMap label={side} dataQuality={dataQuality} />
            <div className="mt-4">
              <GeneralQualityBadge dataQuality={dataQuality} side={side} />
            </div>
          </div>
        ))}
      </div>
    </div>
  );
}
