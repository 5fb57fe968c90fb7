import { X } from 'lucide-react';
import { useId, useRef, useState, type KeyboardEvent, type ReactNode } from 'react';
import type { IconComponent } from './icon';
import { useOutsidePress } from './useOutsidePress';

export interface DropdownItem {
  label: ReactNode;
  onClick?: () => void;
  /** Draws the entry as a radio choice with the state `checked`. */
  isRadio?: boolean;
  checked?: boolean;
  /** Plain entries only. */
  icon?: IconComponent;
  /** Plain entries only: a remove button beside the entry. */
  onDelete?: () => void;
}

const SIZES = {
  sm: 'px-3 py-2 text-sm',
  base: 'px-5 py-2.5 text-base',
  lg: 'px-5 py-3 text-lg',
} as const;

const VARIANTS = {
  primary: 'bg-blue-700 text-white hover:bg-blue-800 focus:ring-blue-300',
  secondary: 'border border-gray-200 bg-white text-gray-900 hover:border-gray-300 hover:bg-gray-50 focus:ring-gray-200',
} as const;

export interface DropdownProps {
  label: ReactNode;
  items: DropdownItem[];
  size?: keyof typeof SIZES;
  variant?: keyof typeof VARIANTS;
  disabled?: boolean;
  /** Shown on hover while the control is disabled. */
  tooltip?: string;
  title?: string;
}

/** A menu button with a caption; its entries are plain choices or radio choices. */
export function Dropdown({
  label,
  items,
  size = 'base',
  variant = 'primary',
  disabled = false,
  tooltip = '',
  title = 'Select an option',
}: DropdownProps) {
  const [open, setOpen] = useState(false);
  const [hovered, setHovered] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  const button = useRef<HTMLButtonElement>(null);
  const captionId = useId();
  const buttonId = useId();
  const menuId = useId();

  useOutsidePress(root, () => setOpen(false));

  const menuShown = open && !disabled;

  const choose = (item: DropdownItem) => {
    item.onClick?.();
    setOpen(false);
  };

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === 'Escape' && menuShown) {
      setOpen(false);
      button.current?.focus();
    }
  };

  return (
    <div
      ref={root}
      className="relative"
      onKeyDown={onKeyDown}
      onMouseEnter={() => setHovered(true)}
      onMouseLeave={() => setHovered(false)}
    >
      <p id={captionId} className="bg-white px-1 text-sm text-gray-600">
        {title}
      </p>
      <button
        ref={button}
        id={buttonId}
        type="button"
        disabled={disabled}
        aria-haspopup="true"
        aria-expanded={menuShown}
        aria-controls={menuShown ? menuId : undefined}
        aria-labelledby={`${captionId} ${buttonId}`}
        title={typeof label === 'string' ? label : undefined}
        onClick={() => setOpen((value) => !value)}
        className={`flex w-full items-center justify-between rounded-lg font-medium focus:outline-none focus:ring-4 ${SIZES[size]} ${VARIANTS[variant]} ${
          disabled ? 'cursor-not-allowed opacity-50' : 'cursor-pointer'
        }`}
      >
        <span className="truncate">{label}</span>
        <svg className="ms-3 size-2.5 shrink-0" aria-hidden viewBox="0 0 10 6" fill="none">
          <path stroke="currentColor" strokeLinecap="round" strokeLinejoin="round" strokeWidth="2" d="m1 1 4 4 4-4" />
        </svg>
      </button>

      {disabled && tooltip && hovered && (
        <div role="tooltip" className="absolute left-0 -bottom-36 z-50 rounded-lg bg-white p-4 shadow-lg">
          {tooltip}
        </div>
      )}

      {menuShown && (
        <div id={menuId} className="absolute z-10 mt-2 w-full divide-y divide-gray-100 rounded-lg bg-white shadow">
          <ul className="py-2 text-sm text-gray-700">
            {items.map((item, index) => (
              <li key={index}>
                {item.isRadio ? <RadioEntry item={item} index={index} onChoose={choose} /> : <PlainEntry item={item} onChoose={choose} />}
              </li>
            ))}
          </ul>
        </div>
      )}
    </div>
  );
}

interface EntryProps {
  item: DropdownItem;
  onChoose: (item: DropdownItem) => void;
}

function RadioEntry({ item, index, onChoose }: EntryProps & { index: number }) {
  // The label wraps its radio, so it chooses its own entry whatever other ids the page holds.
  return (
    <label className="flex cursor-pointer items-center rounded-sm p-2 hover:bg-gray-100">
      <input
        id={`radio-${index}`}
        type="radio"
        name="dropdown-radio"
        checked={item.checked ?? false}
        readOnly
        onClick={() => onChoose(item)}
        className="size-4"
      />
      <span className="ms-2 text-sm font-medium text-gray-900">{item.label}</span>
    </label>
  );
}

function PlainEntry({ item, onChoose }: EntryProps) {
  const Icon = item.icon;
  return (
    <div className="flex items-center hover:bg-gray-100">
      <a
        href="#"
        className="flex min-w-0 flex-1 items-center px-4 py-2"
        onClick={(event) => {
          event.preventDefault();
          onChoose(item);
        }}
      >
        {Icon && <Icon className="me-2 size-4" aria-hidden />}
        {item.label}
      </a>
      {item.onDelete && (
        <button
          type="button"
          aria-label={typeof item.label === 'string' ? `Remove ${item.label}` : 'Remove'}
          className="me-2 cursor-pointer rounded-lg p-1 hover:bg-gray-200"
          onClick={(event) => {
            event.stopPropagation();
            item.onDelete?.();
          }}
        >
          <X className="size-4" aria-hidden />
        </button>
      )}
    </div>
  );
}
