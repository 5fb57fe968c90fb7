import { MainView } from '../features/frame/MainView';
import { ToastContainer } from '../features/toasts/ToastContainer';

export function App() {
  return (
    <>
      <ToastContainer />
      <MainView />
    </>
  );
}
