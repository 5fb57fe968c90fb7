import type { ReactNode } from 'react';

/** The caption over a developer-tool control, naming the control it labels. */
export function Caption({ htmlFor, children }: { htmlFor: string; children: ReactNode }) {
  return (
    <label htmlFor={htmlFor} className="mb-1 block text-xs text-gray-500">
      {children}
    </label>
  );
}
