import type { ConnectOptions } from '../../api/bluetoothConnectionApi';
import { createStreamName } from '../../constants/streamNames';
import type { SavedDevice } from '../devicePanel/types';

/** The first three keys, in the order the options are sent. */
const DEFAULT_OPTIONS = { enableLsl: true, enableInterpolation: true, enableDcOffset: false };

/**
 * The options sent with an attach. The saved record wins over the caller for LSL, interpolation
 * and the stream name; DC-offset filtering is always off.
 */
export function buildConnectOptions(
  callerOptions: ConnectOptions,
  saved: SavedDevice | undefined,
  sliceEnableLsl: boolean,
): ConnectOptions {
  // A stored null counts as a choice; only a missing field falls back.
  let enableLsl: unknown = sliceEnableLsl;
  if (saved?.enableLsl !== undefined) enableLsl = saved.enableLsl;
  else if (callerOptions.enableLsl !== undefined) enableLsl = callerOptions.enableLsl;

  // An empty stored name counts as set.
  const lslStreamName = saved?.lslStreamName ?? createStreamName(saved?.name);

  return {
    ...DEFAULT_OPTIONS,
    ...callerOptions,
    enableLsl,
    enableInterpolation: saved?.enableInterpolation ?? true,
    enableDcOffset: false,
    lslStreamName,
  };
}
