import { useAppDispatch, useAppSelector } from '../../app/hooks';
import { Toast } from './Toast';
import { removeToast } from './toastsSlice';

/** Toasts close themselves after this long. */
export const TOAST_AUTO_CLOSE_MS = 4000;

/** The stack of toasts in the window's top right corner, oldest at the top. */
export function ToastContainer() {
  const toasts = useAppSelector((state) => state.toasts);
  const dispatch = useAppDispatch();
  return (
    <div className="fixed top-4 right-4 z-50 flex flex-col gap-2">
      {toasts.map((toast) => (
        <Toast
          key={toast.id}
          type={toast.type}
          message={toast.message}
          onClose={() => dispatch(removeToast(toast.id))}
          autoClose={TOAST_AUTO_CLOSE_MS}
        />
      ))}
    </div>
  );
}
