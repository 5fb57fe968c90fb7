const pad = (value: number, digits: number) => String(value).padStart(digits, '0');

/** Milliseconds since the start as HH:MM:SS:mmm; "N/A" when there is none (or it is 0). */
export function formatTimeOffset(ms: number | null | undefined): string {
  if (ms == null || ms === 0) return 'N/A';
  const hours = Math.floor(ms / 3_600_000);
  const minutes = Math.floor((ms % 3_600_000) / 60_000);
  const seconds = Math.floor((ms % 60_000) / 1_000);
  const milliseconds = ms % 1_000;
  return `${pad(hours, 2)}:${pad(minutes, 2)}:${pad(seconds, 2)}:${pad(milliseconds, 3)}`;
}
