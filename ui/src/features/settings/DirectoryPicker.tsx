import { Folder } from 'lucide-react';
import { useId } from 'react';
import { open } from '../../platform/dialog';
import { useDebouncedCallback } from './useDebouncedCallback';

/** Quick successive choices reach `onSelect` once, with the last folder. */
const CHOICE_DEBOUNCE_MS = 500;

export interface DirectoryPickerProps {
  onSelect: (path: string) => void;
  selectedPath: string;
  label?: string;
  helpText?: string;
  disabled?: boolean;
  className?: string;
}

/** A button that opens the folder chooser and shows the chosen folder. */
export function DirectoryPicker({ onSelect, selectedPath, label = 'Select Directory', helpText = '', disabled = false, className = '' }: DirectoryPickerProps) {
  const choose = useDebouncedCallback(onSelect, CHOICE_DEBOUNCE_MS);
  const buttonId = useId();

  const openChooser = async () => {
    if (disabled) return;
    try {
      const chosen = await open({ directory: true, multiple: false, defaultPath: selectedPath || null });
      if (chosen === null) return;
      const path = Array.isArray(chosen) ? chosen[0] : chosen;
      if (path !== undefined) choose(path);
    } catch (error) {
      console.error('[DirectoryPicker] Failed to open the folder chooser:', error);
    }
  };

  return (
    <div className={className}>
      {label && <label htmlFor={buttonId} className="mb-2 block text-sm font-medium text-gray-900">{label}</label>}
      <button
        id={buttonId}
        type="button"
        onClick={() => void openChooser()}
        disabled={disabled}
        className={`flex w-full items-center gap-2 rounded-lg border border-gray-300 bg-gray-50 px-4 py-2 text-left text-sm text-gray-900 hover:bg-gray-100 focus:outline-none focus:ring-2 focus:ring-gray-200 ${
          disabled ? 'cursor-not-allowed opacity-50' : 'cursor-pointer'
        }`}
      >
        <Folder className="size-4 shrink-0 text-gray-500" aria-hidden />
        <span className="truncate" title={selectedPath || undefined}>
          {selectedPath || 'Choose directory...'}
        </span>
      </button>
      {helpText && <p className="mt-1 text-sm text-gray-500">{helpText}</p>}
    </div>
  );
}
