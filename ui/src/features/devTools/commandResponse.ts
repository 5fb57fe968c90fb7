import { formatHexBytes } from './hexBytes';

export interface CommandResponse {
  /** The number of values the device answered with. */
  count: number;
  /** Their hex text, or "(empty)". */
  text: string;
}

/** Reads the answer of a device command as a list of byte values; anything else is no values. */
export function describeCommandResponse(result: unknown): CommandResponse {
  const values = Array.isArray(result) ? (result as number[]) : [];
  return { count: values.length, text: values.length > 0 ? formatHexBytes(values) : '(empty)' };
}
