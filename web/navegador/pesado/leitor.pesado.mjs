// The reader on files at the sizes people have: 1,000 pages and 200 MiB,
// written here; both open and reach their last page, and the page process
// gives memory back after scrolling through (the heavy run only).
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { LOCAL, arquivosDoTeste, encerrar, exigir, iniciar, pagina, pronta } from '../ambiente.mjs';
import { ponteViva } from '../ponte-viva.mjs';
import { pdfDeImagens, pdfDePaginas } from './gerar.mjs';

const motivo = exigir();

// The file reaches the page by a fetch of its own origin (too large to pass as a script argument).
async function abrir(arquivo, nome) {
  const { p, contexto } = await pagina({ viewport: { width: 1200, height: 900 } });
  await ponteViva(p, { leitor_pendente: { id: 'k1', nome }, app_documento: null });
  arquivosDoTeste.set('/__teste/arquivo.pdf', arquivo);
  await p.goto(`${LOCAL}/editor`);
  await pronta(p);
  await p.evaluate(() => (window.__funcoes.leitor_ler = async () => (await fetch('/__teste/arquivo.pdf')).arrayBuffer()));
  await p.evaluate(() => {
    history.pushState({}, '', '/leitor?origem=desktop');
    window.dispatchEvent(new PopStateEvent('popstate', { state: {} }));
  });
  return { p, contexto };
}

const noVisor = (p, corpo, a) =>
  p.evaluate(
    async ([c, x]) => {
      const r = await document.querySelector('embedpdf-container')?.registry;
      if (!r) return null;
      const cap = (id) => r.getPlugin(id).provides();
      const id = cap('document-manager').getActiveDocumentId();
      return new Function('cap', 'id', 'a', `return (async () => { ${c} })();`)(cap, id, x);
    },
    [corpo, a],
  );

// Asks for the page (again, until the layout is there) and answers the page shown.
const irPara = (p, n) =>
  noVisor(p, 'const s = cap("scroll").forDocument(id); if (s.getCurrentPage() !== a) s.scrollToPage({ pageNumber: a, behavior: "instant" }); await new Promise((ok) => setTimeout(ok, 200)); return s.getCurrentPage();', n);

async function heap(s) {
  await s.send('HeapProfiler.collectGarbage');
  const { metrics } = await s.send('Performance.getMetrics');
  return metrics.find((m) => m.name === 'JSHeapUsedSize').value;
}

describe.skipIf(motivo)('the reader on large files', { timeout: 600000 }, () => {
  let pasta;
  beforeAll(async () => {
    pasta = mkdtempSync(join(tmpdir(), 'tv-pesado-'));
    await iniciar();
  });
  afterAll(async () => {
    await encerrar();
    rmSync(pasta, { recursive: true, force: true });
  });

  it('a 1,000-page file: every page reached, the last one read, memory back after the scroll', async () => {
    const arquivo = join(pasta, 'mil.pdf');
    pdfDePaginas(arquivo, 1000);
    execFileSync('qpdf', ['--check', arquivo], { stdio: 'ignore' });
    const { p, contexto } = await abrir(arquivo, 'mil.pdf');
    await expect.poll(() => noVisor(p, 'return cap("document-manager").getActiveDocument()?.pageCount ?? 0'), { timeout: 60000 }).toBe(1000);
    const s = await contexto.newCDPSession(p);
    await s.send('Performance.enable');
    const inicio = await heap(s);
    for (let k = 50; k <= 1000; k += 50) {
      await expect.poll(() => irPara(p, k), { timeout: 30000 }).toBe(k);
    }
    // The page answers once it has taken the document, when the comments of every page are read.
    const texto = () => p.evaluate(() => new Promise((ok) => window.dispatchEvent(new CustomEvent('tv:texto-da-pagina', { detail: { pagina: 1000, responder: ok } }))));
    await expect.poll(texto, { timeout: 60000 }).toBe('Pagina 1000');
    const fim = await heap(s);
    expect(fim).toBeLessThan(Math.max(1.5 * inicio, inicio + 64 * 1024 * 1024));
    await contexto.close();
  });

  it('a 200 MiB file opens and shows its last page', async () => {
    const arquivo = join(pasta, 'grande.pdf');
    const tamanho = pdfDeImagens(arquivo, 200 * 1024 * 1024);
    expect(tamanho).toBeGreaterThan(200 * 1024 * 1024);
    const { p } = await abrir(arquivo, 'grande.pdf');
    let caiu = false;
    p.on('crash', () => (caiu = true));
    const paginas = Number(/Pages:\s+(\d+)/.exec(execFileSync('pdfinfo', [arquivo], { encoding: 'utf8' }))[1]);
    await expect.poll(() => noVisor(p, 'return cap("document-manager").getActiveDocument()?.pageCount ?? 0'), { timeout: 120000 }).toBe(paginas);
    await expect.poll(() => irPara(p, paginas), { timeout: 60000 }).toBe(paginas);
    expect(caiu).toBe(false);
  });
});
