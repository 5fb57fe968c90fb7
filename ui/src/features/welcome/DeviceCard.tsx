import { Blend, Pencil, Podcast, Trash2 } from 'lucide-react';
import { useEffect, useState, type MouseEvent } from 'react';
import { useAppDispatch, useAppSelector } from '../../app/hooks';
import { placeholderPicture } from '../../assets/placeholderPicture';
import { PROTOCOL_DISPLAY_NAMES, PROTOCOL_IMAGES } from '../../constants/protocols';
import { failureMessage } from '../devicePanel/failureMessage';
import { linkDevice } from '../devicePanel/devicePanelSlice';
import { selectDevice, setDeviceConfiguration } from '../devicePanel/selectionThunks';
import { removeDevice } from '../devicePanel/storageThunks';
import type { DeviceMode, SavedDevice } from '../devicePanel/types';
import { useFeatureFlag } from '../featureFlags/useFeatureFlag';
import { addToast } from '../toasts/toastsSlice';
import { attachAvailability, OS_CONNECTED } from './attachAvailability';
import { selectListedDevice } from '../devicePanel/devicePanelSelectors';

export interface DeviceCardProps {
  device: SavedDevice;
  onEdit: (event: MouseEvent<HTMLButtonElement>) => void;
}

const CORNER_BUTTON =
  'absolute top-3 z-30 flex size-8 items-center justify-center rounded-full border border-gray-300 bg-white text-gray-600 shadow-sm transition-colors';

function Badge({ label, children }: { label: string; children: React.ReactNode }) {
  return (
    <span className="flex items-center gap-1.5 text-xs text-gray-600">
      {children}
      {label}
    </span>
  );
}

/** A saved headset: picture, name, protocol, address, badges, and the attach buttons on hover. */
export function DeviceCard({ device, onEdit }: DeviceCardProps) {
  const dispatch = useAppDispatch();
  const flagOn = useFeatureFlag('drussel') === true;
  const [attaching, setAttaching] = useState<DeviceMode | null>(null);
  const live = useAppSelector((state) => selectListedDevice(state, device.id));
  const { hasLayer, canAttach, veiled } = attachAvailability(device.protocol, device.osStatus, flagOn);
  const osConnected = device.osStatus === OS_CONNECTED;

  const liveStatus = live?.status;
  const liveConnectionState = live?.connectionState;
  useEffect(() => {
    console.log(`[DeviceCard] ${device.name} status:`, {
      id: device.id,
      osStatus: device.osStatus,
      status: liveStatus,
      connectionState: liveConnectionState,
      savedConnected: device.status === 'connected',
    });
  }, [device.id, device.name, device.osStatus, device.status, liveStatus, liveConnectionState]);

  async function attach(mode: DeviceMode) {
    if (attaching || !canAttach) return;
    setAttaching(mode);
    try {
      const configured = await dispatch(setDeviceConfiguration({ deviceId: device.id, protocol: device.protocol }));
      if (setDeviceConfiguration.rejected.match(configured)) throw new Error(failureMessage(configured.error));
      await dispatch(selectDevice(device.id));
      dispatch(linkDevice({ device, mode }));
    } catch (error) {
      console.error('Failed to link device:', error);
      dispatch(addToast({ type: 'danger', message: `Failed to link device: ${(error as Error).message}` }));
    } finally {
      setAttaching(null);
    }
  }

  async function remove() {
    const outcome = await dispatch(removeDevice(device.id));
    if (removeDevice.fulfilled.match(outcome)) {
      dispatch(addToast({ type: 'success', message: `Successfully removed device: ${device.name}` }));
    } else {
      dispatch(addToast({ type: 'danger', message: `Failed to remove device: ${failureMessage(outcome.error)}` }));
    }
  }

  async function copyAddress() {
    try {
      await navigator.clipboard.writeText(device.id);
      dispatch(addToast({ type: 'info', message: 'MAC address copied to clipboard' }));
    } catch (error) {
      console.error('Failed to copy text: ', error);
      dispatch(addToast({ type: 'danger', message: 'Failed to copy MAC address' }));
    }
  }

  const image = PROTOCOL_IMAGES[device.protocol];
  const buttonsEnabled = canAttach && attaching === null;
  const modeButton = (mode: DeviceMode, label: string, colours: string) => (
    <button
      type="button"
      disabled={!buttonsEnabled}
      onClick={() => void attach(mode)}
      className={`rounded-full px-4 py-2 text-sm font-medium shadow-sm transition-colors ${
        buttonsEnabled ? `${colours} text-white` : 'cursor-not-allowed bg-gray-200 text-gray-500'
      }`}
    >
      {attaching === mode ? 'Attaching...' : label}
    </button>
  );

  return (
    <article
      aria-label={device.name}
      className={`group relative flex h-[300px] flex-col overflow-hidden rounded-lg border border-gray-200 bg-white shadow-sm transition hover:border-blue-300 ${
        hasLayer ? 'cursor-pointer hover:shadow-md' : 'cursor-not-allowed'
      }`}
    >
      <button type="button" aria-label={`Edit ${device.name}`} onClick={onEdit} className={`${CORNER_BUTTON} left-3 hover:border-blue-400 hover:text-blue-600`}>
        <Pencil className="size-4" aria-hidden />
      </button>
      <button
        type="button"
        aria-label={`Remove ${device.name}`}
        onClick={() => void remove()}
        className={`${CORNER_BUTTON} right-3 hover:border-red-400 hover:text-red-600`}
      >
        <Trash2 className="size-4" aria-hidden />
      </button>

      {veiled && <div data-testid="card-veil" className="pointer-events-none absolute inset-0 z-10 bg-gray-100/40" aria-hidden />}

      <div className="flex h-36 shrink-0 items-center justify-center bg-gradient-to-b from-blue-50 to-white sm:h-40">
        <img src={image ?? placeholderPicture(device.name)} alt={device.name} className="h-24 object-contain sm:h-28" />
      </div>

      <div className="flex min-h-0 flex-1 flex-col px-4 pb-3">
        <h2 className="truncate text-base font-semibold text-gray-900" title={device.name}>
          {device.name}
        </h2>
        <p className="text-sm text-gray-600">
          Protocol: <span className="text-gray-900">{PROTOCOL_DISPLAY_NAMES[device.protocol] ?? 'Not Set'}</span>
        </p>
        <p className="text-sm text-gray-600">
          MAC:{' '}
          <button
            type="button"
            title="Copy the address"
            onClick={() => void copyAddress()}
            className="relative z-30 rounded bg-white px-1 font-mono text-xs text-gray-800 hover:bg-blue-50 hover:text-blue-700"
          >
            {device.id}
          </button>
        </p>
        <div className="mt-auto flex items-center gap-3 border-t border-gray-100 pt-2">
          <Badge label="OS">
            <span className={`size-2 rounded-full ${osConnected ? 'bg-green-500' : 'bg-gray-400'}`} aria-hidden />
          </Badge>
          <span className="h-3 w-px bg-gray-200" aria-hidden />
          <Badge label="LSL">
            <Podcast className={`size-3.5 ${device.enableLsl ? 'text-blue-600' : 'text-gray-400'}`} aria-hidden />
          </Badge>
          <span className="h-3 w-px bg-gray-200" aria-hidden />
          <Badge label="Interpolation">
            <Blend className={`size-3.5 ${device.enableInterpolation ? 'text-emerald-600' : 'text-gray-400'}`} aria-hidden />
          </Badge>
        </div>
      </div>

      {hasLayer && (
        <div
          data-testid="attach-layer"
          className="absolute inset-0 z-20 flex items-center justify-center gap-3 bg-white/40 opacity-0 backdrop-blur-sm transition-opacity duration-200 ease-out group-hover:opacity-100 group-focus-within:opacity-100 pointer-events-none group-hover:pointer-events-auto"
        >
          {modeButton('raw', 'Raw Mode', 'bg-gray-800 hover:bg-gray-900')}
          {modeButton('metric', 'Metric Mode', 'bg-blue-600 hover:bg-blue-700')}
        </div>
      )}
    </article>
  );
}
