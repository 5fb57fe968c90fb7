import type { DataPacket } from '../../constants/packets';
import { EegChannelGrid } from './EegChannelGrid';

/** The main model's packet: its twelve EEG channels. */
export function StrovaDataView({ data }: { data: DataPacket | null }) {
  if (!data) return null;
  return <EegChannelGrid data={data} />;
}
