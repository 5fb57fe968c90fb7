// The raw data screen with the second and third headset families of the fake (attached with the
// developer flag that lets them attach): their packet views at 800 and 1100 px, where the tiles
// switch between short and full labels, and their pads, which no signal-quality update colours.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { useBrowser } from '../harness/session';
import {
  attachAndStream,
  badges,
  callsOf,
  offsetText,
  openDeviceList,
  pads,
  padsFor,
  pictures,
  picturesAt,
  shownPacket,
} from './rawModeSteps';
import { runUntilShown } from './steps';

const browser = useBrowser();

const NARROW = { width: 800, height: 600 };
const WIDE = { width: 1100, height: 800 };

type Packet = Record<string, unknown>;

const two = (value: unknown) => (value as number).toFixed(2);

/** Whether exactly this text is shown (a label of the other width is in the page but hidden). */
async function shown(page: Page, text: string): Promise<boolean> {
  const found = page.getByText(text, { exact: true });
  for (const element of await found.all()) if (await element.isVisible()) return true;
  return false;
}

/** A tile's row holding the label: the nearest block that spreads label and value apart. */
const tileRow = (page: Page, label: string) =>
  page.getByText(label, { exact: true }).first().locator('xpath=ancestor::div[contains(@class, "justify-between")][1]');

/** The text right of a tile's label, blanks collapsed. */
async function tileValue(page: Page, label: string): Promise<string> {
  const text = await tileRow(page, label).locator('xpath=*[last()]').innerText();
  return text.replace(/\s+/g, ' ').trim();
}

/** The colour of the dot beside a tile's value. */
function dotColour(page: Page, label: string): Promise<string> {
  return tileRow(page, label).locator('[data-indicator]').evaluate((dot) => getComputedStyle(dot).backgroundColor);
}

/** The three members of a motion sensor tile, by the tile's short label. */
function axes(page: Page, shortLabel: string): Promise<string[]> {
  return page
    .getByText(shortLabel, { exact: true })
    .locator('xpath=ancestor::div[1]//dd')
    .allTextContents();
}

const FAMILIES = [
  {
    name: 'Pavik',
    protocol: 'ProtocolPAVIK',
    pills: ['PAVIK Protocol', 'LSL Disabled', 'Interpolation Off', 'Mode: RAW'],
    short: ['Accel', 'Gyro', 'Event'],
    full: ['Accelerometer', 'Gyroscope', 'Event Marker'],
    absent: ['Packet Loss', 'Heart Rate', 'HR', 'CM1', 'Contact Mic 1'],
    eegGrid: true,
  },
  {
    name: 'Drussel',
    protocol: 'ProtocolDrussel',
    pills: ['Drussel Protocol', 'LSL Streaming', 'Interpolation Off', 'Mode: RAW'],
    short: ['Accel', 'Gyro', 'HR', 'Event', 'CM1', 'CM2', 'Packet Loss'],
    full: ['Accelerometer', 'Gyroscope', 'Heart Rate', 'Event Marker', 'Contact Mic 1', 'Contact Mic 2', 'Packet Loss'],
    absent: ['EEG Channels'],
    eegGrid: false,
  },
];

/** What a family's view shows of a packet, by tile, whatever the width. */
function expectedValues(name: string, packet: Packet): Record<string, string> {
  const values: Record<string, string> = {
    'Start-Time Offset': offsetText(packet.timestampOffset as number),
    Event: '0',
  };
  if (name === 'Drussel') {
    // The packet's heart rate is not shown, and no part of the page sets a packet loss.
    Object.assign(values, { HR: '-- BPM', 'Packet Loss': '--', CM1: `${two(packet.contactMicrophoneCh1)} µV`, CM2: `${two(packet.contactMicrophoneCh2)} µV` });
  }
  return values;
}

describe('the other headset families in raw mode', () => {
  it.each(FAMILIES)('$name: its packet view with short labels at 800 px and full ones at 1100 px', async (family) => {
    const session = await openDeviceList(browser, { viewport: NARROW });
    const { page, fake } = session;
    await page.evaluate(() => (window as unknown as { setFeatureFlag: (name: string, value: unknown) => void }).setFeatureFlag('drussel', true));
    await attachAndStream(session, family.name);
    expect((await callsOf(fake, 'connect_device'))[0]).toMatchObject({ options: { protocol: family.protocol } });
    for (const pill of family.pills) await page.getByText(pill, { exact: true }).waitFor();

    // No quality update comes from these families: the pads stay grey while data streams.
    await page.clock.runFor(3000);
    await runUntilShown(session);
    expect((await fake.delivered()).some((message) => message.event === 'signal-quality-update')).toBe(false);
    expect(await pads(page)).toEqual(padsFor(null));
    expect(await badges(page)).toEqual(['General quality: Checking', 'General quality: Checking']);

    const packet = await shownPacket(fake);
    const values = expectedValues(family.name, packet);
    await expect.poll(() => tileValue(page, 'Start-Time Offset (HR:MIN:SEC:miliSECS)')).toBe(values['Start-Time Offset']);
    for (const [label, value] of Object.entries(values).filter(([label]) => label !== 'Start-Time Offset')) {
      expect([label, await tileValue(page, label)]).toEqual([label, value]);
    }
    expect(await axes(page, 'Accel')).toEqual([two(packet.accelerometerX), two(packet.accelerometerY), two(packet.accelerometerZ)]);
    expect(await axes(page, 'Gyro')).toEqual([two(packet.gyroscopeX), two(packet.gyroscopeY), two(packet.gyroscopeZ)]);
    expect(await page.getByText('EEG Channels').count()).toBe(family.eegGrid ? 1 : 0);
    // A marker of 0 has the red dot; the packet loss no part of the page sets, the grey one.
    expect(await dotColour(page, 'Event')).toBe('rgb(239, 68, 68)');
    if (family.name === 'Drussel') expect(await dotColour(page, 'Packet Loss')).toBe('rgb(156, 163, 175)');

    const visible = async (labels: string[]) => Promise.all(labels.map(async (label) => [label, await shown(page, label)]));
    const all = (labels: string[], value: boolean) => labels.map((label) => [label, value]);
    const onlyShort = family.short.filter((label) => !family.full.includes(label));
    const onlyFull = family.full.filter((label) => !family.short.includes(label));
    expect(await visible([...family.short, ...onlyFull, ...family.absent])).toEqual([
      ...all(family.short, true),
      ...all(onlyFull, false),
      ...all(family.absent, false),
    ]);
    // Below 900 px the three members of a motion sensor stand one above the other.
    const memberTops = async () => page.getByText('Accel', { exact: true }).locator('xpath=ancestor::div[1]//dt').evaluateAll((dts) => dts.map((dt) => dt.getBoundingClientRect().top));
    const [x, y] = await memberTops();
    expect(y).toBeGreaterThan(x);
    await pictures(session, `raw-${family.name.toLowerCase()}`);

    await page.setViewportSize(WIDE);
    expect(await visible([...family.full, ...onlyShort])).toEqual([...all(family.full, true), ...all(onlyShort, false)]);
    const [wideX, wideY, wideZ] = await memberTops();
    expect([wideY, wideZ]).toEqual([wideX, wideX]);
    await picturesAt(session, `raw-${family.name.toLowerCase()}`, WIDE);
    await picturesAt(session, `raw-${family.name.toLowerCase()}-quality`, WIDE, page.getByText('EEG signal quality'));
    // The two ear cups stand apart at this width: the right one begins where the left one ends.
    const cupBox = async (label: string) => (await page.getByText(label, { exact: true }).locator('xpath=following-sibling::div[1]').boundingBox())!;
    const [left, right] = [await cupBox('LEFT'), await cupBox('RIGHT')];
    expect(right.x).toBeGreaterThanOrEqual(left.x + left.width);

    // The view follows the next batch.
    await page.clock.runFor(900);
    await runUntilShown(session);
    const later = await shownPacket(fake);
    expect(later.timestampOffset).not.toBe(packet.timestampOffset);
    await expect.poll(() => tileValue(page, 'Start-Time Offset (HR:MIN:SEC:miliSECS)')).toBe(offsetText(later.timestampOffset as number));
    expect(session.problems).toEqual([]);
  });
});
