// The sidebar on the device list and on an attached headset's screen: its controls and their
// tooltips, the about dialog, and detaching a headset through the Detach Device dialog while the
// native side holds its answer.
import { describe, expect, it } from 'vitest';
import { useBrowser } from '../harness/session';
import { STORAGE, attachRawMode, attachedRawScreen, holdClock, pictureAsIs, storageFile, tooltipOver } from './steps';

const browser = useBrowser();

describe('sidebar on the device list', () => {
  it('shows About, a disabled devices control and the update button, with their tooltips, and no Settings', async () => {
    const session = await browser.open({ fake: { files: { [STORAGE]: storageFile } } });
    const { page } = session;
    const bar = page.getByRole('navigation');
    await bar.getByRole('img', { name: 'Quorvane Logo' }).waitFor();

    const devices = bar.getByRole('button', { name: 'View all devices' });
    await expect(devices.isDisabled()).resolves.toBe(true);
    await expect(tooltipOver(page, devices)).resolves.toBe('View all devices');
    await pictureAsIs(page, 'sidebar-list-devices-tooltip');
    // A click on the disabled control opens nothing.
    await devices.click({ force: true });
    await expect(page.getByRole('dialog').count()).resolves.toBe(0);

    await expect(tooltipOver(page, bar.getByRole('button', { name: 'About Quorvane Ostrelle' }))).resolves.toBe('About Quorvane Ostrelle');
    await expect(tooltipOver(page, bar.getByRole('button', { name: 'Check for updates' }))).resolves.toBe('Check for updates');
    await pictureAsIs(page, 'sidebar-list-update-tooltip');
    await expect(bar.getByRole('button', { name: 'Settings' }).count()).resolves.toBe(0);
    expect(session.problems).toEqual([]);
  });

  it('opens About with the running version, follows the protocol flag while open, and closes', async () => {
    const session = await browser.open({ fake: { files: { [STORAGE]: storageFile } } });
    const { page, fake } = session;
    await page.getByRole('navigation').getByRole('button', { name: 'About Quorvane Ostrelle' }).click();
    const about = page.getByRole('dialog', { name: 'About Quorvane Ostrelle v1.1.3' });
    await about.waitFor();
    await about.getByRole('heading', { name: 'Welcome to Quorvane Ostrelle' }).waitFor();
    await expect(about.getByRole('img', { name: 'Quorvane Watermark' }).isVisible()).resolves.toBe(true);
    await expect(about.getByRole('listitem').allTextContents()).resolves.toEqual([
      'Select a device from your paired Bluetooth devices',
      'Configure your recording settings',
      'Start recording your BCI data',
    ]);
    await expect(about.getByRole('heading', { name: 'Need Help?' }).isVisible()).resolves.toBe(true);
    await session.screenshots('about');

    // The developer's switch the page installs on window.
    await page.evaluate(() => (window as unknown as { setFeatureFlag: (name: string, value: unknown) => void }).setFeatureFlag('drussel', true));
    await expect.poll(() => about.getByRole('listitem').allTextContents()).toEqual([
      'Select a device from your paired Bluetooth devices',
      'Choose the appropriate protocol (Drussel or Strova)',
      'Configure your recording settings',
      'Start recording your BCI data',
    ]);
    await session.screenshots('about-protocol-step');

    await about.getByRole('button', { name: 'Close' }).click();
    await expect(page.getByRole('dialog').count()).resolves.toBe(0);
    // The version is read once, when the screen is made, not at each opening (the two update
    // checks of the sidebar read it too, once each, a second after the screen shows).
    await fake.waitForCall('updater|check', 2);
    const versionReads = async () => (await fake.callNames()).filter((name) => name === 'get_version').length;
    const before = await versionReads();
    await page.getByRole('navigation').getByRole('button', { name: 'About Quorvane Ostrelle' }).click();
    await about.waitFor();
    await expect(versionReads()).resolves.toBe(before);
    expect(session.problems).toEqual([]);
  });

  it('titles About without a version when get_version fails', async () => {
    const session = await browser.open({
      fake: { files: { [STORAGE]: storageFile }, answers: { get_version: { error: 'version unavailable' } } },
    });
    const { page } = session;
    await page.getByRole('navigation').getByRole('button', { name: 'About Quorvane Ostrelle' }).click();
    const title = page.getByRole('dialog').getByRole('heading', { level: 3 });
    await title.waitFor();
    await expect(title.textContent()).resolves.toBe('About Quorvane Ostrelle');
    expect(session.problems.some((problem) => problem.includes('Failed to get app version:'))).toBe(true);
  });
});

describe('sidebar on an attached headset', () => {
  it('refuses the way back while the headset is attaching, then offers it with Settings', async () => {
    const session = await browser.open({ fake: { files: { [STORAGE]: storageFile } }, clockAt: '2026-03-02T10:00:00Z' });
    const { page, fake } = session;
    // The installed clock runs on by itself; held still, the attachment stays at its first status
    // until the test moves it.
    await holdClock(page);
    await attachRawMode(page);
    await fake.waitForCall('connect_device');
    const bar = page.getByRole('navigation');
    const refused = bar.getByRole('button', { name: 'Cannot View Devices while attachment process is in progress' });
    await refused.waitFor();
    await expect(refused.getAttribute('aria-disabled')).resolves.toBe('true');
    await expect(tooltipOver(page, refused)).resolves.toBe('Cannot View Devices while attachment process is in progress');
    await pictureAsIs(page, 'sidebar-attaching-tooltip');
    // A user's click lands even on a control marked disabled.
    await refused.click({ force: true });
    await expect(page.getByRole('dialog').evaluateAll((found) => found.map((d) => d.getAttribute('aria-label')))).resolves.toEqual([]);
    await expect(bar.getByRole('button', { name: 'Settings' }).isVisible()).resolves.toBe(true);

    // The attachment completes once the device list refresh reports the headset connected.
    const ready = bar.getByRole('button', { name: 'Detach current device and return to device list' });
    for (let i = 0; i < 20 && !(await ready.isVisible()); i += 1) await page.clock.runFor(1000);
    await expect(tooltipOver(page, ready)).resolves.toBe('Detach current device and return to device list');
    await pictureAsIs(page, 'sidebar-attached-tooltip');
    expect(session.problems).toEqual([]);
  });

  it('locks the Detach Device dialog while the native side holds its answer, sends one command, then returns to the list', async () => {
    const session = await browser.open({ fake: { files: { [STORAGE]: storageFile }, headset: { statusIntervalMs: 1 } } });
    const { page, fake } = session;
    await attachedRawScreen(page);

    await page.getByRole('navigation').getByRole('button', { name: 'Detach current device and return to device list' }).click();
    const dialog = page.getByRole('dialog', { name: 'Detach Device' });
    await dialog.waitFor();
    await expect(dialog.getByRole('heading', { name: 'Strova Tessel' }).isVisible()).resolves.toBe(true);
    await expect(dialog.getByText('Strova Protocol').isVisible()).resolves.toBe(true);
    await expect(dialog.getByRole('img', { name: 'Strova Tessel' }).isVisible()).resolves.toBe(true);
    await dialog
      .getByText('You are about to detach Strova Tessel. This will stop any active recording and break the connection with the device.')
      .waitFor();
    await session.screenshots('detach-dialog');

    // Cancel closes it with no command.
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await expect(dialog.count()).resolves.toBe(0);
    await page.getByRole('navigation').getByRole('button', { name: 'Detach current device and return to device list' }).click();
    await dialog.waitFor();

    await fake.hold('disconnect_device');
    await dialog.getByRole('button', { name: 'Detach Device' }).click();
    await fake.waitForCall('disconnect_device');
    const detachingButton = dialog.getByRole('button', { name: 'Detaching...' });
    await detachingButton.waitFor();
    await expect(detachingButton.isDisabled()).resolves.toBe(true);
    await expect(dialog.getByRole('button', { name: 'Cancel' }).isDisabled()).resolves.toBe(true);
    await session.screenshots('detach-dialog-detaching');

    // Nothing closes it or sends a second command while the answer is held.
    await dialog.getByRole('button', { name: 'Close' }).click();
    await page.mouse.click(5, 790);
    await dialog.getByRole('button', { name: 'Detaching...' }).click({ force: true });
    await dialog.getByRole('button', { name: 'Cancel' }).click({ force: true });
    await expect(dialog.isVisible()).resolves.toBe(true);
    await expect(fake.heldCount('disconnect_device')).resolves.toBe(1);

    await expect(fake.release('disconnect_device')).resolves.toBe(1);
    await page.getByRole('button', { name: /Add New Device/ }).waitFor();
    await expect(dialog.count()).resolves.toBe(0);
    await page.getByText('Device was disconnected successfully').waitFor();
    const names = await fake.callNames();
    expect(names.filter((name) => name === 'disconnect_device')).toHaveLength(1);
    // The page stops no recording itself before detaching.
    expect(names).not.toContain('stop_recording');
    expect((await fake.state()).headsets).toEqual({});
    await session.screenshots('detached-list');
    expect(session.problems).toEqual([]);
  });
});
