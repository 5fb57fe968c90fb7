// Stand-ins for the device screens still to come.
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
