import { useEffect } from 'react';
import { useAppDispatch, useAppStore } from '../../app/hooks';
import { setShowDiagnostics } from '../devicePanel/devicePanelSlice';
import { selectShowDiagnostics } from '../devicePanel/devicePanelSelectors';

/** Ctrl+Shift+Alt+D shows or hides the developer panels, on every screen. */
export function useDiagnosticsHotKey(): void {
  const dispatch = useAppDispatch();
  const store = useAppStore();

  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (!(event.ctrlKey && event.shiftKey && event.altKey && event.key === 'D')) return;
      dispatch(setShowDiagnostics(!selectShowDiagnostics(store.getState())));
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, [dispatch, store]);
}
