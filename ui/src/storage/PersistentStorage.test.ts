import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { FakeNative } from '../test/fakeNative';
import { installNativeSide } from '../test/nativeSide';
import { fakePlatformServices, FAKE_FOLDERS, type FakePlatformServices } from '../test/fakePlatformServices';
import type { SavedDevice } from '../features/devicePanel/types';
import { BROKEN_STORAGE_COPY, PersistentStorage } from './PersistentStorage';
import { savedDevice } from '../test/savedDevice';

let services: FakePlatformServices;
let native: FakeNative;
let storage: PersistentStorage;
const NOW = '2026-12-17T09:30:00.250Z';
const RECORDINGS = `${FAKE_FOLDERS.Desktop}/Ostrelle/Recordings`;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(new Date(NOW));
  services = fakePlatformServices();
  native = installNativeSide(services.commands);
  storage = new PersistentStorage();
});

afterEach(() => {
  vi.useRealTimers();
});

const storedText = () => services.files.get(services.pathOf('AppData', 'storage.json'));
const store = (text: string) => services.files.set(services.pathOf('AppData', 'storage.json'), text);
const stored = () => JSON.parse(storedText()!);

const device = (id: string, extra: Partial<SavedDevice> = {}): SavedDevice =>
  savedDevice(id, { savePacketLossPerRecording: true, ...extra });

describe('first start', () => {
  it('writes the default record, then fills in and makes the default recordings folder', async () => {
    expect(await storage.getDevices()).toEqual([]);
    expect(storedText()).toBe(
      ['{', '  "config": {', '    "saveToPath": "",', '    "lastSelectedDevice": null,', '    "lastSelectedProtocol": null', '  },', '  "devices": []', '}'].join('\n'),
    );

    expect(await storage.getConfig()).toEqual({ saveToPath: RECORDINGS, lastSelectedDevice: null, lastSelectedProtocol: null });
    expect(services.folders.has(RECORDINGS)).toBe(true);
    expect(stored().config.saveToPath).toBe(RECORDINGS);
  });

  it('replaces a recordings folder emptied by hand at the next read of the configuration', async () => {
    store(JSON.stringify({ config: { saveToPath: '', lastSelectedDevice: 'AA', lastSelectedProtocol: 'ProtocolPAVIK' }, devices: [] }));
    expect(await storage.getConfig()).toEqual({ saveToPath: RECORDINGS, lastSelectedDevice: 'AA', lastSelectedProtocol: 'ProtocolPAVIK' });
    expect(stored().config).toEqual({ saveToPath: RECORDINGS, lastSelectedDevice: 'AA', lastSelectedProtocol: 'ProtocolPAVIK' });
  });

  it('fails to read the configuration when the desktop folder cannot be made', async () => {
    services.failNext('fs|mkdir', 'Failed to create the folder /home/tester/Desktop/Ostrelle: Not a directory');
    await expect(storage.getConfig()).rejects.toThrow('Not a directory');
  });
});

describe('devices against the stored text', () => {
  it('adds a device with its members in order and the time it was saved, two-space indented', async () => {
    await storage.addDevice(device('AA'));
    expect(storedText()).toBe(`{
  "config": {
    "saveToPath": "",
    "lastSelectedDevice": null,
    "lastSelectedProtocol": null
  },
  "devices": [
    {
      "id": "AA",
      "name": "Headset AA",
      "status": "disconnected",
      "protocol": "ProtocolStrova",
      "osStatus": "Connected",
      "connectionState": "",
      "enableLsl": true,
      "enableInterpolation": true,
      "enableDcOffset": false,
      "savePacketLossForAttachment": false,
      "savePacketLossPerRecording": true,
      "lslStreamName": "Headset AA Quorvane Stream",
      "lastConnected": "${NOW}"
    }
  ]
}`);
  });

  it('changes only the name and the time of a device saved already', async () => {
    await storage.addDevice(device('AA'));
    await storage.addDevice(device('BB'));
    vi.setSystemTime(new Date('2026-12-18T10:00:00.000Z'));
    await storage.addDevice(device('AA', { name: 'Renamed', protocol: 'ProtocolPAVIK', enableLsl: false }));

    expect(stored().devices).toEqual([
      { ...device('AA'), name: 'Renamed', lastConnected: '2026-12-18T10:00:00.000Z' },
      { ...device('BB'), lastConnected: NOW },
    ]);
  });

  it('removes every record of an id, and rewrites the file unchanged for an id not saved', async () => {
    store(JSON.stringify({ config: { saveToPath: '/r', lastSelectedDevice: null, lastSelectedProtocol: null }, devices: [device('AA'), device('BB'), device('AA')] }));
    await storage.removeDevice('AA');
    expect(stored().devices.map((d: SavedDevice) => d.id)).toEqual(['BB']);

    const before = storedText();
    await storage.removeDevice('ZZ');
    expect(storedText()).toBe(before);
  });
});

describe('configuration', () => {
  it('merges the given members, stores null, and keeps members it does not know', async () => {
    store(JSON.stringify({ config: { saveToPath: '/r', lastSelectedDevice: 'AA', lastSelectedProtocol: 'ProtocolStrova', theme: 'dark' }, devices: [], extra: 1 }));
    await storage.setConfig({ lastSelectedDevice: null });
    expect(stored()).toEqual({
      config: { saveToPath: '/r', lastSelectedDevice: null, lastSelectedProtocol: 'ProtocolStrova', theme: 'dark' },
      devices: [],
      extra: 1,
    });
  });

  it('takes the default for a member that is missing', async () => {
    store(JSON.stringify({ devices: [device('AA')] }));
    expect(await storage.readStorage()).toEqual({
      config: { saveToPath: '', lastSelectedDevice: null, lastSelectedProtocol: null },
      devices: [device('AA')],
    });
  });
});

describe('overlapping changes', () => {
  it('keeps every change when operations overlap', async () => {
    store(JSON.stringify({ config: { saveToPath: '/r', lastSelectedDevice: null, lastSelectedProtocol: null }, devices: [device('OLD')] }));
    await Promise.all([
      storage.addDevice(device('AA')),
      storage.setConfig({ lastSelectedDevice: 'AA' }),
      storage.addDevice(device('BB')),
      storage.removeDevice('OLD'),
      storage.setConfig({ lastSelectedProtocol: 'ProtocolStrova' }),
    ]);
    expect(stored().devices.map((d: SavedDevice) => d.id)).toEqual(['AA', 'BB']);
    expect(stored().config).toEqual({ saveToPath: '/r', lastSelectedDevice: 'AA', lastSelectedProtocol: 'ProtocolStrova' });
  });

  it('writes the default record once when two reads meet no file', async () => {
    const [devices, config] = await Promise.all([storage.getDevices(), storage.getConfig()]);
    expect(devices).toEqual([]);
    expect(config.saveToPath).toBe(RECORDINGS);
    expect(stored().config.saveToPath).toBe(RECORDINGS);
    expect(native.calls().filter((call) => call.cmd === 'fs|write_text_file')).toHaveLength(2);
  });

  it('goes on with the next operation after one fails', async () => {
    services.failNext('fs|read_text_file', 'Failed to read storage.json: Permission denied');
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const failing = storage.addDevice(device('AA'));
    const next = storage.addDevice(device('BB'));
    await expect(failing).rejects.toThrow('Permission denied');
    await next;
    expect(stored().devices.map((d: SavedDevice) => d.id)).toEqual(['BB']);
  });
});

describe('failures', () => {
  it('logs a failed write and goes on as if it had been written', async () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    services.failNext('fs|write_text_file', 'Failed to write storage.json: No space left on device', 2);
    await expect(storage.addDevice(device('AA'))).resolves.toBeUndefined();
    expect(logged).toHaveBeenCalledWith(
      '[PersistentStorage]: There was an error when calling "writeStorage": Failed to write storage.json: No space left on device',
    );
    expect(storedText()).toBeUndefined();
  });

  it('keeps a copy of a file that is not a JSON object, then starts again from the defaults', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    store('{"config": {"saveToPath": "/r"}, "devices": [');
    expect(await storage.getDevices()).toEqual([]);
    expect(services.files.get(services.pathOf('AppData', BROKEN_STORAGE_COPY))).toBe('{"config": {"saveToPath": "/r"}, "devices": [');
    expect(stored()).toEqual({ config: { saveToPath: '', lastSelectedDevice: null, lastSelectedProtocol: null }, devices: [] });
  });

  it('reads the defaults from a file it cannot read, but never writes over that file', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const original = JSON.stringify({ config: { saveToPath: '/r', lastSelectedDevice: null, lastSelectedProtocol: null }, devices: [device('AA')] });
    store(original);
    services.failNext('fs|read_text_file', 'Failed to read storage.json: Permission denied', 3);

    expect(await storage.getDevices()).toEqual([]);
    await expect(storage.addDevice(device('BB'))).rejects.toThrow('Permission denied');
    expect((await storage.getConfig()).saveToPath).toBe(RECORDINGS);
    expect(storedText()).toBe(original);
  });
});

describe('entries of devices that are not saved devices', () => {
  const withDevices = (devices: unknown[]) =>
    JSON.stringify({ config: { saveToPath: '/r', lastSelectedDevice: 'AA', lastSelectedProtocol: null }, devices, extra: 1 });

  it.each<[string, unknown]>([
    ['without a name', { ...device('XX'), name: undefined }],
    ['with a name that is not text', { ...device('XX'), name: 42 }],
    ['without an id', { ...device('XX'), id: undefined }],
    ['with an empty id', device('')],
    ['null', null],
    ['a text', 'AA:BB:CC:DD:EE:FF'],
    ['a number', 7],
    ['a list', [device('XX')]],
  ])('leaves out an entry %s with one console line, keeps the rest and a copy of the file', async (_, entry) => {
    const warned = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const original = withDevices([device('AA'), entry, device('BB')]);
    store(original);

    expect(await storage.getDevices()).toEqual([device('AA'), device('BB')]);
    expect(warned).toHaveBeenCalledTimes(1);
    expect(warned.mock.calls[0]).toEqual([expect.stringContaining('Left out of the saved devices'), [entry]]);
    expect(services.files.get(services.pathOf('AppData', BROKEN_STORAGE_COPY))).toBe(original);
    expect(stored()).toEqual(JSON.parse(withDevices([device('AA'), device('BB')])));

    // The file holds only saved devices now: later reads say nothing more.
    await storage.addDevice(device('CC'));
    expect((await storage.getDevices()).map((d) => d.id)).toEqual(['AA', 'BB', 'CC']);
    expect(warned).toHaveBeenCalledTimes(1);
  });

  it('keeps a saved device whose settings are missing', async () => {
    store(withDevices([{ id: 'AA', name: 'Bare' }]));
    expect(await storage.getDevices()).toEqual([{ id: 'AA', name: 'Bare' }]);
  });

  it('leaves the file alone and refuses changes when no copy of it can be kept', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    const original = withDevices([{ id: 'XX' }, device('AA')]);
    store(original);
    services.failNext('fs|write_text_file', 'Failed to write storage.broken.json: No space left on device', 2);

    expect(await storage.getDevices()).toEqual([device('AA')]);
    await expect(storage.removeDevice('AA')).rejects.toThrow('No space left on device');
    expect(storedText()).toBe(original);
    expect(logged).toHaveBeenCalledWith('[PersistentStorage]: Cannot keep a copy of the broken storage.json:', expect.any(Error));
  });
});
