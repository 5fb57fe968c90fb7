import { useState } from 'react';
import { deviceCommandsApi } from '../../api/deviceCommandsApi';
import { missingPrerequisite } from './actionPrerequisites';

/**
 * A subscribe button's action and its status line. Not locked while a call is under way:
 * the status shows whichever answer arrives last.
 */
export function useSubscribeAction(deviceId: string | undefined, isConnected: boolean, uuid: string) {
  const [status, setStatus] = useState('');

  const subscribe = async () => {
    const missing = missingPrerequisite(isConnected, uuid);
    if (missing) {
      setStatus(missing);
      return;
    }
    setStatus('Subscribing…');
    const subscribed = await deviceCommandsApi.bleSubscribeCharacteristic(deviceId ?? '', uuid);
    setStatus(subscribed ? '✓ Subscribed' : '✗ Subscribe failed');
  };

  return { status, subscribe };
}
