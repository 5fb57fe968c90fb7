import { useId, type InputHTMLAttributes } from 'react';
import { lookup } from '../lib/lookup';
import type { IconComponent } from './icon';

const SIZES: Record<string, { field: string; icon: string }> = {
  sm: { field: 'p-2 text-xs', icon: 'size-4' },
  base: { field: 'p-2.5 text-sm', icon: 'size-5' },
  lg: { field: 'p-4 text-base', icon: 'size-5' },
};

const VARIANTS: Record<string, string> = {
  default: 'border-gray-300 focus:border-blue-500 focus:ring-blue-500',
  success: 'border-green-500 focus:border-green-500 focus:ring-green-500',
  error: 'border-red-500 focus:border-red-500 focus:ring-red-500',
  warning: 'border-yellow-500 focus:border-yellow-500 focus:ring-yellow-500',
};

export interface TextInputProps extends Omit<InputHTMLAttributes<HTMLInputElement>, 'size' | 'className'> {
  label?: string;
  /** "sm", "base" or "lg"; any other name means "base". */
  size?: string;
  /** "default", "success", "error" or "warning"; any other name means "default". */
  variant?: string;
  helpText?: string;
  errorText?: string;
  /** Classes of the outer block. */
  className?: string;
  /** A CSS colour for the field's background, in place of gray-50. */
  backgroundColor?: string;
  leftIcon?: IconComponent;
  rightIcon?: IconComponent;
}

/** A controlled text field with its caption and a help or error line. */
export function TextInput({
  label,
  id,
  size = 'base',
  variant = 'default',
  helpText,
  errorText,
  disabled = false,
  required = false,
  className = '',
  backgroundColor,
  leftIcon: LeftIcon,
  rightIcon: RightIcon,
  type = 'text',
  style,
  ...rest
}: TextInputProps) {
  const generatedId = useId();
  const fieldId = id ?? generatedId;
  const noteId = `${fieldId}-note`;
  const { field, icon } = lookup(SIZES, size) ?? SIZES.base;
  const colours = lookup(VARIANTS, variant) ?? VARIANTS.default;
  // An empty text counts as none, so a caller may pass an empty error.
  const note = errorText || helpText;

  const classes = [
    'block w-full rounded-lg border text-gray-900 focus:outline-none focus:ring-2',
    field,
    colours,
    backgroundColor ? '' : 'bg-gray-50',
    LeftIcon ? 'ps-10' : '',
    RightIcon ? 'pe-10' : '',
    disabled ? 'cursor-not-allowed opacity-50' : '',
  ].join(' ');

  return (
    <div className={className}>
      {label && (
        <label htmlFor={fieldId} className="mb-2 block text-sm font-medium text-gray-900">
          {label}
          {required && (
            <span className="ms-1 text-red-500" aria-hidden>
              *
            </span>
          )}
        </label>
      )}
      <div className="relative">
        {LeftIcon && (
          <div className="pointer-events-none absolute inset-y-0 start-0 flex items-center ps-3 text-gray-500">
            <LeftIcon className={icon} aria-hidden />
          </div>
        )}
        <input
          {...rest}
          id={fieldId}
          type={type}
          disabled={disabled}
          required={required}
          aria-invalid={errorText ? true : undefined}
          aria-describedby={note ? noteId : undefined}
          className={classes}
          style={backgroundColor ? { ...style, backgroundColor } : style}
        />
        {RightIcon && (
          <div className="pointer-events-none absolute inset-y-0 end-0 flex items-center pe-3 text-gray-500">
            <RightIcon className={icon} aria-hidden />
          </div>
        )}
      </div>
      {errorText ? (
        <p id={noteId} className="mt-1 min-h-5 text-sm text-red-600">
          {errorText}
        </p>
      ) : (
        helpText && (
          <p id={noteId} className="mt-1 min-h-5 text-sm text-gray-500">
            {helpText}
          </p>
        )
      )}
    </div>
  );
}
