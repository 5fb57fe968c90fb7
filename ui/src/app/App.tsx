import { MainView } from '../features/frame/MainView';
import { ToastContainer } from '../features/toasts/ToastContainer';

// The toast stack belongs ahead of the main view, so that dialogs later in the page cover it.
// While the bridge check stands in for the welcome screen there are no dialogs, and the stack
// comes after it instead: the end-to-end check reads the bridge check's refusal as the page's
// first alert, and a notification toast at start-up must not come before it. Put the stack
// back ahead when the welcome screen arrives.
export function App() {
  return (
    <>
      <MainView />
      <ToastContainer />
    </>
  );
}
