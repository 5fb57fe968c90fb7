// The native logger's minimum level, as the page reads and sets it. The native side keeps the
// level in its own settings; the page stores nothing.
import { logLevelApi, type LogLevel } from '../../api/logLevelApi';

export type { LogLevel };

export const LOG_LEVELS = {
  TRACE: 'TRACE',
  DEBUG: 'DEBUG',
  INFO: 'INFO',
} as const satisfies Record<LogLevel, LogLevel>;

export const DEFAULT_LOG_LEVEL: LogLevel = LOG_LEVELS.INFO;

/** Exactly one of the level names: case matters and nothing is trimmed. */
export function isValidLogLevel(text: unknown): text is LogLevel {
  return typeof text === 'string' && (Object.values(LOG_LEVELS) as string[]).includes(text);
}

export function invalidLogLevelMessage(level: unknown): string {
  return `Invalid log level: ${String(level)}. Must be one of: ${Object.values(LOG_LEVELS).join(', ')}`;
}

/** Sets the native level; a text that is not a level name is refused before anything is sent. */
export async function setLogLevel(level: string): Promise<void> {
  if (!isValidLogLevel(level)) throw new Error(invalidLogLevelMessage(level));
  await logLevelApi.setLogLevel(level);
}

export function getLogLevel(): Promise<string> {
  return logLevelApi.getLogLevel();
}
