// The device configuration form's values: their starting values, validity and the saved record.
import { PROTOCOL_IDS } from '../../constants/protocols';
import { createStreamName } from '../../constants/streamNames';
import type { AvailableDevice, SavedDevice } from '../devicePanel/types';

export interface DeviceConfigValues {
  device: AvailableDevice | SavedDevice | null;
  protocol: string;
  enableInterpolation: boolean;
  enableLsl: boolean;
  lslStreamName: string;
  savePacketLossForAttachment: boolean;
  savePacketLossPerRecording: boolean;
}

/** The protocol a form starts with: only the flag `drussel` lets a choice other than the main model. */
export function startingProtocol(deviceToEdit: SavedDevice | null, flagOn: boolean): string {
  if (!flagOn) return PROTOCOL_IDS.STROVA;
  return deviceToEdit ? (deviceToEdit.protocol ?? '') : PROTOCOL_IDS.DRUSSEL;
}

export function startingValues(deviceToEdit: SavedDevice | null, flagOn: boolean): DeviceConfigValues {
  return {
    device: deviceToEdit,
    protocol: startingProtocol(deviceToEdit, flagOn),
    enableInterpolation: deviceToEdit?.enableInterpolation ?? true,
    enableLsl: deviceToEdit?.enableLsl ?? true,
    lslStreamName: deviceToEdit ? deviceToEdit.lslStreamName || createStreamName(deviceToEdit.name) : createStreamName(null),
    savePacketLossForAttachment: deviceToEdit?.savePacketLossForAttachment ?? false,
    savePacketLossPerRecording: deviceToEdit?.savePacketLossPerRecording ?? false,
  };
}

/** A device chosen, a protocol set, and a stream name when LSL streaming is on (blanks count). */
export function isValid(values: DeviceConfigValues): boolean {
  return values.device !== null && values.protocol !== '' && (!values.enableLsl || values.lslStreamName !== '');
}

/** The record to store: every field of the chosen device, with the form's choices over them. */
export function savedRecord(values: DeviceConfigValues): SavedDevice {
  const { device } = values;
  if (!device) throw new Error('No device chosen');
  return {
    ...device,
    protocol: values.protocol,
    enableLsl: values.enableLsl,
    enableInterpolation: values.enableInterpolation,
    enableDcOffset: false,
    savePacketLossForAttachment: values.savePacketLossForAttachment,
    savePacketLossPerRecording: values.savePacketLossPerRecording,
    lslStreamName: values.enableLsl ? values.lslStreamName : '',
  };
}
