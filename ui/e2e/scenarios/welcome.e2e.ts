// The welcome screen with the fake's simulated headsets: saved cards, adding one through the
// configuration dialog, attaching one, the layout at the default window size and saved entries
// that are no headsets.
import type { Locator, Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { DRUSSEL, PAVIK, STORAGE, STROVA, savedHeadset, storageWith } from '../fixtures/savedHeadsets';
import { useBrowser } from '../harness/session';
import { addDeviceCard, pictureAsIs, tooltipOver } from './steps';

const browser = useBrowser();

// The main model interpolates; the other two families are saved without it.
const saved = (id: string, name: string, protocol: string) =>
  savedHeadset(id, name, protocol, { enableInterpolation: protocol === 'ProtocolStrova' });

const storageFile = storageWith([
  saved(STROVA, 'Strova Tessel', 'ProtocolStrova'),
  saved(PAVIK, 'Pavik', 'ProtocolPAVIK'),
  saved(DRUSSEL, 'Drussel', 'ProtocolDrussel'),
]);

describe('welcome screen', () => {
  it('lists the saved headsets, adds a listed one and shows the dialog', async () => {
    // The main model is listed but not saved yet.
    const twoSaved = storageWith([saved(PAVIK, 'Pavik', 'ProtocolPAVIK'), saved(DRUSSEL, 'Drussel', 'ProtocolDrussel')]);
    const session = await browser.open({ fake: { files: { [STORAGE]: twoSaved } } });
    const { page } = session;

    await expect(addDeviceCard(page).isVisible()).resolves.toBe(true);
    const cards = page.getByRole('article');
    await expect.poll(() => cards.count()).toBe(2);
    await session.screenshots('welcome');

    await page.getByRole('button', { name: /Add New Device/ }).click();
    const dialog = page.getByRole('dialog', { name: 'Add New Device' });
    await dialog.getByRole('button', { name: /Select Device/ }).click();
    await dialog.getByText(`Strova Tessel (${STROVA})`).click();
    await expect(dialog.getByLabel('LSL Stream Name').inputValue()).resolves.toBe('Strova Tessel Quorvane Stream');
    await session.screenshots('device-config-dialog');

    await page.getByRole('button', { name: 'Add Device' }).click();
    await expect.poll(() => cards.count()).toBe(3);
    await page.getByText('Successfully added device: Strova Tessel').waitFor();
    const file = (await session.fake.invoke('fs|read_text_file', { path: 'storage.json', baseDir: 'AppData' })) as { result: string };
    const stored = JSON.parse(file.result) as { devices: { id: string; protocol: string }[] };
    expect(stored.devices.map((device) => device.id)).toContain(STROVA);
    // The listing reports the main model connected: its card offers the attach buttons.
    await page.getByRole('article', { name: 'Strova Tessel' }).getByRole('button', { name: 'Raw Mode' }).waitFor({ state: 'attached' });
    await session.screenshots('welcome-added');

    expect(session.problems).toEqual([]);
    expect(session.outsideRequests).toEqual([]);
  });

  it('attaches a connected main-model headset in raw mode', async () => {
    const session = await browser.open({ fake: { files: { [STORAGE]: storageFile } } });
    const { page, fake } = session;
    const card = page.getByRole('article', { name: 'Strova Tessel' });
    await card.hover();
    await card.getByRole('button', { name: 'Raw Mode' }).click();
    await fake.waitForCall('set_device_protocol');
    await page.getByText('EEG Signal Overview').waitFor();
    // The device list refresh carries the attachment to "connected", then data flows.
    await page.getByText('Attached', { exact: true }).waitFor();
    await page.getByRole('button', { name: 'Start Recording' }).and(page.locator(':enabled')).waitFor();
    await session.screenshots('raw-screen');
    expect(session.problems).toEqual([]);
  });
});

const DEFAULT_WINDOW = { width: 800, height: 600 };

/** The element's box in the window's coordinates, once it is laid out. */
async function boxOf(locator: Locator) {
  const box = await locator.boundingBox();
  if (!box) throw new Error('not laid out');
  return box;
}

async function expectInsideWindow(page: Page, locator: Locator) {
  const box = await boxOf(locator);
  const { width, height } = page.viewportSize()!;
  expect(box.x).toBeGreaterThanOrEqual(0);
  expect(box.y).toBeGreaterThanOrEqual(0);
  expect(box.x + box.width).toBeLessThanOrEqual(width);
  expect(box.y + box.height).toBeLessThanOrEqual(height);
}

/** How far the whole document and the main area can scroll. */
const overflow = (page: Page) =>
  page.evaluate(() => {
    const root = document.scrollingElement!;
    const main = document.querySelector('main')!;
    return { document: root.scrollHeight - root.clientHeight, main: main.scrollHeight - main.clientHeight };
  });

describe('the device list in the default window', () => {
  it('scrolls the cards by themselves and keeps the whole sidebar in view', async () => {
    const session = await browser.open({ fake: { files: { [STORAGE]: storageFile } }, viewport: DEFAULT_WINDOW });
    const { page } = session;
    await expect.poll(() => page.getByRole('article').count()).toBe(3);
    const update = page.getByRole('navigation').getByRole('button', { name: 'Check for updates' });

    const { document: documentOverflow, main: mainOverflow } = await overflow(page);
    expect(documentOverflow).toBe(0);
    expect(mainOverflow).toBeGreaterThan(0);
    await expectInsideWindow(page, update);
    await session.screenshots('welcome-three-headsets');

    // At the end of the list the sidebar has not moved.
    await page.locator('main').evaluate((main) => main.scrollTo(0, main.scrollHeight));
    await expect.poll(() => page.locator('main').evaluate((main) => main.scrollTop)).toBeGreaterThan(0);
    await expectInsideWindow(page, update);
    await expectInsideWindow(page, addDeviceCard(page));
    await pictureAsIs(page, 'welcome-three-headsets-scrolled');
    expect(session.problems).toEqual([]);
  });

  it.each([DEFAULT_WINDOW, { width: 1280, height: 800 }])(
    'keeps the disabled add card\'s tooltip inside a $width x $height window when the card stands in the last column',
    async (viewport) => {
      // Every headset the system lists (the simulator's three) is saved already, so the add card is disabled.
      const session = await browser.open({ fake: { files: { [STORAGE]: storageFile } }, viewport });
      const { page } = session;
      await expect.poll(() => page.getByRole('article').count()).toBe(3);
      const card = addDeviceCard(page);
      await expect.poll(() => card.getAttribute('aria-disabled')).toBe('true');

      await expect(tooltipOver(page, card)).resolves.toBe('All available devices have already been added');
      const tooltip = page.getByRole('tooltip');
      await expectInsideWindow(page, tooltip);
      // To the card's right (24 px off) the bubble would leave the window; it stands on its left.
      const cardBox = await boxOf(card);
      const tipBox = await boxOf(tooltip);
      expect(cardBox.x + cardBox.width + 24 + tipBox.width).toBeGreaterThan(viewport.width);
      expect(tipBox.x + tipBox.width).toBeLessThanOrEqual(cardBox.x);
      await pictureAsIs(page, 'add-card-tooltip');
      expect(session.problems).toEqual([]);
    },
  );

  it('leaves out saved entries that are no headsets, keeps the old file aside and shows the rest', async () => {
    const file = JSON.parse(storageFile) as { devices: unknown[] };
    file.devices.splice(1, 0, { id: '02:0E:57:00:00:09', protocol: 'ProtocolStrova' }, null, 'Pavik');
    const original = JSON.stringify(file);
    const session = await browser.open({ fake: { files: { [STORAGE]: original } }, viewport: DEFAULT_WINDOW });
    const { page, fake } = session;

    await expect.poll(() => page.getByRole('article').count()).toBe(3);
    const names = await page.getByRole('article').evaluateAll((cards) => cards.map((card) => card.getAttribute('aria-label')));
    expect(names.sort()).toEqual(['Drussel', 'Pavik', 'Strova Tessel']);
    await expect(addDeviceCard(page).isVisible()).resolves.toBe(true);
    // The file now holds the three headsets; what it held before is kept beside it.
    const read = async (path: string) =>
      ((await fake.invoke('fs|read_text_file', { path, baseDir: 'AppData' })) as { result: string }).result;
    expect((JSON.parse(await read('storage.json')) as { devices: unknown[] }).devices).toHaveLength(3);
    await expect(read('storage.broken.json')).resolves.toBe(original);
    await session.screenshots('welcome-after-malformed-entries');
    expect(session.problems).toEqual([]);
  });
});
