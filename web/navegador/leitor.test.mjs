// The reader and the editor's start page against a fake shell: a corpus PDF
// drawn page by page, the page reversal through the engine command (checked
// against qpdf and pdftotext), saving, the hand-over, refusals and markup.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { LOCAL, SITE, encerrar, exigir, iniciar, pagina, pronta } from './ambiente.mjs';
import { chamadasDe, ponteViva, responder, responderBytes, ultimoCorpo } from './ponte-viva.mjs';

const CORPUS = join(process.env.TOLVANESK_SHARED_DIR ?? new URL('../../../shared', import.meta.url).pathname, 'corpus');
const ARQUIVO = join(CORPUS, 'pypdf/004-pdflatex-4-pages/pdflatex-4-pages.pdf');
const PROGRAMAS = ['pdfinfo', 'qpdf', 'pdftotext'];

function semFerramenta() {
  const base = exigir();
  if (base) return base;
  const falta = PROGRAMAS.filter((p) => {
    try {
      execFileSync('which', [p], { stdio: 'ignore' });
      return false;
    } catch {
      return true;
    }
  });
  const motivo = falta.length ? `missing ${falta.join(', ')}` : !existsSync(ARQUIVO) ? `no corpus at ${CORPUS}` : null;
  if (motivo && process.env.CI) throw new Error(motivo);
  return motivo;
}
const motivo = semFerramenta();

const paginasDe = (caminho) => Number(/Pages:\s+(\d+)/.exec(execFileSync('pdfinfo', [caminho], { encoding: 'utf8' }))[1]);
const textoDe = (caminho, n) => execFileSync('pdftotext', ['-f', String(n), '-l', String(n), caminho, '-'], { encoding: 'utf8' }).replace(/\s+/g, ' ').trim();

/** The engine's answer: report length (32-bit little-endian), report, PDF. */
function enquadrar(relatorio, pdf) {
  const r = Buffer.from(JSON.stringify(relatorio));
  const n = Buffer.alloc(4);
  n.writeUInt32LE(r.length);
  return Buffer.concat([n, r, pdf ?? Buffer.alloc(0)]);
}

async function leitor({ bytes, nome = 'pdflatex-4-pages.pdf', largura = 1000, url = '/leitor?origem=desktop', respostas = {} } = {}) {
  const { p, erros } = await pagina({ viewport: { width: largura, height: 800 } });
  await ponteViva(p, { leitor_pendente: { id: 'k1', nome }, app_documento: null, ...respostas });
  await p.goto(`${LOCAL}/editor`);
  await pronta(p);
  if (bytes) await responderBytes(p, 'leitor_ler', bytes);
  await p.evaluate((u) => history.pushState({}, '', u), url);
  await p.evaluate(() => window.dispatchEvent(new PopStateEvent('popstate', { state: {} })));
  return { p, erros };
}

const folhas = (p) => p.evaluate(() => document.querySelectorAll('.tv-leitor-folha canvas').length);
const texto = (p, n) => p.evaluate((pagina) => new Promise((ok) => window.dispatchEvent(new CustomEvent('tv:texto-da-pagina', { detail: { pagina, responder: ok } }))), n);

async function desenharTodas(p) {
  const n = await folhas(p);
  for (let i = 1; i <= n; i++) {
    await p.evaluate((k) => document.querySelector(`.tv-leitor-folha[data-pagina="${k}"]`).scrollIntoView(), i);
    await p.waitForSelector(`.tv-leitor-folha[data-pagina="${i}"][data-desenhada]`);
  }
}

describe.skipIf(motivo)('the reader', () => {
  let pasta;
  let original;
  beforeAll(async () => {
    pasta = mkdtempSync(join(tmpdir(), 'tv-leitor-'));
    original = readFileSync(ARQUIVO);
    await iniciar();
  });
  afterAll(async () => {
    await encerrar();
    rmSync(pasta, { recursive: true, force: true });
  });

  it('opens the pending file: one canvas per page, each drawn as it scrolls in, the name reported', async () => {
    const { p, erros } = await leitor({ bytes: original });
    await p.waitForSelector('.tv-leitor-folha');
    expect(await folhas(p)).toBe(paginasDe(ARQUIVO));
    expect(await p.textContent('[data-testid=leitor-nome]')).toBe('pdflatex-4-pages.pdf');
    // The place strip above the reader names the document and the sending tip.
    await p.waitForSelector('tv-faixa-do-lugar [data-testid=faixa-documento]');
    expect(await p.textContent('tv-faixa-do-lugar [data-testid=faixa-documento]')).toBe('pdflatex-4-pages.pdf');
    expect(await p.getAttribute('tv-faixa-do-lugar', 'data-variante')).toBe('no-app');
    expect((await p.textContent('[data-testid=faixa-dica]')).trim()).toBe('“Enviar para assinatura” leva uma cópia para a sua conta online');
    await p.waitForSelector('.tv-leitor-folha[data-pagina="1"][data-desenhada]');
    // The last page is not drawn before it comes near the view.
    expect(await p.$('.tv-leitor-folha[data-pagina="4"][data-desenhada]')).toBeNull();
    await desenharTodas(p);
    // A drawn canvas is not blank.
    const tinta = await p.evaluate(() => {
      const c = document.querySelector('.tv-leitor-folha[data-pagina="1"] canvas');
      const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      let escuros = 0;
      for (let i = 0; i < d.length; i += 4) if (d[i] < 128 && d[i + 3] > 0) escuros++;
      return escuros;
    });
    expect(tinta).toBeGreaterThan(100);
    expect((await chamadasDe(p, 'leitor_ler')).map((c) => c.argumentos)).toEqual([{ id: 'k1' }]);
    expect((await chamadasDe(p, 'app_documento')).map((c) => c.argumentos)).toEqual([{ nome: 'pdflatex-4-pages.pdf' }]);
    expect(await texto(p, 1)).toBe(textoDe(ARQUIVO, 1));
    expect(erros).toEqual([]);
  });

  it('reverses the pages through the engine command and shows its PDF', async () => {
    const saida = join(pasta, 'invertido.pdf');
    execFileSync('qpdf', [ARQUIVO, '--pages', '.', 'z-1', '--', saida]);
    const invertido = readFileSync(saida);
    const { p } = await leitor({ bytes: original });
    await p.waitForSelector('.tv-leitor-folha[data-pagina="1"][data-desenhada]');
    await responderBytes(p, 'motor_executar', enquadrar({ paginas: 4 }, invertido));
    await p.click('[data-testid=leitor-inverter]');
    await p.waitForSelector('[data-testid=leitor-nao-salvo]');

    const [chamada] = await chamadasDe(p, 'motor_executar');
    const opcoes = Buffer.from(JSON.stringify({ nome: 'pdflatex-4-pages.pdf' }));
    expect(chamada.cabecalhos).toEqual({ 'x-tolvanesk-operacao': 'inverter', 'x-tolvanesk-tamanhos': `${opcoes.length},${original.length}` });
    const corpo = await ultimoCorpo(p);
    expect(corpo.subarray(0, opcoes.length).toString()).toBe(opcoes.toString());
    expect(corpo.subarray(opcoes.length).equals(original)).toBe(true);

    await p.waitForSelector('.tv-leitor-folha[data-pagina="1"][data-desenhada]');
    const primeira = await texto(p, 1);
    expect(primeira.length).toBeGreaterThan(20);
    expect(primeira).toBe(textoDe(saida, 1));
    expect(primeira).not.toBe(textoDe(ARQUIVO, 1));

    // Saving sends the bytes shown under the file's key, and clears the mark.
    await p.click('[data-testid=leitor-salvar]');
    await p.waitForFunction(() => !document.querySelector('[data-testid=leitor-nao-salvo]'));
    const [salvar] = await chamadasDe(p, 'leitor_salvar');
    expect(salvar.cabecalhos).toEqual({ 'x-tolvanesk-arquivo': 'k1' });
    expect((await ultimoCorpo(p)).equals(invertido)).toBe(true);
  });

  it('shows a refusal as it came, keeping the document', async () => {
    const { p } = await leitor({ bytes: original, respostas: { motor_executar: { erro: 'indisponivel: <b>inverter</b> is not available in this build' } } });
    await p.waitForSelector('.tv-leitor-folha[data-pagina="1"][data-desenhada]');
    await p.click('[data-testid=leitor-inverter]');
    await p.waitForSelector('[data-testid=leitor-mensagem]');
    expect(await p.textContent('[data-testid=leitor-mensagem]')).toBe('indisponivel: <b>inverter</b> is not available in this build');
    expect(await p.$('[data-testid=leitor-mensagem] b')).toBeNull();
    expect(await folhas(p)).toBe(4);
    expect(await p.$('[data-testid=leitor-nao-salvo]')).toBeNull();
  });

  it('save as takes the new key; the hand-over sends the bytes and the encoded name', async () => {
    const { p } = await leitor({ bytes: original, nome: 'relatório final.pdf', respostas: { leitor_salvar_como: { id: 'k2', nome: 'cópia.pdf' } } });
    await p.waitForSelector('.tv-leitor-folha');
    await p.click('[data-testid=leitor-salvar-como]');
    await p.waitForFunction(() => document.querySelector('[data-testid=leitor-nome]')?.textContent === 'cópia.pdf');
    const [como] = await chamadasDe(p, 'leitor_salvar_como');
    expect(como.cabecalhos).toEqual({ 'x-tolvanesk-nome': encodeURIComponent('relatório final.pdf') });
    await p.click('[data-testid=leitor-salvar]');
    await p.waitForFunction(() => window.__chamadas.some((c) => c.comando === 'leitor_salvar'));
    expect((await chamadasDe(p, 'leitor_salvar'))[0].cabecalhos).toEqual({ 'x-tolvanesk-arquivo': 'k2' });
    await p.click('[data-testid=leitor-enviar]');
    await p.waitForFunction(() => window.__chamadas.some((c) => c.comando === 'assinatura_preparar'));
    const [enviar] = await chamadasDe(p, 'assinatura_preparar');
    expect(enviar.cabecalhos).toEqual({ 'x-tolvanesk-nome': 'c%C3%B3pia.pdf' });
    expect((await ultimoCorpo(p)).equals(original)).toBe(true);
  });

  it("a later launch's file asks first when changes are unsaved", async () => {
    const { p } = await leitor({ bytes: original });
    await p.waitForSelector('.tv-leitor-folha');
    await responderBytes(p, 'motor_executar', enquadrar({}, original));
    await p.click('[data-testid=leitor-inverter]');
    await p.waitForSelector('[data-testid=leitor-nao-salvo]');
    await responder(p, 'leitor_pendente', { id: 'k3', nome: 'outro.pdf' });
    const perguntas = [];
    p.on('dialog', (d) => {
      perguntas.push(d.message());
      void (perguntas.length === 1 ? d.dismiss() : d.accept());
    });
    await p.evaluate(() => window.dispatchEvent(new CustomEvent('tolvanesk:arquivo')));
    await p.waitForTimeout(200);
    expect(await p.textContent('[data-testid=leitor-nome]')).toBe('pdflatex-4-pages.pdf');
    await p.evaluate(() => window.dispatchEvent(new CustomEvent('tolvanesk:arquivo')));
    await p.waitForFunction(() => document.querySelector('[data-testid=leitor-nome]')?.textContent === 'outro.pdf');
    expect(perguntas).toHaveLength(2);
    expect((await chamadasDe(p, 'leitor_ler')).map((c) => c.argumentos.id)).toEqual(['k1', 'k3']);
  });

  it('opens the key of the query; without one and nothing pending, the empty state', async () => {
    const { p } = await leitor({ bytes: original, url: '/leitor?arquivo=k9' });
    await p.waitForSelector('.tv-leitor-folha');
    expect((await chamadasDe(p, 'leitor_ler')).map((c) => c.argumentos)).toEqual([{ id: 'k9' }]);
    expect(await chamadasDe(p, 'leitor_pendente')).toEqual([]);

    const vazio = await leitor({ respostas: { leitor_pendente: null } });
    await vazio.p.waitForSelector('[data-testid=leitor-vazio]');
    expect(await chamadasDe(vazio.p, 'leitor_ler')).toEqual([]);
  });

  it('markup in the file name and the /Title is shown as text', async () => {
    const marcacao = '<img src=x onerror="window.__rodou=1">';
    // A PDF with that title, written by hand and repaired by qpdf.
    const cru = join(pasta, 'titulo-cru.pdf');
    const feito = join(pasta, 'titulo.pdf');
    const conteudo = `%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]>>endobj\n4 0 obj<</Title(${marcacao.replace(/[()\\]/g, '\\$&')})>>endobj\ntrailer<</Root 1 0 R/Info 4 0 R/Size 5>>\n%%EOF\n`;
    writeFileSync(cru, conteudo, 'latin1');
    try {
      execFileSync('qpdf', [cru, feito]);
    } catch (e) {
      if (e.status !== 3) throw e;
    }
    const { p, erros } = await leitor({ bytes: readFileSync(feito), nome: `${marcacao}.pdf` });
    await p.waitForSelector('[data-testid=leitor-titulo]');
    expect(await p.textContent('[data-testid=leitor-titulo]')).toBe(marcacao);
    expect(await p.textContent('[data-testid=leitor-nome]')).toBe(`${marcacao}.pdf`);
    expect(await p.$('tv-leitor-page img')).toBeNull();
    expect(await p.evaluate(() => window.__rodou ?? 0)).toBe(0);
    expect(erros).toEqual([]);
  });
});

describe.skipIf(motivo)('the reader in a browser and the editor start page', () => {
  beforeAll(iniciar);
  afterAll(encerrar);

  it('a file input opens a PDF and the bytes are offered as a download', async () => {
    const { p } = await pagina({ viewport: { width: 1000, height: 800 } });
    await p.goto(`${SITE}/leitor`);
    await pronta(p);
    await p.setInputFiles('[data-testid=leitor-arquivo]', ARQUIVO);
    await p.waitForSelector('.tv-leitor-folha[data-pagina="1"][data-desenhada]');
    expect(await p.$('[data-testid=leitor-inverter]')).toBeNull();
    const [download] = await Promise.all([p.waitForEvent('download'), p.click('[data-testid=leitor-baixar]')]);
    expect(download.suggestedFilename()).toBe('pdflatex-4-pages.pdf');
    const baixado = join(tmpdir(), `tv-baixado-${process.pid}.pdf`);
    await download.saveAs(baixado);
    expect(readFileSync(baixado).equals(readFileSync(ARQUIVO))).toBe(true);
    rmSync(baixado, { force: true });

    // A file that is not a PDF is refused with a message; the document shown stays.
    const falso = join(tmpdir(), `tv-falso-${process.pid}.pdf`);
    writeFileSync(falso, 'isto não é um PDF');
    await p.setInputFiles('[data-testid=leitor-arquivo]', falso);
    await p.waitForSelector('[data-testid=leitor-mensagem]');
    expect(await p.textContent('[data-testid=leitor-mensagem]')).toMatch(/^Não deu para abrir este PDF: /);
    expect(await p.textContent('[data-testid=leitor-nome]')).toBe('pdflatex-4-pages.pdf');
    expect(await folhas(p)).toBe(4);
    rmSync(falso, { force: true });
  });

  it('in the demonstration "Enviar para assinatura" opens the new-document page in the panel', async () => {
    const { p } = await pagina({ viewport: { width: 1000, height: 800 } });
    await p.goto(`${SITE}/leitor?modo=app`);
    await pronta(p);
    await p.setInputFiles('[data-testid=leitor-arquivo]', ARQUIVO);
    await p.waitForSelector('[data-testid=leitor-enviar]');
    await p.click('[data-testid=leitor-enviar]', { timeout: 5000 });
    await p.waitForFunction(() => document.querySelector('.tv-barra-aba[data-lugar=assinaturas]')?.getAttribute('aria-selected') === 'true', null, { timeout: 5000 });
    await expect.poll(() => p.frames().map((f) => new URL(f.url()).pathname), { timeout: 5000 }).toContain('/documentos/novo');
  });

  it('the start page lists the recent files and opens them in the reader by key', async () => {
    const { p } = await pagina({ viewport: { width: 1000, height: 800 } });
    await ponteViva(p, { editor_recentes: [{ indice: 0, nome: 'a <i>b</i>.pdf', quando: 1 }, { indice: 1, nome: 'c.pdf', quando: 2 }], editor_abrir_recente: { id: 'r1', nome: 'c.pdf' } });
    await p.goto(`${LOCAL}/editor?origem=desktop`);
    await pronta(p);
    await p.waitForSelector('[data-testid=editor-recentes] li');
    expect(await p.$$eval('[data-testid=editor-recentes] li', (l) => l.map((x) => x.textContent.trim()))).toEqual(['a <i>b</i>.pdf', 'c.pdf']);
    await responderBytes(p, 'leitor_ler', readFileSync(ARQUIVO));
    await p.click('text=c.pdf');
    await p.waitForURL(`${LOCAL}/leitor?arquivo=r1`);
    await p.waitForFunction(() => document.querySelector('[data-testid=leitor-nome]')?.textContent === 'c.pdf');
    expect((await chamadasDe(p, 'editor_abrir_recente')).map((c) => c.argumentos)).toEqual([{ indice: 1 }]);
  });
});

