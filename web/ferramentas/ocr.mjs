// Bundles the recognition module (src/ocr/motor.ts with js-yaml and
// clipper-lib) into one script module, dist/ocr/motor.js, which the Angular
// build copies to /ocr/motor.js. The runtime stays outside: the module
// imports /ort/ort.wasm.min.mjs when it starts.
//   node ferramentas/ocr.mjs
import { build } from 'esbuild';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const raiz = resolve(dirname(fileURLToPath(import.meta.url)), '..');

export async function construirOcr() {
  await build({
    entryPoints: [join(raiz, 'src', 'ocr', 'motor.ts')],
    outfile: join(raiz, 'dist', 'ocr', 'motor.js'),
    bundle: true,
    format: 'esm',
    platform: 'browser',
    target: 'es2022',
    minify: true,
    legalComments: 'eof',
    logLevel: 'warning',
  });
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) await construirOcr();
