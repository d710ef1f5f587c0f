import { defineConfig } from 'vitest/config';

// Browser tests: the real program in serve mode, driven in Debian's Chromium. One Chromium,
// launched by the global setup, serves every file.
export default defineConfig({
  test: {
    include: ['e2e/**/*.spec.ts'],
    globalSetup: ['e2e/global-setup.ts'],
    testTimeout: 60_000,
    hookTimeout: 60_000,
    fileParallelism: false,
  },
});
