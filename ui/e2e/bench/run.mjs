// Runs the browser benchmarks on the built page (ui/dist, or OSTRELLE_UI_DIST) and prints their
// tables. OSTRELLE_BENCH_SECONDS shortens or lengthens the measured stream (default 60).
import { existsSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const uiDir = dirname(dirname(dirname(fileURLToPath(import.meta.url))));
const chromium = process.env.OSTRELLE_CHROMIUM ?? '/usr/bin/chromium';
const pageDir = process.env.OSTRELLE_UI_DIST ?? join(uiDir, 'dist');

if (!existsSync(chromium)) {
  console.log(`bench:browser: no Chromium at ${chromium}`);
  process.exit(1);
}
if (!existsSync(join(pageDir, 'index.html'))) {
  console.log(`bench:browser: no built page in ${pageDir}; build it first (npx vite build in ui/)`);
  process.exit(1);
}

process.env.NO_COLOR ??= '1';
const { startVitest } = await import('vitest/node');
let failed = 0;
let ran = 0;
const counter = {
  onTestRunEnd(modules, errors) {
    for (const module of modules) {
      for (const test of module.children.allTests()) {
        ran += 1;
        if (test.result().state !== 'passed') failed += 1;
      }
      if (module.state() === 'failed') failed += 1;
    }
    failed += errors.length;
  },
};
const vitest = await startVitest('test', process.argv.slice(2), {
  root: uiDir,
  config: join(uiDir, 'e2e', 'bench', 'vitest.config.ts'),
  run: true,
  watch: false,
  reporters: ['default', counter],
});
await vitest?.close();
process.exit(vitest && ran > 0 && failed === 0 ? 0 : 1);
