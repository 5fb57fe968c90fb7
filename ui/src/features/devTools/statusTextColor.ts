/** The colour of a developer-tool status line: green after "✓", red after "✗", grey otherwise. */
export function statusTextColor(status: string): string {
  if (status.startsWith('✓')) return 'text-emerald-600';
  if (status.startsWith('✗')) return 'text-red-500';
  return 'text-gray-400';
}
