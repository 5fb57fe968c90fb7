// The welcome screen with the fake's simulated headsets: saved cards, adding one through the
// configuration dialog, and attaching one.
import { describe, expect, it } from 'vitest';
import { DRUSSEL, PAVIK, STORAGE, STROVA, savedHeadset, storageWith } from '../fixtures/savedHeadsets';
import { useBrowser } from '../harness/session';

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
    const session = await browser.open({ fake: { files: { [STORAGE]: storageFile } } });
    const { page } = session;

    await expect(page.getByRole('heading', { level: 1, name: 'Ostrelle' }).isVisible()).resolves.toBe(true);
    const cards = page.getByRole('article');
    await expect.poll(() => cards.count()).toBe(3);
    // The listing reports the main model connected: its card offers the attach buttons.
    await page.getByRole('article', { name: 'Strova Tessel' }).getByRole('button', { name: 'Raw Mode' }).waitFor({ state: 'attached' });
    await session.screenshots('welcome');

    await page.getByRole('button', { name: /Add New Device/ }).click();
    const dialog = page.getByRole('dialog', { name: 'Add New Device' });
    await dialog.getByRole('button', { name: /Select Device/ }).click();
    await dialog.getByText('Strova Tessel (02:0E:57:00:00:04)').click();
    await expect(dialog.getByLabel('LSL Stream Name').inputValue()).resolves.toBe('Strova Tessel Quorvane Stream');
    await session.screenshots('device-config-dialog');

    await page.getByRole('button', { name: 'Add Device' }).click();
    await expect.poll(() => cards.count()).toBe(4);
    await page.getByText('Successfully added device: Strova Tessel').waitFor();
    const file = (await session.fake.invoke('fs|read_text_file', { path: 'storage.json', baseDir: 'AppData' })) as { result: string };
    const stored = JSON.parse(file.result) as { devices: { id: string; protocol: string }[] };
    expect(stored.devices.map((device) => device.id)).toContain('02:0E:57:00:00:04');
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
