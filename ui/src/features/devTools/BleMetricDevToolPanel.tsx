import { useState } from 'react';
import { characteristicCount } from './characteristicCount';
import { DevToolFrame } from './DevToolFrame';
import { DiscoveredSection } from './DiscoveredSection';
import { METRIC_COMMAND_PRESETS } from './commandPresets';
import { SubscribeSection } from './SubscribeSection';
import { useCharacteristicDiscovery } from './useCharacteristicDiscovery';
import { useMetricWrite } from './useMetricWrite';
import { useSubscribeAction } from './useSubscribeAction';
import { WriteSection } from './WriteSection';

const CHOICES = ['write', 'notify', 'data'] as const;
const SELECT_PLACEHOLDER = '— connect & refresh —';

/**
 * The metric-mode developer panel: discovers the headset's characteristics, writes bytes to
 * one and subscribes to the acknowledgement and data characteristics. Its state lives as long
 * as the panel is mounted; collapsing only hides the body.
 */
export function BleMetricDevToolPanel({ deviceId, isConnected }: { deviceId?: string; isConnected: boolean }) {
  const [expanded, setExpanded] = useState(false);
  const [bytesText, setBytesText] = useState('09 9A 03 35 00');
  const discovery = useCharacteristicDiscovery(deviceId, isConnected, CHOICES, expanded && isConnected);
  const { characteristics: chars, choices, choose } = discovery;
  const write = useMetricWrite(deviceId, isConnected, choices.write, bytesText);
  const notify = useSubscribeAction(deviceId, isConnected, choices.notify);
  const data = useSubscribeAction(deviceId, isConnected, choices.data);
  const placeholder = chars.length === 0 ? SELECT_PLACEHOLDER : undefined;

  return (
    <DevToolFrame
      className="shrink-0"
      subtitle="— discover chars & send raw bytes"
      expanded={expanded}
      onToggle={() => setExpanded((open) => !open)}
      headerExtras={chars.length > 0 && <span className="text-xs text-indigo-400">{`${characteristicCount(chars.length)} discovered`}</span>}
    >
      <DiscoveredSection
        chars={chars}
        fetching={discovery.fetching}
        fetchError={discovery.fetchError}
        refreshDisabled={discovery.fetching || !isConnected}
        onRefresh={() => void discovery.discover()}
        emptyText={isConnected ? 'Click Refresh to discover characteristics.' : 'Connect a device first.'}
        uuidColor="text-indigo-700"
      />
      <WriteSection
        chars={chars}
        choice={choices.write}
        onChoose={(uuid) => choose('write', uuid)}
        placeholder={placeholder}
        bytesText={bytesText}
        onBytesTextChange={setBytesText}
        presets={METRIC_COMMAND_PRESETS}
        focusRing="focus:ring-indigo-400"
        sendColors="bg-indigo-600 hover:bg-indigo-700"
        isConnected={isConnected}
        sending={write.sending}
        status={write.status}
        onSend={() => void write.send()}
      />
      <SubscribeSection
        heading="Notify (ACKs / commands)"
        chars={chars}
        choice={choices.notify}
        onChoose={(uuid) => choose('notify', uuid)}
        placeholder={placeholder}
        isConnected={isConnected}
        status={notify.status}
        onSubscribe={() => void notify.subscribe()}
      />
      <SubscribeSection
        heading="Data stream (P2 / EEG)"
        chars={chars}
        choice={choices.data}
        onChoose={(uuid) => choose('data', uuid)}
        placeholder={placeholder}
        isConnected={isConnected}
        status={data.status}
        onSubscribe={() => void data.subscribe()}
      />
    </DevToolFrame>
  );
}
