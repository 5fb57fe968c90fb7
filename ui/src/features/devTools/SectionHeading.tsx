import type { ReactNode } from 'react';

/** The small capital heading of a developer-tool section. */
export function SectionHeading({ children }: { children: ReactNode }) {
  return <h3 className="text-xs font-semibold tracking-wider text-gray-600 uppercase">{children}</h3>;
}
