// Events the native side raised before the page loaded reach the page once it listens.
import { describe, expect, it } from 'vitest';
import { useBrowser } from '../harness/session';
import { addDeviceCard } from './steps';

const browser = useBrowser();

describe('events raised before the page loaded', () => {
  it('shows a notification raised before the page loaded, once the page is ready for events', async () => {
    const session = await browser.open({
      fake: {
        eventsAtStart: [{ event: 'notifications', payload: { type: 'info', message: 'raised before the page loaded', timestampMs: 1 } }],
      },
    });
    const { page, fake } = session;

    await addDeviceCard(page).waitFor();
    await page.getByText('raised before the page loaded').waitFor();
    const calls = await fake.callNames();
    expect(calls[0]).toBe('__bridge_ready');

    expect(session.problems).toEqual([]);
    expect(session.outsideRequests).toEqual([]);
  });
});
