import react from '@vitejs/plugin-react';
import { defineConfig } from 'vitest/config';

// The shell embeds everything under dist/ and serves it from the application's own origin,
// so the page uses absolute /assets/ paths and content-hashed file names.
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
