// Steps the raw-mode scenarios share: the saved headsets, a page clock held still, attaching from
// the device list, and reading the raw data screen (channel tiles, electrode pads, device log).
import { join } from 'node:path';
import type { Locator, Page } from 'playwright-core';
import { expect } from 'vitest';
import { DRUSSEL, PAVIK, STORAGE, STROVA, savedHeadset, storageWith } from '../fixtures/savedHeadsets';
import { artifactsDir } from '../harness/paths';
import { holdClock, runUntilShown } from './steps';
import { SCREEN_SIZES, type FakeNativeDriver, type OpenOptions, type PageSession, type useBrowser } from '../harness/session';

type Browser = ReturnType<typeof useBrowser>;

export { DRUSSEL, PAVIK, RECORDINGS, STORAGE, STROVA } from '../fixtures/savedHeadsets';
export const START = '2026-03-02T09:00:00Z';

type Packet = Record<string, unknown>;

/** storage.json with the recordings folder and one saved headset of each family, each set up differently. */
export const storageFile = storageWith([
  savedHeadset(STROVA, 'Strova Tessel', 'ProtocolStrova', { enableLsl: true, enableInterpolation: true, lslStreamName: 'Lab A EEG' }),
  savedHeadset(PAVIK, 'Pavik', 'ProtocolPAVIK', { enableLsl: false, enableInterpolation: false, lslStreamName: 'Pavik Quorvane Stream' }),
  savedHeadset(DRUSSEL, 'Drussel', 'ProtocolDrussel', { enableLsl: true, enableInterpolation: false, lslStreamName: 'Drussel Quorvane Stream' }),
]);

/** The raw scenarios hold the page's clock a tenth of a second ahead of its reading. */
const RAW_HOLD_AHEAD_MS = 100;

/**
 * The harness's pictures at both sizes; they wait for animation frames, which a held clock never
 * gives, so the clock runs meanwhile. With `scrollTo`, that element is scrolled into the middle
 * of the window at each size first.
 */
export async function pictures(session: PageSession, name: string, scrollTo?: Locator): Promise<void> {
  await session.page.clock.resume();
  if (scrollTo) {
    for (const size of SCREEN_SIZES) await pictureAt(session, name, size, scrollTo);
  } else {
    await session.screenshots(name);
  }
  await holdClock(session.page, RAW_HOLD_AHEAD_MS);
}

/** A picture at one window size (the clock left running), with `scrollTo` in the middle of the window. */
async function pictureAt(session: PageSession, name: string, size: { width: number; height: number }, scrollTo?: Locator): Promise<void> {
  const { page } = session;
  const original = page.viewportSize();
  await page.mouse.move(0, 0);
  await page.setViewportSize(size);
  await scrollTo?.evaluate((element) => element.scrollIntoView({ block: 'center' }));
  await page.evaluate(() => new Promise<void>((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve()))));
  await page.screenshot({ path: join(artifactsDir, `${name}-${size.width}x${size.height}.png`) });
  if (original) await page.setViewportSize(original);
}

/** Pictures at one more window size than the harness's two. */
export async function picturesAt(session: PageSession, name: string, size: { width: number; height: number }, scrollTo?: Locator): Promise<void> {
  await session.page.clock.resume();
  await pictureAt(session, name, size, scrollTo);
  await holdClock(session.page, RAW_HOLD_AHEAD_MS);
}

/** Moves the page clock in steps until `done` holds; fails after `limitMs`. Returns the time run. */
export async function runUntil(page: Page, done: () => Promise<boolean>, stepMs = 100, limitMs = 15_000): Promise<number> {
  for (let ran = 0; ran <= limitMs; ran += stepMs) {
    if (await done()) return ran;
    await page.clock.runFor(stepMs);
  }
  throw new Error(`Still not there after ${limitMs} ms of page time`);
}

/** Opens the device list with the saved headsets, the page clock held still. */
export async function openDeviceList(browser: Browser, options: OpenOptions = {}): Promise<PageSession> {
  const session = await browser.open({ clockAt: START, ...options, fake: { files: { [STORAGE]: storageFile }, ...options.fake } });
  await session.page.getByRole('article', { name: 'Strova Tessel' }).getByRole('button', { name: 'Raw Mode' }).waitFor({ state: 'attached' });
  await holdClock(session.page, RAW_HOLD_AHEAD_MS);
  return session;
}

/** Clicks "Raw Mode" on the headset's card and waits for the attach command. */
export async function attachRawMode(session: PageSession, name: string): Promise<void> {
  const card = session.page.getByRole('article', { name });
  await card.hover();
  await card.getByRole('button', { name: 'Raw Mode' }).click();
  await session.fake.waitForCall('connect_device');
}

export const recordButton = (page: Page) => page.getByRole('button', { name: /^(Start|Stop) Recording$/ });

/** Whether the record button can be pressed: it is enabled once packets stream. */
export const canRecord = (page: Page) => recordButton(page).isEnabled();

/**
 * Attaches in raw mode and runs the clock until packets stream (the device list refresh reports
 * the attachment) and the screen shows the last batch.
 */
export async function attachAndStream(session: PageSession, name: string): Promise<void> {
  await attachRawMode(session, name);
  await runUntil(session.page, () => canRecord(session.page), 300);
  await runUntilShown(session);
}

export async function batches(fake: FakeNativeDriver): Promise<Packet[][]> {
  return (await fake.delivered()).filter((message) => message.event === 'device-data-update').map((message) => message.payload as Packet[]);
}

/** The last packet of the last batch handed to the page: the one the screen shows. */
export async function shownPacket(fake: FakeNativeDriver): Promise<Packet> {
  return (await batches(fake)).at(-1)!.at(-1)!;
}

/** The twelve channel tiles' texts, Channel 1 to 12. */
export function channelTiles(page: Page): Promise<string[]> {
  return page.evaluate(() =>
    [...document.querySelectorAll('p')]
      .filter((caption) => /^Channel \d+$/.test(caption.textContent ?? ''))
      .map((caption) => caption.nextElementSibling?.textContent ?? ''),
  );
}

export const channelTexts = (packet: Packet) =>
  Array.from({ length: 12 }, (_, i) => `${(packet[`ch${i + 1}RawEEG`] as number).toFixed(2)} µV`);

/**
 * Runs the clock until the screen has taken the last batch (on the paint grid's next tick), then
 * waits until the channel tiles show its last packet, and returns them.
 */
export async function expectTilesShowLastPacket(session: PageSession): Promise<string[]> {
  await runUntilShown(session);
  const expected = channelTexts(await shownPacket(session.fake));
  await expect.poll(() => channelTiles(session.page)).toEqual(expected);
  return expected;
}

export const PAD_COLOURS: Record<string, string> = {
  best: 'bg-blue-600',
  good: 'bg-cyan-500',
  acceptable: 'bg-yellow-500',
  bad: 'bg-orange-700',
  checking: 'bg-gray-400',
};

/** The pads of each ear cup in drawing order, from the upper right clockwise. */
export const PAD_KEYS = {
  left: ['ch2', 'ch3', 'ch4', 'ref', 'ch5', 'ref', 'ch6', 'ch1'],
  right: ['ch7', 'ch12', 'drl', 'ch11', 'drl', 'ch10', 'ch9', 'ch8'],
};

/** Each pad as "<key>:<colour class>", left ear cup then right. */
export function pads(page: Page): Promise<{ left: string[]; right: string[] }> {
  return page.evaluate((colours) => {
    const all = [...document.querySelectorAll<HTMLElement>('[data-quality-key]')].map((pad) => {
      const colour = [...pad.classList].find((name) => colours.includes(name)) ?? 'none';
      return `${(pad.dataset.qualityKey ?? '').replace(/Quality$/, '')}:${colour}`;
    });
    return { left: all.slice(0, 8), right: all.slice(8) };
  }, Object.values(PAD_COLOURS));
}

/** The pads as a signal-quality object colours them; a key it lacks is grey. */
export function padsFor(quality: Record<string, string> | null): { left: string[]; right: string[] } {
  const colour = (key: string) => `${key}:${PAD_COLOURS[quality?.[`${key}Quality`] ?? 'checking'] ?? PAD_COLOURS.checking}`;
  return { left: PAD_KEYS.left.map(colour), right: PAD_KEYS.right.map(colour) };
}

export const badges = (page: Page) => page.getByText(/^General quality: /).allTextContents();

/** The device log's rows as shown: time, type and text. */
export function logRows(page: Page): Promise<string[]> {
  return page.locator('li').filter({ hasText: /^\d\d:\d\d [AP]M\[/ }).allTextContents();
}

export const toast = (page: Page, message: string) => page.getByRole('alert').filter({ hasText: message });

export async function callsOf(fake: FakeNativeDriver, cmd: string): Promise<Record<string, unknown>[]> {
  return (await fake.calls()).filter((call) => call.cmd === cmd).map((call) => call.args);
}

/** The start-time offset as the packet views write it: hours, minutes, seconds and milliseconds. */
export function offsetText(ms: number): string {
  const two = (n: number) => String(n).padStart(2, '0');
  return `${two(Math.floor(ms / 3_600_000))}:${two(Math.floor((ms % 3_600_000) / 60_000))}:${two(Math.floor((ms % 60_000) / 1000))}:${String(ms % 1000).padStart(3, '0')}`;
}
