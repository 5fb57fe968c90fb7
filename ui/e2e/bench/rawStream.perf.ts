// The page under a heavy raw-mode stream: batches of 500 packets every 300 ms for a minute, while
// the raw data screen shows them. Reports long tasks, dropped frames and the growth of the
// JavaScript heap between two forced collections. It asserts nothing about speed; it only fails
// when the stream cannot be set up.
import { describe, expect, it } from 'vitest';
import { STORAGE, mainModelStorage } from '../fixtures/savedHeadsets';
import { useBrowser } from '../harness/session';
import { startFrameProbe, stopFrameProbe } from './frameProbe';

const browser = useBrowser();

const BATCH_SIZE = 500;
const BATCH_INTERVAL_MS = 300;
const DURATION_MS = Number(process.env.OSTRELLE_BENCH_SECONDS ?? 60) * 1000;

const HEADSET = { id: '02:0E:57:00:00:01', name: 'Strova Tessel', protocol: 'ProtocolStrova' };
const storageFile = mainModelStorage();

type FakeWindow = Window & { __fakeNative: { delivered: unknown[] } };

const megabytes = (bytes: number) => (bytes / 1024 / 1024).toFixed(2);

describe('raw-mode stream', () => {
  it(
    `streams ${BATCH_SIZE}-packet batches every ${BATCH_INTERVAL_MS} ms into the raw screen`,
    async () => {
      const session = await browser.open({
        fake: { files: { [STORAGE]: storageFile }, headset: { batchSize: BATCH_SIZE, batchIntervalMs: BATCH_INTERVAL_MS } },
      });
      const { page, fake, context } = session;

      const card = page.getByRole('article', { name: HEADSET.name });
      await card.hover();
      await card.getByRole('button', { name: 'Raw Mode' }).click();
      await fake.waitForCall('set_device_protocol');

      // The raw screen attaches the headset itself; a screen that does not (yet) is given the
      // stream anyway, so the page's event path is measured all the same.
      const attachedByPage = await fake.waitForCall('connect_device', 1, 10_000).then(
        () => true,
        () => false,
      );
      if (!attachedByPage) {
        const started = await fake.invoke('connect_device', {
          deviceId: HEADSET.id,
          options: { protocol: HEADSET.protocol, connectionType: 'rfcomm', enableLsl: false },
        });
        expect(started).toEqual({ result: true });
      }
      const batchesSent = async () => (await fake.state()).headsets[HEADSET.id]?.batchesSent ?? 0;
      await expect.poll(batchesSent, { timeout: 10_000 }).toBeGreaterThanOrEqual(3);

      // The fake keeps the last thousand events it delivered, which the shell does not: emptied
      // every second, so it holds a few batches at most and none at the end.
      await page.evaluate(() => {
        setInterval(() => ((window as unknown as FakeWindow).__fakeNative.delivered.length = 0), 1000);
      });

      const cdp = await context.newCDPSession(page);
      const heapAfterCollection = async () => {
        await page.evaluate(() => ((window as unknown as FakeWindow).__fakeNative.delivered.length = 0));
        await cdp.send('HeapProfiler.collectGarbage');
        return (await cdp.send('Runtime.getHeapUsage')).usedSize;
      };

      const heapStart = await heapAfterCollection();
      const batchesAtStart = await batchesSent();
      await page.evaluate(startFrameProbe);
      await page.waitForTimeout(DURATION_MS);
      const probe = await page.evaluate(stopFrameProbe);
      const batches = (await batchesSent()) - batchesAtStart;
      const heapEnd = await heapAfterCollection();

      const rows: [string, string][] = [
        ['stream', `${batches} batches of ${BATCH_SIZE} packets in ${DURATION_MS / 1000} s`],
        ['attached by', attachedByPage ? 'the page' : 'the benchmark (the page made no connect_device call)'],
        ['long tasks', `${probe.longTasks} (total ${probe.longTaskTotalMs.toFixed(0)} ms, worst ${probe.longTaskWorstMs.toFixed(0)} ms)`],
        ['frames', `${probe.frames} (median ${probe.medianFrameMs.toFixed(1)} ms)`],
        ['gaps over 1.5 frames', `${probe.longFrameGaps} (${probe.droppedFrames} frames dropped, worst gap ${probe.worstFrameGapMs.toFixed(0)} ms)`],
        ['JS heap after GC', `${megabytes(heapStart)} MB -> ${megabytes(heapEnd)} MB (${heapEnd >= heapStart ? '+' : ''}${megabytes(heapEnd - heapStart)} MB)`],
      ];
      const width = Math.max(...rows.map(([name]) => name.length));
      console.log(['', 'Raw-mode stream benchmark', ...rows.map(([name, value]) => `  ${name.padEnd(width)}  ${value}`), ''].join('\n'));

      expect(batches).toBeGreaterThan(0);
      expect(session.outsideRequests).toEqual([]);
    },
    DURATION_MS + 120_000,
  );
});
