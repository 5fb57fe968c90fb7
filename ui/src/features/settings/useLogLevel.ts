import { useCallback, useEffect, useState } from 'react';
import { DEFAULT_LOG_LEVEL, LOG_LEVELS, getLogLevel, invalidLogLevelMessage, isValidLogLevel, setLogLevel, type LogLevel } from './logLevel';

/**
 * The native log level for one component. On creation it reads the level and writes it back,
 * so a level the page does not know becomes "INFO" on the native side too. The level shown
 * changes only once the native side has taken it.
 */
export function useLogLevel() {
  const [currentLogLevel, setCurrentLogLevel] = useState<LogLevel>(DEFAULT_LOG_LEVEL);

  useEffect(() => {
    const syncWithNative = async () => {
      try {
        const answer = await getLogLevel();
        const level = isValidLogLevel(answer) ? answer : DEFAULT_LOG_LEVEL;
        setCurrentLogLevel(level);
        await setLogLevel(level);
      } catch (error) {
        console.error('Failed to get log level:', error);
      }
    };
    void syncWithNative();
  }, []);

  const updateLogLevel = useCallback(async (level: string) => {
    if (!isValidLogLevel(level)) {
      console.error(invalidLogLevelMessage(level));
      return;
    }
    try {
      await setLogLevel(level);
      setCurrentLogLevel(level);
    } catch (error) {
      console.error('Failed to update log level:', error);
    }
  }, []);

  return { currentLogLevel, updateLogLevel, setLogLevel, getLogLevel, LOG_LEVELS };
}
