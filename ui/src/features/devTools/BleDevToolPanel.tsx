import { useState } from 'react';
import { asyncCommandEntry } from './asyncCommandEntries';
import { BLE_DEV_TOOL_PRESETS } from './commandPresets';
import { characteristicCount } from './characteristicCount';
import { DevToolFrame } from './DevToolFrame';
import { DiscoveredSection } from './DiscoveredSection';
import { RawStreamCard } from './RawStreamCard';
import { ReadSection } from './ReadSection';
import { ResponseLog } from './ResponseLog';
import { StreamBadge } from './StreamBadge';
import { SubscribeSection } from './SubscribeSection';
import { useCharacteristicDiscovery } from './useCharacteristicDiscovery';
import { useDeviceCommandRead } from './useDeviceCommandRead';
import { useDeviceCommandWrite } from './useDeviceCommandWrite';
import { useDevToolLog } from './useDevToolLog';
import { useNativeEventWhile } from './useNativeEventWhile';
import { useRawStreamControl, type StreamState } from './useRawStreamControl';
import { useSubscribeAction } from './useSubscribeAction';
import { WriteSection } from './WriteSection';

const CHOICES = ['write', 'subscribe', 'read'] as const;
const FOCUS_RING = 'focus:ring-orange-400';

function emptyListText(isConnected: boolean, streamState: StreamState | undefined): string {
  if (!isConnected) return 'Connect a device first.';
  if (streamState !== 'disabled') return 'Disable the stream, then click Refresh to discover characteristics.';
  return 'Click Refresh to discover characteristics.';
}

/**
 * The raw-mode developer panel: stops and restarts the raw data stream, discovers the
 * headset's characteristics, writes, reads and subscribes through the device-command path,
 * and logs the answers. Discovery needs the stream stopped first. Its state lives as long as
 * the panel is mounted; collapsing only hides the body.
 */
export function BleDevToolPanel({ deviceId, isConnected }: { deviceId?: string; isConnected: boolean }) {
  const [expanded, setExpanded] = useState(false);
  const [bytesText, setBytesText] = useState('');
  const { log, add: addLog, clear: clearLog } = useDevToolLog();
  const stream = useRawStreamControl(deviceId, isConnected, addLog);
  const streamStopped = stream.state === 'disabled';
  const discovery = useCharacteristicDiscovery(deviceId, isConnected, CHOICES, expanded && isConnected && streamStopped);
  const { characteristics: chars, choices, choose } = discovery;
  const write = useDeviceCommandWrite(deviceId, isConnected, choices.write, bytesText, addLog);
  const subscription = useSubscribeAction(deviceId, isConnected, choices.subscribe);
  const read = useDeviceCommandRead(deviceId, isConnected, choices.read, addLog);

  useNativeEventWhile('device-data-update', expanded, (payload) => {
    const entry = asyncCommandEntry(payload);
    if (entry) addLog(entry);
  });

  return (
    <DevToolFrame
      subtitle="— discover chars & send raw commands"
      expanded={expanded}
      onToggle={() => setExpanded((open) => !open)}
      headerExtras={
        <>
          {expanded && stream.state && <StreamBadge state={stream.state} />}
          {chars.length > 0 && <span className="text-xs text-orange-400">{characteristicCount(chars.length)}</span>}
        </>
      }
    >
      <RawStreamCard
        isConnected={isConnected}
        state={stream.state}
        busy={stream.busy}
        status={stream.status}
        onSwitch={(next) => void stream.switchTo(next)}
      />
      <DiscoveredSection
        chars={chars}
        fetching={discovery.fetching}
        fetchError={discovery.fetchError}
        refreshDisabled={discovery.fetching || !isConnected || !streamStopped}
        refreshTitle={streamStopped ? undefined : 'Disable the stream first'}
        onRefresh={() => void discovery.discover()}
        note={!streamStopped && <span className="text-xs text-amber-500 italic">disable stream first</span>}
        emptyText={emptyListText(isConnected, stream.state)}
        uuidColor="text-orange-700"
      />
      <WriteSection
        chars={chars}
        choice={choices.write}
        onChoose={(uuid) => choose('write', uuid)}
        placeholder={chars.length === 0 ? '— disable stream & refresh —' : undefined}
        bytesText={bytesText}
        onBytesTextChange={setBytesText}
        presets={BLE_DEV_TOOL_PRESETS}
        focusRing={FOCUS_RING}
        sendColors="bg-orange-600 hover:bg-orange-700"
        isConnected={isConnected}
        sending={write.sending}
        status={write.status}
        onSend={() => void write.send()}
      >
        {write.response !== undefined && (
          <div className="rounded bg-gray-100 p-2 text-xs">
            <div className="text-gray-500">Response:</div>
            <div className="font-mono break-all text-gray-800">{write.response}</div>
          </div>
        )}
      </WriteSection>
      <SubscribeSection
        heading="Notify (ACKs / responses)"
        chars={chars}
        choice={choices.subscribe}
        onChoose={(uuid) => choose('subscribe', uuid)}
        focusRing={FOCUS_RING}
        isConnected={isConnected}
        status={subscription.status}
        onSubscribe={() => void subscription.subscribe()}
      />
      <ReadSection
        chars={chars}
        choice={choices.read}
        onChoose={(uuid) => choose('read', uuid)}
        focusRing={FOCUS_RING}
        isConnected={isConnected}
        reading={read.reading}
        status={read.status}
        onRead={() => void read.read()}
      />
      <ResponseLog log={log} isConnected={isConnected} highlightedCharId={choices.subscribe} onClear={clearLog} />
    </DevToolFrame>
  );
}
