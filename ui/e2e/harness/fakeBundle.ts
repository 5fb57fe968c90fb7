// Bundles the fake native side (TypeScript, importing the page's wire helpers) into one classic
// script for Chromium's init-script slot. Built in memory with the page's own Vite.
import { fileURLToPath } from 'node:url';
import { build, type Rollup } from 'vite';

const entry = fileURLToPath(new URL('../fake-native/index.ts', import.meta.url));

export async function buildFakeNativeScript(): Promise<string> {
  const result = await build({
    configFile: false,
    logLevel: 'warn',
    publicDir: false,
    build: {
      write: false,
      minify: false,
      target: 'es2022',
      lib: { entry, formats: ['iife'], name: 'ostrelleFakeNative', fileName: () => 'fake-native.js' },
    },
  });
  const outputs = (Array.isArray(result) ? result : [result]) as Rollup.RollupOutput[];
  const chunk = outputs.flatMap((output) => output.output).find((item) => item.type === 'chunk');
  if (!chunk || chunk.type !== 'chunk') throw new Error('Building the fake native side gave no script');
  return chunk.code;
}
