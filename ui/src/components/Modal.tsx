import { useRef, type ReactNode } from 'react';
import { lookup } from '../lib/lookup';
import { CloseButton } from './CloseButton';
import { useOutsidePress } from './useOutsidePress';

const NAMED_SIZES: Record<string, string> = {
  sm: 'max-w-md',
  base: 'max-w-2xl',
  lg: 'max-w-4xl',
};

export interface ModalProps {
  children?: ReactNode;
  isOpen: boolean;
  onClose?: () => void;
  title?: ReactNode;
  /** "sm", "base", "lg", or width classes applied as they are. */
  size?: string;
  footer?: ReactNode;
  showCloseButton?: boolean;
  closeOnOverlayClick?: boolean;
  className?: string;
}

/** A dialog over a dimmed window. A press outside the panel closes it; Escape does not. */
export function Modal({
  children,
  isOpen,
  onClose,
  title,
  size = 'base',
  footer,
  showCloseButton = true,
  closeOnOverlayClick = true,
  className = '',
}: ModalProps) {
  const panel = useRef<HTMLDivElement>(null);
  useOutsidePress(panel, () => onClose?.(), isOpen && closeOnOverlayClick);

  if (!isOpen) return null;

  const width = lookup(NAMED_SIZES, size) ?? size;
  const hasHeader = Boolean(title) || showCloseButton;

  return (
    <>
      <div className="fixed inset-0 z-40 bg-gray-500/75" aria-hidden />
      <div className="fixed inset-0 z-50 flex items-center justify-center overflow-hidden p-4 sm:p-6">
        <div
          ref={panel}
          role="dialog"
          aria-modal="true"
          aria-label={typeof title === 'string' ? title : undefined}
          className={`flex max-h-full w-full flex-col rounded-lg bg-white shadow-xl ${width} ${className}`}
        >
          {hasHeader && (
            <div className="flex shrink-0 items-center justify-between border-b border-gray-200 p-4">
              {title ? (
                <h3 id="modal-title" className="text-xl font-semibold text-gray-900">
                  {title}
                </h3>
              ) : (
                <span />
              )}
              {showCloseButton && <CloseButton onClick={() => onClose?.()} />}
            </div>
          )}
          <div className="overflow-y-auto p-4 md:p-6">{children}</div>
          {footer && <div className="shrink-0 border-t border-gray-200 p-4">{footer}</div>}
        </div>
      </div>
    </>
  );
}
