import { Flag } from 'lucide-react';
import type { DataPacket } from '../../constants/packets';
import { ImuTile } from './ImuTile';
import { MetricTile } from './MetricTile';
import { StartOffsetTile } from './StartOffsetTile';
import { formatTimeOffset } from './formatTimeOffset';
import { eventMarkerColor } from './indicatorColors';
import { DEGREES_PER_SECOND, METRES_PER_SECOND_SQUARED, packetAxes, packetNumber } from './packetValues';
import { GRID_GAP } from './viewLayout';

// Tiles that the second and third families' views both show.

export function StartOffset({ data }: { data: DataPacket }) {
  const offset = data.timestampOffset as number | null | undefined;
  return (
    <div className="sm:col-span-2">
      <StartOffsetTile timestamp={formatTimeOffset(offset)} />
    </div>
  );
}

export function MotionSensorRow({ data }: { data: DataPacket }) {
  return (
    <div className={`${GRID_GAP} grid-cols-1 sm:grid-cols-2`}>
      <ImuTile label="Accelerometer" data={packetAxes(data, 'accelerometer')} unit={METRES_PER_SECOND_SQUARED} />
      <ImuTile label="Gyroscope" data={packetAxes(data, 'gyroscope')} unit={DEGREES_PER_SECOND} />
    </div>
  );
}

export function EventMarkerTile({ data }: { data: DataPacket }) {
  const marker = packetNumber(data, 'eventMarker');
  return <MetricTile icon={<Flag />} label="Event Marker" shortLabel="Event" value={marker} indicatorColor={eventMarkerColor(marker)} />;
}
