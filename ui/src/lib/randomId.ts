/** A random UUID text, the id of toasts and device log entries. */
export function randomId(): string {
  return crypto.randomUUID();
}
