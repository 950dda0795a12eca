// The heavy browser tests: large files written by the test, one at a time.
import '../node-20.mjs';
import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    include: ['navegador/pesado/**/*.pesado.mjs'],
    environment: 'node',
    fileParallelism: false,
    testTimeout: 600000,
    hookTimeout: 120000,
    // Why a case failed is printed as it fails, not only in the summary at the end.
    reporters: ['default', './navegador/falhas-na-hora.mjs'],
  },
});
