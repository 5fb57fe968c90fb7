// What a scenario uses: a Chromium per scenario file, and for each test a fresh page of the built
// app with the fake native side installed before the page's own scripts.
//
//   const browser = useBrowser();
//   it('...', async () => {
//     const { page, fake } = await browser.open({ fake: { answers: { get_version: { result: '2.0.0' } } } });
//     ...
//   });
import { join } from 'node:path';
import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, inject } from 'vitest';
import { decodeReply, encodeCommand } from '../../src/bridge/wire';
import type { FakeNativeApi, FakeNativeState } from '../fake-native/index';
import type { FakeNativeOptions, ScriptedAnswer } from '../fake-native/options';
import { artifactsDir, chromiumPath } from './paths';

/** The two window sizes every screen is looked at. */
export const SCREEN_SIZES = [
  { width: 800, height: 600 },
  { width: 1280, height: 800 },
] as const;

// Chromium as it runs here: no sandbox (root), no GPU, and nothing that reaches out to the network.
const CHROMIUM_ARGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

export interface OpenOptions {
  fake?: FakeNativeOptions;
  viewport?: { width: number; height: number };
  /** The page's time zone; UTC unless a scenario needs another, so shown times do not depend on the machine. */
  timezoneId?: string;
  /**
   * Installs Playwright's fake clock at this time before the page loads; the page's timers and the
   * fake's (data batches, delays) then move only with page.clock.runFor() and friends.
   */
  clockAt?: number | string;
}

type FakeWindow = Window & { __fakeNative: FakeNativeApi };

/** Drives the fake native side of one page from the test. */
export class FakeNativeDriver {
  constructor(private readonly page: Page) {}

  /** Raises an event as the shell does. */
  emit(event: string, payload: unknown): Promise<void> {
    return this.page.evaluate(([name, value]) => (window as unknown as FakeWindow).__fakeNative.emit(name, value), [event, payload] as const);
  }

  /** Replaces or adds a command's answer in the page's current load. */
  answer(cmd: string, answer: ScriptedAnswer): Promise<void> {
    return this.page.evaluate(([name, value]) => (window as unknown as FakeWindow).__fakeNative.answer(name, value), [cmd, answer] as const);
  }

  /** Holds the answers of `cmd` from now on: the calls are logged, then wait until release(cmd). */
  hold(cmd: string): Promise<void> {
    return this.page.evaluate((name) => (window as unknown as FakeWindow).__fakeNative.hold(name), cmd);
  }

  /** Lets the held calls of `cmd` go on (each then answers as usual); returns how many were held. */
  release(cmd: string): Promise<number> {
    return this.page.evaluate((name) => (window as unknown as FakeWindow).__fakeNative.release(name), cmd);
  }

  /** How many calls of `cmd` wait on a hold. */
  heldCount(cmd: string): Promise<number> {
    return this.page.evaluate((name) => (window as unknown as FakeWindow).__fakeNative.heldCount(name), cmd);
  }

  /** Calls a command through the page's invoke handler, as the page would; for checking the fake itself. */
  async invoke(cmd: string, args: Record<string, unknown> = {}): Promise<{ result: unknown } | { error: string }> {
    const outcome = await this.page.evaluate(async (text): Promise<{ reply: unknown } | { error: string }> => {
      try {
        return { reply: await window.webkit!.messageHandlers!.invoke!.postMessage(text) };
      } catch (error) {
        return { error: (error as Error).message };
      }
    }, encodeCommand(cmd, args));
    return 'error' in outcome ? outcome : { result: decodeReply(cmd, outcome.reply) };
  }

  calls(): Promise<{ cmd: string; args: Record<string, unknown> }[]> {
    return this.page.evaluate(() => (window as unknown as FakeWindow).__fakeNative.calls);
  }

  async callNames(): Promise<string[]> {
    return (await this.calls()).map((call) => call.cmd);
  }

  delivered(): Promise<{ event: string; payload: unknown }[]> {
    return this.page.evaluate(() => (window as unknown as FakeWindow).__fakeNative.delivered);
  }

  state(): Promise<FakeNativeState> {
    return this.page.evaluate(() => (window as unknown as FakeWindow).__fakeNative.state());
  }

  /** Waits until the page has called `cmd` (at least `times` times). */
  async waitForCall(cmd: string, times = 1, timeout = 5000): Promise<void> {
    await this.page.waitForFunction(
      ([name, count]) => (window as unknown as FakeWindow).__fakeNative.calls.filter((call) => call.cmd === name).length >= count,
      [cmd, times] as const,
      { timeout },
    );
  }

  /** The operating system reports the device's Bluetooth link up or down from now on (get_devices' os_status). */
  setOsConnected(deviceId: string, connected: boolean): Promise<void> {
    return this.page.evaluate(([id, up]) => (window as unknown as FakeWindow).__fakeNative.setOsConnected(id, up), [deviceId, connected] as const);
  }
}

export interface PageSession {
  page: Page;
  context: BrowserContext;
  fake: FakeNativeDriver;
  /** Console errors, uncaught exceptions and failed requests of the page, in order. */
  problems: string[];
  /** Requests the page made to anywhere but the app's own origin (all refused). */
  outsideRequests: string[];
  /** Saves the page at both screen sizes as <name>-<width>x<height>.png; returns the paths. */
  screenshots(name: string): Promise<string[]>;
}

async function settle(page: Page): Promise<void> {
  // Finite animations (a toast sliding in, say) end first, so a picture never catches one half-way;
  // a page clock that is held still may keep one running, and the picture is taken anyway.
  await page
    .waitForFunction(
      () => document.getAnimations().every((a) => a.playState !== 'running' || a.effect?.getTiming().iterations === Infinity),
      undefined,
      { timeout: 3000 },
    )
    .catch(() => undefined);
  // Under an installed clock that is paused, the page's animation frames wait for the clock too:
  // the wait for two frames then gives up after a fifth of a second of real time.
  const twoFrames = page.evaluate(() => new Promise<void>((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve()))));
  await Promise.race([twoFrames.catch(() => undefined), new Promise<void>((resolve) => setTimeout(resolve, 200))]);
}

export function useBrowser() {
  let browser: Browser | undefined;
  const contexts: BrowserContext[] = [];
  const pageUrl = inject('pageUrl');
  const fakeScript = inject('fakeNativeScript');

  beforeAll(async () => {
    browser = await chromium.launch({ executablePath: chromiumPath, headless: true, args: CHROMIUM_ARGS });
  });
  afterEach(async () => {
    await Promise.all(contexts.splice(0).map((context) => context.close()));
  });
  afterAll(async () => {
    await browser?.close();
  });

  return {
    async open(options: OpenOptions = {}): Promise<PageSession> {
      if (!browser) throw new Error('open() runs inside a test, after the browser has started');
      const context = await browser.newContext({
        viewport: options.viewport ?? SCREEN_SIZES[1],
        timezoneId: options.timezoneId ?? 'UTC',
        locale: 'en-US',
      });
      contexts.push(context);
      const origin = new URL(pageUrl).origin;
      const outsideRequests: string[] = [];
      await context.route('**/*', (route) => {
        const url = route.request().url();
        if (new URL(url).origin === origin) return route.continue();
        outsideRequests.push(url);
        return route.abort('blockedbyclient');
      });
      if (options.clockAt !== undefined) await context.clock.install({ time: options.clockAt });
      await context.addInitScript({
        content: `window.__fakeNativeOptions = ${JSON.stringify(options.fake ?? {})};\n${fakeScript}`,
      });

      const page = await context.newPage();
      const problems: string[] = [];
      page.on('console', (message) => {
        if (message.type() === 'error') problems.push(`console: ${message.text()}`);
      });
      page.on('pageerror', (error) => problems.push(`uncaught: ${error.message}`));
      page.on('requestfailed', (request) => problems.push(`failed: ${request.url()} ${request.failure()?.errorText ?? ''}`));
      page.on('response', (response) => {
        if (response.status() >= 400) problems.push(`HTTP ${response.status()}: ${response.url()}`);
      });
      await page.goto(pageUrl);

      return {
        page,
        context,
        fake: new FakeNativeDriver(page),
        problems,
        outsideRequests,
        async screenshots(name: string) {
          const paths: string[] = [];
          const original = page.viewportSize();
          // A pointer left over a button would show it hovered.
          await page.mouse.move(0, 0);
          for (const size of SCREEN_SIZES) {
            await page.setViewportSize(size);
            await settle(page);
            const path = join(artifactsDir, `${name}-${size.width}x${size.height}.png`);
            await page.screenshot({ path, fullPage: false });
            paths.push(path);
          }
          if (original) await page.setViewportSize(original);
          return paths;
        },
      };
    },
  };
}
