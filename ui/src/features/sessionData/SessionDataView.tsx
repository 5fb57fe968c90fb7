import { useAppSelector } from '../../app/hooks';
import type { DataPacket } from '../../constants/packets';
import { AnimatedDots } from './AnimatedDots';
import { inferPacketProtocol } from './inferPacketProtocol';
import { sessionDataViews } from './sessionDataViews';
import { selectSelectedProtocol } from '../devicePanel/devicePanelSelectors';

/**
 * The latest packet, in the view of its headset family: the selected protocol's view, or the
 * family the packet's keys tell when none is selected.
 */
export function SessionDataView({ data, dataStopped }: { data: DataPacket | null; dataStopped: boolean }) {
  const selectedProtocol = useAppSelector(selectSelectedProtocol);
  if (!data) return null;
  if (dataStopped) {
    return (
      <p className="text-base text-gray-500 md:text-lg">
        Waiting for data
        <AnimatedDots />
      </p>
    );
  }

  const protocol = selectedProtocol || inferPacketProtocol(data);
  const View = sessionDataViews[protocol];
  if (!View) {
    console.warn(`No session data component found for protocol: ${protocol}`);
    return <p className="text-center text-gray-500">Unsupported protocol data</p>;
  }
  return <View data={data} />;
}
