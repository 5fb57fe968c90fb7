import { Loader } from 'lucide-react';
import type { ButtonHTMLAttributes, ReactNode } from 'react';
import type { IconComponent } from './icon';

const VARIANTS = {
  default: 'bg-blue-700 text-white hover:bg-blue-800 focus:ring-blue-300',
  primary: 'bg-blue-700 text-white hover:bg-blue-800 focus:ring-blue-300',
  secondary: 'border border-gray-200 bg-white text-gray-900 hover:border-gray-300 hover:bg-gray-50 focus:ring-gray-200',
  alternative: 'border border-gray-200 bg-white text-gray-900 hover:bg-gray-100 hover:text-blue-700 focus:ring-gray-200',
  dark: 'bg-gray-800 text-white hover:bg-gray-900 focus:ring-gray-300',
  light: 'border border-gray-300 bg-white text-gray-900 hover:bg-gray-100 focus:ring-gray-100',
  green: 'bg-green-700 text-white hover:bg-green-800 focus:ring-green-300',
  red: 'bg-red-700 text-white hover:bg-red-800 focus:ring-red-300',
  danger: 'bg-red-700 text-white hover:bg-red-800 focus:ring-red-300',
  yellow: 'bg-yellow-400 text-white hover:bg-yellow-500 focus:ring-yellow-300',
  purple: 'bg-purple-700 text-white hover:bg-purple-800 focus:ring-purple-300',
} as const;

const SIZES = {
  xs: 'px-3 py-2 text-xs',
  sm: 'px-3 py-2 text-sm',
  base: 'px-5 py-2.5 text-sm',
  lg: 'px-5 py-3 text-base',
  xl: 'px-6 py-3.5 text-base',
} as const;

export type ButtonVariant = keyof typeof VARIANTS;
export type ButtonSize = keyof typeof SIZES;

export interface ButtonProps extends Omit<ButtonHTMLAttributes<HTMLButtonElement>, 'className'> {
  children?: ReactNode;
  variant?: ButtonVariant;
  size?: ButtonSize;
  leftIcon?: IconComponent;
  rightIcon?: IconComponent;
  rounded?: string;
  loading?: boolean;
  className?: string;
}

export function Button({
  children,
  variant = 'default',
  size = 'base',
  leftIcon: LeftIcon,
  rightIcon: RightIcon,
  rounded = 'rounded-lg',
  disabled = false,
  loading = false,
  className = '',
  ...rest
}: ButtonProps) {
  const inactive = disabled || loading;
  const iconSize = size === 'xs' || size === 'sm' ? 'size-3' : 'size-4';
  const classes = [
    'font-medium focus:outline-none focus:ring-4 inline-flex items-center justify-center transition-colors',
    VARIANTS[variant],
    SIZES[size],
    rounded,
    inactive ? 'opacity-50 cursor-not-allowed pointer-events-none' : 'cursor-pointer',
    className,
  ].join(' ');

  return (
    <button {...rest} disabled={inactive} aria-busy={loading || undefined} className={classes}>
      {LeftIcon && <LeftIcon className={`me-2 ${iconSize}`} aria-hidden />}
      {/* While loading the label stays for screen readers, so the button keeps its name. */}
      {loading ? <span className="sr-only">{children}</span> : children}
      {loading && <Loader aria-hidden />}
      {RightIcon && <RightIcon className={`ms-2 ${iconSize}`} aria-hidden />}
    </button>
  );
}
