import { Headphones } from 'lucide-react';
import type { MouseEvent } from 'react';
import { CONTROL_FACE, CONTROL_ICON, SidebarControl } from './SidebarControl';

export interface DevicesControlProps {
  /** Whether a screen of an attached (or attaching) device is shown. */
  hasDevice: boolean;
  attaching: boolean;
  onDetachRequest: () => void;
}

const TOOLTIPS = {
  ready: 'Detach current device and return to device list',
  attaching: 'Cannot View Devices while attachment process is in progress',
  none: 'View all devices',
} as const;

/** The way back to the device list: detaches the device, refused while it is still attaching. */
export function DevicesControl({ hasDevice, attaching, onDetachRequest }: DevicesControlProps) {
  if (!hasDevice) {
    return (
      <SidebarControl tooltip={TOOLTIPS.none}>
        {/* No pointer events: the tooltip's hover must reach past the disabled button. */}
        <button type="button" disabled aria-label={TOOLTIPS.none} className={`${CONTROL_FACE} pointer-events-none bg-gray-50 opacity-50`}>
          <Headphones className={`${CONTROL_ICON} text-gray-400`} aria-hidden />
        </button>
      </SidebarControl>
    );
  }

  const onClick = (event: MouseEvent<HTMLAnchorElement>) => {
    event.preventDefault();
    if (attaching) return;
    onDetachRequest();
  };
  const tooltip = attaching ? TOOLTIPS.attaching : TOOLTIPS.ready;

  return (
    <SidebarControl tooltip={tooltip}>
      <a
        href="#"
        role="button"
        aria-label={tooltip}
        aria-disabled={attaching || undefined}
        onClick={onClick}
        className={`${CONTROL_FACE} ${attaching ? 'cursor-not-allowed bg-gray-50 opacity-50' : 'bg-red-100 hover:bg-red-200'}`}
      >
        <Headphones className={`${CONTROL_ICON} ${attaching ? 'text-gray-400' : 'text-red-600'}`} aria-hidden />
      </a>
    </SidebarControl>
  );
}
