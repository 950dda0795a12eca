// A styled rewrite from the editor page over the real worker: a paragraph
// of a LibreOffice page clicked, its new text typed, one word selected and
// made bold, another selected and made red, applied; the saved file judged
// by qpdf, pdffonts (the bold standard font beside the paragraph's own),
// pdftotext (the new text) and pdftoppm (the red word's ink is red, the
// others' is not), and opened in the page again with the new paragraph in
// its block list.
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { join } from 'node:path';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { exigir } from './ambiente.mjs';
import { ESPERA, MOTOR, editorComMotor } from './motor-vivo.mjs';

const CORPUS = join(process.env.TOLVANESK_SHARED_DIR ?? new URL('../../../shared', import.meta.url).pathname, 'corpus');
const DOIS = join(CORPUS, 'pypdf/002-trivial-libre-office-writer/002-trivial-libre-office-writer.pdf');
const PROGRAMAS = ['qpdf', 'pdftotext', 'pdffonts', 'pdftoppm'];

function semFerramenta() {
  const base = exigir();
  if (base) return base;
  const falta = PROGRAMAS.filter((p) => spawnSync('which', [p]).status !== 0);
  const motivo = falta.length ? `missing ${falta.join(', ')}` : !existsSync(DOIS) ? `no corpus at ${CORPUS}` : !existsSync(MOTOR) ? `no worker at ${MOTOR}` : null;
  if (motivo && process.env.CI) throw new Error(motivo);
  return motivo;
}
const motivo = semFerramenta();

const fontesDe = (caminho) =>
  execFileSync('pdffonts', [caminho], { encoding: 'utf8' })
    .split('\n')
    .slice(2)
    .filter(Boolean)
    .map((l) => l.split(/\s+/)[0].replace(/^[A-Z]{6}\+/, ''));

/** pdftotext's words of page 1 with their boxes, in points from the top left. */
function caixasDasPalavras(caminho) {
  const html = execFileSync('pdftotext', ['-bbox', '-f', '1', '-l', '1', caminho, '-'], { encoding: 'utf8' });
  return [...html.matchAll(/<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)<\/word>/g)].map((m) => ({ caixa: m.slice(1, 5).map(Number), texto: m[5] }));
}

/**
 * The mean red and green of the ink (pixels darker than 200 in some channel)
 * inside a word's box, from pdftoppm at 100 dpi.
 */
function tintaDaPalavra(caminho, caixa) {
  const escala = 100 / 72;
  const [x0, y0, x1, y1] = caixa.map((v, i) => Math.round(v * escala) + (i < 2 ? -1 : 1));
  const ppm = execFileSync('pdftoppm', ['-r', '100', '-f', '1', '-l', '1', '-x', String(x0), '-y', String(y0), '-W', String(x1 - x0), '-H', String(y1 - y0), caminho], { maxBuffer: 1 << 26 });
  // P6, width, height, 255, then the pixels.
  const cabecalho = /^P6\s+(\d+)\s+(\d+)\s+255\s/.exec(ppm.subarray(0, 40).toString('latin1'));
  const inicio = cabecalho[0].length;
  let r = 0;
  let g = 0;
  let n = 0;
  for (let i = inicio; i + 2 < ppm.length; i += 3) {
    if (Math.min(ppm[i], ppm[i + 1], ppm[i + 2]) >= 200) continue;
    r += ppm[i];
    g += ppm[i + 1];
    n++;
  }
  return { r: r / n, g: g / n, n };
}

describe.skipIf(motivo)('a styled rewrite from the editor page', () => {
  let p, mensagem, salvar, ferramenta, agir, abrir, fechar;

  beforeAll(async () => {
    ({ p, mensagem, salvar, ferramenta, agir, abrir, fechar } = await editorComMotor(DOIS, 'dois.pdf'));
  }, 120000);

  afterAll(async () => {
    await fechar?.();
  });

  async function listar() {
    await ferramenta('editar');
    await p.fill('[data-testid=campo-pagina]', '1');
    return agir('blocos-de-texto');
  }

  /** Selects `palavra` in the new text, as a person drags over it. */
  const selecionar = (palavra) =>
    p.$eval(
      '[data-testid=bloco-texto]',
      (campo, w) => {
        const i = campo.value.indexOf(w);
        campo.focus();
        campo.setSelectionRange(i, i + w.length);
      },
      palavra,
    );

  it('sets one word bold and one red, and the saved file shows both', async () => {
    await listar();
    await p.waitForSelector('[data-testid=bloco-0]', ESPERA);
    expect(await p.getAttribute('[data-testid=bloco-0]', 'title')).toMatch(/^Lorem ipsum dolor/);
    await p.click('[data-testid=bloco-0]');
    const novo = 'Lorem forte dolor sit amet, rubro consetetur sadipscing elitr.';
    await p.fill('[data-testid=bloco-texto]', novo);
    // Nothing selected: the page says how, and nothing is styled.
    await p.$eval('[data-testid=bloco-texto]', (c) => c.setSelectionRange(3, 3));
    await p.click('[data-testid=bloco-negrito]');
    await expect.poll(mensagem, ESPERA).toBe('Selecione no texto novo o trecho a destacar.');
    expect(await p.$('[data-testid=bloco-previa]')).toBeNull();

    await selecionar('forte');
    await p.click('[data-testid=bloco-negrito]');
    await selecionar('rubro');
    await p.fill('[data-testid=bloco-cor-valor]', '#ff0000');
    await p.click('[data-testid=bloco-cor]');
    // The preview shows the two stretches as they will be drawn, once the
    // page has taken the colour click in (on a loaded machine, a moment later).
    const previa = () => p.$$eval('[data-testid=bloco-previa] span', (s) => s.map((e) => [e.textContent, getComputedStyle(e).fontWeight, getComputedStyle(e).color]));
    await expect.poll(async () => (await previa()).filter(([, , cor]) => cor === 'rgb(255, 0, 0)').map(([t]) => t), ESPERA).toEqual(['rubro']);
    const vista = await previa();
    expect(vista.filter(([, peso]) => peso === '700').map(([t]) => t)).toEqual(['forte']);
    expect(vista.map(([t]) => t).join('')).toBe(novo);

    await p.click('[data-testid=bloco-aplicar]');
    await expect.poll(mensagem, ESPERA).toBe('Parágrafo reescrito na fonte dele.');
    const salvo = await salvar();
    expect(spawnSync('qpdf', ['--check', salvo]).status).toBe(0);
    // The bold word in the standard bold of the paragraph's sans face, beside its own font.
    const fontes = fontesDe(salvo);
    expect(fontes).toContain('Helvetica-Bold');
    expect(fontes).toContain('DejaVuSans');
    const palavras = caixasDasPalavras(salvo);
    expect(
      execFileSync('pdftotext', ['-raw', '-f', '1', '-l', '1', salvo, '-'], { encoding: 'utf8' })
        .split('\n')
        .filter(Boolean)
        .join(' ')
        .startsWith(novo),
    ).toBe(true);
    // The red word's ink is red; the ink of a word beside it is grey.
    const rubro = tintaDaPalavra(salvo, palavras.find((w) => w.texto === 'rubro').caixa);
    const sit = tintaDaPalavra(salvo, palavras.find((w) => w.texto === 'sit').caixa);
    expect(rubro.n).toBeGreaterThan(20);
    expect(rubro.r).toBeGreaterThanOrEqual(2 * rubro.g);
    expect(sit.n).toBeGreaterThan(20);
    expect(sit.r).toBeLessThan(1.2 * sit.g + 10);

    // The saved file opens in the page again, its paragraph the new text.
    await abrir(salvo, 'estilos.pdf');
    await listar();
    await p.waitForSelector('[data-testid=bloco-0]', ESPERA);
    expect(((await p.getAttribute('[data-testid=bloco-0]', 'title')) ?? '').replace(/\s+/g, ' ').trim()).toBe(novo);
    await p.click('[data-testid=editar-texto-fechar]');
    await p.waitForSelector('[data-testid=editor-de-texto]', { state: 'detached', ...ESPERA });
  }, 300000);
});
