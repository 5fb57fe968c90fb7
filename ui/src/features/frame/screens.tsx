// Stand-ins for the screens still to come. The welcome stand-in keeps the page's heading and
// the native bridge check visible.
import { BridgeCheckPanel } from '../bridgeCheck/BridgeCheckPanel';

export function WelcomePlaceholder() {
  return (
    <main className="min-h-screen bg-gray-50 p-8">
      <div className="mx-auto max-w-2xl space-y-6">
        <h1 className="text-3xl font-bold text-gray-900">Ostrelle</h1>
        <BridgeCheckPanel />
      </div>
    </main>
  );
}

function ScreenPlaceholder({ name }: { name: string }) {
  return (
    <main className="min-h-screen bg-gray-50 p-8">
      <h1 className="text-3xl font-bold text-gray-900">Ostrelle</h1>
      <p className="mt-4 text-gray-600">{name}</p>
    </main>
  );
}

export function RawModePlaceholder() {
  return <ScreenPlaceholder name="Raw data screen" />;
}

export function MetricModePlaceholder() {
  return <ScreenPlaceholder name="Metric mode screen" />;
}
