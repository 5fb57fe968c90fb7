import { Cable, CircleAlert, CircleCheck, Loader } from 'lucide-react';
import { lazy, Suspense, useEffect } from 'react';
import { useAppDispatch, useAppSelector } from '../../app/hooks';
import type { CallOutcome } from './bridgeCheckSlice';
import { callMissingCommand, fetchVersion, MISSING_COMMAND } from './bridgeCheckThunks';

const OnDemandNote = lazy(() => import('./OnDemandNote'));

function OutcomeLine({ label, outcome }: { label: string; outcome: CallOutcome }) {
  switch (outcome.status) {
    case 'idle':
      return null;
    case 'pending':
      return (
        <p className="flex items-center gap-2 text-gray-600">
          <Loader className="size-4 animate-spin" aria-hidden /> {label}…
        </p>
      );
    case 'resolved':
      return (
        <p className="flex items-center gap-2 text-green-700">
          <CircleCheck className="size-4" aria-hidden /> {label}: {outcome.value}
        </p>
      );
    case 'rejected':
      return (
        <p role="alert" className="flex items-center gap-2 text-red-700">
          <CircleAlert className="size-4" aria-hidden /> {label} refused: {outcome.error}
        </p>
      );
  }
}

/** Shows that the page reaches the native side: a command's result, a refusal and the events. */
export function BridgeCheckPanel() {
  const dispatch = useAppDispatch();
  const { version, missingCommand, recentEvents } = useAppSelector((state) => state.bridgeCheck);

  useEffect(() => {
    void dispatch(fetchVersion());
  }, [dispatch]);

  return (
    <section aria-labelledby="bridge-check-title" className="rounded-lg border border-gray-200 bg-white p-6 shadow-sm">
      <h2 id="bridge-check-title" className="mb-4 flex items-center gap-2 text-lg font-semibold text-gray-900">
        <Cable className="size-5 text-blue-700" aria-hidden /> Native bridge
      </h2>

      <div className="mb-4 flex flex-wrap gap-3">
        <button
          type="button"
          className="rounded-md bg-blue-700 px-3 py-1.5 text-sm font-medium text-white hover:bg-blue-800"
          onClick={() => void dispatch(fetchVersion())}
        >
          Get version
        </button>
        <button
          type="button"
          className="rounded-md border border-gray-300 px-3 py-1.5 text-sm font-medium text-gray-800 hover:bg-gray-100"
          onClick={() => void dispatch(callMissingCommand())}
        >
          Call {MISSING_COMMAND}
        </button>
      </div>

      <div className="space-y-1 text-sm">
        <OutcomeLine label="Version" outcome={version} />
        <OutcomeLine label={MISSING_COMMAND} outcome={missingCommand} />
      </div>

      <h3 className="mt-6 mb-2 text-sm font-semibold text-gray-900">Events received</h3>
      {recentEvents.length === 0 ? (
        <p className="text-sm text-gray-500">None yet</p>
      ) : (
        <ul aria-label="Events received" className="space-y-1 font-mono text-xs text-gray-700">
          {recentEvents.map((event, index) => (
            <li key={recentEvents.length - index}>
              {event.name}: {JSON.stringify(event.payload)}
            </li>
          ))}
        </ul>
      )}

      <div className="mt-6">
        <Suspense fallback={null}>
          <OnDemandNote />
        </Suspense>
      </div>
    </section>
  );
}
