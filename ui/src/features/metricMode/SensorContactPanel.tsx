import type { DataPacket } from '../../constants/packets';
import { contactLevel } from './contactLevelStyle';
import { SensorContactIndicator } from './SensorContactIndicator';

/** How well the two ear cups touch the skin, from the latest sensor-contact packet. */
export function SensorContactPanel({ data }: { data: DataPacket | null | undefined }) {
  return (
    <div className="flex flex-col gap-3">
      <div>
        <h3 className="text-base leading-tight font-semibold text-gray-800">Sensor contact quality</h3>
        <p className="mt-0.5 text-xs text-gray-500">
          Adjust your headphones so the ear cups rest firmly against the skin. Both sides should reach{' '}
          <span className="font-medium text-emerald-600">Connected</span> (level 3+) before recording.
        </p>
      </div>
      <div className="grid grid-cols-2 gap-6">
        <div className="flex justify-center">
          <SensorContactIndicator side="LEFT" level={contactLevel(data, 'ch1RawEEG')} />
        </div>
        <div className="flex justify-center">
          <SensorContactIndicator side="RIGHT" level={contactLevel(data, 'ch2RawEEG')} />
        </div>
      </div>
    </div>
  );
}
