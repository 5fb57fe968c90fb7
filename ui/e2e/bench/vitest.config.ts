// The browser benchmarks: the scenarios' harness, one file at a time, long enough for a
// minute-long run. Not part of any test command; `npm run bench:browser` runs them.
import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    root: new URL('../..', import.meta.url).pathname,
    include: ['e2e/bench/**/*.perf.ts'],
    environment: 'node',
    globalSetup: ['e2e/harness/globalSetup.ts'],
    fileParallelism: false,
    hookTimeout: 60_000,
    // The tables are the output.
    silent: false,
  },
});
