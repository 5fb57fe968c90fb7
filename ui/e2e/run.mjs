// Runs the browser scenarios once and ends with the line CI reads: "N passed, N failed".
// Exits 77 (CTest's skip code here) when Chromium or playwright-core is missing, 1 when the built
// page is missing, a scenario failed, a scenario file broke or nothing ran.
// Arguments are passed to Vitest as file filters: `node e2e/run.mjs welcome`.
import { existsSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const uiDir = dirname(dirname(fileURLToPath(import.meta.url)));
const chromium = process.env.OSTRELLE_CHROMIUM ?? '/usr/bin/chromium';
const pageDir = process.env.OSTRELLE_UI_DIST ?? join(uiDir, 'dist');

if (!existsSync(chromium)) {
  console.log(`ui_browser: skipped: no Chromium at ${chromium}; scripts/setup.sh installs Debian's chromium package`);
  process.exit(77);
}
try {
  createRequire(join(uiDir, 'package.json')).resolve('playwright-core');
} catch {
  console.log('ui_browser: skipped: playwright-core is not installed; run scripts/setup.sh (npm ci in ui/)');
  process.exit(77);
}
if (!existsSync(join(pageDir, 'index.html'))) {
  console.log(`ui_browser: no built page in ${pageDir}; build it first (npx vite build in ui/, or the ostrelle_ui target)`);
  console.log('0 passed, 1 failed');
  process.exit(1);
}

process.env.NO_COLOR ??= '1';
const { startVitest } = await import('vitest/node');

let passed = 0;
let failed = 0;
let skipped = 0;
let brokenFiles = 0;
let unhandled = 0;
const counter = {
  onTestRunEnd(modules, errors) {
    for (const module of modules) {
      let tests = 0;
      for (const test of module.children.allTests()) {
        tests += 1;
        const state = test.result().state;
        if (state === 'passed') passed += 1;
        else if (state === 'failed') failed += 1;
        else skipped += 1;
      }
      // A file that fails before its tests run (a broken import, a failing beforeAll) counts once.
      if (module.state() === 'failed' && tests - skipped === 0) brokenFiles += 1;
    }
    unhandled = errors.length;
  },
};

const vitest = await startVitest('test', process.argv.slice(2), {
  root: uiDir,
  config: join(uiDir, 'e2e', 'vitest.config.ts'),
  run: true,
  watch: false,
  reporters: ['default', counter],
});
await vitest?.close();

failed += brokenFiles + unhandled;
if (!vitest) {
  console.log('ui_browser: Vitest did not start');
  failed = Math.max(failed, 1);
} else if (passed + failed === 0) {
  console.log('ui_browser: no scenario ran');
  failed = 1;
}
console.log(`${passed} passed, ${failed} failed${skipped ? `, ${skipped} skipped` : ''}`);
process.exit(failed === 0 ? 0 : 1);
