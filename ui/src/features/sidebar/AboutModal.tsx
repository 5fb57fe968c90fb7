/** The about dialog. */
export function AboutModal(_props: { isOpen: boolean; onClose: () => void }) {
  return null;
}
