// Protocol, recording, BLE characteristics and raw commands of an attached device. Apart from
// runDeviceCommand these never fail: a failed call is logged and answers false (an empty list
// for the characteristics).
import { invoke } from '../bridge/native';
import { loggedAndRethrown, loggedOr } from './failures';

/** One GATT characteristic of a device attached over Bluetooth LE. */
export interface BleCharacteristic {
  uuid: string;
  service: string;
  /** "Read", "Write" and "Notify", those the characteristic has, joined by commas. */
  props: string;
}

function isByteList(bytes: unknown): bytes is number[] {
  return Array.isArray(bytes) && bytes.every((byte) => Number.isInteger(byte) && byte >= 0 && byte <= 255);
}

export const deviceCommandsApi = {
  setDeviceProtocol: (deviceId: string, protocol: string) =>
    loggedOr(
      `Failed to update protocol for deviceId ${deviceId}: `,
      false,
      invoke<boolean>('set_device_protocol', { deviceId, protocol }),
    ),
  startRecording: (deviceId: string, path: string, sessionName: string) =>
    loggedOr(
      `Failed to start recording for deviceId ${deviceId}: `,
      false,
      invoke<boolean>('start_recording', { deviceId, path, sessionName }),
    ),
  stopRecording: (deviceId: string) =>
    loggedOr(`Failed to stop recording for deviceId ${deviceId}: `, false, invoke<boolean>('stop_recording', { deviceId })),
  bleWriteCharacteristic: (deviceId: string, charUuid: string, bytes: number[]) =>
    loggedOr(
      `Failed to write to characteristic ${charUuid}:`,
      false,
      isByteList(bytes)
        ? invoke<boolean>('ble_write_characteristic', { deviceId, charUuid, bytes })
        : Promise.reject(new Error(`Not a list of byte values 0-255: ${JSON.stringify(bytes)}`)),
    ),
  getBleCharacteristics: (deviceId: string) =>
    loggedOr(
      'Failed to get BLE characteristics:',
      [] as BleCharacteristic[],
      invoke<BleCharacteristic[]>('get_ble_characteristics', { deviceId }),
    ),
  bleSubscribeCharacteristic: (deviceId: string, charUuid: string) =>
    loggedOr(
      `Failed to subscribe to characteristic ${charUuid}:`,
      false,
      invoke<boolean>('ble_subscribe_characteristic', { deviceId, charUuid }),
    ),
  runDeviceCommand: (deviceId: string | undefined, command: string, args: unknown[] = []) =>
    loggedAndRethrown(
      `Failed to run device command "${command}":`,
      invoke<unknown>('run_device_command', { deviceId, command, args }),
    ),
};
