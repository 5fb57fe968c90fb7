import { useId } from 'react';
import type { BleCharacteristic } from '../../api/deviceCommandsApi';
import { Caption } from './Caption';
import { CharacteristicSelect } from './CharacteristicSelect';
import { SectionButton } from './SectionButton';
import { SectionHeading } from './SectionHeading';
import { StatusText } from './StatusText';

export interface ReadSectionProps {
  chars: BleCharacteristic[];
  choice: string;
  onChoose: (uuid: string) => void;
  focusRing: string;
  isConnected: boolean;
  reading: boolean;
  status: string;
  onRead: () => void;
}

/** The section that reads the chosen characteristic through the device-command path. */
export function ReadSection({ chars, choice, onChoose, focusRing, isConnected, reading, status, onRead }: ReadSectionProps) {
  const selectId = useId();
  return (
    <div className="space-y-2">
      <SectionHeading>Read</SectionHeading>
      <div>
        <Caption htmlFor={selectId}>Read from characteristic</Caption>
        <CharacteristicSelect id={selectId} chars={chars} value={choice} onChange={onChoose} className={focusRing} />
      </div>
      <div className="flex items-center gap-3">
        <SectionButton colors="bg-teal-600 hover:bg-teal-700" disabled={reading || !isConnected || !choice} onClick={onRead}>
          {reading ? 'Reading…' : 'Read'}
        </SectionButton>
        <StatusText status={status} className="font-mono" />
      </div>
    </div>
  );
}
