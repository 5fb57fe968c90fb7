import { Headphones } from 'lucide-react';
import { useEffect, useState, type FormEvent } from 'react';
import { useAppDispatch, useAppSelector } from '../../app/hooks';
import { Dropdown } from '../../components/Dropdown';
import { TextInput } from '../../components/TextInput';
import { ToggleSwitch } from '../../components/ToggleSwitch';
import { PROTOCOL_DISPLAY_NAMES, PROTOCOL_IDS } from '../../constants/protocols';
import { createStreamName } from '../../constants/streamNames';
import { failureMessage } from '../devicePanel/failureMessage';
import { setLsl } from '../devicePanel/devicePanelSlice';
import { saveDevice, updateDevice } from '../devicePanel/storageThunks';
import type { SavedDevice } from '../devicePanel/types';
import { useFeatureFlag } from '../featureFlags/useFeatureFlag';
import { addToast } from '../toasts/toastsSlice';
import { isValid, savedRecord, startingProtocol, startingValues, type DeviceConfigValues } from './deviceConfigForm';
import { selectAvailableDevices, selectDeviceConfigIsLoading, selectSavedDevices } from '../devicePanel/devicePanelSelectors';

export interface DeviceFormState {
  isValid: boolean;
  isLoading: boolean;
}

export interface DeviceConfigFormProps {
  deviceToEdit?: SavedDevice | null;
  closeModal: () => void;
  onFormStateChange: (state: DeviceFormState) => void;
  formId: string;
}

const PROTOCOL_CHOICES = [PROTOCOL_IDS.DRUSSEL, PROTOCOL_IDS.PAVIK, PROTOCOL_IDS.STROVA];

/** Chooses a listed headset (or takes the one to update) and its options, and saves it. */
export function DeviceConfigForm({ deviceToEdit = null, closeModal, onFormStateChange, formId }: DeviceConfigFormProps) {
  const dispatch = useAppDispatch();
  const flagOn = useFeatureFlag('drussel') === true;
  const availableDevices = useAppSelector(selectAvailableDevices);
  const savedDevices = useAppSelector(selectSavedDevices);
  const isLoading = useAppSelector(selectDeviceConfigIsLoading);
  const [values, setValues] = useState<DeviceConfigValues>(() => startingValues(deviceToEdit, flagOn));
  const updating = deviceToEdit !== null;
  const valid = isValid(values);

  const change = (patch: Partial<DeviceConfigValues>) => setValues((current) => ({ ...current, ...patch }));

  // The protocol follows the flag whenever it changes while the form is shown.
  useEffect(() => {
    setValues((current) => ({ ...current, protocol: startingProtocol(deviceToEdit, flagOn) }));
  }, [flagOn, deviceToEdit]);

  useEffect(() => {
    onFormStateChange({ isValid: valid, isLoading });
  }, [valid, isLoading, onFormStateChange]);

  const unsaved = availableDevices.filter((listed) => !savedDevices.some((saved) => saved.id === listed.id));

  async function submit(event: FormEvent<HTMLFormElement>) {
    event.preventDefault();
    if (!valid) {
      dispatch(addToast({ type: 'danger', message: 'Please select a device and protocol' }));
      return;
    }
    const record = savedRecord(values);
    if (deviceToEdit) {
      if (savedDevices.some((saved) => saved.id === deviceToEdit.id)) dispatch(setLsl(values.enableLsl));
      const outcome = await dispatch(updateDevice({ previous: deviceToEdit, updated: record }));
      if (updateDevice.rejected.match(outcome)) {
        dispatch(addToast({ type: 'danger', message: `Failed to update device: ${failureMessage(outcome.error)}` }));
        return;
      }
      closeModal();
      dispatch(addToast({ type: 'success', message: `Successfully updated device: ${deviceToEdit.name}` }));
    } else {
      const outcome = await dispatch(saveDevice(record));
      if (saveDevice.rejected.match(outcome)) {
        dispatch(addToast({ type: 'danger', message: `Failed to add device: ${failureMessage(outcome.error)}` }));
        return;
      }
      closeModal();
      dispatch(addToast({ type: 'success', message: `Successfully added device: ${record.name}` }));
    }
  }

  return (
    <form id={formId} onSubmit={(event) => void submit(event)} className="mx-auto mb-4 flex max-w-2xl flex-col gap-4">
      <Dropdown
        variant="secondary"
        size="sm"
        title="Device"
        disabled={updating}
        label={values.device?.name ?? 'Select Device'}
        items={unsaved.map((listed) => ({
          label: `${listed.name} (${listed.id})`,
          icon: Headphones,
          onClick: () => change({ device: listed, lslStreamName: createStreamName(listed.name) }),
        }))}
      />
      {flagOn && (
        <Dropdown
          variant="secondary"
          size="sm"
          title="Protocol"
          label={PROTOCOL_DISPLAY_NAMES[values.protocol] ?? 'Select Protocol'}
          items={PROTOCOL_CHOICES.map((protocol) => ({
            label: PROTOCOL_DISPLAY_NAMES[protocol],
            isRadio: true,
            checked: values.protocol === protocol,
            onClick: () => change({ protocol }),
          }))}
        />
      )}
      <ToggleSwitch
        label="Packet interpolation"
        color="dark"
        checked={values.enableInterpolation}
        disabled={values.protocol !== PROTOCOL_IDS.STROVA}
        onChange={(event) => change({ enableInterpolation: event.target.checked })}
      />
      <div>
        <ToggleSwitch
          label="LSL Streaming"
          color="dark"
          checked={values.enableLsl}
          onChange={(event) => {
            const on = event.target.checked;
            change(on ? { enableLsl: true, lslStreamName: createStreamName(values.device?.name) } : { enableLsl: false });
          }}
        />
        {values.enableLsl && (
          <div className="mt-3">
            <label htmlFor="lslStreamName" className="mb-1 block text-sm text-gray-600">
              LSL Stream Name
            </label>
            <TextInput
              id="lslStreamName"
              type="text"
              placeholder="Enter LSL stream name"
              value={values.lslStreamName}
              onChange={(event) => change({ lslStreamName: event.target.value })}
            />
          </div>
        )}
      </div>
      <ToggleSwitch
        label="Log packet loss summary for session to log file"
        color="dark"
        checked={values.savePacketLossForAttachment}
        onChange={(event) => change({ savePacketLossForAttachment: event.target.checked })}
      />
      <ToggleSwitch
        label="Log packet loss summary per recording to log file"
        color="dark"
        checked={values.savePacketLossPerRecording}
        onChange={(event) => change({ savePacketLossPerRecording: event.target.checked })}
      />
    </form>
  );
}
