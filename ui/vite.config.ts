import react from '@vitejs/plugin-react';
import { defineConfig } from 'vitest/config';

// The shell embeds everything the build writes and serves it from the application's own origin,
// so the page uses absolute /assets/ paths and content-hashed file names. `npm run build` writes
// to dist/; the CMake build passes --outDir to write into its own build folder instead.
export default defineConfig({
  plugins: [react()],
  base: '/',
  build: {
    outDir: 'dist',
    assetsDir: 'assets',
    emptyOutDir: true,
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}'],
    setupFiles: ['src/test/setup.ts'],
    restoreMocks: true,
  },
});
