// Comments both ways between the editor page and the engine: a note, a
// highlight and an ink stroke drawn in the page are what varnosta-annot's
// comments lists once the page saved them; each of the twenty kinds that
// varnosta-annot's create wrote is listed in the page's comments panel, moved
// there, saved, and read back by pikepdf where it was moved to.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { semFerramenta } from './leitores.mjs';
import { ESPERA, MOTOR, editorComMotor } from './motor-vivo.mjs';
import { lidos, noVisor } from './visor.mjs';

const CORPUS = join(process.env.TOLVANESK_SHARED_DIR ?? new URL('../../../shared', import.meta.url).pathname, 'corpus');
const MINIMO = join(CORPUS, 'pypdf/001-trivial/minimal-document.pdf');
/** The comment tool beside the policy tool of the build, unless named. */
const ANOTACOES = process.env.TOLVANESK_VARNOSTA_ANNOT ?? join(dirname(process.env.TOLVANESK_POLITICA ?? '.'), 'varnosta-annot');

const motivo = semFerramenta({
  modulos: ['pikepdf'],
  arquivos: [
    [ANOTACOES, `no varnosta-annot at ${ANOTACOES} (TOLVANESK_VARNOSTA_ANNOT)`],
    [MOTOR, `no engine worker at ${MOTOR} (TOLVANESK_MOTOR)`],
    [MINIMO, `no corpus at ${CORPUS}`],
  ],
});

// pikepdf's reading of page 1's comments: Subtype, Rect, Contents.
const LER = `
import json, sys, pikepdf
with pikepdf.open(sys.argv[1]) as pdf:
    print(json.dumps([{"subtype": str(a.Subtype), "rect": [float(v) for v in a.Rect],
                       "contents": str(a.Contents) if "/Contents" in a else None}
                      for a in pdf.pages[0].obj.get("/Annots", []) if str(a.get("/Subtype")) != "/Popup"]))
`;

/** Nineteen requests, one a kind, each with its kind's name as its text; the picture stamp comes from the stamp command. */
const PEDIDOS = [
  { kind: 'Note', points: [[100, 700]] },
  { kind: 'TextMarkup', quads: [[150, 720, 400, 720, 150, 706, 400, 706]] },
  { kind: 'Rectangle', rect: [72, 600, 172, 650] },
  { kind: 'Oval', rect: [200, 600, 300, 650] },
  { kind: 'Line', points: [[330, 625], [540, 625]], line_endings: [0, 4] },
  { kind: 'FreehandHighlight', strokes: [[[72, 560], [150, 580], [250, 560]]] },
  { kind: 'Pencil', strokes: [[[320, 560], [380, 590], [440, 560]]] },
  { kind: 'TextBox', rect: [72, 470, 272, 530] },
  { kind: 'Typewriter', rect: [320, 490, 520, 510] },
  { kind: 'FillSignMark', rect: [72, 420, 92, 440] },
  { kind: 'InkSignature', strokes: [[[120, 420], [160, 445], [200, 420]]] },
  { kind: 'StandardStamp', rect: [320, 410, 470, 450] },
  { kind: 'TypedSignature', rect: [72, 360, 200, 390], strokes: [[[0, 0], [0.3, 0], [0.3, 1]], [[0.4, 0], [1, 0], [0.7, 1]]] },
  { kind: 'Redact', quads: [[72, 330, 200, 330, 72, 316, 200, 316]] },
  { kind: 'Polygon', points: [[72, 220], [200, 220], [140, 290]], cloud: true },
  { kind: 'ConnectedLines', points: [[320, 230], [400, 290], [480, 230]] },
  { kind: 'Callout', rect: [320, 120, 520, 170], points: [[290, 145], [250, 100]] },
  { kind: 'InsertedText', rect: [72, 150, 90, 165] },
  { kind: 'FileAttachment', points: [[500, 760]], file_name: 'notes.txt', file_text: 'notes' },
];
const SUBTIPOS = {
  Note: 'Text', TextMarkup: 'Highlight', Rectangle: 'Square', Oval: 'Circle', Line: 'Line', FreehandHighlight: 'Ink', Pencil: 'Ink',
  TextBox: 'FreeText', Typewriter: 'FreeText', FillSignMark: 'Stamp', InkSignature: 'Ink', StandardStamp: 'Stamp', TypedSignature: 'Stamp',
  PictureStamp: 'Stamp', Redact: 'Redact', Polygon: 'Polygon', ConnectedLines: 'PolyLine', Callout: 'FreeText', InsertedText: 'Caret',
  FileAttachment: 'FileAttachment',
};

describe.skipIf(motivo)('comments made by the engine and in the editor page', { timeout: 300000 }, () => {
  // One page load serves both tests.
  let pasta, p, erros, salvar, ferramenta, abrir, fechar;
  beforeAll(async () => {
    pasta = mkdtempSync(join(tmpdir(), 'tv-comentarios-'));
    ({ p, erros, salvar, ferramenta, abrir, fechar } = await editorComMotor(MINIMO, 'minimo.pdf'));
  });
  afterAll(async () => {
    await fechar?.();
    rmSync(pasta, { recursive: true, force: true });
  });

  it('a note, a highlight and an ink stroke drawn in the page are listed by varnosta-annot with their kinds and Rects', async () => {
    const altura = await noVisor(p, 'return dm.getActiveDocument().pages[0].size.height');
    // The viewer's rectangles are in points from the page's top left.
    await noVisor(
      p,
      `const x = cap('annotation').forDocument(id);
       const caixa = (x0, y0, w, h) => ({ origin: { x: x0, y: y0 }, size: { width: w, height: h } });
       x.createAnnotation(0, { type: 1, id: crypto.randomUUID(), pageIndex: 0, rect: caixa(100, 100, 20, 20), contents: 'nota', opacity: 1 });
       x.createAnnotation(0, { type: 9, id: crypto.randomUUID(), pageIndex: 0, rect: caixa(72, 200, 200, 14), segmentRects: [caixa(72, 200, 200, 14)], contents: 'marca', opacity: 1, strokeColor: '#FFFF00' });
       x.createAnnotation(0, { type: 15, id: crypto.randomUUID(), pageIndex: 0, rect: caixa(299, 299, 102, 52), inkList: [{ points: [{ x: 300, y: 350 }, { x: 350, y: 300 }, { x: 400, y: 350 }] }], strokeWidth: 2, strokeColor: '#0000FF', opacity: 1, contents: 'traço' });
       await x.commit().toPromise();`,
    );
    const salvo = await salvar();
    const lista = JSON.parse(execFileSync(ANOTACOES, ['comments', salvo], { encoding: 'utf8' }));
    const por = (texto) => lista.find((c) => c.contents === texto);
    const esperados = [
      ['nota', 'Text', [100, altura - 120, 120, altura - 100]],
      ['marca', 'Highlight', [72, altura - 214, 272, altura - 200]],
      ['traço', 'Ink', [299, altura - 351, 401, altura - 299]],
    ];
    for (const [texto, tipo, rect] of esperados) {
      const c = por(texto);
      expect(c, texto).toBeTruthy();
      expect(c.subtype).toBe(tipo);
      // The Rect holds what was drawn, within a stroke's width.
      c.rect.forEach((v, i) => expect(Math.abs(v - rect[i])).toBeLessThan(3));
    }
    expect(erros).toEqual([]);
  });

  it('the twenty kinds create wrote are listed in the comments panel, moved there, saved and read back by pikepdf', async () => {
    const pedidos = join(pasta, 'pedidos.json');
    writeFileSync(pedidos, JSON.stringify(PEDIDOS.map((r) => ({ ...r, contents: r.kind, author: 'Ana' }))));
    const dezenove = join(pasta, 'dezenove.pdf');
    execFileSync(ANOTACOES, ['create', MINIMO, dezenove, pedidos]);
    // The twentieth: the minimal document's own page as a picture stamp, its label the file's name.
    const criado = join(pasta, 'criado.pdf');
    execFileSync(ANOTACOES, ['stamp', dezenove, criado, '1', MINIMO, '370', '365', '370', '365']);
    const todos = [...PEDIDOS.map((r) => ({ tipo: SUBTIPOS[r.kind], texto: r.kind })), { tipo: 'Stamp', texto: 'minimal-document' }];
    const antes = JSON.parse(execFileSync('/usr/bin/python3', ['-c', LER, criado], { encoding: 'utf8' }));
    expect(antes.map((a) => [a.subtype, a.contents])).toEqual(todos.map((c) => [`/${c.tipo}`, c.texto]));

    await abrir(criado, 'criado.pdf');
    await ferramenta('comentarios');
    await expect.poll(async () => (await lidos(p)).length, ESPERA).toBe(todos.length);
    const vistos = await lidos(p);
    for (const c of todos) expect(vistos.some((v) => v.tipo === c.tipo && v.conteudo === c.texto), c.texto).toBe(true);
    // Every comment moved 10 points to the right in the viewer.
    await noVisor(
      p,
      `const x = cap('annotation').forDocument(id);
       const s = x.getState();
       for (const u of s.pages[0] ?? []) {
         const o = s.byUid[u].object;
         if (o.type !== 16) x.moveAnnotation(0, o.id, { x: 10, y: 0 }, 'delta');
       }
       await x.commit().toPromise();`,
    );
    const salvo = await salvar();
    const depois = JSON.parse(execFileSync('/usr/bin/python3', ['-c', LER, salvo], { encoding: 'utf8' }));
    for (const a of antes) {
      const d = depois.find((x) => x.contents === a.contents && x.subtype === a.subtype);
      expect(d, a.contents).toBeTruthy();
      expect(d.rect[0] - a.rect[0]).toBeCloseTo(10, 0);
      expect(d.rect[1] - a.rect[1]).toBeCloseTo(0, 0);
    }
    expect(erros).toEqual([]);
  });
});
