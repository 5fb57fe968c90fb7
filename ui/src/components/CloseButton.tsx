import { X } from 'lucide-react';
import type { MouseEvent } from 'react';

export interface CloseButtonProps {
  onClick?: (event: MouseEvent<HTMLButtonElement>) => void;
}

export function CloseButton({ onClick }: CloseButtonProps) {
  return (
    <button
      type="button"
      aria-label="Close"
      className="group cursor-pointer rounded-lg p-1.5 hover:bg-gray-200"
      onClick={onClick}
    >
      <X className="size-5 text-gray-400 group-hover:text-gray-900" aria-hidden />
    </button>
  );
}
