import { useAppDispatch, useAppSelector } from '../../app/hooks';
import { clearDeviceLogs } from '../devicePanel/devicePanelSlice';
import { DeviceLogRow } from './DeviceLogRow';
import { selectDeviceLogs } from '../devicePanel/devicePanelSelectors';

/** The current device's log, oldest entry first, with a button that empties it. */
export function DeviceLogView() {
  const dispatch = useAppDispatch();
  const logs = useAppSelector(selectDeviceLogs);

  return (
    <div className="flex h-full min-h-0 flex-col">
      <div className="min-h-0 flex-1 overflow-y-auto">
        {logs.length === 0 ? (
          <p className="py-8 text-center text-sm text-gray-500">No device logs available</p>
        ) : (
          <ul className="divide-y divide-gray-200">
            {logs.map((log) => (
              <DeviceLogRow key={log.id} log={log} />
            ))}
          </ul>
        )}
      </div>
      {logs.length > 0 && (
        <div className="flex justify-center border-t border-gray-200 py-2">
          <button
            type="button"
            onClick={() => dispatch(clearDeviceLogs())}
            className="cursor-pointer text-xs text-indigo-600 hover:text-indigo-800"
          >
            Clear
          </button>
        </div>
      )}
    </div>
  );
}
