import { HeartPulse, SquareStack } from 'lucide-react';
import { useAppSelector } from '../../app/hooks';
import type { DataPacket } from '../../constants/packets';
import { ContactMicTile } from './ContactMicTile';
import { MetricTile } from './MetricTile';
import { EventMarkerTile, MotionSensorRow, StartOffset } from './SharedRows';
import { packetLossColor } from './indicatorColors';
import { packetNumber } from './packetValues';
import { GRID_GAP, VIEW_ROWS } from './viewLayout';
import { selectPacketLoss } from '../devicePanel/devicePanelSelectors';

/** The third family's packet: offset, packet loss, motion sensors, markers and contact microphones. */
export function DrusselDataView({ data }: { data: DataPacket | null }) {
  const packetLoss = useAppSelector(selectPacketLoss);
  if (!data) return null;
  return (
    <div className={VIEW_ROWS}>
      <div className={`${GRID_GAP} grid-cols-1 sm:grid-cols-3`}>
        <StartOffset data={data} />
        <MetricTile
          icon={<SquareStack />}
          label="Packet Loss"
          shortLabel="Packet Loss"
          value={packetLoss == null ? '--' : `${packetLoss.toFixed(1)}%`}
          indicatorColor={packetLossColor(packetLoss)}
        />
      </div>
      <MotionSensorRow data={data} />
      <div className={`${GRID_GAP} grid-cols-2 sm:grid-cols-3`}>
        <MetricTile icon={<HeartPulse />} label="Heart Rate" shortLabel="HR" value="--" unit="BPM" />
        <EventMarkerTile data={data} />
        <ContactMicTile ch1={packetNumber(data, 'contactMicrophoneCh1')} ch2={packetNumber(data, 'contactMicrophoneCh2')} />
      </div>
    </div>
  );
}
