import type { CSSProperties } from 'react';
import { useAppSelector } from '../../app/hooks';
import type { SignalQuality } from '../devicePanel/types';
import { AREA, ELLIPSES, PAD_PLACEMENTS, PAD_SIZE } from './earCupGeometry';
import { EAR_CUP_SENSORS, type EarCupSide } from './earCupSensors';
import { getQualityStyle } from './getQualityStyle';
import { selectDataIsBeingStreamed } from '../devicePanel/devicePanelSelectors';

/** An ellipse of the given size centred in the drawing area. */
function centred({ width, height }: { width: number; height: number }): CSSProperties {
  return { width, height, left: (AREA.width - width) / 2, top: (AREA.height - height) / 2 };
}

/** One ear cup with its eight pads, each coloured by its channel's quality. */
export function EarCupSensorMap({ label, dataQuality }: { label: EarCupSide; dataQuality: SignalQuality | null }) {
  const isStreaming = useAppSelector(selectDataIsBeingStreamed);
  return (
    <div className="flex flex-col items-center">
      <p className="mb-1 text-xs tracking-[0.25em] text-gray-500 uppercase">{label}</p>
      <div className="relative" style={{ width: AREA.width, height: AREA.height }}>
        <div
          className="absolute rounded-[50%] border border-gray-200 bg-gradient-to-b from-gray-100 to-gray-50 shadow-sm"
          style={centred(ELLIPSES.cushion)}
        />
        <div
          className="absolute rounded-[50%] bg-gray-400/15 backdrop-blur-sm"
          style={{ ...centred(ELLIPSES.rim), boxShadow: 'inset 0 1px 3px rgba(0, 0, 0, 0.08)' }}
        />
        <div className="absolute flex items-center justify-center rounded-[50%] bg-gray-900/5" style={centred(ELLIPSES.inner)}>
          <span className="text-4xl font-semibold text-gray-300">{label[0]}</span>
        </div>
        {EAR_CUP_SENSORS[label].map((sensor, index) => {
          const { dx, dy, rotation } = PAD_PLACEMENTS[index];
          const { sensorColor } = getQualityStyle(dataQuality?.[sensor.qualityKey], isStreaming);
          return (
            <div
              key={index}
              data-quality-key={sensor.qualityKey}
              className={`absolute flex items-center justify-center rounded-full ${sensorColor}`}
              style={{
                width: PAD_SIZE.width,
                height: PAD_SIZE.height,
                left: AREA.width / 2 + dx - PAD_SIZE.width / 2,
                top: AREA.height / 2 + dy - PAD_SIZE.height / 2,
                transform: `rotate(${rotation}deg)`,
              }}
            >
              <span className="text-xs font-bold text-white" style={{ transform: `rotate(${-rotation}deg)` }}>
                {sensor.value}
              </span>
            </div>
          );
        })}
      </div>
    </div>
  );
}
