import type { SignalQuality } from '../devicePanel/types';

/** The "Data quality" card: both ear cups, their verdicts and the legend. */
export function DataQualityPanel(_props: { dataQuality: SignalQuality | null }) {
  return null;
}
