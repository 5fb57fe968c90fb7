import { useCallback, useEffect, useState } from 'react';
import { Button } from '../../components/Button';
import { Modal } from '../../components/Modal';
import type { SavedDevice } from '../devicePanel/types';
import { getFeatureFlag, setFeatureFlag } from '../featureFlags/featureFlags';
import { DeviceConfigForm, type DeviceFormState } from './DeviceConfigForm';

export interface DeviceConfigModalProps {
  isOpen: boolean;
  onClose: () => void;
  deviceToEdit: SavedDevice | null;
  closeModal: () => void;
}

const FORM_ID = 'add-device-config-form';

/** Ctrl+Shift+Alt+I switches the flag `drussel` while the dialog is open. */
function useDrusselHotKey(active: boolean) {
  useEffect(() => {
    if (!active) return;
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.ctrlKey && event.shiftKey && event.altKey && event.key === 'I') {
        setFeatureFlag('drussel', !getFeatureFlag('drussel'));
      }
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, [active]);
}

/** The dialog that adds a listed headset to the saved ones or updates a saved one. */
export function DeviceConfigModal({ isOpen, onClose, deviceToEdit, closeModal }: DeviceConfigModalProps) {
  const [formState, setFormState] = useState<DeviceFormState>({ isValid: false, isLoading: false });
  const onFormStateChange = useCallback((state: DeviceFormState) => setFormState(state), []);
  useDrusselHotKey(isOpen);
  const updating = deviceToEdit !== null;

  return (
    <Modal
      isOpen={isOpen}
      onClose={onClose}
      title={updating ? 'Update Device' : 'Add New Device'}
      size="max-w-xl"
      footer={
        <Button
          type="submit"
          form={FORM_ID}
          variant="dark"
          size="sm"
          className="h-[45px] w-full"
          disabled={!formState.isValid}
          loading={formState.isLoading}
        >
          {updating ? 'Update Device' : 'Add Device'}
        </Button>
      }
    >
      <div className="w-full sm:min-w-[400px]">
        <DeviceConfigForm deviceToEdit={deviceToEdit} closeModal={closeModal} onFormStateChange={onFormStateChange} formId={FORM_ID} />
      </div>
    </Modal>
  );
}
