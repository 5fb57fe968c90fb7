// The fake native side itself, called the way the page calls it: later scenarios lean on its
// files, headsets, updater and chooser behaving like the shell's.
import { describe, expect, it } from 'vitest';
import type { FakeNativeDriver } from '../harness/session';
import { useBrowser } from '../harness/session';
import { holdClock } from './steps';

const browser = useBrowser();

const APP_DATA = '/home/researcher/.local/share/com.ostrelle';
const DESKTOP = '/home/researcher/Desktop';
const OUTSIDE = "is outside the page's file-system scope";

type Outcome = { result: unknown } | { error: string };

async function eventsOf(fake: FakeNativeDriver, name: string): Promise<unknown[]> {
  return (await fake.delivered()).filter((message) => message.event === name).map((message) => message.payload);
}

async function waitForEvent(fake: FakeNativeDriver, name: string, timeout = 5000): Promise<unknown[]> {
  await expect.poll(() => eventsOf(fake, name).then((found) => found.length), { timeout }).toBeGreaterThan(0);
  return eventsOf(fake, name);
}

describe('files', () => {
  it('keeps to the data and desktop folders with the shell texts', async () => {
    const { fake } = await browser.open();
    const steps: [string, Record<string, unknown>, Outcome][] = [
      ['fs|write_text_file', { path: 'storage.json', contents: '{"devices":[]}', baseDir: 'AppData' }, { result: null }],
      ['fs|read_text_file', { path: `${APP_DATA}/storage.json` }, { result: '{"devices":[]}' }],
      ['fs|read_text_file', { path: 'none.json', baseDir: 'AppData' }, { error: `Failed to read ${APP_DATA}/none.json: No such file or directory` }],
      ['fs|write_text_file', { path: '/etc/passwd', contents: '' }, { error: `Refused: the path /etc/passwd ${OUTSIDE}` }],
      ['fs|exists', { path: '/home/researcher/Desktop-evil/a' }, { error: `Refused: the path /home/researcher/Desktop-evil/a ${OUTSIDE}` }],
      ['fs|read_text_file', { path: 'a/../../.bashrc', baseDir: 'Desktop' }, { error: `Refused: the path ${DESKTOP}/a/../../.bashrc holds ".."` }],
      ['fs|read_text_file', { path: 'storage.json' }, { error: 'The path storage.json is relative: give a baseDir or an absolute path' }],
      ['fs|read_text_file', { path: '/tmp/a', baseDir: 'AppData' }, { error: 'The path /tmp/a is absolute: a path with a baseDir is relative to it' }],
      ['path|resolve_directory', { directory: 'Home' }, { error: 'Unknown base folder "Home": expected "AppData" or "Desktop"' }],
      ['path|resolve_directory', { directory: 'Desktop' }, { result: DESKTOP }],
      ['fs|write_text_file', { path: 'rec/a.csv', contents: '', baseDir: 'Desktop' }, { error: `Failed to write ${DESKTOP}/rec/a.csv: No such file or directory` }],
      ['fs|mkdir', { path: 'rec/2026', recursive: false, baseDir: 'Desktop' }, { error: `Failed to create the folder ${DESKTOP}/rec/2026: No such file or directory` }],
      ['fs|mkdir', { path: 'rec/2026', recursive: true, baseDir: 'Desktop' }, { result: null }],
      ['fs|mkdir', { path: 'rec/2026', recursive: true, baseDir: 'Desktop' }, { result: null }],
      ['fs|mkdir', { path: 'rec', recursive: false, baseDir: 'Desktop' }, { error: `Failed to create the folder ${DESKTOP}/rec: it exists already` }],
      ['fs|exists', { path: 'rec/2026', baseDir: 'Desktop' }, { result: true }],
      ['fs|exists', { path: 'rec/2027', baseDir: 'Desktop' }, { result: false }],
      ['path|join', { paths: ['/home//researcher/', 'Desktop'] }, { result: '/home/researcher/Desktop' }],
    ];
    for (const [cmd, args, outcome] of steps) {
      expect([cmd, args, await fake.invoke(cmd, args)]).toEqual([cmd, args, outcome]);
    }
  });

  it('keeps files and an installed update over a restart, and runs the update after it', async () => {
    const { page, fake } = await browser.open({
      fake: { files: { [`${APP_DATA}/notes.txt`]: 'seeded' }, update: { version: '1.2.0', chunkIntervalMs: 1 } },
    });
    await fake.invoke('fs|write_text_file', { path: 'notes.txt', contents: 'written', baseDir: 'AppData' });
    expect(await fake.invoke('updater|download_and_install', { onEvent: 'update-progress' })).toEqual({ result: null });
    expect(await fake.invoke('get_version')).toEqual({ result: '1.1.3' });

    await Promise.all([page.waitForEvent('load'), fake.invoke('process|restart')]);
    await page.waitForFunction(() => window.__ostrelleBridge !== undefined);

    expect(await fake.invoke('fs|read_text_file', { path: 'notes.txt', baseDir: 'AppData' })).toEqual({ result: 'written' });
    expect(await fake.invoke('get_version')).toEqual({ result: '1.2.0' });
    expect(await fake.invoke('updater|check')).toEqual({ result: null });
    expect((await fake.state()).restarts).toBe(1);
  });
});

describe('headsets', () => {
  const quick = { statusIntervalMs: 1, batchIntervalMs: 100, stopRecordingMs: 10 };
  const METRICS = { connectionType: 'ble', protocol: 'ProtocolStrova', sessionType: 'metrics', enableLsl: true };

  it('attaches in a metrics session, streams focus and contact packets, and detaches', async () => {
    const { fake } = await browser.open({ fake: { headset: quick } });
    expect(await fake.invoke('connect_device', { deviceId: '02:0E:57:00:00:01', options: METRICS })).toEqual({ result: true });

    const batches = (await waitForEvent(fake, 'device-data-update', 4000)) as Record<string, unknown>[][];
    const statuses = (await eventsOf(fake, 'device-status-update')) as { type: string; content: string }[];
    expect(statuses.map((status) => status.content)).toEqual([
      'Opening command channel…',
      'Command channel open ✓',
      'Opening data channel…',
      'Data channel open ✓',
      'Metric session: skipping Raw validate commands',
      'Checking firmware version…',
      'Firmware check complete ✓',
      'Sending start commands…',
      '[CMD] Syncing device clock…',
      '[CMD] Clock sync: OK ✓',
      '[CMD] Seeding calibration with default population values…',
      '[CMD] set_calibration: OK ✓',
      '[CMD] Sending start_session (connect)...',
      '[CMD] start_session: OK — P2 data flowing',
      'Device connected',
    ]);
    expect(statuses[0].type).toBe('info');
    expect(Object.keys(batches[0][0]).sort()).toEqual(['bluetoothTimestamp', 'epochTimestamp', 'focus', 'packetType']);
    expect(batches[0][0].packetType).toBe('p2');
    expect(await eventsOf(fake, 'firmware-version-update')).toEqual([{ device_id: '02:0E:57:00:00:01', firmware_version: '2.4.1' }]);
    expect((await fake.invoke('get_ble_characteristics', { deviceId: '02:0E:57:00:00:01' }) as { result: unknown[] }).result).toHaveLength(5);
    const listed = (await fake.invoke('get_devices')) as { result: { id: string; status: string }[] };
    expect(listed.result.find((device) => device.id === '02:0E:57:00:00:01')?.status).toBe('connected');

    expect(await fake.invoke('disconnect_device', { deviceId: '02:0E:57:00:00:01' })).toEqual({ result: true });
    const after = (await eventsOf(fake, 'device-status-update')) as { content: string }[];
    expect(after.slice(-5).map((status) => status.content)).toEqual([
      '[CMD] Sending stop_session (disconnect)...',
      '[CMD] stop_session: OK',
      '[CMD] Cleaning up session data on headset...',
      '[CMD] Session data deleted ✓',
      'disconnected',
    ]);
    expect((await eventsOf(fake, 'notifications')).at(-1)).toMatchObject({ type: 'success', message: 'Device was disconnected successfully' });
    const sent = (await fake.state()).headsets;
    expect(sent).toEqual({});
  });

  it.each([
    { family: 'ProtocolStrova', id: '02:0E:57:00:00:01', channels: 12, extra: ['eventId', 'counter', 'lslCumulativeCounter'] },
    { family: 'ProtocolPAVIK', id: '02:0E:57:00:00:02', channels: 12, extra: ['timestampOffset', 'accelerometerX', 'gyroscopeZ'] },
    { family: 'ProtocolDrussel', id: '02:0E:57:00:00:03', channels: 6, extra: ['heartRate', 'contactMicrophoneCh2'] },
  ])('streams raw $family packets in batches and records', async ({ family, id, channels, extra }) => {
    const { fake } = await browser.open({ fake: { headset: quick } });
    expect(await fake.invoke('connect_device', { deviceId: id, options: { connectionType: 'rfcomm', protocol: family } })).toEqual({ result: true });
    const [batch] = (await waitForEvent(fake, 'device-data-update')) as Record<string, unknown>[][];
    const packet = batch[0];
    expect(Array.isArray(batch)).toBe(true);
    expect(packet).not.toHaveProperty('packetType');
    expect(packet).toHaveProperty(`ch${channels}RawEEG`);
    expect(packet).not.toHaveProperty(`ch${channels + 1}RawEEG`);
    for (const key of extra) expect(packet).toHaveProperty(key);
    expect(packet.epochTimestamp).toBe('00:00:00.000');

    expect(await fake.invoke('start_recording', { deviceId: id, path: `${DESKTOP}/rec`, sessionName: 's1' })).toEqual({ result: true });
    expect(await fake.invoke('start_recording', { deviceId: id, path: `${DESKTOP}/rec`, sessionName: 's1' })).toEqual({ result: false });
    await expect
      .poll(async () => {
        const batches = (await eventsOf(fake, 'device-data-update')) as Record<string, unknown>[][];
        return batches.at(-1)!.at(-1)!.epochTimestamp;
      })
      .not.toBe('00:00:00.000');
    expect(await fake.invoke('stop_recording', { deviceId: id })).toEqual({ result: true });
    expect(await fake.invoke('stop_recording', { deviceId: id })).toEqual({ result: false });
    expect(await fake.invoke('disconnect_device', { deviceId: id })).toEqual({ result: true });
  });

  it('rates the main model raw signal once a second', async () => {
    const { fake } = await browser.open({ fake: { headset: quick } });
    await fake.invoke('connect_device', { deviceId: '02:0E:57:00:00:01', options: { protocol: 'ProtocolStrova' } });
    const [quality] = (await waitForEvent(fake, 'signal-quality-update', 4000)) as Record<string, string>[];
    expect(Object.keys(quality)).toHaveLength(14);
    expect(quality).toHaveProperty('refQuality');
    expect(quality).toHaveProperty('ch12Quality');
    for (const level of Object.values(quality)) expect(['best', 'good', 'acceptable', 'bad']).toContain(level);
  });

  it('refuses what the native side refuses and plays a failed attachment', async () => {
    const { fake } = await browser.open({ fake: { headset: { ...quick, failConnect: true } } });
    expect(await fake.invoke('connect_device', { deviceId: '02:0E:57:00:00:01', options: {} })).toEqual({ result: false });
    expect(await fake.invoke('connect_device', { deviceId: 'AA:BB:CC:DD:EE:FF', options: METRICS })).toEqual({ result: false });
    expect(await fake.invoke('disconnect_device', { deviceId: '02:0E:57:00:00:01' })).toEqual({ result: false });
    expect(await fake.invoke('set_device_protocol', { deviceId: 'a\u0000b', protocol: 'ProtocolPAVIK' })).toEqual({
      error: 'nul byte found in provided data at position: 1',
    });
    expect(await fake.invoke('get_bluetooth_permission')).toEqual({ error: 'Command get_bluetooth_permission not found' });

    expect(await fake.invoke('connect_device', { deviceId: '02:0E:57:00:00:01', options: METRICS })).toEqual({ result: true });
    await expect.poll(async () => (await fake.state()).headsets['02:0E:57:00:00:01']?.status).toBe('failed');
    expect(((await eventsOf(fake, 'device-status-update')) as { content: string }[]).map((s) => s.content)).toEqual([
      'Opening command channel…',
      'connection failed',
    ]);
    expect(await eventsOf(fake, 'notifications')).toEqual([
      expect.objectContaining({ type: 'error', message: 'Unexpected error, please try again' }),
      expect.objectContaining({ type: 'error', message: 'Unexpected error, please detach and try again' }),
    ]);
    expect(await eventsOf(fake, 'device-data-update')).toEqual([]);
  });
});

describe('updater', () => {
  it('reports download progress in order before it answers', async () => {
    const { fake } = await browser.open({ fake: { update: { version: '1.2.0', body: 'Notes', chunks: [10, 20], chunkIntervalMs: 1 } } });
    expect(await fake.invoke('updater|check')).toEqual({ result: { version: '1.2.0', currentVersion: '1.1.3', date: null, body: 'Notes' } });
    expect(await fake.invoke('updater|download_and_install', { onEvent: 'update-progress' })).toEqual({ result: null });
    expect(await eventsOf(fake, 'update-progress')).toEqual([
      { event: 'Started', data: { contentLength: 30 } },
      { event: 'Progress', data: { chunkLength: 10 } },
      { event: 'Progress', data: { chunkLength: 20 } },
      { event: 'Finished' },
    ]);
  });

  it.each([
    { name: 'no update server', update: {}, check: { result: null }, install: { error: 'No versions available' } },
    { name: 'unreachable manifest', update: { checkError: 'Failed to fetch the manifest' }, check: { error: 'Failed to fetch the manifest' }, install: { error: 'Failed to fetch the manifest' } },
    { name: 'nothing newer', update: { version: '1.1.3' }, check: { result: null }, install: { error: 'No update available: the server offers 1.1.3, this is 1.1.3' } },
    {
      name: 'refused package',
      update: { version: '1.2.0', failWith: 'Package signature refused: bad key', failAfterChunks: 4, chunkIntervalMs: 1 },
      check: { result: { version: '1.2.0', currentVersion: '1.1.3', date: null, body: null } },
      install: { error: 'Package signature refused: bad key' },
    },
  ])('fails the install without a Finished event: $name', async ({ update, check, install }) => {
    const { fake } = await browser.open({ fake: { update } });
    expect(await fake.invoke('updater|check')).toEqual(check);
    expect(await fake.invoke('updater|download_and_install', { onEvent: 'progress' })).toEqual(install);
    expect(await eventsOf(fake, 'progress')).not.toContainEqual({ event: 'Finished' });
    expect(await fake.invoke('get_version')).toEqual({ result: '1.1.3' });
  });
});

describe('platform services', () => {
  it('answers the folder chooser from its script, one chooser at a time', async () => {
    const { fake } = await browser.open({ fake: { folderChoices: [`${DESKTOP}/rec`, null, '/data/eeg'], folderChooserDelayMs: 50 } });
    const choose = { directory: true, multiple: false, defaultPath: DESKTOP };
    const [first, second] = await Promise.all([fake.invoke('dialog|open', choose), fake.invoke('dialog|open', choose)]);
    expect([first, second]).toEqual([{ result: `${DESKTOP}/rec` }, { error: 'A file chooser is open already' }]);
    expect(await fake.invoke('dialog|open', choose)).toEqual({ result: null });
    expect(await fake.invoke('dialog|open', { ...choose, multiple: true })).toEqual({ result: ['/data/eeg'] });
    expect(await fake.invoke('dialog|open', choose)).toEqual({ result: '/data/eeg' });
    expect((await fake.state()).folderChooserCalls).toHaveLength(4);
  });

  it.each([
    ['https://example.org/help', { result: null }],
    ['MAILTO:lab@example.org', { result: null }],
    ['file:///etc/passwd', { error: 'Refused: the link "file:///etc/passwd" is outside the opener\'s scope' }],
    ['javascript:alert(1)', { error: 'Refused: the link "javascript:alert(1)" is outside the opener\'s scope' }],
    ['https://exa mple.org', { error: 'Refused: the link "https://exa mple.org" is not a valid URI' }],
  ])('opens the link %s only when in scope', async (url, outcome) => {
    const { fake } = await browser.open();
    expect(await fake.invoke('opener|open_url', { url })).toEqual(outcome);
    expect((await fake.state()).openedUrls).toEqual('result' in outcome ? [url] : []);
  });

  it('scripts answers at run time and keeps the call log', async () => {
    const { fake } = await browser.open({ fake: { answers: { get_log_level: { result: 'DEBUG' } } } });
    expect(await fake.invoke('get_log_level')).toEqual({ result: 'DEBUG' });
    await fake.answer('get_devices', { error: 'Bluetooth is off', delayMs: 5 });
    expect(await fake.invoke('get_devices')).toEqual({ error: 'Bluetooth is off' });
    await fake.answer('brand_new_command', { result: { ok: true } });
    expect(await fake.invoke('brand_new_command', { x: 1 })).toEqual({ result: { ok: true } });
    expect((await fake.calls()).slice(-3)).toEqual([
      { cmd: 'get_log_level', args: {} },
      { cmd: 'get_devices', args: {} },
      { cmd: 'brand_new_command', args: { x: 1 } },
    ]);
  });
});

describe('clock', () => {
  it('moves the headset timers with the page clock', async () => {
    const { page, fake } = await browser.open({ clockAt: '2026-03-02T09:00:00Z', fake: { headset: { statusIntervalMs: 10, batchIntervalMs: 300 } } });
    // The installed clock runs on while the page loads, longer on a busy machine: hold it, then
    // the headset's batches can only carry the page's times from here on.
    await holdClock(page);
    const heldAt = await page.evaluate(() => Date.now());
    await fake.invoke('connect_device', { deviceId: '02:0E:57:00:00:02', options: { protocol: 'ProtocolPAVIK' } });
    await page.clock.runFor(1000);
    const batches = (await eventsOf(fake, 'device-data-update')) as Record<string, unknown>[][];
    expect(batches.length).toBeGreaterThanOrEqual(3);
    // A local time without offset; the page runs in UTC.
    const first = Date.parse(`${batches[0][0].bluetoothTimestamp as string}Z`);
    expect(first).toBeGreaterThanOrEqual(heldAt);
    expect(first).toBeLessThanOrEqual(heldAt + 1500);
  });
});
