// The Settings dialog of an attached headset's screen: the native log level read and written back
// at every opening and changed through the select, and the recordings folder chosen through the
// platform's chooser, stored only once the choices have rested for half a second.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { useBrowser, type FakeNativeDriver } from '../harness/session';
import { RECORDINGS, STORAGE, attachedRawScreen, holdClock, storageFile } from './steps';

const browser = useBrowser();

const TRACE_NOTE = 'Note: Trace mode is for temporary use during debugging';
const quickHeadset = { statusIntervalMs: 1 };

const settingsDialog = (page: Page) => page.getByRole('dialog', { name: 'Settings' });
const levelSelect = (page: Page) => settingsDialog(page).getByRole('combobox', { name: 'Log level' });

async function openSettings(page: Page) {
  await page.getByRole('navigation').getByRole('button', { name: 'Settings' }).click();
  await settingsDialog(page).waitFor();
}

async function closeSettings(page: Page) {
  await settingsDialog(page).getByRole('button', { name: 'Close' }).click();
  await expect(settingsDialog(page).count()).resolves.toBe(0);
}

/** The log-level commands the page sent, as "get" and "set LEVEL". */
async function levelCommands(fake: FakeNativeDriver): Promise<string[]> {
  return (await fake.calls()).flatMap(({ cmd, args }) => {
    if (cmd === 'get_log_level') return ['get'];
    if (cmd === 'set_log_level') return [`set ${String(args.level)}`];
    return [];
  });
}

const folderButton = (page: Page) => settingsDialog(page).getByRole('button', { name: 'Save recordings to' });

async function storedFolder(fake: FakeNativeDriver): Promise<unknown> {
  const file = (await fake.invoke('fs|read_text_file', { path: 'storage.json', baseDir: 'AppData' })) as { result: string };
  return (JSON.parse(file.result) as { config: { saveToPath?: unknown } }).config.saveToPath;
}

async function storageWrites(fake: FakeNativeDriver): Promise<number> {
  return (await fake.calls()).filter(({ cmd, args }) => cmd === 'fs|write_text_file' && args.path === 'storage.json').length;
}

describe('log level', () => {
  it('reads the native level and writes it back at each opening, and shows a new level once the native side took it', async () => {
    const session = await browser.open({ fake: { files: { [STORAGE]: storageFile }, headset: quickHeadset } });
    const { page, fake } = session;
    await attachedRawScreen(page);
    expect(await levelCommands(fake)).toEqual([]);

    await openSettings(page);
    await expect.poll(() => levelCommands(fake)).toEqual(['get', 'set INFO']);
    await expect(levelSelect(page).inputValue()).resolves.toBe('INFO');
    await expect(settingsDialog(page).getByText(TRACE_NOTE).count()).resolves.toBe(0);
    await session.screenshots('settings');

    await levelSelect(page).selectOption('TRACE');
    await settingsDialog(page).getByText(TRACE_NOTE).waitFor();
    await expect(fake.state().then((state) => state.logLevel)).resolves.toBe('TRACE');
    await session.screenshots('settings-trace');

    // The level lives on the native side: a new opening reads TRACE and writes it back.
    await closeSettings(page);
    await openSettings(page);
    await expect.poll(() => levelCommands(fake)).toEqual(['get', 'set INFO', 'set TRACE', 'get', 'set TRACE']);
    await expect(levelSelect(page).inputValue()).resolves.toBe('TRACE');

    // While the native side holds its answer the select keeps the confirmed level.
    await fake.hold('set_log_level');
    await levelSelect(page).selectOption('DEBUG');
    await fake.waitForCall('set_log_level', 4);
    await expect(levelSelect(page).inputValue()).resolves.toBe('TRACE');
    await expect(settingsDialog(page).getByText(TRACE_NOTE).isVisible()).resolves.toBe(true);
    await fake.release('set_log_level');
    await expect.poll(() => levelSelect(page).inputValue()).toBe('DEBUG');
    await expect(settingsDialog(page).getByText(TRACE_NOTE).count()).resolves.toBe(0);
    await expect(fake.state().then((state) => state.logLevel)).resolves.toBe('DEBUG');
    expect(session.problems).toEqual([]);
  });

  it('shows and sets INFO when the native level is not one of the three names', async () => {
    const session = await browser.open({
      fake: { files: { [STORAGE]: storageFile }, headset: quickHeadset, answers: { get_log_level: { result: 'debug' } } },
    });
    const { page, fake } = session;
    await attachedRawScreen(page);
    await openSettings(page);
    await expect.poll(() => levelCommands(fake)).toEqual(['get', 'set INFO']);
    await expect(levelSelect(page).inputValue()).resolves.toBe('INFO');
  });

  it('keeps the confirmed level when the native side refuses a new one', async () => {
    const session = await browser.open({ fake: { files: { [STORAGE]: storageFile }, headset: quickHeadset } });
    const { page, fake } = session;
    await attachedRawScreen(page);
    await openSettings(page);
    await expect.poll(() => levelCommands(fake)).toEqual(['get', 'set INFO']);
    await fake.answer('set_log_level', { error: 'The logger settings could not be saved' });
    await levelSelect(page).selectOption('TRACE');
    await fake.waitForCall('set_log_level', 2);
    await expect.poll(() => session.problems.some((problem) => problem.includes('Failed to update log level:'))).toBe(true);
    await expect(levelSelect(page).inputValue()).resolves.toBe('INFO');
    await expect(settingsDialog(page).getByText(TRACE_NOTE).count()).resolves.toBe(0);
  });
});

describe('recordings folder', () => {
  const SESSION_A = '/home/researcher/Desktop/Session A';
  const SESSION_B = '/home/researcher/Desktop/Session B';
  const SESSION_C = '/home/researcher/Desktop/Session C';

  it('stores only the last of quick choices, 500 ms after it; a cancel changes nothing; a choice survives closing the dialog', async () => {
    const session = await browser.open({
      clockAt: '2026-03-02T10:00:00Z',
      fake: { files: { [STORAGE]: storageFile }, headset: quickHeadset, folderChoices: [SESSION_A, SESSION_B, null, SESSION_C] },
    });
    const { page, fake } = session;
    await attachedRawScreen(page);
    await holdClock(page);
    await openSettings(page);
    const folder = folderButton(page);
    await expect(folder.textContent()).resolves.toBe(RECORDINGS);
    await expect(folder.isEnabled()).resolves.toBe(true);
    const writesBefore = await storageWrites(fake);

    await folder.click();
    await page.clock.runFor(200);
    await folder.click();
    await expect.poll(() => fake.state().then((state) => state.folderChooserCalls.length)).toBe(2);
    // Each chooser opens on the folder shown, for one folder.
    expect((await fake.state()).folderChooserCalls[0]).toMatchObject({ directory: true, multiple: false, defaultPath: RECORDINGS });
    await page.clock.runFor(499);
    await expect(folder.textContent()).resolves.toBe(RECORDINGS);
    await expect(storageWrites(fake)).resolves.toBe(writesBefore);

    // Session A never reaches the screen or the file.
    await page.clock.runFor(1);
    await expect.poll(() => folder.textContent()).toBe(SESSION_B);
    await expect.poll(() => storedFolder(fake)).toBe(SESSION_B);
    await expect(storageWrites(fake)).resolves.toBe(writesBefore + 1);
    await session.screenshots('settings-folder-chosen');

    // The chooser cancelled: nothing changes, nothing is written.
    await folder.click();
    await expect.poll(() => fake.state().then((state) => state.folderChooserCalls.length)).toBe(3);
    await page.clock.runFor(1000);
    await expect(folder.textContent()).resolves.toBe(SESSION_B);
    await expect(storageWrites(fake)).resolves.toBe(writesBefore + 1);

    // A folder chosen just before the dialog closes is applied all the same, half a second later.
    await folder.click();
    await expect.poll(() => fake.state().then((state) => state.folderChooserCalls.length)).toBe(4);
    await closeSettings(page);
    await page.clock.runFor(500);
    await expect.poll(() => storedFolder(fake)).toBe(SESSION_C);
    await openSettings(page);
    await expect(folderButton(page).textContent()).resolves.toBe(SESSION_C);
    expect(session.problems).toEqual([]);
  });

  it('greys the folder button while a recording runs and ignores clicks on it', async () => {
    const session = await browser.open({ fake: { files: { [STORAGE]: storageFile }, headset: quickHeadset, folderChoices: [SESSION_A] } });
    const { page, fake } = session;
    await attachedRawScreen(page);
    await page.getByRole('button', { name: 'Start Recording' }).click();
    await fake.waitForCall('start_recording');
    await page.getByRole('button', { name: 'Stop Recording' }).waitFor();
    await openSettings(page);
    await expect(folderButton(page).isDisabled()).resolves.toBe(true);
    await folderButton(page).click({ force: true });
    await session.screenshots('settings-recording');
    expect((await fake.state()).folderChooserCalls).toEqual([]);
  });
});
