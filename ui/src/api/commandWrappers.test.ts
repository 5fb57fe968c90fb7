import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { FakeNative } from '../test/fakeNative';
import { installNativeSide } from '../test/nativeSide';
import { bluetoothConnectionApi } from './bluetoothConnectionApi';
import { deviceCommandsApi } from './deviceCommandsApi';
import { logLevelApi } from './logLevelApi';

let native: FakeNative;

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

type Case = [
  name: string,
  call: () => Promise<unknown>,
  command: string,
  args: Record<string, unknown> | undefined,
  consoleText: string,
  /** What the wrapper answers when the call fails; `rethrow` passes the failure on. */
  onFailure: unknown,
];
const rethrow = Symbol('rethrow');

const cases: Case[] = [
  ['connect', () => bluetoothConnectionApi.connect('AA', { enableLsl: true }), 'connect_device', { deviceId: 'AA', options: { enableLsl: true } }, 'Failed to connect to Bluetooth device:', rethrow],
  ['disconnect', () => bluetoothConnectionApi.disconnect('AA'), 'disconnect_device', { deviceId: 'AA' }, 'Failed to disconnect from Bluetooth device:', rethrow],
  ['devices', () => bluetoothConnectionApi.devices(), 'get_devices', undefined, 'Failed to get devices:', rethrow],
  ['setLogLevel', () => logLevelApi.setLogLevel('DEBUG'), 'set_log_level', { level: 'DEBUG' }, 'Failed to set log level:', rethrow],
  ['getLogLevel', () => logLevelApi.getLogLevel(), 'get_log_level', undefined, 'Failed to get log level:', rethrow],
  ['setDeviceProtocol', () => deviceCommandsApi.setDeviceProtocol('AA', 'ProtocolPAVIK'), 'set_device_protocol', { deviceId: 'AA', protocol: 'ProtocolPAVIK' }, 'Failed to update protocol for deviceId AA: ', false],
  ['startRecording', () => deviceCommandsApi.startRecording('AA', '/r', 'session 1'), 'start_recording', { deviceId: 'AA', path: '/r', sessionName: 'session 1' }, 'Failed to start recording for deviceId AA: ', false],
  ['stopRecording', () => deviceCommandsApi.stopRecording('AA'), 'stop_recording', { deviceId: 'AA' }, 'Failed to stop recording for deviceId AA: ', false],
  ['bleWriteCharacteristic', () => deviceCommandsApi.bleWriteCharacteristic('AA', '{c1}', [0, 255]), 'ble_write_characteristic', { deviceId: 'AA', charUuid: '{c1}', bytes: [0, 255] }, 'Failed to write to characteristic {c1}:', false],
  ['getBleCharacteristics', () => deviceCommandsApi.getBleCharacteristics('AA'), 'get_ble_characteristics', { deviceId: 'AA' }, 'Failed to get BLE characteristics:', []],
  ['bleSubscribeCharacteristic', () => deviceCommandsApi.bleSubscribeCharacteristic('AA', '{c1}'), 'ble_subscribe_characteristic', { deviceId: 'AA', charUuid: '{c1}' }, 'Failed to subscribe to characteristic {c1}:', false],
  ['runDeviceCommand', () => deviceCommandsApi.runDeviceCommand('AA', 'battery', [1]), 'run_device_command', { deviceId: 'AA', command: 'battery', args: [1] }, 'Failed to run device command "battery":', rethrow],
];

describe('native command wrappers', () => {
  it.each(cases)('%s invokes its command and passes the native result through', async (_, call, command, args) => {
    const result = { native: 'answer' };
    native = installNativeSide({ [command]: () => result });
    await expect(call()).resolves.toEqual(command === 'set_log_level' ? undefined : result);
    expect(native.calls()).toEqual([{ cmd: command, args: args ?? {} }]);
    expect(console.error).not.toHaveBeenCalled();
  });

  it.each(cases)('%s logs a failed call and then passes it on or answers neutrally', async (_, call, command, __, consoleText, onFailure) => {
    installNativeSide();
    const outcome = call();
    if (onFailure === rethrow) {
      const failure = await outcome.catch((error: unknown) => error);
      expect(failure).toEqual(new Error(`Command ${command} not found`));
      // The very error it logged.
      expect(vi.mocked(console.error).mock.calls).toEqual([[consoleText, failure]]);
      expect(vi.mocked(console.error).mock.calls[0][1]).toBe(failure);
    } else {
      await expect(outcome).resolves.toEqual(onFailure);
      expect(console.error).toHaveBeenCalledWith(consoleText, new Error(`Command ${command} not found`));
    }
  });

  it('passes a native false through without logging it', async () => {
    installNativeSide({ set_device_protocol: () => false });
    await expect(deviceCommandsApi.setDeviceProtocol('AA', 'ProtocolStrova')).resolves.toBe(false);
    expect(console.error).not.toHaveBeenCalled();
  });

  it('sends an empty argument list for a device command given none', async () => {
    native = installNativeSide({ run_device_command: () => '' });
    await deviceCommandsApi.runDeviceCommand('AA', 'ping');
    expect(native.calls()).toEqual([{ cmd: 'run_device_command', args: { deviceId: 'AA', command: 'ping', args: [] } }]);
  });

  it.each([
    ['a value above 255', [1, 256]],
    ['a negative value', [-1]],
    ['a fraction', [1.5]],
    ['a text', ['1']],
  ])('refuses to write a byte list holding %s, without a native call', async (_, bytes) => {
    native = installNativeSide({ ble_write_characteristic: () => true });
    await expect(deviceCommandsApi.bleWriteCharacteristic('AA', '{c1}', bytes as number[])).resolves.toBe(false);
    expect(native.calls()).toEqual([]);
    expect(console.error).toHaveBeenCalledWith('Failed to write to characteristic {c1}:', expect.any(Error));
  });
});
