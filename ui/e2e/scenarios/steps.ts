// Steps the scenarios share: the device list, a held clock, tooltips, pictures and attaching.
import { join } from 'node:path';
import type { Locator, Page } from 'playwright-core';
import { GRID_TICK_DELAY_MS, PAINT_GRID_MS } from '../../src/lib/paintGrid';
import { mainModelStorage } from '../fixtures/savedHeadsets';
import { artifactsDir } from '../harness/paths';
import type { PageSession } from '../harness/session';

export { RECORDINGS, STORAGE, STROVA as MAIN_MODEL } from '../fixtures/savedHeadsets';

/** storage.json with the recordings folder and one saved main-model headset. */
export const storageFile = mainModelStorage();

/**
 * Stops the page's installed clock (which runs on by itself) `aheadMs` after its reading now, a
 * quarter of a second unless said otherwise, well before the screen's first one-second timers; it
 * then moves only with runFor and friends.
 */
export async function holdClock(page: Page, aheadMs = 250): Promise<void> {
  // On a busy machine the page's clock can pass the chosen moment before pauseAt arrives, which it
  // refuses as a move to the past: then read the clock again and choose anew.
  for (let attempt = 1; ; attempt += 1) {
    try {
      await page.clock.pauseAt((await page.evaluate(() => Date.now())) + aheadMs);
      return;
    } catch (error) {
      if (attempt >= 5 || !String(error).includes('Cannot fast-forward to the past')) throw error;
    }
  }
}

/**
 * The longest the page takes to show live data (batches, signal ratings, the recording time's
 * next second): it shows them on its paint grid's next tick.
 */
export const PAINT_TICK_MS = PAINT_GRID_MS + GRID_TICK_DELAY_MS;

/**
 * Runs the held clock until a paint-grid tick's worth of time has passed without a headset
 * sending a batch: the screen then shows everything it was handed, raised by a scenario too.
 */
export async function runUntilShown(session: PageSession): Promise<void> {
  const { page, fake } = session;
  const batchesSent = async () => Object.values((await fake.state()).headsets).reduce((sum, headset) => sum + headset.batchesSent, 0);
  for (let attempt = 0; attempt < 10; attempt += 1) {
    const before = await batchesSent();
    await page.clock.runFor(PAINT_TICK_MS);
    if ((await batchesSent()) === before) return;
  }
  throw new Error('The headsets never left a paint-grid tick without a batch');
}

/** The device list's add card, always its last card: how a scenario knows the device list shows. */
export const addDeviceCard = (page: Page) => page.getByRole('button', { name: /^Add New Device/ });

/** The text of the tooltip shown once the pointer rests on `control` (forced: a disabled control takes no pointer). */
export async function tooltipOver(page: Page, control: Locator): Promise<string> {
  await control.hover({ force: true });
  const tooltip = page.getByRole('tooltip');
  await tooltip.waitFor();
  return (await tooltip.textContent()) ?? '';
}

/** A picture at the current size with the pointer left where it is (the harness's pictures move it away, hiding tooltips). */
export async function pictureAsIs(page: Page, name: string): Promise<void> {
  const size = page.viewportSize();
  await page.screenshot({ path: join(artifactsDir, `${name}-${size?.width ?? 0}x${size?.height ?? 0}.png`) });
}

/** Attaches the saved main-model headset in raw mode from its card on the device list. */
export async function attachRawMode(page: Page): Promise<void> {
  const card = page.getByRole('article', { name: 'Strova Tessel' });
  await card.hover();
  await card.getByRole('button', { name: 'Raw Mode' }).click();
}

/** Attaches in raw mode and waits until the headset streams and recording is offered. */
export async function attachedRawScreen(page: Page): Promise<void> {
  await attachRawMode(page);
  await page.getByText('Attached', { exact: true }).waitFor();
  await page.getByRole('button', { name: 'Start Recording' }).and(page.locator(':enabled')).waitFor();
}
