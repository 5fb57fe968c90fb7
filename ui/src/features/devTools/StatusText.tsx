import { statusTextColor } from './statusTextColor';

/** A section's status line, coloured by its mark; nothing while it is empty. */
export function StatusText({ status, className = '' }: { status: string; className?: string }) {
  if (!status) return null;
  return <span className={`text-xs ${statusTextColor(status)} ${className}`}>{status}</span>;
}
