import { MainView } from '../features/frame/MainView';
import { ToastContainer } from '../features/toasts/ToastContainer';

// The toast stack comes ahead of the main view: dialogs later in the page share its layer and
// cover it, so a toast never hides a dialog's controls.
export function App() {
  return (
    <>
      <ToastContainer />
      <MainView />
    </>
  );
}
