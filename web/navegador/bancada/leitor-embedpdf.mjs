// The reader on EmbedPDF beside pdf.js's own viewer (pdfjs-dist/web's
// PDFViewer) in the same headless Chromium: time from the file to its first
// page painted, and the renderer process's memory after the first page and
// after scrolling through every page. Eleven files from 1 to 1,000 pages (the
// corpus, a 351-page book and a 1,000-page file written here). Prints both
// and the ratios. Each page scrolled to is waited for until it is drawn
// sharp (up to ESPERA_POR_PAGINA_MS), on both sides: on a busy machine a
// page scrolled past before it was drawn would leave nothing behind, and the
// figures would say less than a reader who looks at every page sees.
// Needs a built front end (TOLVANESK_EDITOR_LOCAL) and Chromium.
//   node navegador/bancada/leitor-embedpdf.mjs [FILE.pdf ...]
import { execFileSync } from 'node:child_process';
import { createReadStream, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { extname, join } from 'node:path';

import { LOCAL, arquivosDoTeste, encerrar, falta, iniciar, pagina, pronta } from '../ambiente.mjs';
import { ponteViva } from '../ponte-viva.mjs';
import { pdfDePaginas } from '../pesado/gerar.mjs';

const corpus = join(process.env.TOLVANESK_SHARED_DIR ?? new URL('../../../../shared', import.meta.url).pathname, 'corpus');
const PADRAO = [
  'pypdf/001-trivial/minimal-document.pdf',
  'pypdf/004-pdflatex-4-pages/pdflatex-4-pages.pdf',
  'pypdf/026-latex-multicolumn/multicolumn.pdf',
  'qpdf/examples/qtest/set-form-values/form-in.pdf',
  'qpdf/qpdf/qtest/qpdf/boxes-flattened.pdf',
  'qpdf/qpdf/qtest/qpdf/png-filters-decoded.pdf',
  'qpdf/qpdf/qtest/qpdf/job-json-underlay-overlay.pdf',
  'qpdf/qpdf/qtest/qpdf/c-qdf.pdf',
  'pypdf/009-pdflatex-geotopo/GeoTopo-komprimiert.pdf',
];
// The pdf.js side's port moves with TOLVANESK_PORTA_DE_TESTE as the page's own do.
const PORTA_PDFJS = 47330 + (Number.parseInt(process.env.TOLVANESK_PORTA_DE_TESTE ?? '0', 10) || 0);
const PDFJS = `http://127.0.0.4:${PORTA_PDFJS}`;
const ESPERA_POR_PAGINA_MS = 3000;
const pdfjsDist = new URL('../../node_modules/pdfjs-dist/', import.meta.url).pathname;

const paginasDe = (f) => Number(/Pages:\s+(\d+)/.exec(execFileSync('pdfinfo', [f], { encoding: 'utf8' }))[1]);

// The resident memory of this run's renderer processes (a page and its
// workers), in MiB: only those descending from this process, so that other
// browsers on the machine do not count.
function memoriaDosRenderizadores(antes) {
  const saida = execFileSync('ps', ['-eo', 'pid=,ppid=,rss=,args='], { encoding: 'utf8' });
  const pai = new Map();
  const linhas = [];
  for (const l of saida.split('\n')) {
    const m = /^\s*(\d+)\s+(\d+)\s+(\d+)\s+(.*)$/.exec(l);
    if (!m) continue;
    pai.set(m[1], m[2]);
    linhas.push(m);
  }
  const nosso = (pid) => {
    for (let p = pid, passos = 0; p && p !== '0' && passos < 64; p = pai.get(p), passos++) if (p === String(process.pid)) return true;
    return false;
  };
  let kb = 0;
  for (const m of linhas) if (m[4].includes('--type=renderer') && !antes.has(m[1]) && nosso(m[1])) kb += Number(m[3]);
  return kb / 1024;
}
const renderizadoresAgora = () =>
  new Set(execFileSync('ps', ['-eo', 'pid=,args='], { encoding: 'utf8' }).split('\n').filter((l) => l.includes('--type=renderer')).map((l) => l.trim().split(/\s+/)[0]));

const PAGINA_PDFJS = `<!doctype html><meta charset="utf-8"><link rel="stylesheet" href="/web/pdf_viewer.css">
<style>body{margin:0} #caixa{position:absolute;inset:0;overflow:auto}</style>
<div id="caixa"><div id="visor" class="pdfViewer"></div></div>
<script type="module">
import * as pdfjs from '/build/pdf.mjs';
import { EventBus, PDFLinkService, PDFViewer } from '/web/pdf_viewer.mjs';
pdfjs.GlobalWorkerOptions.workerSrc = '/build/pdf.worker.mjs';
window.abrir = async (url) => {
  const eventBus = new EventBus();
  const linkService = new PDFLinkService({ eventBus });
  const viewer = new PDFViewer({ container: document.getElementById('caixa'), eventBus, linkService });
  linkService.setViewer(viewer);
  window.visor = viewer;
  const pintou = new Promise((ok) => eventBus.on('pagerendered', (e) => e.pageNumber === 1 && ok()));
  eventBus.on('pagesinit', () => (viewer.currentScaleValue = 'page-width'));
  const doc = await pdfjs.getDocument({ url, wasmUrl: '/wasm/', cMapUrl: '/cmaps/', cMapPacked: true, standardFontDataUrl: '/standard_fonts/' }).promise;
  viewer.setDocument(doc);
  linkService.setDocument(doc);
  await pintou;
  return doc.numPages;
};
</script>`;

function servirPdfjs(arquivo) {
  const tipos = { '.mjs': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm', '.svg': 'image/svg+xml' };
  return createServer((req, res) => {
    const u = new URL(req.url, PDFJS);
    if (u.pathname === '/') {
      res.writeHead(200, { 'content-type': 'text/html' });
      return res.end(PAGINA_PDFJS);
    }
    if (u.pathname === '/arquivo.pdf') {
      res.writeHead(200, { 'content-type': 'application/pdf' });
      return createReadStream(arquivo.atual).pipe(res);
    }
    try {
      const corpo = readFileSync(join(pdfjsDist, decodeURIComponent(u.pathname)));
      res.writeHead(200, { 'content-type': tipos[extname(u.pathname)] ?? 'application/octet-stream' });
      res.end(corpo);
    } catch {
      res.writeHead(404);
      res.end();
    }
  });
}

async function noLeitor(arquivo) {
  const antes = renderizadoresAgora();
  const { p, contexto } = await pagina({ viewport: { width: 1200, height: 900 } });
  await ponteViva(p, { leitor_pendente: { id: 'k1', nome: 'a.pdf' }, app_documento: null });
  arquivosDoTeste.set('/__bancada/arquivo.pdf', arquivo);
  await p.goto(`${LOCAL}/editor`);
  await pronta(p);
  // As on the pdf.js side, what the start page loads is loaded before the clock starts.
  await p.waitForLoadState('networkidle');
  await p.evaluate(() => (window.__funcoes.leitor_ler = async () => (await fetch('/__bancada/arquivo.pdf')).arrayBuffer()));
  const t0 = Date.now();
  await p.evaluate(() => {
    history.pushState({}, '', '/leitor?origem=desktop');
    window.dispatchEvent(new PopStateEvent('popstate', { state: {} }));
  });
  await p.waitForFunction(() => [...(document.querySelector('embedpdf-container')?.shadowRoot?.querySelectorAll('img') ?? [])].some((i) => i.complete && i.naturalWidth > 0), null, { timeout: 120000, polling: 10 });
  const primeira = Date.now() - t0;
  await p.waitForTimeout(500);
  const memoria1 = memoriaDosRenderizadores(antes);
  let naoDesenhadas = 0;
  const n = await p.evaluate(async () => (await document.querySelector('embedpdf-container').registry).getPlugin('document-manager').provides().getActiveDocument().pageCount);
  for (let k = 1; k <= n; k += Math.max(1, Math.floor(n / 100))) {
    await p.evaluate(async (pg) => {
      const r = await document.querySelector('embedpdf-container').registry;
      const d = r.getPlugin('document-manager').provides().getActiveDocumentId();
      r.getPlugin('scroll').provides().forDocument(d).scrollToPage({ pageNumber: pg, behavior: 'instant' });
    }, k);
    await p.waitForTimeout(60);
    // Drawn: every tile the viewer asked for is ready and every picture in the page loaded.
    await p
      .waitForFunction(
        async () => {
          const c = document.querySelector('embedpdf-container');
          const r = await c.registry;
          const d = r.getPlugin('document-manager').provides().getActiveDocumentId();
          const tiles = Object.values(r.store.getState().plugins.tiling?.documents?.[d]?.visibleTiles ?? {}).flat();
          return tiles.length > 0 && tiles.every((t) => t.status === 'ready') && [...c.shadowRoot.querySelectorAll('img')].every((i) => i.complete);
        },
        null,
        { timeout: ESPERA_POR_PAGINA_MS, polling: 10 },
      )
      .catch(() => naoDesenhadas++);
  }
  await p.waitForTimeout(1000);
  const memoria2 = memoriaDosRenderizadores(antes);
  await contexto.close();
  return { primeira, memoria1, memoria2, naoDesenhadas };
}

async function noPdfjs(navegador, arquivo, alvo) {
  alvo.atual = arquivo;
  const antes = renderizadoresAgora();
  const contexto = await navegador.newContext({ viewport: { width: 1200, height: 900 } });
  const p = await contexto.newPage();
  await p.goto(`${PDFJS}/`);
  await p.waitForFunction(() => typeof window.abrir === 'function');
  const t0 = Date.now();
  const n = await p.evaluate(() => window.abrir('/arquivo.pdf'));
  const primeira = Date.now() - t0;
  await p.waitForTimeout(500);
  const memoria1 = memoriaDosRenderizadores(antes);
  let naoDesenhadas = 0;
  for (let k = 1; k <= n; k += Math.max(1, Math.floor(n / 100))) {
    await p.evaluate((pg) => (window.visor.currentPageNumber = pg), k);
    await p.waitForTimeout(60);
    // Drawn: the page's view finished rendering (pdf.js's RenderingStates.FINISHED).
    await p.waitForFunction((pg) => window.visor.getPageView(pg - 1)?.renderingState === 3, k, { timeout: ESPERA_POR_PAGINA_MS, polling: 10 }).catch(() => naoDesenhadas++);
  }
  await p.waitForTimeout(1000);
  const memoria2 = memoriaDosRenderizadores(antes);
  await contexto.close();
  return { primeira, memoria1, memoria2, naoDesenhadas };
}

const motivo = falta();
if (motivo) {
  console.log(`skipped: ${motivo}`);
  process.exit(0);
}
const pasta = mkdtempSync(join(tmpdir(), 'tv-bancada-leitor-'));
const GEOTOPO = join(corpus, 'pypdf/009-pdflatex-geotopo/GeoTopo-komprimiert.pdf');
const arquivos = process.argv.slice(2).length
  ? process.argv.slice(2)
  : [...PADRAO.map((a) => join(corpus, a)), join(pasta, 'geotopo-3x.pdf'), join(pasta, 'mil.pdf')];
if (!process.argv.slice(2).length) {
  // The book three times over: 351 pages of real text, figures and fonts.
  execFileSync('qpdf', ['--empty', '--pages', GEOTOPO, GEOTOPO, GEOTOPO, '--', join(pasta, 'geotopo-3x.pdf')]);
  pdfDePaginas(join(pasta, 'mil.pdf'), 1000);
}
const alvo = { atual: '' };
const servidor = servirPdfjs(alvo);
await new Promise((ok) => servidor.listen(PORTA_PDFJS, '127.0.0.4', ok));
const navegador = await iniciar();
try {
  for (const arquivo of arquivos) {
    const n = paginasDe(arquivo);
    const e = await noLeitor(arquivo);
    const j = await noPdfjs(navegador, arquivo, alvo);
    const r = (a, b) => (b > 0 ? (a / b).toFixed(2) : '-');
    console.log(
      `${arquivo.split('/').pop()} (${n} pages): first page ${e.primeira} ms vs pdf.js ${j.primeira} ms (ratio ${r(e.primeira, j.primeira)}); ` +
        `memory after page 1 ${e.memoria1.toFixed(0)} MiB vs ${j.memoria1.toFixed(0)}, after the scroll ${e.memoria2.toFixed(0)} MiB vs ${j.memoria2.toFixed(0)} ` +
        `(ratio ${r(e.memoria2, j.memoria2)}; growth ${r(e.memoria2, e.memoria1)} vs ${r(j.memoria2, j.memoria1)})` +
        (e.naoDesenhadas + j.naoDesenhadas ? `; pages not drawn within ${ESPERA_POR_PAGINA_MS} ms ${e.naoDesenhadas} vs ${j.naoDesenhadas}` : ''),
    );
  }
} finally {
  await encerrar();
  servidor.close();
  rmSync(pasta, { recursive: true, force: true });
}
