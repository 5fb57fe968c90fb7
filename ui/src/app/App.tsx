import { ErrorBoundary } from '../components/ErrorBoundary';
import { MainView } from '../features/frame/MainView';
import { ToastContainer } from '../features/toasts/ToastContainer';

// The toast stack comes ahead of the main view: dialogs later in the page share its layer and
// cover it, so a toast never hides a dialog's controls. A screen that throws while rendering
// leaves a message and a Reload button in place of an empty window.
export function App() {
  return (
    <ErrorBoundary>
      <ToastContainer />
      <MainView />
    </ErrorBoundary>
  );
}
