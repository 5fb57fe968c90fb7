import type { SignalQuality } from '../devicePanel/types';
import { EegSignalQuality } from './EegSignalQuality';
import { QualityLegend } from './QualityLegend';
import { QualityModeDropdown } from './QualityModeDropdown';

/** The "Data quality" card: both ear cups, their verdicts and the legend. */
export function DataQualityPanel({ dataQuality }: { dataQuality: SignalQuality | null }) {
  return (
    <section className="h-full rounded-lg border border-gray-200 bg-gray-50 p-3 md:p-4">
      <div className="flex items-start justify-between gap-4">
        <div>
          <h2 className="text-lg font-medium text-gray-700 md:text-xl">Data quality</h2>
          <p className="text-xs text-gray-500">Summary of sensor quality</p>
        </div>
        <div className="w-52 shrink-0">
          <QualityModeDropdown />
        </div>
      </div>
      <div className="mt-4 flex items-end gap-6">
        <div className="min-w-0 flex-1">
          <EegSignalQuality dataQuality={dataQuality} />
        </div>
        <div className="shrink-0 self-stretch border-l border-gray-300 pl-4">
          <QualityLegend />
        </div>
      </div>
    </section>
  );
}
