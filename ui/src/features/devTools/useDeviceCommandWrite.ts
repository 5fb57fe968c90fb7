import { useState } from 'react';
import { deviceCommandsApi } from '../../api/deviceCommandsApi';
import { checkSend } from './actionPrerequisites';
import { describeCommandResponse } from './commandResponse';
import { errorText } from './errorText';
import type { AddLogEntry } from './useDevToolLog';

/** The raw-mode tool's write: the parsed bytes go out as a device command named by the characteristic. */
export function useDeviceCommandWrite(deviceId: string | undefined, isConnected: boolean, uuid: string, bytesText: string, addLog: AddLogEntry) {
  const [sending, setSending] = useState(false);
  const [status, setStatus] = useState('');
  const [response, setResponse] = useState<string | undefined>(undefined);

  const send = async () => {
    const check = checkSend(isConnected, uuid, bytesText, true);
    if ('refusal' in check) {
      setStatus(check.refusal);
      return;
    }
    setSending(true);
    setStatus('Sending…');
    setResponse(undefined);
    try {
      const answer = describeCommandResponse(await deviceCommandsApi.runDeviceCommand(deviceId, uuid, check.values));
      setResponse(answer.text);
      setStatus(`✓ ${answer.count} byte(s) returned`);
      addLog({ charId: uuid, raw: answer.text, source: 'write' });
    } catch (error) {
      setStatus(`✗ ${errorText(error)}`);
    } finally {
      setSending(false);
    }
  };

  return { sending, status, response, send };
}
