import { defineConfig } from 'vitest/config';

// Browser tests: the real program in serve mode, driven in Debian's Chromium.
export default defineConfig({
  test: {
    include: ['e2e/**/*.spec.ts'],
    testTimeout: 60_000,
    hookTimeout: 60_000,
    fileParallelism: false,
  },
});
