// The Software Update dialog from the sidebar's update button, on the device list, with the fake's
// platform updater: every view from the first second to the restart into the new version, and
// the failures of a check and of an update.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import type { FakeNativeOptions } from '../fake-native/options';
import { useBrowser, type FakeNativeDriver } from '../harness/session';
import { holdClock } from './steps';

const browser = useBrowser();

const CLOCK = '2026-03-02T10:00:00Z';
const NO_INFORMATION = 'No update information available at the moment. Please try again later.';

const updateButton = (page: Page) => page.getByRole('navigation').getByRole('button', { name: 'Check for updates' });
const redDot = (page: Page) => page.getByRole('navigation').getByRole('img', { name: 'Update available' });
const updateDialog = (page: Page) => page.getByRole('dialog', { name: 'Software Update' });

async function openUpdateDialog(page: Page) {
  await updateButton(page).click();
  const dialog = updateDialog(page);
  await dialog.waitFor();
  return dialog;
}

/** The paragraph texts of the dialog's body, in order. */
async function bodyTexts(page: Page): Promise<string[]> {
  return (await updateDialog(page).locator('p, h4, [role=alert]').allTextContents()).map((text) => text.trim());
}

describe('software update views', () => {
  it('is up to date without a version before the first check, shows the check while it runs, then the running version', async () => {
    const session = await browser.open({ clockAt: CLOCK });
    const { page, fake } = session;
    await holdClock(page);
    await openUpdateDialog(page);
    await expect(bodyTexts(page)).resolves.toEqual(["You're up to date!", 'Quorvane Ostrelle v']);
    await session.screenshots('update-before-first-check');

    // The sidebar's and the dialog's updaters each check once, a second after the screen shows.
    await fake.hold('updater|check');
    await page.clock.runFor(1000);
    await fake.waitForCall('updater|check', 2);
    await updateDialog(page).getByText('Checking for updates...').waitFor();
    await expect(updateDialog(page).getByRole('status', { name: 'Loading' }).isVisible()).resolves.toBe(true);
    await session.screenshots('update-checking');

    await fake.release('updater|check');
    await expect.poll(() => bodyTexts(page)).toEqual(["You're up to date!", 'Quorvane Ostrelle v1.1.3']);
    await expect(redDot(page).count()).resolves.toBe(0);
    await session.screenshots('update-up-to-date');

    // No check at opening: only the four-hourly timers check again.
    await updateDialog(page).getByRole('button', { name: 'Close' }).click();
    await openUpdateDialog(page);
    expect((await fake.callNames()).filter((name) => name === 'updater|check')).toHaveLength(2);
    expect(session.problems).toEqual([]);
  });

  it('offers a newer version, shows the download and install, and restarts into it from the completed view', async () => {
    const session = await browser.open({
      clockAt: CLOCK,
      fake: { update: { version: '1.2.0', chunks: [16384, 16384, 16384, 16384], chunkIntervalMs: 100, installMs: 500 } },
    });
    const { page, fake } = session;
    await holdClock(page);
    await expect(redDot(page).count()).resolves.toBe(0);
    await page.clock.runFor(1000);
    await redDot(page).waitFor();
    await session.screenshots('update-red-dot');

    let dialog = await openUpdateDialog(page);
    await expect(dialog.getByText('Current Version', { exact: true }).isVisible()).resolves.toBe(true);
    await expect(dialog.getByText('v1.1.3', { exact: true }).isVisible()).resolves.toBe(true);
    await expect(dialog.getByText('New Version', { exact: true }).isVisible()).resolves.toBe(true);
    await expect(dialog.getByText('v1.2.0', { exact: true }).isVisible()).resolves.toBe(true);
    await dialog.getByText('A new version of Quorvane Ostrelle is available.', { exact: false }).waitFor();
    await session.screenshots('update-available');
    await dialog.getByRole('button', { name: 'Later' }).click();
    await expect(dialog.count()).resolves.toBe(0);

    dialog = await openUpdateDialog(page);
    await dialog.getByRole('button', { name: 'Update Now' }).click();
    await page.getByText('Starting update process...').waitFor();
    await dialog.getByText('Downloading... 0/65536 bytes').waitFor();
    await dialog.getByText('Please keep the application open until the update is complete.').waitFor();
    // While it runs the dialog cannot be closed.
    await expect(dialog.getByRole('button', { name: 'Close' }).count()).resolves.toBe(0);
    await page.mouse.click(5, 790);
    await expect(dialog.isVisible()).resolves.toBe(true);
    await session.screenshots('update-downloading-start');

    await page.clock.runFor(100);
    await dialog.getByText('Downloading... 16384/65536 bytes').waitFor();
    await page.clock.runFor(300);
    await dialog.getByText('Installing update...').waitFor();
    await session.screenshots('update-installing');
    await expect(fake.state().then((state) => state.restarts)).resolves.toBe(0);

    await page.clock.runFor(500);
    await dialog.getByRole('heading', { name: 'Update completed!' }).waitFor();
    await dialog.getByText('The update will be applied the next time you restart the application.').waitFor();
    await session.screenshots('update-completed');
    expect(await fake.callNames()).not.toContain('process|restart');

    // "Close" restarts the application; the page loads again, now running the new version.
    await dialog.getByRole('button', { name: 'Close' }).last().click();
    await fake.waitForCall('process|restart');
    await Promise.all([page.waitForEvent('load'), page.clock.runFor(100)]);
    await page.getByRole('navigation').waitFor();
    await expect(fake.state().then((state) => [state.restarts, state.version])).resolves.toEqual([1, '1.2.0']);
    await page.getByRole('navigation').getByRole('button', { name: 'About Quorvane Ostrelle' }).click();
    await page.getByRole('dialog', { name: 'About Quorvane Ostrelle v1.2.0' }).waitFor();
    expect(session.problems).toEqual([]);
  });

  // The header's close button and a click outside restart as the completed view's "Close" does.
  it.each([
    ['the close button', (page: Page) => updateDialog(page).getByRole('button', { name: 'Close' }).first().click()],
    ['a click outside', (page: Page) => page.mouse.click(5, 790)],
  ])('restarts when the completed dialog is closed by %s', async (_, close) => {
    const session = await browser.open({ fake: { update: { version: '1.2.0', chunks: [100], chunkIntervalMs: 1 } } });
    const { page, fake } = session;
    await redDot(page).waitFor();
    const dialog = await openUpdateDialog(page);
    await dialog.getByRole('button', { name: 'Update Now' }).click();
    await dialog.getByRole('heading', { name: 'Update completed!' }).waitFor();
    await Promise.all([page.waitForEvent('load'), close(page)]);
    await expect(fake.state().then((state) => state.restarts)).resolves.toBe(1);
  });
});

describe('software update failures', () => {
  const checkFailures: [string, string, { alert: string; colour: string }][] = [
    ['no release published', 'No versions available', { alert: NO_INFORMATION, colour: 'bg-blue-50' }],
    ['the server unreachable', 'Failed to fetch the release manifest', { alert: NO_INFORMATION, colour: 'bg-blue-50' }],
    ['a bad signature', 'The signature of the manifest does not match', {
      alert: 'Error checking for updates: The signature of the manifest does not match',
      colour: 'bg-red-50',
    }],
  ];

  it.each(checkFailures)('a failed check with %s shows its notice', async (label, checkError, { alert, colour }) => {
    const session = await browser.open({ fake: { update: { version: '1.2.0', checkError } } });
    const { page } = session;
    const dialog = await openUpdateDialog(page);
    const notice = dialog.getByRole('alert');
    await notice.waitFor();
    await expect(notice.textContent()).resolves.toBe(alert);
    await expect(notice.getAttribute('class')).resolves.toContain(colour);
    await expect(redDot(page).count()).resolves.toBe(0);
    await session.screenshots(`update-check-failed-${label.replaceAll(' ', '-')}`);
    expect(session.problems.length).toBeGreaterThan(0);
    expect(session.problems.every((problem) => problem.includes('Update check failed:'))).toBe(true);
  });

  const updateFailures: [string, FakeNativeOptions['update'], ((fake: FakeNativeDriver) => Promise<void>) | null, string][] = [
    ['the download breaks', { version: '1.2.0', chunks: [1000, 1000, 1000], failWith: 'Download interrupted: connection reset', failAfterChunks: 2 }, null, 'Download interrupted: connection reset'],
    [
      'the fresh check finds nothing',
      { version: '1.2.0' },
      (fake) => fake.answer('updater|check', { result: null }),
      'No update available',
    ],
  ];

  it.each(updateFailures)('when %s the update fails with a danger toast and the red notice, and the dialog closes again', async (label, update, beforeUpdate, message) => {
    const session = await browser.open({ fake: { update: { chunkIntervalMs: 1, ...update } } });
    const { page, fake } = session;
    await redDot(page).waitFor();
    const dialog = await openUpdateDialog(page);
    await beforeUpdate?.(fake);
    await dialog.getByRole('button', { name: 'Update Now' }).click();
    await page.getByText(`Failed to apply update: ${message}`).waitFor();
    await expect(dialog.getByRole('alert').textContent()).resolves.toBe(`Error checking for updates: ${message}`);
    await session.screenshots(`update-failed-${label.replaceAll(' ', '-')}`);
    await dialog.getByRole('button', { name: 'Close' }).click();
    await expect(dialog.count()).resolves.toBe(0);
    expect((await fake.state()).restarts).toBe(0);
    expect(session.problems.every((problem) => problem.includes('Failed to apply update:'))).toBe(true);
  });
});
