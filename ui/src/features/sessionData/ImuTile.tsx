import { TILE_BACKGROUND, TILE_TEXT, TILE_UNIT_TEXT } from './tileText';

export interface ImuTileProps {
  label: 'Accelerometer' | 'Gyroscope';
  data: { X: number; Y: number; Z: number };
  unit: string;
}

/** One three-axis sensor: its three members with two decimals. */
export function ImuTile({ label, data, unit }: ImuTileProps) {
  const shortLabel = label === 'Accelerometer' ? 'Accel' : 'Gyro';
  return (
    <div className={`p-2 md:p-3 ${TILE_BACKGROUND}`}>
      <p className={`mb-1 font-medium text-gray-900 ${TILE_TEXT}`}>
        <span className="hidden lg:inline">{label}</span>
        <span className="lg:hidden">{shortLabel}</span> <span className={`font-normal text-gray-500 ${TILE_UNIT_TEXT}`}>({unit})</span>
      </p>
      <dl className={`grid grid-cols-1 gap-0.5 min-[900px]:grid-cols-3 min-[900px]:gap-2 ${TILE_TEXT}`}>
        {(['X', 'Y', 'Z'] as const).map((axis) => (
          <div key={axis} className="flex justify-between min-[900px]:flex-col">
            <dt className="text-gray-500">{axis}</dt>
            <dd className="text-gray-900">{data[axis].toFixed(2)}</dd>
          </div>
        ))}
      </dl>
    </div>
  );
}
