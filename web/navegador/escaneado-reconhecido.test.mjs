// A scanned page edited in the editor page with the text recognition the
// build ships: a corpus text page drawn by pdftoppm at 300 dpi and wrapped
// by img2pdf (an image-only page, as a scanner writes it) is opened over the
// real engine worker; "Editar PDF digitalizado" recognises its first
// paragraph with the served /ocr/ module and models, whose words agree with
// pdftotext's of the source page; a word is changed, applied and saved, and
// pdftotext of the result reads it, while the page outside the changed line
// stays as scanned (pdftoppm). A model archive that does not come is named
// in Portuguese.
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { exigir } from './ambiente.mjs';
import { ESPERA, MOTOR, editorComMotor } from './motor-vivo.mjs';

const PYTHON = '/usr/bin/python3';
const FONTE = join(process.env.TOLVANESK_SHARED_DIR ?? '../../shared', 'corpus', 'pypdf', '021-pdfa', 'crazyones-pdfa.pdf');
// The first paragraph of the page (pdftotext: x 83.96 to 364.10, y 117.38 to 137.60), with a margin.
const AREA = [76, 112, 296, 30];
const [VELHA, NOVA] = ['misfits', 'dreamers'];
// The letters the shipped recognition model cannot read (its character list lacks them).
const SEM_LEITURA = /[ãõçâêôÃÕÇÂÊÔÁÍÚÀñ]/;

function semFerramenta() {
  const base = exigir();
  if (base) return base;
  const faltando = ['pdftoppm', 'pdftotext', 'img2pdf', 'qpdf'].find((p) => spawnSync('which', [p]).status !== 0);
  const motivo = !existsSync(MOTOR)
    ? `no engine worker at ${MOTOR} (TOLVANESK_MOTOR)`
    : !existsSync(FONTE)
      ? `the corpus file ${FONTE} is missing (TOLVANESK_SHARED_DIR)`
      : faltando
        ? `${faltando} is missing (scripts/deps installs it)`
        : spawnSync(PYTHON, ['-c', 'import numpy, PIL']).status !== 0
          ? 'python3-numpy or python3-pil is missing'
          : !existsSync(join(process.env.TOLVANESK_EDITOR_LOCAL ?? '', 'ocr', 'PP-OCRv6_small_rec_onnx_infer.tar'))
            ? 'the built front end has no recognition models'
            : null;
  if (motivo && process.env.CI) throw new Error(motivo);
  return motivo;
}
const motivo = semFerramenta();

/** The words of a text, lower case, letters and digits only. */
const palavras = (t) =>
  t
    .toLowerCase()
    .split(/\s+/)
    .map((w) => w.replace(/[^\p{L}\p{N}]/gu, ''))
    .filter(Boolean);

/** pdftotext's words of page 1 inside a box (x, y, width, height in points), in reading order. */
function palavrasNaCaixa(pdf, [x, y, w, h]) {
  const html = execFileSync('pdftotext', ['-bbox', '-f', '1', '-l', '1', pdf, '-'], { encoding: 'utf8' });
  return [...html.matchAll(/<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)<\/word>/g)]
    .map((m) => ({ caixa: m.slice(1, 5).map(Number), texto: m[5].replace(/&amp;/g, '&').replace(/&lt;/g, '<').replace(/&gt;/g, '>') }))
    .filter(({ caixa: [x0, y0, x1, y1] }) => x0 >= x && x1 <= x + w && y0 >= y && y1 <= y + h);
}

/** The share of the source's words (a multiset) that the read words hold. */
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

// The scan: the page at 300 dpi, wrapped as an image-only PDF of the page's size.
const ESCANEAR = `
import subprocess, sys
fonte, pasta = sys.argv[1], sys.argv[2]
subprocess.run(['pdftoppm', '-r', '300', '-singlefile', '-png', fonte, pasta + '/pagina'], check=True)
subprocess.run(['img2pdf', '--imgsize', '300dpi', '-o', pasta + '/escaneado.pdf', pasta + '/pagina.png'], check=True)
`;

// PSNR of two PDFs' first pages drawn at 100 dpi in grey, outside the boxes
// given (points, x, y, width, height); "inf" when they are the same there.
const PSNR = `
import json, subprocess, sys
import numpy as np
from PIL import Image
a, b, pasta, caixas = sys.argv[1], sys.argv[2], sys.argv[3], json.loads(sys.argv[4])
def cinza(pdf, nome):
    subprocess.run(['pdftoppm', '-r', '100', '-gray', '-singlefile', '-png', pdf, pasta + '/' + nome], check=True)
    return np.asarray(Image.open(pasta + '/' + nome + '.png').convert('L'), dtype=np.float64)
x, y = cinza(a, 'psnr-a'), cinza(b, 'psnr-b')
fora = np.ones(x.shape, dtype=bool)
k = 100 / 72
for cx, cy, cw, ch in caixas:
    fora[max(0, int(cy * k)):int((cy + ch) * k) + 1, max(0, int(cx * k)):int((cx + cw) * k) + 1] = False
erro = float(((x - y)[fora] ** 2).mean())
print(json.dumps({'psnr': 'inf' if erro == 0 else 10 * np.log10(255 ** 2 / erro), 'dentro': float(((x - y)[~fora] ** 2).mean())}))
`;

describe.skipIf(motivo)('a scan recognised by the shipped models in the editor page', { timeout: 600000 }, () => {
  let pasta, editor;
  beforeAll(async () => {
    pasta = mkdtempSync(join(tmpdir(), 'tv-reconhecido-'));
    execFileSync(PYTHON, ['-c', ESCANEAR, FONTE, pasta]);
  }, 120000);
  afterAll(async () => {
    await editor?.fechar?.();
    if (pasta) rmSync(pasta, { recursive: true, force: true });
  });

  const escolherArea = async (p) => {
    for (const [campo, v] of [['x', AREA[0]], ['y', AREA[1]], ['largura', AREA[2]], ['altura', AREA[3]]]) await p.fill(`[data-testid=escaneado-${campo}]`, String(v));
  };

  it('recognises the first paragraph, applies a changed word, and saves it as text over the unchanged scan', async () => {
    const escaneado = join(pasta, 'escaneado.pdf');
    editor = await editorComMotor(escaneado, 'escaneado.pdf');
    const { p, erros, ferramenta, clicarEEsperar, mensagem, salvar } = editor;
    // The scan carries no text.
    expect(execFileSync('pdftotext', [escaneado, '-'], { encoding: 'utf8' }).trim()).toBe('');
    await ferramenta('editar-escaneado');
    await escolherArea(p);
    // Every step the progress line shows while the models load and run.
    await p.evaluate(() => {
      window.__etapas = [];
      new MutationObserver(() => {
        const t = document.querySelector('[data-testid=ferramenta-etapa]')?.textContent;
        if (t && window.__etapas.at(-1) !== t) window.__etapas.push(t);
      }).observe(document.body, { subtree: true, childList: true, characterData: true });
    });
    await clicarEEsperar('[data-testid=acao-ler-area]');
    expect(await mensagem()).toBe('2 linhas lidas na página 1.');
    const etapas = await p.evaluate(() => window.__etapas);
    expect(etapas.some((t) => t.startsWith('Carregando os modelos de reconhecimento de texto')), etapas.join(' | ')).toBe(true);
    expect(etapas.some((t) => /^(Procurando as linhas de texto da área|Reconhecendo o texto: \d+ de 2 linhas)…$/.test(t)), etapas.join(' | ')).toBe(true);

    // The recognised words against pdftotext's words of the source paragraph.
    const linhas = await p.$$eval('[data-testid^=escaneado-linha-]', (xs) => xs.map((x) => ({ texto: x.value, caixa: x.dataset.caixa.split(',').map(Number) })));
    expect(linhas).toHaveLength(2);
    const lidas = linhas.flatMap((l) => palavras(l.texto));
    const fonte = palavrasNaCaixa(FONTE, AREA).flatMap((w) => palavras(w.texto)).filter((w) => !SEM_LEITURA.test(w));
    expect(fonte.length).toBeGreaterThan(15);
    const acordo = concordancia(lidas, fonte);
    expect(acordo, `${lidas.join(' ')}\n${fonte.join(' ')}`).toBeGreaterThanOrEqual(0.85);

    // One word changed in the line that holds it, and applied.
    const k = linhas.findIndex((l) => palavras(l.texto).includes(VELHA));
    expect(k, JSON.stringify(linhas)).toBeGreaterThanOrEqual(0);
    const novoTexto = linhas[k].texto.replace(/misfits/i, NOVA);
    await p.fill(`[data-testid=escaneado-linha-${k}]`, novoTexto);
    await clicarEEsperar('[data-testid=acao-aplicar-texto]');
    expect(await mensagem()).toBe('Texto novo aplicado em 1 linha.');

    const salvo = await salvar();
    const check = spawnSync('qpdf', ['--check', salvo], { encoding: 'utf8' });
    expect(check.status, check.stdout + check.stderr).toBe(0);
    // pdftotext reads the new line: the new word, not the old one.
    const texto = palavras(execFileSync('pdftotext', [salvo, '-'], { encoding: 'utf8' }));
    expect(texto).toContain(NOVA);
    expect(texto).not.toContain(VELHA);
    for (const w of palavras(novoTexto)) expect(texto, w).toContain(w);
    // The other line and the rest of the page keep the scan's pixels: the
    // page outside the changed line's box (grown by 3 pt) is within 35 dB.
    const [x, y, w, h] = linhas[k].caixa;
    const medida = JSON.parse(execFileSync(PYTHON, ['-c', PSNR, escaneado, salvo, pasta, JSON.stringify([[x - 3, y - 3, w + 6, h + 6]])], { encoding: 'utf8' }));
    expect(medida.psnr === 'inf' || medida.psnr >= 35, JSON.stringify(medida)).toBe(true);
    // Inside it the line did change.
    expect(medida.dentro).toBeGreaterThan(0);
    expect(erros).toEqual([]);
  });

  it('names in Portuguese the model archive that does not come', { timeout: 300000 }, async () => {
    await editor?.fechar();
    editor = await editorComMotor(join(pasta, 'escaneado.pdf'), 'escaneado.pdf');
    const { p, ferramenta, clicarEEsperar, mensagem } = editor;
    await p.route('**/ocr/PP-OCRv6_small_rec_onnx_infer.tar', (rota) => rota.fulfill({ status: 404, body: '' }));
    await ferramenta('editar-escaneado');
    await escolherArea(p);
    await clicarEEsperar('[data-testid=acao-ler-area]');
    expect(await mensagem()).toBe(
      'O reconhecimento de texto não está disponível nesta versão: falta o modelo de reconhecimento de texto (/ocr/PP-OCRv6_small_rec_onnx_infer.tar, HTTP 404).',
    );
    expect(await p.$('[data-testid=escaneado-linhas]')).toBeNull();
    await expect.poll(() => p.$('[data-testid=ferramenta-progresso]'), ESPERA).toBeNull();
  });
});
