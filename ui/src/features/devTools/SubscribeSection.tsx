import { useId } from 'react';
import type { BleCharacteristic } from '../../api/deviceCommandsApi';
import { Caption } from './Caption';
import { CharacteristicSelect } from './CharacteristicSelect';
import { SectionButton } from './SectionButton';
import { SectionHeading } from './SectionHeading';
import { StatusText } from './StatusText';

export interface SubscribeSectionProps {
  heading: string;
  chars: BleCharacteristic[];
  choice: string;
  onChoose: (uuid: string) => void;
  placeholder?: string;
  /** The select's focus ring colour, if any. */
  focusRing?: string;
  isConnected: boolean;
  status: string;
  onSubscribe: () => void;
}

/** A section that asks for notifications of the chosen characteristic. */
export function SubscribeSection({ heading, chars, choice, onChoose, placeholder, focusRing, isConnected, status, onSubscribe }: SubscribeSectionProps) {
  const selectId = useId();
  return (
    <div className="space-y-2">
      <SectionHeading>{heading}</SectionHeading>
      <div>
        <Caption htmlFor={selectId}>Subscribe to characteristic</Caption>
        <CharacteristicSelect id={selectId} chars={chars} value={choice} onChange={onChoose} placeholder={placeholder} className={focusRing} />
      </div>
      <div className="flex items-center gap-3">
        <SectionButton colors="bg-teal-600 hover:bg-teal-700" disabled={!isConnected || !choice} onClick={onSubscribe}>
          Subscribe
        </SectionButton>
        <StatusText status={status} />
      </div>
    </div>
  );
}
