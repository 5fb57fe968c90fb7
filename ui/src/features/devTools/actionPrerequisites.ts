// The checks every developer-tool action makes before it calls the native side. The buttons
// are disabled in the first two cases too; the checks cover a state that changed while one
// was pressed.
import { byteRangeProblem, parseHexBytes } from './hexBytes';

/** "Not connected" or "Select a characteristic" when the action cannot run, else undefined. */
export function missingPrerequisite(isConnected: boolean, chosenUuid: string): string | undefined {
  if (!isConnected) return 'Not connected';
  if (!chosenUuid) return 'Select a characteristic';
  return undefined;
}

export type SendCheck = { values: number[] } | { refusal: string };

/**
 * The byte values a send would go out with, or the status text refusing it: a missing
 * prerequisite, text that is not hex (or blank, unless `allowEmpty`), or a value that is not a byte.
 */
export function checkSend(isConnected: boolean, chosenUuid: string, bytesText: string, allowEmpty: boolean): SendCheck {
  const missing = missingPrerequisite(isConnected, chosenUuid);
  if (missing) return { refusal: missing };
  const values = parseHexBytes(bytesText);
  if (values === undefined || (values.length === 0 && !allowEmpty)) return { refusal: 'Invalid hex bytes' };
  const outOfRange = byteRangeProblem(values);
  return outOfRange ? { refusal: outOfRange } : { values };
}
