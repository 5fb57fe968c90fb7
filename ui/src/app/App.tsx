import { BridgeCheckPanel } from '../features/bridgeCheck/BridgeCheckPanel';
import { ToastContainer } from '../features/toasts/ToastContainer';

export function App() {
  return (
    <>
      <ToastContainer />
      <main className="min-h-screen bg-gray-50 p-8">
        <div className="mx-auto max-w-2xl space-y-6">
          <h1 className="text-3xl font-bold text-gray-900">Ostrelle</h1>
          <BridgeCheckPanel />
        </div>
      </main>
    </>
  );
}
