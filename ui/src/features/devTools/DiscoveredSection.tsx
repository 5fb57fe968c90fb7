import type { ReactNode } from 'react';
import type { BleCharacteristic } from '../../api/deviceCommandsApi';
import { CharacteristicsTable } from './CharacteristicsTable';
import { SectionHeading } from './SectionHeading';

export interface DiscoveredSectionProps {
  chars: BleCharacteristic[];
  fetching: boolean;
  fetchError: string;
  refreshDisabled: boolean;
  /** Hover title of the refresh button. */
  refreshTitle?: string;
  onRefresh: () => void;
  /** Shown beside the refresh button. */
  note?: ReactNode;
  /** The line shown while nothing has been discovered. */
  emptyText: string;
  uuidColor: string;
}

/** The discovered characteristics with the button that discovers them again. */
export function DiscoveredSection({ chars, fetching, fetchError, refreshDisabled, refreshTitle, onRefresh, note, emptyText, uuidColor }: DiscoveredSectionProps) {
  return (
    <div className="space-y-2">
      <div className="flex items-center gap-3">
        <SectionHeading>Discovered Characteristics</SectionHeading>
        <button
          type="button"
          onClick={onRefresh}
          disabled={refreshDisabled}
          title={refreshTitle}
          className="rounded bg-gray-200 px-2 py-0.5 text-xs text-gray-700 hover:bg-gray-300 disabled:opacity-40"
        >
          {fetching ? 'Fetching…' : 'Refresh'}
        </button>
        {note}
        {fetchError && <span className="text-xs text-red-500">{fetchError}</span>}
      </div>
      {chars.length === 0 ? (
        <p className="text-xs text-gray-400 italic">{emptyText}</p>
      ) : (
        <CharacteristicsTable chars={chars} uuidColor={uuidColor} />
      )}
    </div>
  );
}
