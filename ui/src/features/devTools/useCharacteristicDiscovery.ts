import { useCallback, useEffect, useState } from 'react';
import { deviceCommandsApi, type BleCharacteristic } from '../../api/deviceCommandsApi';
import { errorText } from './errorText';

export interface CharacteristicDiscovery<Choice extends string> {
  characteristics: BleCharacteristic[];
  fetching: boolean;
  fetchError: string;
  /** The UUID chosen in each of the tool's characteristic selects. */
  choices: Record<Choice, string>;
  choose: (choice: Choice, uuid: string) => void;
  discover: () => Promise<void>;
}

/**
 * The characteristics a developer tool discovered and the choices made among them. A
 * discovery replaces the list and fills only the choices still empty, with the first
 * characteristic; choices already made stay, whether or not the new list holds them.
 * While `autoDiscover` holds and the list is empty, a discovery starts by itself.
 */
export function useCharacteristicDiscovery<Choice extends string>(
  deviceId: string | undefined,
  isConnected: boolean,
  choiceNames: readonly Choice[],
  autoDiscover: boolean,
): CharacteristicDiscovery<Choice> {
  const [characteristics, setCharacteristics] = useState<BleCharacteristic[]>([]);
  const [fetching, setFetching] = useState(false);
  const [fetchError, setFetchError] = useState('');
  const [choices, setChoices] = useState(() => Object.fromEntries(choiceNames.map((name) => [name, ''])) as Record<Choice, string>);

  const choose = useCallback((choice: Choice, uuid: string) => setChoices((current) => ({ ...current, [choice]: uuid })), []);

  const discover = useCallback(async () => {
    if (!isConnected || !deviceId) return;
    setFetching(true);
    setFetchError('');
    try {
      const found: unknown = await deviceCommandsApi.getBleCharacteristics(deviceId);
      if (!Array.isArray(found)) throw new Error(`Expected a list of characteristics, got ${JSON.stringify(found)}`);
      const list = found as BleCharacteristic[];
      setCharacteristics(list);
      if (list.length > 0) {
        const first = list[0].uuid;
        setChoices((current) => {
          const filled = { ...current };
          for (const name of Object.keys(filled) as Choice[]) if (!filled[name]) filled[name] = first;
          return filled;
        });
      }
    } catch (error) {
      setFetchError(`Failed: ${errorText(error)}`);
    } finally {
      setFetching(false);
    }
  }, [deviceId, isConnected]);

  const listEmpty = characteristics.length === 0;
  useEffect(() => {
    if (autoDiscover && listEmpty) void discover();
    // Tested when the condition changes, not after every discovery: an empty answer is not
    // asked again until the panel reopens or the connection or stream state changes.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [autoDiscover]);

  return { characteristics, fetching, fetchError, choices, choose, discover };
}
