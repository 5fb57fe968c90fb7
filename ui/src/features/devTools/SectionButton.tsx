import type { ButtonHTMLAttributes } from 'react';

/**
 * The action button of a developer-tool section. `colors` gives its background and hover
 * background; disabled, it turns grey with a not-allowed cursor.
 */
export function SectionButton({ colors, className = '', ...rest }: ButtonHTMLAttributes<HTMLButtonElement> & { colors: string }) {
  return (
    <button
      type="button"
      {...rest}
      className={`inline-flex items-center gap-1.5 rounded px-3 py-1.5 text-xs font-medium text-white transition-colors disabled:cursor-not-allowed disabled:bg-gray-300 ${colors} ${className}`}
    />
  );
}
