/** The pill that names a device's connection status. */
export function StatusBadge(_props: { status?: string | null }) {
  return null;
}
