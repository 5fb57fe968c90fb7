import type { ReactNode } from 'react';
import { Tooltip } from '../../components/Tooltip';

/** The round 40 px face every control of the sidebar shares; callers add its colours. */
export const CONTROL_FACE = 'relative flex h-10 w-10 items-center justify-center rounded-full transition-colors';

/** The 24 px outline icon inside a control; callers add its colour. */
export const CONTROL_ICON = 'size-6';

/** One control of the sidebar with its tooltip to the right. */
export function SidebarControl({ tooltip, children }: { tooltip: string; children: ReactNode }) {
  return (
    <div className="h-10 w-10">
      <Tooltip content={tooltip} placement="right">
        {children}
      </Tooltip>
    </div>
  );
}
