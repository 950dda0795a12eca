// The engine's own page edits through the editor page: a line retyped, an
// image moved and a whole page pasted onto a blank one, each made by
// varnosta-edit, are opened in the page, given a note and saved, then opened
// again from the saved bytes and saved once more. The page's operations do
// none of these edits themselves, so what it saves must still hold them:
// pdftotext finds the new word where the old one stood and the pasted words
// where the paste put them, mutool's trace the image at its new place; qpdf
// finds nothing wrong and the note is the page's one comment.
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { dirname, join } from 'node:path';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { exigir } from './ambiente.mjs';
import { comentariosDaPrimeira as notas } from './leitores.mjs';
import { MOTOR, editorComMotor } from './motor-vivo.mjs';

const CORPUS = join(process.env.TOLVANESK_SHARED_DIR ?? new URL('../../../shared', import.meta.url).pathname, 'corpus');
const MINIMO = join(CORPUS, 'pypdf/001-trivial/minimal-document.pdf');
const IMAGENS = join(CORPUS, 'qpdf/qpdf/qtest/qpdf/image-streams.pdf');
const VARNOSTA_EDIT = process.env.TOLVANESK_VARNOSTA_EDIT ?? join(dirname(process.env.TOLVANESK_POLITICA ?? '.'), 'varnosta-edit');
const PY = '/usr/bin/python3';
const PROGRAMAS = ['qpdf', 'pdftotext', 'pdfinfo', 'mutool', 'gs'];

function semFerramenta() {
  const base = exigir();
  if (base) return base;
  const falta = PROGRAMAS.filter((p) => spawnSync('which', [p]).status !== 0);
  if (spawnSync(PY, ['-c', 'import pikepdf']).status !== 0) falta.push('python3-pikepdf');
  const motivo = falta.length
    ? `missing ${falta.join(', ')}`
    : ![MINIMO, IMAGENS].every(existsSync)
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

const editar = (...args) => execFileSync(VARNOSTA_EDIT, args, { encoding: 'utf8' });
const jsonPorLinha = (texto) => texto.split('\n').filter(Boolean).map((l) => JSON.parse(l));

/** pdftotext's words of page 1 with their boxes, in points from the top left. */
function palavras(caminho) {
  // A page with no text makes pdftotext say "no word list" on stderr, kept out of the run's output.
  const html = execFileSync('pdftotext', ['-bbox', '-f', '1', '-l', '1', caminho, '-'], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
  return [...html.matchAll(/<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)<\/word>/g)].map((m) => ({
    caixa: m.slice(1, 5).map(Number),
    texto: m[5].replace(/&amp;/g, '&'),
  }));
}

/** The image placements of page 1 in mutool's trace: their six matrix numbers (device space, y down). */
const colocacoes = (caminho) =>
  [...execFileSync('mutool', ['trace', caminho, '1'], { encoding: 'utf8', maxBuffer: 1 << 28 }).matchAll(/<fill_image [^>]*transform="([^"]+)"/g)].map((m) =>
    m[1].split(' ').map(Number),
  );

/** qpdf --check finds no error and no warning. */
const limpo = (caminho) => {
  const r = spawnSync('qpdf', ['--check', caminho], { encoding: 'utf8' });
  expect(r.status, r.stdout + r.stderr).toBe(0);
};

/** Each word of `obtidas` is the word of `esperadas` at its place, its box moved by (dx, dy) within `tol` points. */
function mesmasPalavras(obtidas, esperadas, dx = 0, dy = 0, tol = 0.5) {
  expect(obtidas.map((w) => w.texto)).toEqual(esperadas.map((w) => w.texto));
  obtidas.forEach((w, i) => {
    const [a, b, c, d] = esperadas[i].caixa;
    const [x0, y0, x1, y1] = w.caixa;
    const erro = Math.max(Math.abs(x0 - a - dx), Math.abs(y0 - b - dy), Math.abs(x1 - c - dx), Math.abs(y1 - d - dy));
    expect(erro, `${w.texto} at ${w.caixa}`).toBeLessThan(tol);
  });
}

// Line 1 of the minimal document has its first word changed (Lorem to Lorum:
// letters the line's subset holds).
const VELHA = 'Lorem';
const NOVA = 'Lorum';
// The paste's offset in points (page space, y up): 36 down is 36 more from the top.
const DX = 72;
const DY = -36;
// The image's move in page space.
const MOVER = [20, 30];

const CASOS = [
  {
    nome: 'a line retyped by edit-line',
    arquivo: 'linha.pdf',
    fazer(pasta) {
      const [linha] = jsonPorLinha(editar('lines', MINIMO, '1'));
      const texto = linha.text;
      expect(texto.split(' ')[0]).toBe(VELHA);
      const saida = join(pasta, this.arquivo);
      editar('edit-line', MINIMO, '1', '1', texto.replace(VELHA, NOVA), saida);
      return saida;
    },
    conferir(caminho) {
      const antes = palavras(MINIMO);
      const [primeira] = antes;
      expect(primeira.texto).toBe(VELHA);
      const naLinha = (w) => Math.abs(w.caixa[1] - primeira.caixa[1]) < 0.5;
      const depois = palavras(caminho);
      // The retyped line carries its text as one span, which pdftotext may
      // read as one word: its words are compared joined.
      const linha = depois.filter(naLinha);
      const texto = linha.map((w) => w.texto).join(' ');
      // The new word where the old one began, the old one gone from the line.
      expect(texto).toBe(antes.filter(naLinha).map((w) => w.texto).join(' ').replace(VELHA, NOVA));
      expect(texto).not.toContain(VELHA);
      expect(Math.abs(linha[0].caixa[0] - primeira.caixa[0])).toBeLessThan(0.5);
      // Every other line as it was.
      mesmasPalavras(
        depois.filter((w) => !naLinha(w)),
        antes.filter((w) => !naLinha(w)),
      );
    },
  },
  {
    nome: 'an image moved by edit-image',
    arquivo: 'imagem.pdf',
    fazer(pasta) {
      const [imagem] = jsonPorLinha(editar('images', IMAGENS, '1'));
      expect(imagem.kind).toBe('image');
      const [x0, y0, x1, y1] = imagem.page_box;
      const saida = join(pasta, this.arquivo);
      editar('edit-image', IMAGENS, '1', '1', 'move', ...[x0 + MOVER[0], y0 + MOVER[1], x1 + MOVER[0], y1 + MOVER[1]].map(String), saida);
      return saida;
    },
    conferir(caminho) {
      const [antes] = colocacoes(IMAGENS);
      const depois = colocacoes(caminho);
      expect(depois).toHaveLength(1);
      // Device space runs down: the move up is a smaller f.
      const esperado = [...antes.slice(0, 4), antes[4] + MOVER[0], antes[5] - MOVER[1]];
      depois[0].forEach((v, i) => expect(Math.abs(v - esperado[i]), `${depois[0]} against ${esperado}`).toBeLessThan(0.01));
      mesmasPalavras(palavras(caminho), palavras(IMAGENS));
    },
  },
  {
    nome: 'a page pasted by paste onto a blank one',
    arquivo: 'colado.pdf',
    fazer(pasta) {
      const [, largura, altura] = /Page size:\s+([\d.]+) x ([\d.]+)/.exec(execFileSync('pdfinfo', [MINIMO], { encoding: 'utf8' }));
      const branca = join(pasta, 'branca.pdf');
      execFileSync('gs', ['-q', '-dBATCH', '-dNOPAUSE', '-dSAFER', '-sDEVICE=pdfwrite', `-dDEVICEWIDTHPOINTS=${largura}`, `-dDEVICEHEIGHTPOINTS=${altura}`, '-dFIXEDMEDIA', `-sOutputFile=${branca}`, '-c', 'showpage']);
      expect(palavras(branca)).toEqual([]);
      const saida = join(pasta, this.arquivo);
      editar('paste', MINIMO, '1', branca, '1', String(DX), String(DY), saida);
      return saida;
    },
    conferir(caminho) {
      mesmasPalavras(palavras(caminho), palavras(MINIMO), DX, -DY);
    },
  },
];

describe.skipIf(motivo)("the engine's page edits in the editor page", { timeout: 300000 }, () => {
  let p, erros, pasta, salvar, abrir, fechar;

  beforeAll(async () => {
    ({ p, erros, pasta, salvar, abrir, fechar } = await editorComMotor(MINIMO, 'minimo.pdf'));
  }, 120000);

  afterAll(async () => {
    await fechar?.();
  });

  function conferirTudo(caso, caminho, comNota) {
    caso.conferir(caminho);
    expect(notas(caminho)).toEqual(comNota ? [['/Text', 'nota']] : []);
    limpo(caminho);
  }

  for (const caso of CASOS) {
    it(`keeps ${caso.nome} through a note, two saves and a second opening`, async () => {
      const feito = caso.fazer(pasta);
      conferirTudo(caso, feito, false);

      // Opening, the note and the saves are the viewer's own: the worker is
      // asked only to draw the viewer's note again as it is first saved.
      const pedidos = await p.evaluate(() => window.__pedidosAoMotor ?? 0);
      await abrir(feito, caso.arquivo);
      // A note drawn in the viewer near the page's top left corner.
      await p.evaluate(async () => {
        const r = await document.querySelector('embedpdf-container').registry;
        const dm = r.getPlugin('document-manager').provides();
        const x = r.getPlugin('annotation').provides().forDocument(dm.getActiveDocumentId());
        x.createAnnotation(0, { type: 1, id: crypto.randomUUID(), pageIndex: 0, rect: { origin: { x: 20, y: 20 }, size: { width: 20, height: 20 } }, contents: 'nota', opacity: 1 });
        await x.commit().toPromise();
      });
      const salvo = await salvar();
      conferirTudo(caso, salvo, true);

      await abrir(salvo, `salvo-${caso.arquivo}`);
      conferirTudo(caso, await salvar(), true);
      expect(await p.evaluate(() => window.__pedidosAoMotor ?? 0)).toBe(pedidos + 1);
      expect(erros).toEqual([]);
    });
  }
});
