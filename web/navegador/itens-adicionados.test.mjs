// Added text boxes and pictures through the editor page: a file given a text
// box and a picture by varnosta-edit is opened in the page, given a note and
// saved, opened again from the saved bytes and saved once more; each time
// varnosta-edit lists the same two items, pdftotext finds the words inside
// their box, pdfimages the picture at its size, and qpdf finds nothing wrong.
// Taken off the twice-saved file one after the other, the items leave no word
// and no picture behind, and the note stays.
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { dirname, join } from 'node:path';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { exigir } from './ambiente.mjs';
import { comentariosDaPrimeira as notas } from './leitores.mjs';
import { MOTOR, editorComMotor } from './motor-vivo.mjs';

const CORPUS = join(process.env.TOLVANESK_SHARED_DIR ?? new URL('../../../shared', import.meta.url).pathname, 'corpus');
const MINIMO = join(CORPUS, 'pypdf/001-trivial/minimal-document.pdf');
const VARNOSTA_EDIT = process.env.TOLVANESK_VARNOSTA_EDIT ?? join(dirname(process.env.TOLVANESK_POLITICA ?? '.'), 'varnosta-edit');
const PY = '/usr/bin/python3';
const PROGRAMAS = ['qpdf', 'pdftotext', 'pdfimages', 'pdfinfo'];

function semFerramenta() {
  const base = exigir();
  if (base) return base;
  const falta = PROGRAMAS.filter((p) => spawnSync('which', [p]).status !== 0);
  if (spawnSync(PY, ['-c', 'import pikepdf']).status !== 0) falta.push('python3-pikepdf');
  const motivo = falta.length
    ? `missing ${falta.join(', ')}`
    : !existsSync(MINIMO)
      ? `no corpus at ${CORPUS}`
      : !existsSync(MOTOR)
        ? `no engine worker at ${MOTOR} (TOLVANESK_MOTOR)`
        : !existsSync(VARNOSTA_EDIT)
          ? `no varnosta-edit at ${VARNOSTA_EDIT} (TOLVANESK_VARNOSTA_EDIT)`
          : null;
  if (motivo && process.env.CI) throw new Error(motivo);
  return motivo;
}
const motivo = semFerramenta();

/** A 60 × 40 RGB PNG of two colours, written by Python's own zlib. */
const PNG = `
import struct, sys, zlib
w, h = 60, 40
def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
rows = b"".join(b"\\0" + b"".join(bytes((200, 30, 30) if x < w // 2 else (30, 60, 200)) for x in range(w)) for _ in range(h))
png = b"\\x89PNG\\r\\n\\x1a\\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")
open(sys.argv[1], "wb").write(png)
`;

const TEXTO = 'Ação à vista, 12 €';
// The text box and the picture in display space (points from the bottom left).
const CAIXA = [72, 300, 300, 400];
const QUADRO = [350, 300, 470, 380];

/**
 * varnosta-edit's listing of the added items, without the object numbers a
 * save may change; the viewer's writer keeps reals at single precision
 * (383.2 comes back as 383.20001), so numbers are compared to a thousandth.
 */
const itens = (caminho) =>
  execFileSync(VARNOSTA_EDIT, ['added', caminho], { encoding: 'utf8' })
    .split('\n')
    .filter(Boolean)
    .map((l) => {
      const { stream, image, ...resto } = JSON.parse(l);
      expect(stream).toMatch(/^\d+ \d+ R$/);
      if (resto.kind === 'image') expect(image).toMatch(/^\d+ \d+ R$/);
      for (const k of ['rect', 'crop']) if (resto[k]) resto[k] = resto[k].map((v) => Math.round(v * 1000) / 1000);
      return resto;
    });

/** pdftotext's words of page 1 with their boxes, in points from the top left. */
function palavras(caminho) {
  const html = execFileSync('pdftotext', ['-bbox', '-f', '1', '-l', '1', caminho, '-'], { encoding: 'utf8' });
  return [...html.matchAll(/<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)<\/word>/g)].map((m) => ({
    caixa: m.slice(1, 5).map(Number),
    texto: m[5].replace(/&amp;/g, '&'),
  }));
}

/** pdfimages' list of page 1: width, height and colour of each image. */
const imagens = (caminho) =>
  execFileSync('pdfimages', ['-f', '1', '-l', '1', '-list', caminho], { encoding: 'utf8' })
    .split('\n')
    .slice(2)
    .filter(Boolean)
    .map((l) => l.trim().split(/\s+/))
    .map((c) => ({ tipo: c[2], largura: Number(c[3]), altura: Number(c[4]), cor: c[5] }));

/** qpdf --check finds no error and no warning. */
const limpo = (caminho) => {
  const r = spawnSync('qpdf', ['--check', caminho], { encoding: 'utf8' });
  expect(r.status, r.stdout + r.stderr).toBe(0);
};

describe.skipIf(motivo)('added text boxes and pictures in the editor page', { timeout: 300000 }, () => {
  let p, erros, pasta, salvar, abrir, fechar, altura;

  beforeAll(async () => {
    ({ p, erros, pasta, salvar, abrir, fechar } = await editorComMotor(MINIMO, 'minimo.pdf'));
    altura = Number(/Page size:\s+[\d.]+ x ([\d.]+)/.exec(execFileSync('pdfinfo', [MINIMO], { encoding: 'utf8' }))[1]);
  }, 120000);

  afterAll(async () => {
    await fechar?.();
  });

  /** The text box's words, each inside its box within 1 pt, and the picture at its size. */
  function conferirItens(caminho) {
    const [x0, y0, x1, y1] = CAIXA;
    const dentro = palavras(caminho).filter(({ caixa: [a, b, c, d] }) => a >= x0 - 1 && c <= x1 + 1 && b >= altura - y1 - 1 && d <= altura - y0 + 1);
    expect(dentro.map((w) => w.texto).join(' ')).toBe(TEXTO);
    expect(imagens(caminho)).toEqual([{ tipo: 'image', largura: 60, altura: 40, cor: 'rgb' }]);
    limpo(caminho);
  }

  it('keeps a text box and a picture through a note, two saves and a second opening; both come off the saved file', async () => {
    const quadro = join(pasta, 'quadro.png');
    execFileSync(PY, ['-c', PNG, quadro]);
    const comTexto = join(pasta, 'com-texto.pdf');
    execFileSync(VARNOSTA_EDIT, ['add-text', MINIMO, '1', ...CAIXA.map(String), TEXTO, comTexto, '--size', '14']);
    const comItens = join(pasta, 'com-itens.pdf');
    execFileSync(VARNOSTA_EDIT, ['add-image', comTexto, '1', quadro, comItens, '--rect', ...QUADRO.map(String)]);
    const antes = itens(comItens);
    expect(antes.map((i) => [i.kind, i.text ?? null])).toEqual([
      ['text', TEXTO],
      ['image', null],
    ]);
    expect(antes[1].rect).toEqual(QUADRO);
    // Nothing of the fixture is in the minimal document before.
    expect(imagens(MINIMO)).toEqual([]);
    conferirItens(comItens);

    await abrir(comItens, 'com-itens.pdf');
    // A note drawn in the viewer (points from the page's top left).
    await p.evaluate(async () => {
      const r = await document.querySelector('embedpdf-container').registry;
      const dm = r.getPlugin('document-manager').provides();
      const x = r.getPlugin('annotation').provides().forDocument(dm.getActiveDocumentId());
      x.createAnnotation(0, { type: 1, id: crypto.randomUUID(), pageIndex: 0, rect: { origin: { x: 72, y: 600 }, size: { width: 20, height: 20 } }, contents: 'nota', opacity: 1 });
      await x.commit().toPromise();
    });
    const salvo = await salvar();
    expect(itens(salvo)).toEqual(antes);
    expect(notas(salvo)).toEqual([['/Text', 'nota']]);
    conferirItens(salvo);

    // The saved bytes opened again in the page and saved as they are.
    await abrir(salvo, 'salvo.pdf');
    const deNovo = await salvar();
    expect(itens(deNovo)).toEqual(antes);
    expect(notas(deNovo)).toEqual([['/Text', 'nota']]);
    conferirItens(deNovo);

    // The picture, then the text box, taken off the saved file.
    const semQuadro = join(pasta, 'sem-quadro.pdf');
    execFileSync(VARNOSTA_EDIT, ['delete-added', deNovo, '1', '2', semQuadro]);
    expect(itens(semQuadro)).toEqual(antes.slice(0, 1));
    expect(imagens(semQuadro)).toEqual([]);
    limpo(semQuadro);
    const semNada = join(pasta, 'sem-nada.pdf');
    execFileSync(VARNOSTA_EDIT, ['delete-added', semQuadro, '1', '1', semNada]);
    expect(itens(semNada)).toEqual([]);
    const restantes = palavras(semNada).map((w) => w.texto);
    expect(restantes.length).toBeGreaterThan(0);
    for (const w of TEXTO.split(' ')) expect(restantes).not.toContain(w);
    expect(notas(semNada)).toEqual([['/Text', 'nota']]);
    limpo(semNada);
    expect(erros).toEqual([]);
  });
});
