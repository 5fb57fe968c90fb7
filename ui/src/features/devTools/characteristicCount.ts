/** "1 char", "2 chars": the number of discovered characteristics. */
export function characteristicCount(count: number): string {
  return `${count} char${count === 1 ? '' : 's'}`;
}
