// Text recognition of a 300 dpi A4 page in the editor page's runtime (the
// /ocr/ module and models the build ships, ONNX Runtime's WebAssembly build
// in Chromium) beside tesseract on the same image: each one's time (median
// of three runs; the models' loading apart) and its words' agreement with
// pdftotext's words of the source page (the share of the source's words, as
// a multiset, that the recognised text holds). Needs a built front end
// (TOLVANESK_EDITOR_LOCAL), Chromium, pdftoppm, pdftotext and tesseract.
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { LOCAL, encerrar, falta, iniciar, pagina, pronta } from '../ambiente.mjs';

const corpus = join(process.env.TOLVANESK_SHARED_DIR ?? new URL('../../../../shared', import.meta.url).pathname, 'corpus');
const arquivos = (process.argv.slice(2).length ? process.argv.slice(2) : ['pypdf/026-latex-multicolumn/multicolumn.pdf']).map((a) => (a.startsWith('/') ? a : join(corpus, a)));
const RODADAS = 3;

const mediana = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
const palavras = (t) =>
  t
    .toLowerCase()
    .split(/\s+/)
    .map((w) => w.replace(/[^\p{L}\p{N}]/gu, ''))
    .filter(Boolean);
function concordancia(lidas, fonte) {
  const conta = new Map();
  for (const w of lidas) conta.set(w, (conta.get(w) ?? 0) + 1);
  let iguais = 0;
  for (const w of fonte) {
    const n = conta.get(w) ?? 0;
    if (n > 0) {
      iguais++;
      conta.set(w, n - 1);
    }
  }
  return fonte.length ? iguais / fonte.length : 0;
}

const motivo = falta() ?? ['pdftoppm', 'pdftotext', 'tesseract'].map((p) => (spawnSync('which', [p]).status === 0 ? null : `${p} is missing`)).find(Boolean);
if (motivo) {
  console.log(`skipped: ${motivo}`);
  process.exit(0);
}
const pasta = mkdtempSync(join(tmpdir(), 'tv-bancada-ocr-'));
await iniciar();
try {
  const { p } = await pagina({ viewport: { width: 1000, height: 900 } });
  let imagem = null;
  await p.route('**/bancada/pagina.png', (rota) => rota.fulfill({ status: 200, contentType: 'image/png', body: imagem }));
  await p.goto(`${LOCAL}/editor`);
  await pronta(p);
  await p.evaluate("import('/ocr/motor.js').then((m) => { window.__motor = m; })");
  await p.waitForFunction(() => !!window.__motor);
  // The models load once, as in the editor page.
  const carga = await p.evaluate(async () => {
    const t = performance.now();
    await window.__motor.pipelineDoEditor();
    return performance.now() - t;
  });
  for (const arquivo of arquivos) {
    const png = join(pasta, 'pagina');
    execFileSync('pdftoppm', ['-r', '300', '-f', '1', '-l', '1', '-singlefile', '-png', arquivo, png]);
    imagem = readFileSync(`${png}.png`);
    const fonte = palavras(execFileSync('pdftotext', ['-f', '1', '-l', '1', arquivo, '-'], { encoding: 'utf8' }));
    const nossas = [];
    let texto = '';
    let tamanho = '';
    for (let i = 0; i < RODADAS; i++) {
      const r = await p.evaluate(async () => {
        const b = await (await fetch('/bancada/pagina.png')).blob();
        const bitmap = await createImageBitmap(b);
        const c = new OffscreenCanvas(bitmap.width, bitmap.height);
        const g = c.getContext('2d');
        g.drawImage(bitmap, 0, 0);
        const dados = g.getImageData(0, 0, bitmap.width, bitmap.height);
        const t = performance.now();
        const linhas = await window.__motor.lerArea(dados);
        return { ms: performance.now() - t, texto: linhas.map((l) => l.texto).join('\n'), tamanho: `${bitmap.width} × ${bitmap.height}` };
      });
      nossas.push(r.ms);
      texto = r.texto;
      tamanho = r.tamanho;
    }
    const tesseract = [];
    let lido = '';
    for (let i = 0; i < RODADAS; i++) {
      const t = process.hrtime.bigint();
      lido = execFileSync('tesseract', [`${png}.png`, '-', '-l', 'eng'], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
      tesseract.push(Number(process.hrtime.bigint() - t) / 1e6);
    }
    const a = concordancia(palavras(texto), fonte);
    const b = concordancia(palavras(lido), fonte);
    console.log(
      `${arquivo.split('/').pop()} page 1 at 300 dpi (${tamanho} px, ${fonte.length} words): page's recognition ${mediana(nossas).toFixed(0)} ms, agreement ${a.toFixed(3)}; ` +
        `tesseract ${mediana(tesseract).toFixed(0)} ms, agreement ${b.toFixed(3)}; time ratio ${(mediana(nossas) / mediana(tesseract)).toFixed(2)} (models loaded once in ${carga.toFixed(0)} ms)`,
    );
  }
} finally {
  await encerrar();
  rmSync(pasta, { recursive: true, force: true });
}
