// The reader's first drawn page in Chromium (from the file input to page 1
// painted on its canvas) beside `mutool draw -r 96 -o /dev/null FILE 1`, with
// mutool's start-up (the same command on a one-page blank PDF) subtracted.
// Prints both medians and the ratio. Needs a built front end
// (TOLVANESK_EDITOR_LOCAL) and Chromium.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { SITE, encerrar, falta, iniciar, pagina, pronta } from '../ambiente.mjs';

const corpus = join(process.env.TOLVANESK_SHARED_DIR ?? new URL('../../../../shared', import.meta.url).pathname, 'corpus');
const arquivos = (process.argv.slice(2).length ? process.argv.slice(2) : ['pypdf/004-pdflatex-4-pages/pdflatex-4-pages.pdf', 'pypdf/026-latex-multicolumn/multicolumn.pdf']).map((a) =>
  a.startsWith('/') ? a : join(corpus, a),
);
const RODADAS = 5;

const mediana = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];

function tempo(f) {
  const t = process.hrtime.bigint();
  f();
  return Number(process.hrtime.bigint() - t) / 1e6;
}

const motivo = falta();
if (motivo) {
  console.log(`skipped: ${motivo}`);
  process.exit(0);
}
const pasta = mkdtempSync(join(tmpdir(), 'tv-bancada-'));
const vazio = join(pasta, 'vazio.pdf');
writeFileSync(vazio, '%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj 2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj 3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 1 1]>>endobj\ntrailer<</Root 1 0 R>>\n%%EOF\n');
await iniciar();
try {
  const { p } = await pagina({ viewport: { width: 1000, height: 900 } });
  await p.goto(`${SITE}/leitor`);
  await pronta(p);
  for (const arquivo of arquivos) {
    const leitor = [];
    for (let i = 0; i < RODADAS; i++) {
      await p.goto(`${SITE}/leitor`);
      await pronta(p);
      const t0 = Date.now();
      await p.setInputFiles('[data-testid=leitor-arquivo]', arquivo);
      await p.waitForFunction(async () => {
        const r = await document.querySelector('embedpdf-container')?.registry;
        return (r?.getPlugin('document-manager').provides().getActiveDocument()?.pageCount ?? 0) > 0 && !!document.querySelector('embedpdf-container')?.shadowRoot?.querySelector('img');
      }, null, { timeout: 60000, polling: 20 });
      leitor.push(Date.now() - t0);
    }
    const partida = mediana(Array.from({ length: RODADAS }, () => tempo(() => execFileSync('mutool', ['draw', '-r', '96', '-o', '/dev/null', vazio, '1'], { stdio: 'ignore' }))));
    const mutool = Math.max(0.1, mediana(Array.from({ length: RODADAS }, () => tempo(() => execFileSync('mutool', ['draw', '-r', '96', '-o', '/dev/null', arquivo, '1'], { stdio: 'ignore' })))) - partida);
    const l = mediana(leitor);
    console.log(`${arquivo.split('/').pop()}: reader first page ${l.toFixed(1)} ms, mutool draw ${mutool.toFixed(1)} ms (start-up ${partida.toFixed(1)} ms subtracted), ratio ${(l / mutool).toFixed(1)}`);
  }
} finally {
  await encerrar();
  rmSync(pasta, { recursive: true, force: true });
}
