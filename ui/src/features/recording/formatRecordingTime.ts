const twoDigits = (value: number) => String(value).padStart(2, '0');

/** Elapsed whole seconds as "59s", "01m:01s", "01h:00m:00s" or "1d:01h:01m:01s". */
export function formatRecordingTime(totalSeconds: number): string {
  const days = Math.floor(totalSeconds / 86400);
  const hours = Math.floor((totalSeconds % 86400) / 3600);
  const minutes = Math.floor((totalSeconds % 3600) / 60);
  const seconds = totalSeconds % 60;

  if (days > 0) return `${days}d:${twoDigits(hours)}h:${twoDigits(minutes)}m:${twoDigits(seconds)}s`;
  if (hours > 0) return `${twoDigits(hours)}h:${twoDigits(minutes)}m:${twoDigits(seconds)}s`;
  if (minutes > 0) return `${twoDigits(minutes)}m:${twoDigits(seconds)}s`;
  return `${twoDigits(seconds)}s`;
}
