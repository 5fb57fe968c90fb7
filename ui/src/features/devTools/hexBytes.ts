// Byte lists as the developer tools read and show them: hexadecimal, blank- or comma-separated.

const HEX_DIGITS = /^[0-9a-fA-F]+/;

/** Status text of a send whose list holds a value that is not a byte. */
export const BYTE_RANGE_STATUS = 'Byte values must be between 00 and FF';

function parseHexPiece(piece: string): number | undefined {
  let rest = piece;
  let sign = 1;
  if (rest.startsWith('+') || rest.startsWith('-')) {
    if (rest.startsWith('-')) sign = -1;
    rest = rest.slice(1);
  }
  if (rest.startsWith('0x') || rest.startsWith('0X')) rest = rest.slice(2);
  // Whatever follows the leading run of digits is ignored: "1g" reads as 1.
  const digits = HEX_DIGITS.exec(rest);
  return digits ? sign * parseInt(digits[0], 16) : undefined;
}

/**
 * Reads hexadecimal values separated by white space or commas ("0x1f, 2" gives [31, 2]).
 * Blank text gives an empty list; a piece that is not hex makes the whole result undefined.
 * Values are not limited to bytes: "100" gives 256.
 */
export function parseHexBytes(text: string): number[] | undefined {
  if (text.trim() === '') return [];
  const values: number[] = [];
  for (const piece of text.trim().split(/[\s,]+/)) {
    if (piece === '') continue;
    const value = parseHexPiece(piece);
    if (value === undefined) return undefined;
    values.push(value);
  }
  return values;
}

/** Upper-case hex of at least two digits per value, joined by blanks: [9, 154] gives "09 9A". */
export function formatHexBytes(values: number[]): string {
  return values.map((value) => value.toString(16).toUpperCase().padStart(2, '0')).join(' ');
}

/** The status text refusing `values` when one of them is not a byte (0..255), else undefined. */
export function byteRangeProblem(values: number[]): string | undefined {
  const allBytes = values.every((value) => Number.isInteger(value) && value >= 0 && value <= 255);
  return allBytes ? undefined : BYTE_RANGE_STATUS;
}
