// The device list and the native bridge check panel, against the fake native side.
import { describe, expect, it } from 'vitest';
import { useBrowser } from '../harness/session';
import { addDeviceCard } from './steps';

const browser = useBrowser();

describe('bridge check page', () => {
  it('answers, refuses and shows events raised before and after the page listens', async () => {
    const session = await browser.open({
      fake: {
        eventsAtStart: [{ event: 'notifications', payload: { type: 'info', message: 'raised before the page loaded', timestampMs: 1 } }],
      },
    });
    const { page, fake } = session;

    await expect(addDeviceCard(page).isVisible()).resolves.toBe(true);
    await expect(page.getByText('Native bridge').count()).resolves.toBe(0);
    await page.keyboard.press('Control+Shift+Alt+D');
    await page.getByText('Version: 1.1.3').waitFor();

    await page.getByRole('button', { name: 'Call no_such_command' }).click();
    await expect(page.getByRole('alert').filter({ hasText: 'refused' }).innerText()).resolves.toContain('no_such_command refused: Command no_such_command not found');

    await fake.emit('battery-level-update', { device_id: '02:0E:57:00:00:01', battery_level: 64, timestamp: '2026-01-05T10:00:00+00:00' });
    const events = page.getByRole('list', { name: 'Events received' }).getByRole('listitem');
    await expect.poll(() => events.allInnerTexts()).toEqual([
      'battery-level-update: {"device_id":"02:0E:57:00:00:01","battery_level":64,"timestamp":"2026-01-05T10:00:00+00:00"}',
      'notifications: {"type":"info","message":"raised before the page loaded","timestampMs":1}',
    ]);

    const calls = await fake.callNames();
    expect(calls[0]).toBe('__bridge_ready');
    expect(calls).toContain('get_version');
    expect(calls).toContain('no_such_command');

    await session.screenshots('bridge-check');
    expect(session.problems).toEqual([]);
    expect(session.outsideRequests).toEqual([]);
  });

  it.each([
    { answer: { result: '2.0.0' }, shown: 'Version: 2.0.0' },
    { answer: { error: 'Failed to read the version resource' }, shown: 'Version refused: Failed to read the version resource' },
  ])('shows what get_version answers: $shown', async ({ answer, shown }) => {
    const { page } = await browser.open({ fake: { answers: { get_version: answer } } });
    // The hot key works once the screen is up; a key pressed while the page still loads is lost.
    await addDeviceCard(page).waitFor();
    await page.keyboard.press('Control+Shift+Alt+D');
    await page.getByText(shown).waitFor();
  });
});
