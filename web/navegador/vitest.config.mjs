// The built front end in Debian's Chromium: one server and one browser at a
// time, so the files run one after another. A test may take a minute: on a
// heavily loaded machine tests of about 4 seconds have taken over 30.
import './node-20.mjs';
import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    include: ['navegador/**/*.test.mjs'],
    environment: 'node',
    fileParallelism: false,
    testTimeout: 60000,
    hookTimeout: 60000,
    // Why a case failed is printed as it fails, not only in the summary at the end.
    reporters: ['default', './navegador/falhas-na-hora.mjs'],
  },
});
