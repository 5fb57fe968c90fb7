import { useState } from 'react';
import { deviceCommandsApi } from '../../api/deviceCommandsApi';
import { checkSend } from './actionPrerequisites';
import { errorText } from './errorText';

/** The metric tool's write: the parsed bytes go to the chosen characteristic over Bluetooth LE. */
export function useMetricWrite(deviceId: string | undefined, isConnected: boolean, uuid: string, bytesText: string) {
  const [sending, setSending] = useState(false);
  const [status, setStatus] = useState('');

  const send = async () => {
    const check = checkSend(isConnected, uuid, bytesText, false);
    if ('refusal' in check) {
      setStatus(check.refusal);
      return;
    }
    const { values } = check;
    setSending(true);
    setStatus('Sending…');
    try {
      const written = await deviceCommandsApi.bleWriteCharacteristic(deviceId ?? '', uuid, values);
      setStatus(written ? `✓ Sent ${values.length} byte(s)` : '✗ Write rejected');
    } catch (error) {
      setStatus(`✗ ${errorText(error)}`);
    } finally {
      setSending(false);
    }
  };

  return { sending, status, send };
}
