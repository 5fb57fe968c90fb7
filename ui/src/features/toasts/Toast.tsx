import { CircleAlert, CircleCheckBig, CircleX, TriangleAlert, X, type LucideIcon } from 'lucide-react';
import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { lookup } from '../../lib/lookup';

/** How long the slide-out runs before the toast is gone. */
export const TOAST_EXIT_MS = 300;

interface ToastStyle {
  background: string;
  text: string;
  closeHover: string;
  Icon: LucideIcon;
}

const DEFAULT_STYLE: ToastStyle = { background: 'bg-blue-100', text: 'text-blue-800', closeHover: 'hover:bg-blue-200', Icon: CircleAlert };

const STYLES: Record<string, ToastStyle> = {
  success: { background: 'bg-green-100', text: 'text-green-800', closeHover: 'hover:bg-green-200', Icon: CircleCheckBig },
  danger: { background: 'bg-red-100', text: 'text-red-800', closeHover: 'hover:bg-red-200', Icon: CircleX },
  warning: { background: 'bg-yellow-100', text: 'text-yellow-800', closeHover: 'hover:bg-yellow-200', Icon: TriangleAlert },
};

export interface ToastProps {
  /** "success", "danger" or "warning"; anything else ("info" too) shows blue. */
  type?: string;
  message: ReactNode;
  /** Called once, when the toast has slid out. */
  onClose?: () => void;
  /** Milliseconds after which the toast closes itself, or false. */
  autoClose?: number | false;
}

export function Toast({ type = 'default', message, onClose, autoClose = false }: ToastProps) {
  const [closing, setClosing] = useState(false);
  const [gone, setGone] = useState(false);
  const closingRef = useRef(false);
  const onCloseRef = useRef(onClose);
  useEffect(() => {
    onCloseRef.current = onClose;
  });

  // Whichever comes first, the timer or the button, closes it; the other does nothing.
  const close = useCallback(() => {
    if (closingRef.current) return;
    closingRef.current = true;
    setClosing(true);
  }, []);

  // Timed from when the toast is first shown, not restarted when its owner renders again.
  useEffect(() => {
    if (autoClose === false) return;
    const timer = setTimeout(close, autoClose);
    return () => clearTimeout(timer);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => {
    if (!closing) return;
    const timer = setTimeout(() => {
      setGone(true);
      onCloseRef.current?.();
    }, TOAST_EXIT_MS);
    return () => clearTimeout(timer);
  }, [closing]);

  if (gone) return null;

  const { background, text, closeHover, Icon } = lookup(STYLES, type) ?? DEFAULT_STYLE;
  return (
    <div
      role="alert"
      className={`flex items-center rounded-lg shadow cursor-pointer ${background} ${text} p-4 text-sm ${
        closing ? 'animate-slideOut' : 'animate-slideIn'
      }`}
    >
      <div className="inline-flex items-center justify-center flex-shrink-0 w-8 h-8">
        <Icon className="w-5 h-5" aria-hidden />
      </div>
      <div className="pl-2 pr-1 font-normal">{message}</div>
      <button
        type="button"
        className={`ms-auto -mx-1.5 -my-1.5 rounded-lg focus:ring-2 focus:ring-gray-300 p-1.5 inline-flex items-center justify-center h-8 w-8 ${text} ${closeHover} transition-colors duration-200`}
        onClick={(event) => {
          event.stopPropagation();
          close();
        }}
      >
        <span className="sr-only">Close</span>
        <X className="w-3 h-3 cursor-pointer" aria-hidden />
      </button>
    </div>
  );
}
