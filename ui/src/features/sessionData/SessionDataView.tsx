import type { DataPacket } from '../../constants/packets';

/** The latest packet, in the view of its headset family. */
export function SessionDataView(_props: { data: DataPacket | null; dataStopped: boolean }) {
  return null;
}
