import { useState } from 'react';
import { deviceCommandsApi } from '../../api/deviceCommandsApi';
import { missingPrerequisite } from './actionPrerequisites';
import { describeCommandResponse } from './commandResponse';
import { errorText } from './errorText';
import type { AddLogEntry } from './useDevToolLog';

/** The raw-mode tool's read: a device command named by the characteristic, without arguments. */
export function useDeviceCommandRead(deviceId: string | undefined, isConnected: boolean, uuid: string, addLog: AddLogEntry) {
  const [reading, setReading] = useState(false);
  const [status, setStatus] = useState('');

  const read = async () => {
    const missing = missingPrerequisite(isConnected, uuid);
    if (missing) {
      setStatus(missing);
      return;
    }
    setReading(true);
    setStatus('Reading…');
    try {
      const { text } = describeCommandResponse(await deviceCommandsApi.runDeviceCommand(deviceId, uuid, []));
      setStatus(`✓ ${text}`);
      addLog({ charId: uuid, raw: text, source: 'read' });
    } catch (error) {
      setStatus(`✗ ${errorText(error)}`);
    } finally {
      setReading(false);
    }
  };

  return { reading, status, read };
}
