import { useId, type ReactNode } from 'react';
import type { BleCharacteristic } from '../../api/deviceCommandsApi';
import { BytesEntry } from './BytesEntry';
import { Caption } from './Caption';
import { CharacteristicSelect } from './CharacteristicSelect';
import type { CommandPreset } from './commandPresets';
import { SectionButton } from './SectionButton';
import { SectionHeading } from './SectionHeading';
import { StatusText } from './StatusText';

export interface WriteSectionProps {
  chars: BleCharacteristic[];
  choice: string;
  onChoose: (uuid: string) => void;
  placeholder?: string;
  bytesText: string;
  onBytesTextChange: (text: string) => void;
  presets: readonly CommandPreset[];
  /** Focus ring of the select and the entry. */
  focusRing: string;
  /** Background and hover background of the send button. */
  sendColors: string;
  isConnected: boolean;
  sending: boolean;
  status: string;
  onSend: () => void;
  /** Shown under the send button, such as the device's answer. */
  children?: ReactNode;
}

/** The section that sends the bytes of the hex entry to the chosen characteristic. */
export function WriteSection(props: WriteSectionProps) {
  const { chars, choice, onChoose, placeholder, focusRing, isConnected, sending, status, onSend } = props;
  const selectId = useId();
  return (
    <div className="space-y-2 border-t border-gray-200 pt-3">
      <SectionHeading>Write</SectionHeading>
      <div>
        <Caption htmlFor={selectId}>Characteristic</Caption>
        <CharacteristicSelect id={selectId} chars={chars} value={choice} onChange={onChoose} placeholder={placeholder} className={focusRing} />
      </div>
      <BytesEntry text={props.bytesText} onTextChange={props.onBytesTextChange} presets={props.presets} focusRing={focusRing} />
      <div className="flex items-center gap-3">
        <SectionButton colors={props.sendColors} disabled={sending || !isConnected || !choice} onClick={onSend}>
          {sending ? 'Sending…' : 'Send'}
        </SectionButton>
        <StatusText status={status} />
      </div>
      {props.children}
    </div>
  );
}
