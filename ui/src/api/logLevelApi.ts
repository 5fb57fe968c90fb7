// The native logger's minimum level. Failures are logged and passed on.
import { invoke } from '../bridge/native';
import { loggedAndRethrown } from './failures';

export type LogLevel = 'TRACE' | 'DEBUG' | 'INFO';

export const logLevelApi = {
  setLogLevel: async (level: LogLevel) => {
    await loggedAndRethrown('Failed to set log level:', invoke<null>('set_log_level', { level }));
  },
  getLogLevel: () => loggedAndRethrown('Failed to get log level:', invoke<string>('get_log_level')),
};
