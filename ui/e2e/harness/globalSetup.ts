// Once per run: bundle the fake native side and serve the built page. Scenarios read both
// through inject().
import { mkdirSync } from 'node:fs';
import type { TestProject } from 'vitest/node';
import { buildFakeNativeScript } from './fakeBundle';
import { artifactsDir, pageDir } from './paths';
import { serveFolder } from './staticServer';

declare module 'vitest' {
  export interface ProvidedContext {
    fakeNativeScript: string;
    pageUrl: string;
  }
}

export default async function setup(project: TestProject): Promise<() => Promise<void>> {
  mkdirSync(artifactsDir, { recursive: true });
  project.provide('fakeNativeScript', await buildFakeNativeScript());
  const server = await serveFolder(pageDir);
  project.provide('pageUrl', server.url);
  return () => server.close();
}
