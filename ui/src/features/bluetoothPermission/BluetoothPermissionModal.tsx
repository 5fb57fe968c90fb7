import { Button } from '../../components/Button';
import { Modal } from '../../components/Modal';

export interface BluetoothPermissionModalProps {
  isOpen: boolean;
  onOpenSettings: () => void;
}

const STEPS = ['Click "Open Bluetooth Settings" below', 'Check the box next to "Ostrelle"', 'Restart the app after granting permission'];

/** The prompt shown while Bluetooth is refused; the user cannot dismiss it. */
export function BluetoothPermissionModal({ isOpen, onOpenSettings }: BluetoothPermissionModalProps) {
  return (
    <Modal isOpen={isOpen} title="Bluetooth Permission Required" size="base" showCloseButton={false} closeOnOverlayClick={false} onClose={() => {}}>
      <div className="p-6">
        <div className="space-y-3">
          <p className="font-semibold text-gray-700">⚠️ Bluetooth permission is required to use this app.</p>
          <p className="text-sm text-gray-600">You must grant Bluetooth permission to continue:</p>
          <ol className="list-inside list-decimal space-y-1 pl-2 text-sm text-gray-600">
            {STEPS.map((step) => (
              <li key={step}>{step}</li>
            ))}
          </ol>
        </div>
        <div className="mt-4 border-t border-gray-200 pt-4">
          <Button variant="primary" size="base" className="w-full" onClick={onOpenSettings}>
            Open Bluetooth Settings
          </Button>
        </div>
      </div>
    </Modal>
  );
}
