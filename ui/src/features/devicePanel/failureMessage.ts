import type { SerializedError } from '@reduxjs/toolkit';

/** The message a failed action leaves in `error`. */
export function failureMessage(error: SerializedError): string {
  return error.message ?? 'Unknown error';
}
