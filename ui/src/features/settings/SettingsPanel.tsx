/** The content of the Settings dialog. */
export function SettingsPanel(_props: { activeRecording?: boolean }) {
  return null;
}
