import { Modal } from '../../components/Modal';
import { SettingsPanel } from './SettingsPanel';

export interface SettingsDialogProps {
  isOpen: boolean;
  onClose: () => void;
  /** Locks the recordings folder while a recording runs. */
  activeRecording?: boolean;
}

/** The Settings dialog the device screens open from the sidebar. */
export function SettingsDialog({ isOpen, onClose, activeRecording = false }: SettingsDialogProps) {
  return (
    <Modal isOpen={isOpen} onClose={onClose} title="Settings" size="base" closeOnOverlayClick className="w-[600px] min-h-[400px] relative">
      <div className="p-8">
        <SettingsPanel activeRecording={activeRecording} />
      </div>
    </Modal>
  );
}
