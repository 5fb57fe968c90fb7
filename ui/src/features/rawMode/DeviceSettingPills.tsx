import { Activity, ChartBar, Podcast } from 'lucide-react';
import type { DeviceMode } from '../devicePanel/types';
import { StatePill } from './StatePill';

const OFF_COLOURS = 'bg-gray-100 text-gray-600';

interface DeviceSettingPillsProps {
  lslOn: boolean;
  interpolationOn: boolean;
  deviceMode: DeviceMode | null;
}

/** LSL, interpolation and, while a mode is set, the mode. */
export function DeviceSettingPills({ lslOn, interpolationOn, deviceMode }: DeviceSettingPillsProps) {
  return (
    <>
      <StatePill
        icon={Podcast}
        text={`LSL ${lslOn ? 'Streaming' : 'Disabled'}`}
        colours={lslOn ? 'bg-blue-50 text-blue-700' : OFF_COLOURS}
        pulsing={lslOn}
      />
      <StatePill
        icon={ChartBar}
        text={`Interpolation ${interpolationOn ? 'On' : 'Off'}`}
        colours={interpolationOn ? 'bg-emerald-50 text-emerald-700' : OFF_COLOURS}
        pulsing={interpolationOn}
      />
      {deviceMode && (
        <StatePill
          icon={Activity}
          text={`Mode: ${deviceMode === 'raw' ? 'RAW' : 'METRIC'}`}
          colours={deviceMode === 'raw' ? 'bg-orange-50 text-orange-700' : 'bg-indigo-50 text-indigo-700'}
        />
      )}
    </>
  );
}
