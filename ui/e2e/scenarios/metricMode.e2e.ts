// Metric mode with the fake native side: the attach from the device card's "Metric Mode" button,
// the session's status texts (a failed calibration too), the focus meter and the ear cups' contact
// indicators, the diagnostic log, recording, the developer panel, and the detach through the sidebar.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { sensorContactPacket } from '../fake-native/headset';
import { RECORDINGS, STORAGE, STROVA, mainModelStorage } from '../fixtures/savedHeadsets';
import type { FakeNativeOptions } from '../fake-native/options';
import { useBrowser, type PageSession } from '../harness/session';
import { PAINT_TICK_MS, addDeviceCard, holdClock, runUntilShown } from './steps';

const browser = useBrowser();

const METRICS_OPTIONS = { connectionType: 'ble', protocol: 'ProtocolStrova', sessionType: 'metrics', enableLsl: true };
const START = '2026-03-02T09:00:00Z';

const storageFile = (enableLsl: boolean) => mainModelStorage({ enableLsl });

/** The status texts of a metrics attachment with every start command answered, in order. */
const ATTACH_TEXTS = [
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
];
const CALIBRATION_FAILED = '[CMD] set_calibration: failed — focus accuracy may be reduced';
/** The fake's pause between two status texts. */
const STATUS_STEP_MS = 40;

const focusPacket = (focus: number) => ({
  packetType: 'p2',
  bluetoothTimestamp: '2026-03-02T09:00:05.000',
  epochTimestamp: '2026-03-02T09:00:05.000',
  focus,
});

const contactPacket = (left: number, right: number) => sensorContactPacket('2026-03-02T09:00:05.000', '00:00:00.000', left, right);

/** Opens the page on the device list, pauses its clock and presses the saved headset's "Metric Mode". */
async function openMetricMode(fake: FakeNativeOptions = {}, enableLsl = true): Promise<PageSession> {
  const session = await browser.open({ clockAt: START, fake: { files: { [STORAGE]: storageFile(enableLsl) }, ...fake } });
  const { page } = session;
  const card = page.getByRole('article', { name: 'Strova Tessel' });
  await card.getByRole('button', { name: 'Metric Mode' }).waitFor({ state: 'attached' });
  // From here the page's and the fake's timers move only when the scenario runs the clock.
  await holdClock(page, 500);
  await card.hover();
  await card.getByRole('button', { name: 'Metric Mode' }).click();
  await session.fake.waitForCall('connect_device');
  return session;
}

/** Runs the attachment's status texts through to "Device connected", before any data batch. */
async function finishAttach(page: Page): Promise<void> {
  await page.clock.runFor(ATTACH_TEXTS.length * STATUS_STEP_MS);
  await statusPill(page, 'Attached').waitFor();
}

/**
 * The harness's screenshots, with the paused clock moved a frame at a time while they are taken:
 * they wait for animation frames, which a paused clock never gives. The pictures are taken after
 * a state was checked, so the little time this lets pass changes nothing a scenario checks next.
 */
async function screenshots(session: PageSession, name: string): Promise<void> {
  let taken = false;
  const shot = session.screenshots(name).finally(() => {
    taken = true;
  });
  while (!taken) {
    await session.page.clock.runFor(16);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  await shot;
}

const statusPill = (page: Page, text: string) => page.getByText(text, { exact: true });

const toggleDiagnostics = (page: Page) => page.keyboard.press('Control+Shift+Alt+D');

/** The messages of the diagnostic log's rows, oldest first. */
const logMessages = (page: Page) => page.getByTestId('diagnostic-log').locator(':scope > div > span.break-all').allTextContents();

/** The focus meter: the number shown, the bar's colour class and width. */
async function focusMeter(page: Page) {
  const bar = page.getByTestId('focus-bar');
  const value = await page.getByText('/ 100', { exact: true }).locator('xpath=preceding-sibling::span').textContent();
  const colour = (await bar.getAttribute('class'))?.match(/bg-\w+-\d+/)?.[0];
  return { value, colour, width: await bar.evaluate((element) => (element as HTMLElement).style.width) };
}

/** One ear cup's indicator: what its oval says, its border, the lit dots' colour and count, its label. */
async function contactIndicator(page: Page, side: 'LEFT' | 'RIGHT') {
  const indicator = page.getByTestId(`contact-${side}`);
  const oval = indicator.getByTestId('contact-oval');
  const dots = await indicator.getByTestId('contact-dot').evaluateAll((elements) => elements.map((element) => element.className));
  const lit = dots.filter((name) => !name.includes('bg-gray-200'));
  return {
    oval: await oval.textContent(),
    darkBorder: (await oval.getAttribute('class'))!.includes('border-current'),
    lit: lit.length,
    dot: [...new Set(lit.map((name) => name.match(/bg-\w+-\d+/)?.[0]))].join(),
    label: await indicator.locator(':scope > span').innerText(),
  };
}

describe('metric mode attach', () => {
  it('attaches once in a metrics session, listening before connect_device, and streams focus and contact', async () => {
    const session = await openMetricMode({}, false);
    const { page, fake } = session;

    // The fake says its first status text while connect_device is still under way; the log has it,
    // so both listeners were there before the command went out.
    await statusPill(page, 'Attaching').waitFor();
    await page.getByText('Attaching — sending initialization commands…').waitFor();
    await toggleDiagnostics(page);
    await expect.poll(() => logMessages(page)).toEqual([`Connecting to device ${STROVA}…`, 'Opening command channel…']);
    // One action set the device and the mode: the raw screen never opened and only the metrics attach went out.
    const connects = (await fake.calls()).filter((call) => call.cmd === 'connect_device');
    expect(connects).toEqual([{ cmd: 'connect_device', args: { deviceId: STROVA, options: METRICS_OPTIONS } }]);
    // The pills: LSL as the saved device has it (off), although the attach asks for LSL streaming.
    for (const pill of ['LSL Disabled', 'Interpolation On', 'Mode: METRIC']) await page.getByText(pill, { exact: true }).waitFor();
    await screenshots(session, 'metric-attaching');

    await finishAttach(page);
    await expect.poll(() => logMessages(page)).toEqual([`Connecting to device ${STROVA}…`, ...ATTACH_TEXTS]);
    // Attached, no batch yet: the zero-packet warning, both ear cups waiting.
    await page.getByText('0 packets received — check the diagnostic log below').waitFor();
    expect(await contactIndicator(page, 'LEFT')).toEqual({ oval: 'L', darkBorder: false, lit: 0, dot: '', label: 'Waiting…' });
    await page.getByRole('button', { name: 'Start Recording' }).and(page.locator(':enabled')).waitFor();
    await screenshots(session, 'metric-attached-no-data');

    // Six seconds of the fake's stream, past the device list's 5-second polling.
    await page.clock.runFor(6000);
    await runUntilShown(session);
    const batches = (await fake.delivered()).filter((message) => message.event === 'device-data-update').map((message) => message.payload as Record<string, unknown>[]);
    const packets = batches.flat();
    const lastFocus = packets.filter((packet) => packet.packetType === 'p2').at(-1)!;
    const lastContact = packets.filter((packet) => packet.packetType === 'sensorQuality').at(-1)!;
    await page.getByText(`${packets.length} packets`, { exact: true }).waitFor();
    expect((await focusMeter(page)).value).toBe(String(Math.round((lastFocus.focus as number) * 100)));
    expect((await contactIndicator(page, 'LEFT')).oval).toBe(`L${lastContact.ch1RawEEG as number}/5`);
    expect((await contactIndicator(page, 'RIGHT')).oval).toBe(`R${lastContact.ch2RawEEG as number}/5`);
    expect((await logMessages(page)).at(-1)).toBe(`P2 data flowing ✓ — first batch: ${batches[0].length} packet(s)`);
    expect((await fake.callNames()).filter((name) => name === 'connect_device')).toHaveLength(1);
    // New log lines scroll the log's own box; the screen stays where it was, controls in view.
    expect(await page.locator('main').evaluate((main) => main.scrollTop)).toBe(0);
    await screenshots(session, 'metric-streaming');
    expect(session.problems).toEqual([]);
  });

  it('shows a failed calibration as detached until "Device connected" follows', async () => {
    const session = await openMetricMode({ headset: { calibrationFails: true } });
    const { page } = session;
    await toggleDiagnostics(page);
    const failedAt = ATTACH_TEXTS.indexOf('[CMD] set_calibration: OK ✓');

    await page.clock.runFor(failedAt * STATUS_STEP_MS);
    await expect.poll(async () => (await logMessages(page)).at(-1)).toBe(CALIBRATION_FAILED);
    await statusPill(page, 'Detached').waitFor();
    await page.getByText('Detached — will attempt attachment automatically').waitFor();
    // A status text of the native side keeps its type, "info": the failure is not coloured as an error.
    const failedRow = page.getByTestId('diagnostic-log').locator(':scope > div').filter({ hasText: CALIBRATION_FAILED });
    expect(await failedRow.getAttribute('class')).toContain('text-gray-300');
    await expect(page.getByRole('button', { name: 'Start Recording' }).isDisabled()).resolves.toBe(true);
    await screenshots(session, 'metric-calibration-failed');

    await page.clock.runFor((ATTACH_TEXTS.length - failedAt) * STATUS_STEP_MS);
    await statusPill(page, 'Attached').waitFor();
    expect((await logMessages(page)).slice(-4)).toEqual([
      CALIBRATION_FAILED,
      '[CMD] Sending start_session (connect)...',
      '[CMD] start_session: OK — P2 data flowing',
      'Device connected',
    ]);
    expect(session.problems).toEqual([]);
  });

  it('shows a refused attach in the banner and the log', async () => {
    const session = await openMetricMode({ answers: { connect_device: { result: false } } });
    const { page } = session;
    await page.getByRole('alert').filter({ hasText: 'connect_device returned false' }).waitFor();
    await statusPill(page, 'Detached').waitFor();
    await toggleDiagnostics(page);
    expect(await logMessages(page)).toEqual([`Connecting to device ${STROVA}…`, 'Connect failed: connect_device returned false']);
    await screenshots(session, 'metric-attach-refused');
    await page.getByRole('button', { name: 'Dismiss the error' }).click();
    await expect(page.getByRole('alert').count()).resolves.toBe(0);
  });
});

/** The headset's own stream comes only after an hour: the scenario sends every batch itself. */
const SCENARIO_BATCHES_ONLY: FakeNativeOptions = { headset: { batchIntervalMs: 3_600_000 } };

/** Raises a data batch and runs the clock to the paint grid's next tick, which shows it. */
async function sendBatch(session: PageSession, batch: Record<string, unknown>[]): Promise<void> {
  await session.fake.emit('device-data-update', batch);
  await session.page.clock.runFor(PAINT_TICK_MS);
}

describe('metric mode values', () => {
  it('shows the focus of the last focus packet as a number and a coloured bar', async () => {
    const session = await openMetricMode(SCENARIO_BATCHES_ONLY);
    const { page } = session;
    await finishAttach(page);

    // A batch of contact packets only: counted, but no focus yet.
    await sendBatch(session, [contactPacket(3, 1)]);
    await page.getByText('Waiting for data stream…').waitFor();
    await page.getByText('1 packets', { exact: true }).waitFor();

    const cases = [
      { focus: 0.5, value: '50', colour: 'bg-amber-400', width: '50%' },
      { focus: 0.65, value: '65', colour: 'bg-emerald-500', width: '65%' },
      { focus: 0.394, value: '39', colour: 'bg-red-400', width: '39%' },
      { focus: 0.395, value: '40', colour: 'bg-amber-400', width: '40%' },
      { focus: 1.7, value: '100', colour: 'bg-emerald-500', width: '100%' },
      { focus: -0.2, value: '0', colour: 'bg-red-400', width: '0%' },
    ];
    for (const { focus, ...shown } of cases) {
      // Two focus packets in one batch: the last one shows.
      await sendBatch(session, [focusPacket(0.99), focusPacket(focus)]);
      await expect.poll(() => focusMeter(page), { message: `focus ${focus}` }).toEqual(shown);
      if (focus === 0.5) await screenshots(session, 'metric-focus-50');
    }
    // A batch without focus packets keeps the last focus.
    await sendBatch(session, [contactPacket(2, 2)]);
    await page.getByText(`${2 + 2 * cases.length} packets`, { exact: true }).waitFor();
    expect((await focusMeter(page)).value).toBe('0');
    expect(session.problems).toEqual([]);
  });

  it('shows each ear cup by the last contact packet', async () => {
    const session = await openMetricMode(SCENARIO_BATCHES_ONLY);
    const { page } = session;
    await finishAttach(page);

    const none = { lit: 0, dot: '', darkBorder: false };
    const cases = [
      { left: 3, right: 1, L: { oval: 'L3/5', darkBorder: true, lit: 3, dot: 'bg-emerald-500', label: 'Connected' }, R: { oval: 'R1/5', darkBorder: false, lit: 1, dot: 'bg-red-400', label: 'No contact' } },
      { left: 7, right: 0, L: { oval: 'L7/5', darkBorder: true, lit: 5, dot: 'bg-blue-500', label: 'Excellent' }, R: { oval: 'R0/5', ...none, label: 'No contact' } },
      { left: 4, right: 2, L: { oval: 'L4/5', darkBorder: true, lit: 4, dot: 'bg-teal-500', label: 'Good' }, R: { oval: 'R2/5', darkBorder: false, lit: 2, dot: 'bg-amber-400', label: 'Partial' } },
      { left: 2.6, right: 4.4, L: { oval: 'L3/5', darkBorder: true, lit: 3, dot: 'bg-emerald-500', label: 'Connected' }, R: { oval: 'R4/5', darkBorder: true, lit: 4, dot: 'bg-teal-500', label: 'Good' } },
    ];
    for (const { left, right, L, R } of cases) {
      await sendBatch(session, [contactPacket(0, 0), focusPacket(0.5), contactPacket(left, right)]);
      await expect.poll(() => contactIndicator(page, 'LEFT'), { message: `left ${left}` }).toEqual(L);
      expect(await contactIndicator(page, 'RIGHT')).toEqual(R);
      if (left === 3) await screenshots(session, 'metric-contact-3-1');
    }
    expect(session.problems).toEqual([]);
  });
});

describe('metric mode diagnostics', () => {
  it('keeps the last 200 log entries, also while the log is hidden, and starts again after Clear', async () => {
    const session = await openMetricMode();
    const { page, fake } = session;
    await finishAttach(page);

    await toggleDiagnostics(page);
    await page.getByRole('button', { name: 'Clear', exact: true }).click();
    await page.getByText('Waiting for events…').waitFor();
    await toggleDiagnostics(page);
    await expect(page.getByTestId('diagnostic-log').count()).resolves.toBe(0);

    const probes = Array.from({ length: 230 }, (_, i) => `probe ${String(i + 1).padStart(3, '0')}`);
    for (const content of probes) await fake.emit('device-status-update', { type: 'info', content });
    await toggleDiagnostics(page);
    await expect.poll(() => logMessages(page)).toEqual(probes.slice(-200));

    // After Clear the next batch is announced as a first batch again.
    await page.getByRole('button', { name: 'Clear', exact: true }).click();
    await fake.emit('device-data-update', [focusPacket(0.4), contactPacket(1, 1)]);
    await expect.poll(() => logMessages(page)).toEqual(['P2 data flowing ✓ — first batch: 2 packet(s)']);
    expect(session.problems).toEqual([]);
  });

  it('offers the developer panel on Ctrl+Shift+Alt+D: discovery, and the native refusals of writes and subscriptions', async () => {
    const session = await openMetricMode();
    const { page, fake } = session;
    await finishAttach(page);
    await expect(page.getByText('Dev Tool', { exact: true }).count()).resolves.toBe(0);

    await toggleDiagnostics(page);
    await page.getByRole('button', { name: /Dev Tool/ }).click();
    // Expanding while attached discovers at once.
    await page.getByText('5 chars discovered').waitFor();
    await page.getByText('{00001101-d102-11e1-9b23-00025b00a5a5}', { exact: true }).waitFor();
    await page.getByRole('button', { name: 'Send', exact: true }).click();
    await page.getByText('✗ Write rejected').waitFor();
    const write = (await fake.calls()).find((call) => call.cmd === 'ble_write_characteristic');
    expect(write?.args).toEqual({ deviceId: STROVA, charUuid: '{00002a00-0000-1000-8000-00805f9b34fb}', bytes: [9, 154, 3, 53, 0] });
    for (const button of await page.getByRole('button', { name: 'Subscribe', exact: true }).all()) await button.click();
    await expect.poll(() => page.getByText('✗ Subscribe failed').count()).toBe(2);
    await screenshots(session, 'metric-dev-panel');

    await toggleDiagnostics(page);
    await expect(page.getByText('Dev Tool', { exact: true }).count()).resolves.toBe(0);
    await expect(page.getByTestId('diagnostic-log').count()).resolves.toBe(0);
    expect(session.problems).toEqual([]);
  });
});

describe('metric mode recording and detach', () => {
  it('records under the device name and reports the packets of the recording when it stops', async () => {
    const session = await openMetricMode();
    const { page, fake } = session;
    await finishAttach(page);
    await page.clock.runFor(2000);
    await toggleDiagnostics(page);

    await page.getByRole('button', { name: 'Start Recording' }).click();
    await statusPill(page, 'Recording').waitFor();
    const start = (await fake.calls()).find((call) => call.cmd === 'start_recording');
    expect(start?.args).toEqual({ deviceId: STROVA, path: RECORDINGS, sessionName: 'Strova Tessel' });
    // The count starts again with the recording.
    await expect(page.getByText(/^\d+ packets$/).count()).resolves.toBe(0);

    // Each second shows on the paint grid's first tick after it.
    await page.clock.runFor(3000 + PAINT_TICK_MS);
    await page.getByText('03s', { exact: true }).waitFor();
    await screenshots(session, 'metric-recording');
    // The count shown once the screen has taken the last batch is the count the stop reports.
    await runUntilShown(session);
    const counted = await page.getByText(/^\d+ packets$/).innerText();

    await page.getByRole('button', { name: 'Stop Recording' }).click();
    await statusPill(page, 'Stopping').waitFor();
    await screenshots(session, 'metric-stopping');
    await page.clock.runFor(700);
    await statusPill(page, 'Attached').waitFor();
    const recordingLines = (await logMessages(page)).filter((line) => /recording/i.test(line));
    expect(recordingLines).toEqual([
      `Starting CSV recording "Strova Tessel" → ${RECORDINGS}`,
      'CSV recording started',
      'Stopping CSV recording…',
      `CSV recording stopped — ${counted.replace(',', '')} saved`,
    ]);

    // A refused start: the banner and the log say so, and the status stays.
    await fake.answer('start_recording', { result: false });
    await page.getByRole('button', { name: 'Start Recording' }).click();
    await page.getByRole('alert').filter({ hasText: 'start_recording returned false' }).waitFor();
    expect((await logMessages(page)).at(-1)).toBe('Start recording failed: start_recording returned false');
    await statusPill(page, 'Attached').waitFor();
    expect(session.problems).toEqual([]);
  });

  it('detaches through the sidebar with one disconnect_device and only the success toast', async () => {
    // The detach's texts reach the page after its answer, as with the shell: the screen closes
    // while its session still reads "recording".
    const session = await openMetricMode({ headset: { detachEventsAfterAnswer: true } });
    const { page, fake } = session;
    await finishAttach(page);
    await page.clock.runFor(1000);
    // While recording: the native side stops the recording itself, the page sends no stop.
    await page.getByRole('button', { name: 'Start Recording' }).click();
    await statusPill(page, 'Recording').waitFor();

    await page.getByRole('button', { name: 'Detach current device and return to device list' }).click();
    const dialog = page.getByRole('dialog', { name: 'Detach Device' });
    await dialog.getByText('You are about to detach Strova Tessel.', { exact: false }).waitFor();
    await screenshots(session, 'metric-detach-dialog');
    await dialog.getByRole('button', { name: 'Detach Device' }).click();

    await addDeviceCard(page).waitFor();
    await page.clock.runFor(100);
    await page.getByText('Device was disconnected successfully').waitFor();
    await screenshots(session, 'metric-detached-toast');
    // Let the polling and any late answer run.
    await page.clock.runFor(6000);
    const names = await fake.callNames();
    expect(names.filter((name) => name === 'disconnect_device')).toHaveLength(1);
    expect(names).not.toContain('stop_recording');
    await expect(page.getByText('Unexpected error, please try again').count()).resolves.toBe(0);
    const notifications = (await fake.delivered()).filter((message) => message.event === 'notifications').map((message) => message.payload);
    expect(notifications).toEqual([expect.objectContaining({ type: 'success', message: 'Device was disconnected successfully' })]);
    expect((await fake.state()).headsets).toEqual({});
    await screenshots(session, 'metric-detached');
    expect(session.problems).toEqual([]);
  });
});
