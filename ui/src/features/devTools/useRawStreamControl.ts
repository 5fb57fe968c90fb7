import { useState } from 'react';
import { deviceCommandsApi } from '../../api/deviceCommandsApi';
import { errorText } from './errorText';
import type { AddLogEntry } from './useDevToolLog';

export type StreamState = 'enabled' | 'disabled';

export const STREAM_COMMANDS = { enabled: 'enable_raw_mode', disabled: 'disable_raw_mode' } as const;

/**
 * Turns the headset's raw data stream on and off by command name. The state is only the
 * panel's record of the last command that succeeded; a failed command leaves it.
 */
export function useRawStreamControl(deviceId: string | undefined, isConnected: boolean, addLog: AddLogEntry) {
  const [state, setState] = useState<StreamState | undefined>(undefined);
  const [busy, setBusy] = useState(false);
  const [status, setStatus] = useState('');

  const switchTo = async (next: StreamState) => {
    if (!isConnected) {
      setStatus('Not connected');
      return;
    }
    const command = STREAM_COMMANDS[next];
    setBusy(true);
    setStatus(`${command}…`);
    try {
      await deviceCommandsApi.runDeviceCommand(deviceId, command, []);
      setState(next);
      setStatus(`✓ ${command}`);
      addLog({ charId: command, raw: '', source: 'stream' });
    } catch (error) {
      setStatus(`✗ ${errorText(error)}`);
    } finally {
      setBusy(false);
    }
  };

  return { state, busy, status, switchTo };
}
