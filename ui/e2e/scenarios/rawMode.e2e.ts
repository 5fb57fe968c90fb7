// The raw data screen with a main-model headset of the fake: attaching, the live channel tiles and
// electrode pads, recording, the device log, the warnings when data does not come or stops, the
// developer panel, and the ways back to the device list. The page clock is held still, so every
// timer (the five-second device list refresh, 300 ms data batches, the recording timer) moves
// only when a step runs it.
import { describe, expect, it } from 'vitest';
import { useBrowser } from '../harness/session';
import {
  RECORDINGS,
  STROVA,
  attachAndStream,
  attachRawMode,
  badges,
  batches,
  callsOf,
  canRecord,
  channelTiles,
  expectTilesShowLastPacket,
  logRows,
  openDeviceList,
  pads,
  padsFor,
  pictures,
  recordButton,
  runUntil,
  toast,
} from './rawModeSteps';
import { PAINT_TICK_MS, addDeviceCard, runUntilShown } from './steps';

const browser = useBrowser();

const NO_DATA_WARNING = 'There was a problem receiving data from the device. Please try detaching and attaching it again.';
const STOPPED = 'The device has stopped streaming data, please detach and attach again';
const STILL_STOPPED = 'The device is still not streaming data, please detach and attach again';
const OS_GONE = 'Device was disconnected from the operating system. The connection has been closed.';

describe('attaching the main model in raw mode', () => {
  it('attaches, reads the device list until it is attached, then shows 150-packet batches as they come', async () => {
    const session = await openDeviceList(browser);
    const { page, fake } = session;

    await attachRawMode(session, 'Strova Tessel');
    expect(await callsOf(fake, 'connect_device')).toEqual([
      {
        deviceId: STROVA,
        options: {
          enableLsl: true,
          enableInterpolation: true,
          enableDcOffset: false,
          savePacketLossForAttachment: false,
          savePacketLossPerRecording: false,
          protocol: 'ProtocolStrova',
          lslStreamName: 'Lab A EEG',
        },
      },
    ]);
    expect((await callsOf(fake, 'set_device_protocol')).at(-1)).toEqual({ deviceId: STROVA, protocol: 'ProtocolStrova' });

    // Attaching: the page waits for the device list to report the attachment.
    await page.getByText('Attaching', { exact: true }).waitFor();
    await page.getByText('Wait for attachment process to complete').waitFor();
    expect(await recordButton(page).isDisabled()).toBe(true);
    await recordButton(page).hover({ force: true });
    expect(await page.getByRole('tooltip').textContent()).toBe('Attachment process in progress');
    expect(await page.locator('path.flat-line').count()).toBe(1);
    expect(await pads(page)).toEqual(padsFor(null));
    expect(await badges(page)).toEqual(['General quality: Checking', 'General quality: Checking']);
    // The way back to the device list is locked meanwhile.
    const locked = page.getByRole('button', { name: 'Cannot View Devices while attachment process is in progress' });
    await locked.click({ force: true });
    expect(await page.getByRole('dialog', { name: 'Detach Device' }).count()).toBe(0);
    await pictures(session, 'raw-attaching');

    // The headset attaches within a fraction of a second, but the page learns it from the next
    // device list refresh (every 5 s; a refresh right after the click may still list it attaching);
    // batches sent before the page subscribed never reach it.
    const listingsBefore = (await callsOf(fake, 'get_devices')).length;
    await runUntil(page, () => page.getByText('Attached', { exact: true }).isVisible(), 250, 10_250);
    expect((await callsOf(fake, 'get_devices')).length).toBeGreaterThan(listingsBefore);
    await runUntil(page, () => canRecord(page), 100, 400);
    await page.getByText('Device attached').first().waitFor();
    await page.getByRole('img', { name: 'Battery 87%' }).waitFor();
    await page.getByText('LSL Streaming').waitFor();
    await page.getByText('Interpolation On').waitFor();
    await page.getByText('Mode: RAW').waitFor();
    expect(await page.locator('svg.animate-ekg path.ekg-line').count()).toBe(1);

    // Every batch holds the 300 ms of samples at 500 Hz; the tiles show the last packet of the last one.
    const first = await expectTilesShowLastPacket(session);
    await page.clock.runFor(3000);
    const second = await expectTilesShowLastPacket(session);
    expect(second).not.toEqual(first);
    // (The batches of the three seconds just run; earlier ones came while a picture let the clock run freely.)
    const sent = (await batches(fake)).slice(-10);
    expect(sent.map((batch) => batch.length)).toEqual(Array(10).fill(150));
    const lastTimes = sent.map((batch) => Date.parse(`${batch.at(-1)!.bluetoothTimestamp as string}Z`));
    expect(lastTimes.slice(1).map((time, i) => time - lastTimes[i])).toEqual(Array(9).fill(300));

    // While packets flow the device list is no longer read.
    const listingsStreaming = (await callsOf(fake, 'get_devices')).length;
    await page.clock.runFor(12_000);
    expect((await callsOf(fake, 'get_devices')).length).toBe(listingsStreaming);
    await expectTilesShowLastPacket(session);
    await pictures(session, 'raw-streaming');
    expect(session.problems).toEqual([]);
    expect(session.outsideRequests).toEqual([]);
  });
});

describe('signal quality', () => {
  it('colours the pads after each quality update; the strictness changes only the verdicts', async () => {
    const session = await openDeviceList(browser);
    const { page, fake } = session;
    await attachAndStream(session, 'Strova Tessel');
    const lastQuality = async () =>
      (await fake.delivered()).filter((message) => message.event === 'signal-quality-update').at(-1)?.payload as Record<string, string> | undefined;
    await runUntil(page, async () => (await lastQuality()) !== undefined, 300, 1500);
    await runUntilShown(session);
    const fromHeadset = (await lastQuality())!;
    await expect.poll(() => pads(page)).toEqual(padsFor(fromHeadset));
    // The fake rates channels 2 and 6 bad on the left, channel 10 on the right: one bad channel passes.
    expect(await badges(page)).toEqual(['General quality: Bad', 'General quality: Best']);
    const qualityCard = page.getByText('EEG signal quality');
    await pictures(session, 'raw-quality-standard', qualityCard);

    // Another update: every pad follows it, the reference pads too, which no verdict counts.
    const channels = Object.fromEntries(Array.from({ length: 12 }, (_, i) => [`ch${i + 1}Quality`, 'best']));
    const next = { ...channels, refQuality: 'bad', drlQuality: 'acceptable', ch9Quality: 'bad', ch4Quality: 'good' };
    // Sent right after the headset's own rating, whose next one comes a second later; the pads
    // follow on the paint grid's next tick.
    await runUntil(page, async () => (await fake.delivered()).at(-1)?.event === 'signal-quality-update', 20, 1500);
    await fake.emit('signal-quality-update', next);
    await page.clock.runFor(PAINT_TICK_MS);
    await expect.poll(() => pads(page)).toEqual(padsFor(next));
    expect(await badges(page)).toEqual(['General quality: Best', 'General quality: Best']);
    // A second later the headset's own rating is back.
    await page.clock.runFor(1200);
    await runUntilShown(session);
    await expect.poll(() => pads(page)).toEqual(padsFor(fromHeadset));
    expect(await badges(page)).toEqual(['General quality: Bad', 'General quality: Best']);

    const choose = async (mode: string) => {
      await page.getByRole('button', { name: /Threshold Strictness/ }).click();
      await page.getByRole('radio', { name: new RegExp(`^${mode}`) }).click();
    };
    for (const [mode, verdicts] of [
      ['Strict', ['General quality: Bad', 'General quality: Bad']],
      ['Lenient', ['General quality: Best', 'General quality: Best']],
    ] as const) {
      await choose(mode);
      await expect.poll(() => badges(page)).toEqual(verdicts);
      expect(await pads(page)).toEqual(padsFor(fromHeadset));
      await pictures(session, `raw-quality-${mode.toLowerCase()}`, qualityCard);
    }
    await expect(page.getByRole('button', { name: /Threshold Strictness/ }).textContent()).resolves.toContain('Max 3 bad sensors allowed');
    expect(session.problems).toEqual([]);
  });
});

const timerText = (page: import('playwright-core').Page) => page.getByText('Recording time').locator('xpath=following-sibling::p[1]').textContent();

describe('recording', () => {
  it('records under the session name into the recordings folder and times the recording', async () => {
    const session = await openDeviceList(browser);
    const { page, fake } = session;
    await attachAndStream(session, 'Strova Tessel');
    const field = page.getByLabel('Session Name');
    expect(await field.inputValue()).toBe('Strova Tessel');
    await field.fill('Pilot_07 eyes closed');
    await page.getByRole('button', { name: 'Start Recording' }).click();
    await page.getByText('Recording', { exact: true }).waitFor();
    expect(await callsOf(fake, 'start_recording')).toEqual([{ deviceId: STROVA, path: RECORDINGS, sessionName: 'Pilot_07 eyes closed' }]);
    expect(await field.isDisabled()).toBe(true);
    await page.getByText('Session name cannot be changed while recording').waitFor();

    // The time counts whole seconds from the start, on the clock rather than by ticks; each
    // second shows on the paint grid's first tick after it.
    expect(await timerText(page)).toBe('00s');
    await page.clock.runFor(999);
    expect(await timerText(page)).toBe('00s');
    await page.clock.runFor(1 + PAINT_TICK_MS);
    await expect.poll(() => timerText(page)).toBe('01s');
    await page.clock.runFor(60_000);
    await expect.poll(() => timerText(page)).toBe('01m:01s');
    await expectTilesShowLastPacket(session);
    await pictures(session, 'raw-recording');

    // The native side holds the stop for 700 ms; a second click meanwhile sends nothing.
    await page.getByRole('button', { name: 'Stop Recording' }).dblclick();
    await fake.waitForCall('stop_recording');
    expect(await page.getByText('Recording', { exact: true }).isVisible()).toBe(true);
    await page.clock.runFor(700);
    await page.getByText('Attached', { exact: true }).waitFor();
    await expect.poll(() => timerText(page)).toBe('00s');
    expect(await callsOf(fake, 'stop_recording')).toEqual([{ deviceId: STROVA }]);
    expect(await field.isEnabled()).toBe(true);
    await page.getByText('This name will be used for the recording file').waitFor();

    // An emptied name records under the device's name.
    await field.fill('');
    await page.getByRole('button', { name: 'Start Recording' }).click();
    await fake.waitForCall('start_recording', 2);
    expect((await callsOf(fake, 'start_recording'))[1]).toEqual({ deviceId: STROVA, path: RECORDINGS, sessionName: 'Strova Tessel' });
    await page.getByRole('button', { name: 'Stop Recording' }).click();
    await page.clock.runFor(700);
    await page.getByRole('button', { name: 'Start Recording' }).waitFor();

    // A minute of steady batches never looked like a stalled stream.
    await page.getByRole('button', { name: 'View Logs' }).click();
    expect((await logRows(page)).filter((row) => row.includes('[ERROR]'))).toEqual([]);
    expect(session.problems).toEqual([]);
  }, 60_000);
});

describe('device log', () => {
  it('lists the native status texts and the page\'s own entries at the same local time, formatted, and clears', async () => {
    // Half an hour off UTC: native texts carry local time without a zone, the page's own entries UTC.
    const session = await openDeviceList(browser, { timezoneId: 'Asia/Kolkata' });
    const { page, fake } = session;
    await attachAndStream(session, 'Strova Tessel');
    await page.getByRole('button', { name: 'View Logs' }).click();
    await page.getByRole('heading', { name: 'Session Activity' }).waitFor();
    expect(await logRows(page)).toEqual([
      '02:30 PM[INFO] Opening Command Channel…',
      '02:30 PM[INFO] Command Channel Open ✓',
      '02:30 PM[INFO] Opening Data Channel…',
      '02:30 PM[INFO] Data Channel Open ✓',
      '02:30 PM[INFO] Device Connected',
      '02:30 PM[INFO] Device Attached',
      '02:30 PM[INFO] Device Is Now Streaming Data',
    ]);

    const now = await page.evaluate(() => Date.now());
    const kolkata = new Date(now + 5.5 * 3_600_000).toISOString().replace('Z', '');
    await fake.emit('device-status-update', { type: 'info', content: '[CMD] get_battery_level: OK-LSL outlet ready', timestamp: kolkata });
    await fake.emit('notifications', { type: 'error', message: 'Packet loss above 5%', timestampMs: now });
    await expect.poll(async () => (await logRows(page)).slice(-2)).toEqual([
      '02:30 PM[INFO] [Cmd] Get Battery Level: Ok Lsl Outlet Ready',
      '02:30 PM[ERROR] Packet Loss Above 5%',
    ]);
    await expect(page.locator('li', { hasText: 'Packet Loss Above 5%' }).getAttribute('class')).resolves.toContain('bg-red-50');
    await pictures(session, 'raw-device-log', page.getByRole('heading', { name: 'Session Activity' }));

    await page.getByRole('button', { name: 'Clear' }).click();
    await page.getByText('No device logs available').waitFor();
    expect(await page.getByRole('button', { name: 'Clear' }).count()).toBe(0);
    await fake.emit('notifications', { type: 'warning', message: 'Battery low', timestampMs: now });
    await expect.poll(() => logRows(page)).toEqual(['02:30 PM[WARNING] Battery Low']);
    await page.getByRole('button', { name: 'View Brain Waves' }).click();
    await page.getByRole('heading', { name: 'Brain Activity' }).waitFor();
    expect(session.problems).toEqual([]);
  });
});

describe('when data does not come', () => {
  it('warns once when no packet has come 60 s after the subscription, and keeps reading the device list', async () => {
    // The headset attaches but its first batch would come only after an hour.
    const session = await openDeviceList(browser, { fake: { headset: { batchIntervalMs: 3_600_000 } } });
    const { page, fake } = session;
    await attachRawMode(session, 'Strova Tessel');
    await runUntil(page, () => page.getByText('Attached', { exact: true }).isVisible(), 100, 10_200);
    await page.getByText('Waiting for data').waitFor();
    expect(await recordButton(page).isDisabled()).toBe(true);
    await recordButton(page).hover({ force: true });
    expect(await page.getByRole('tooltip').textContent()).toBe('Waiting for data');
    const listings = (await callsOf(fake, 'get_devices')).length;

    await page.clock.runFor(59_700);
    expect(await toast(page, NO_DATA_WARNING).count()).toBe(0);
    await page.clock.runFor(500);
    await toast(page, NO_DATA_WARNING).waitFor();
    await pictures(session, 'raw-no-data-warning');
    await page.clock.runFor(60_000);
    await page.getByRole('button', { name: 'View Logs' }).click();
    expect((await logRows(page)).filter((row) => row.includes('[ERROR]'))).toEqual([
      expect.stringContaining('[ERROR] There Was A Problem Receiving Data From The Device. Please Try Detaching And Attaching It Again.'),
    ]);
    // Nothing streams, so the device list is still read every five seconds.
    expect((await callsOf(fake, 'get_devices')).length - listings).toBeGreaterThanOrEqual(23);
    expect(session.problems).toEqual([]);
  });

  it('tells when the stream stops for 2 s, again every 5 s, and recovers when packets come again', async () => {
    const session = await openDeviceList(browser, { fake: { headset: { streamCommands: true } } });
    const { page, fake } = session;
    await attachAndStream(session, 'Strova Tessel');
    // The headset stops sending (as after its raw stream is switched off); it stays attached.
    await fake.invoke('run_device_command', { deviceId: STROVA, command: 'disable_raw_mode', args: [] });
    await page.clock.runFor(1690);
    expect(await toast(page, STOPPED).count()).toBe(0);
    expect(await canRecord(page)).toBe(true);
    await page.clock.runFor(310);
    await toast(page, STOPPED).waitFor();
    await page.getByText('Waiting for data').waitFor();
    expect(await channelTiles(page)).toEqual([]);
    expect(await recordButton(page).isDisabled()).toBe(true);
    await recordButton(page).hover({ force: true });
    expect(await page.getByRole('tooltip').count()).toBe(0);
    expect(await page.getByText('Attached', { exact: true }).isVisible()).toBe(true);
    expect(await page.locator('path.flat-line').count()).toBe(1);
    await pictures(session, 'raw-stream-stopped');
    await pictures(session, 'raw-stream-stopped-activity', page.getByRole('heading', { name: 'Brain Activity' }));

    await page.clock.runFor(5000);
    await toast(page, STILL_STOPPED).waitFor();
    await page.getByRole('button', { name: 'View Logs' }).click();
    const errors = async () => (await logRows(page)).filter((row) => row.includes('[ERROR]')).length;
    expect(await errors()).toBeGreaterThanOrEqual(2);

    await fake.invoke('run_device_command', { deviceId: STROVA, command: 'enable_raw_mode', args: [] });
    await runUntil(page, () => canRecord(page), 100, 400);
    await expectTilesShowLastPacket(session);
    const errorsWhenBack = await errors();
    await page.clock.runFor(10_000);
    expect(await errors()).toBe(errorsWhenBack);
    expect(session.problems).toEqual([]);
  });
});

describe('developer panel', () => {
  it('opens on Ctrl+Shift+Alt+D, switches the raw stream off and on, and closes on the same keys', async () => {
    const session = await openDeviceList(browser, { fake: { headset: { streamCommands: true } } });
    const { page, fake } = session;
    await attachAndStream(session, 'Strova Tessel');
    const panel = page.getByRole('button', { name: /Dev Tool/ });
    expect(await panel.count()).toBe(0);
    await page.keyboard.press('Control+Shift+Alt+KeyD');
    await panel.click();
    expect(await panel.getAttribute('aria-expanded')).toBe('true');

    await page.getByRole('button', { name: 'Disable Raw Data Stream' }).click();
    await page.getByText('✓ disable_raw_mode').waitFor();
    expect((await callsOf(fake, 'run_device_command')).at(-1)).toEqual({ deviceId: STROVA, command: 'disable_raw_mode', args: [] });
    // With the stream off the panel looks for the headset's characteristics by itself.
    await fake.waitForCall('get_ble_characteristics');
    await page.getByText('Click Refresh to discover characteristics.').waitFor();
    await page.clock.runFor(2000);
    await page.getByText('Waiting for data').waitFor();
    await pictures(session, 'raw-dev-tool', page.getByRole('heading', { name: 'Raw Data Stream' }));

    await page.getByRole('button', { name: 'Enable Raw Data Stream' }).click();
    await page.getByText('✓ enable_raw_mode').waitFor();
    await runUntil(page, () => canRecord(page), 100, 400);
    await page.keyboard.press('Control+Shift+Alt+KeyD');
    await expect.poll(() => panel.count()).toBe(0);
    expect(session.problems).toEqual([]);
  });
});

describe('back to the device list', () => {
  it('detaches from the sidebar while recording, without a stop first, and the next attach starts afresh', async () => {
    const session = await openDeviceList(browser);
    const { page, fake } = session;
    await attachAndStream(session, 'Strova Tessel');
    await page.getByRole('button', { name: /Threshold Strictness/ }).click();
    await page.getByRole('radio', { name: /^Strict/ }).click();
    await page.getByRole('button', { name: 'Start Recording' }).click();
    await page.getByText('Recording', { exact: true }).waitFor();

    await page.getByRole('button', { name: 'Detach current device and return to device list' }).click();
    const dialog = page.getByRole('dialog', { name: 'Detach Device' });
    await dialog.getByText('Recording in progress').waitFor();
    await dialog
      .getByText('You are about to detach Strova Tessel. This will stop any active recording and break the connection with the device.')
      .waitFor();
    await pictures(session, 'raw-detach-dialog');
    await dialog.getByRole('button', { name: 'Detach Device' }).click();
    await addDeviceCard(page).waitFor();
    await toast(page, 'Device was disconnected successfully').waitFor();
    const names = await fake.callNames();
    expect(names.slice(names.indexOf('start_recording'))).not.toContain('stop_recording');
    expect(await callsOf(fake, 'disconnect_device')).toEqual([{ deviceId: STROVA }]);
    await pictures(session, 'raw-detached');

    // Attached again: nothing of the last attachment shows before the new data, and the strictness is back to standard.
    await attachRawMode(session, 'Strova Tessel');
    await page.getByText('Wait for attachment process to complete').waitFor();
    expect(await pads(page)).toEqual(padsFor(null));
    expect(await page.getByRole('button', { name: /Threshold Strictness/ }).textContent()).toContain('Standard');
    await page.getByRole('button', { name: 'View Logs' }).click();
    expect(await logRows(page)).not.toContainEqual(expect.stringContaining('Device Was Disconnected Successfully'));
    await runUntil(page, () => canRecord(page), 300);
    await expectTilesShowLastPacket(session);
    expect(session.problems).toEqual([]);
  });

  it('detaches by itself when the operating system loses the headset while it attaches', async () => {
    const session = await openDeviceList(browser);
    const { page, fake } = session;
    await attachRawMode(session, 'Strova Tessel');
    await page.getByText('Attaching', { exact: true }).waitFor();
    await fake.setOsConnected(STROVA, false);
    const before = (await fake.callNames()).length;

    await runUntil(page, () => addDeviceCard(page).isVisible(), 250, 11_000);
    await toast(page, OS_GONE).waitFor();
    const after = (await fake.callNames()).slice(before);
    expect(after.filter((name) => ['get_devices', 'disconnect_device', 'stop_recording', 'connect_device'].includes(name))).toEqual([
      'get_devices',
      'disconnect_device',
      'get_devices',
    ]);
    expect(await callsOf(fake, 'disconnect_device')).toEqual([{ deviceId: STROVA }]);
    // The card shows the headset without its system link: it cannot be attached.
    const card = page.getByRole('article', { name: 'Strova Tessel' });
    await expect.poll(() => card.getByRole('button', { name: 'Raw Mode' }).count()).toBe(0);
    await pictures(session, 'raw-os-disconnected');
    expect(session.problems).toEqual([]);
  });
});
