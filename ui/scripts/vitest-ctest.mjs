// Runs the Vitest suite once for CTest and ends with the line CI reads: "N passed, N failed".
// Exits non-zero when a test failed, a test file could not run, or no test ran at all.
// Exits 77 (CTest's skip code here) when node_modules is missing.
import { spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const uiDir = dirname(dirname(fileURLToPath(import.meta.url)));
const vitest = join(uiDir, 'node_modules', 'vitest', 'vitest.mjs');
if (!existsSync(vitest)) {
  console.log('ui: node_modules is missing; run scripts/setup.sh (npm ci in ui/) to test the page');
  process.exit(77);
}

const reportDir = mkdtempSync(join(tmpdir(), 'ostrelle-vitest-'));
const report = join(reportDir, 'report.json');
let passed = 0;
let failed = 0;
let ran = false;
try {
  const run = spawnSync(
    process.execPath,
    [vitest, 'run', '--reporter=default', '--reporter=json', `--outputFile.json=${report}`],
    { cwd: uiDir, stdio: 'inherit', env: { ...process.env, NO_COLOR: '1' } },
  );
  if (existsSync(report)) {
    const results = JSON.parse(readFileSync(report, 'utf8'));
    passed = results.numPassedTests;
    // A test file that fails before its tests run (a broken import, say) counts as one failure.
    const brokenFiles = results.testResults.filter(
      (file) => file.status === 'failed' && file.assertionResults.length === 0,
    ).length;
    failed = results.numFailedTests + brokenFiles;
    ran = true;
  }
  if (!ran) {
    console.log('ui: Vitest ended without a report');
    failed = 1;
  } else if (run.status !== 0 && failed === 0) {
    console.log(`ui: Vitest exited with status ${run.status}`);
    failed = 1;
  } else if (passed + failed === 0) {
    console.log('ui: Vitest ran no test');
    failed = 1;
  }
} finally {
  rmSync(reportDir, { recursive: true, force: true });
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
