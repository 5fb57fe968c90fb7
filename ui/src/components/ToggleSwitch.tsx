import type { ChangeEvent } from 'react';
import { lookup } from '../lib/lookup';

const COLOURS: Record<string, string> = {
  blue: 'peer-checked:bg-blue-600 peer-focus:ring-blue-300',
  red: 'peer-checked:bg-red-600 peer-focus:ring-red-300',
  green: 'peer-checked:bg-green-600 peer-focus:ring-green-300',
  purple: 'peer-checked:bg-purple-600 peer-focus:ring-purple-300',
  yellow: 'peer-checked:bg-yellow-400 peer-focus:ring-yellow-300',
  teal: 'peer-checked:bg-teal-600 peer-focus:ring-teal-300',
  orange: 'peer-checked:bg-orange-500 peer-focus:ring-orange-300',
  dark: 'peer-checked:bg-gray-900 peer-focus:ring-gray-300',
};

// Track width by height, then the knob.
const SIZES: Record<string, string> = {
  sm: 'w-9 h-5 after:size-4',
  md: 'w-11 h-6 after:size-5',
  lg: 'w-14 h-7 after:size-6',
  xl: 'w-16 h-8 after:size-7',
};

export interface ToggleSwitchProps {
  label?: string;
  checked?: boolean;
  onChange?: (event: ChangeEvent<HTMLInputElement>) => void;
  /** A name outside the table means "blue". */
  color?: string;
  /** A name outside the table means "md". */
  size?: string;
  className?: string;
  disabled?: boolean;
  /** The switch's name for screen readers when it has no visible label. */
  'aria-label'?: string;
}

/** An on/off switch over a checkbox kept for the keyboard and screen readers. */
export function ToggleSwitch({
  label,
  checked = false,
  onChange,
  color = 'blue',
  size = 'md',
  className = '',
  disabled = false,
  'aria-label': ariaLabel,
}: ToggleSwitchProps) {
  const colour = lookup(COLOURS, color) ?? COLOURS.blue;
  const dimensions = lookup(SIZES, size) ?? SIZES.md;
  return (
    <label
      className={`inline-flex items-center ${disabled ? 'cursor-not-allowed opacity-50' : 'cursor-pointer'} ${className}`}
    >
      <input
        type="checkbox"
        role="switch"
        className="peer sr-only"
        checked={checked}
        onChange={onChange ?? (() => {})}
        disabled={disabled}
        aria-label={ariaLabel}
      />
      <div
        aria-hidden
        className={`relative shrink-0 rounded-full bg-gray-200 peer-focus:outline-none peer-focus:ring-4 after:absolute after:start-[2px] after:top-[2px] after:rounded-full after:border after:border-gray-300 after:bg-white after:transition-all after:content-[''] peer-checked:after:translate-x-full peer-checked:after:border-white rtl:peer-checked:after:-translate-x-full ${dimensions} ${colour}`}
      />
      {label && <span className="ms-3 text-sm font-medium text-gray-900">{label}</span>}
    </label>
  );
}
