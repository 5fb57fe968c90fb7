import { LoaderCircle } from 'lucide-react';
import { Button } from '../../components/Button';
import { Modal } from '../../components/Modal';
import { PROTOCOL_DISPLAY_NAMES, PROTOCOL_IDS, PROTOCOL_IMAGES } from '../../constants/protocols';
import { lookup } from '../../lib/lookup';
import type { SelectedDevice } from '../devicePanel/types';

export interface DetachDeviceModalProps {
  isOpen: boolean;
  /** The device to detach; null when none is selected. */
  device: SelectedDevice | null;
  activeRecording: boolean;
  /** While true the dialog cannot be closed and its buttons are disabled. */
  detaching: boolean;
  onClose: () => void;
  onDetach: () => void;
}

function DeviceSummary({ device, activeRecording }: { device: SelectedDevice; activeRecording: boolean }) {
  const picture = lookup(PROTOCOL_IMAGES, device.protocol) ?? PROTOCOL_IMAGES[PROTOCOL_IDS.DRUSSEL];
  return (
    <div className="mb-6 flex items-center gap-4 border-b border-gray-200 pb-6">
      <div className="flex shrink-0 items-center justify-center rounded-lg bg-blue-50 p-2">
        <img src={picture} alt={device.name || 'Device'} className="size-12 object-contain" />
      </div>
      <div className="min-w-0">
        <h4 className="truncate text-lg font-semibold text-gray-900">{device.name}</h4>
        <p className="text-sm text-gray-600">{lookup(PROTOCOL_DISPLAY_NAMES, device.protocol) ?? 'Protocol Not Set'}</p>
        {activeRecording && (
          <p className="mt-1 flex items-center gap-2 text-sm text-red-600">
            <span className="size-2 rounded-full bg-red-500" aria-hidden />
            Recording in progress
          </p>
        )}
      </div>
    </div>
  );
}

/** Asks before the attached device is detached; locked while the detach runs. */
export function DetachDeviceModal({ isOpen, device, activeRecording, detaching, onClose, onDetach }: DetachDeviceModalProps) {
  const closeUnlessDetaching = () => {
    if (!detaching) onClose();
  };

  return (
    <Modal isOpen={isOpen} onClose={closeUnlessDetaching} title="Detach Device" size="max-w-xl">
      <div className="p-6">
        {device && <DeviceSummary device={device} activeRecording={activeRecording} />}
        <p className="text-gray-600">
          {`You are about to detach ${device?.name ?? ''}. This will stop any active recording and break the connection with the device.`}
        </p>
        <div className="mt-6 flex justify-end gap-3">
          <Button variant="secondary" disabled={detaching} onClick={onClose}>
            Cancel
          </Button>
          <Button variant="danger" disabled={detaching} onClick={onDetach}>
            {detaching ? (
              <>
                <LoaderCircle className="me-2 size-4 animate-spin text-white" aria-hidden />
                Detaching...
              </>
            ) : (
              'Detach Device'
            )}
          </Button>
        </div>
      </div>
    </Modal>
  );
}
