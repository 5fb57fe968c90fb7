// Where the harness finds the built page and Chromium, and where it saves its artifacts.
// CTest sets all three; by hand the defaults fit `npx vite build` in ui/.
import { fileURLToPath } from 'node:url';

const uiDir = fileURLToPath(new URL('../..', import.meta.url));

export const pageDir = process.env.OSTRELLE_UI_DIST ?? `${uiDir}dist`;
export const artifactsDir = process.env.OSTRELLE_BROWSER_ARTIFACTS ?? `${uiDir}e2e/artifacts`;
export const chromiumPath = process.env.OSTRELLE_CHROMIUM ?? '/usr/bin/chromium';
