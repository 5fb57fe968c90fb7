import type { DataPacket } from '../../constants/packets';
import { MICROVOLT, packetNumber } from './packetValues';
import { TILE_BACKGROUND } from './tileText';

const CHANNELS = Array.from({ length: 12 }, (_, index) => index + 1);

/** The twelve raw EEG channels, four to a row. */
export function EegChannelGrid({ data }: { data: DataPacket }) {
  return (
    <div className={`p-3 ${TILE_BACKGROUND}`}>
      <p className="mb-2 text-sm text-gray-900">EEG Channels</p>
      <div className="grid grid-cols-4 gap-4">
        {CHANNELS.map((channel) => (
          <div key={channel}>
            <p className="text-xs text-gray-500">Channel {channel}</p>
            <p>
              <span className="font-medium text-gray-900">{packetNumber(data, `ch${channel}RawEEG`).toFixed(2)}</span>{' '}
              <span className="text-xs text-gray-500">{MICROVOLT}</span>
            </p>
          </div>
        ))}
      </div>
    </div>
  );
}
