/** The "Software Update" dialog. */
export function SoftwareUpdateModal(_props: { isOpen: boolean; onClose: () => void }) {
  return null;
}
