import type { AriaAttributes, ComponentType } from 'react';

/** An icon component such as those of lucide-react, sized by the caller's classes. */
export type IconComponent = ComponentType<{ className?: string; 'aria-hidden'?: AriaAttributes['aria-hidden'] }>;
