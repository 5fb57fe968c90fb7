// The browser scenarios: Vitest in Node drives Debian's Chromium through playwright-core against
// the built page. One scenario file at a time, each with its own browser.
import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    root: new URL('..', import.meta.url).pathname,
    include: ['e2e/scenarios/**/*.e2e.ts'],
    environment: 'node',
    globalSetup: ['e2e/harness/globalSetup.ts'],
    fileParallelism: false,
    testTimeout: 30_000,
    hookTimeout: 60_000,
    // Data arrives on the fake's timers; two shared cores can be slow to paint it.
    expect: { poll: { timeout: 5000 } },
  },
});
