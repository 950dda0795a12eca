// The built front end in Debian's Chromium: one server and one browser at a
// time, so the files run one after another.
import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    include: ['navegador/**/*.test.mjs'],
    environment: 'node',
    fileParallelism: false,
    testTimeout: 30000,
    hookTimeout: 60000,
  },
});
