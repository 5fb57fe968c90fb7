import type { DataPacket } from '../../constants/packets';
import { EegChannelGrid } from './EegChannelGrid';
import { EventMarkerTile, MotionSensorRow, StartOffset } from './SharedRows';
import { GRID_GAP, VIEW_ROWS } from './viewLayout';

/** The second family's packet: offset, motion sensors, event marker and EEG channels. */
export function PavikDataView({ data }: { data: DataPacket | null }) {
  if (!data) return null;
  return (
    <div className={VIEW_ROWS}>
      <div className={`${GRID_GAP} grid-cols-1 sm:grid-cols-3`}>
        <StartOffset data={data} />
      </div>
      <MotionSensorRow data={data} />
      <div className={`${GRID_GAP} grid-cols-2 sm:grid-cols-3`}>
        <EventMarkerTile data={data} />
      </div>
      <EegChannelGrid data={data} />
    </div>
  );
}
