// Comments that varnosta-annot's edit changed, in the editor page: the file
// every comment edit of the engine wrote opens with the comments the engine
// lists, the page moves, recolours and deletes some of them with its own
// comment layer, and varnosta-annot's comments reads the bytes the page saved
// as the page showed them.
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
  arquivos: [
    [ANOTACOES, `no varnosta-annot at ${ANOTACOES} (TOLVANESK_VARNOSTA_ANNOT)`],
    [MOTOR, `no engine worker at ${MOTOR} (TOLVANESK_MOTOR)`],
    [MINIMO, `no corpus at ${CORPUS}`],
  ],
});

/** varnosta-annot's comment list of a file, without the pop-ups. */
const listaDoMotor = (arquivo) =>
  JSON.parse(execFileSync(ANOTACOES, ['comments', arquivo], { encoding: 'utf8' })).filter((c) => c.subtype !== 'Popup');

// The viewer's kinds by number, as the comments panel names them.
const SUBTIPOS = { 1: 'Text', 3: 'FreeText', 4: 'Line', 5: 'Square', 6: 'Circle', 9: 'Highlight', 12: 'StrikeOut', 14: 'Caret', 15: 'Ink' };

/** The page's comments as the viewer holds them: Subtype, Contents, Rect in PDF space, colour as three numbers. */
const noPainel = (p) =>
  noVisor(
    p,
    `const x = cap('annotation').forDocument(id);
     const s = x.getState();
     const altura = dm.getActiveDocument().pages[0].size.height;
     const cor = (h) => (typeof h === 'string' && /^#[0-9a-f]{6}$/i.test(h) ? [1, 3, 5].map((i) => parseInt(h.slice(i, i + 2), 16) / 255) : null);
     return (s.pages[0] ?? []).map((u) => s.byUid[u].object).filter((o) => o.type !== 16).map((o) => ({
       id: o.id, type: o.type, contents: o.contents || null,
       rect: [o.rect.origin.x, altura - o.rect.origin.y - o.rect.size.height, o.rect.origin.x + o.rect.size.width, altura - o.rect.origin.y],
       colour: cor(o.strokeColor ?? o.color),
     }));`,
  );

// Page 1 of the minimal document: seven comments, then every edit of the
// engine on them. "Lorem" is where pdftotext -bbox puts it (841.89 high).
const CRIADOS = [
  { kind: 'Note', points: [[100, 700]], contents: 'nota' },
  { kind: 'Rectangle', rect: [72, 600, 172, 650], contents: 'quadrado' },
  { kind: 'Line', points: [[330, 625], [540, 625]], line_endings: [0, 4], contents: 'linha' },
  { kind: 'Pencil', strokes: [[[320, 560], [380, 590], [440, 560]]], contents: 'traço' },
  { kind: 'TextBox', rect: [72, 470, 272, 530], contents: 'caixa' },
  { kind: 'TextMarkup', quads: [[150, 720, 400, 720, 150, 706, 400, 706]], contents: 'marca' },
  { kind: 'Oval', rect: [320, 470, 420, 530], contents: 'oval' },
].map((r) => ({ ...r, author: 'Ana' }));
const LOREM = [100.2, 754.313, 130.684, 754.313, 100.2, 744.626, 130.684, 744.626];

/** The edits, by the contents of the comment each names; the oval is deleted in a run of its own. */
const EDICOES = [
  ['nota', { kind: 'MoveComment', dx: 10, dy: -5 }],
  ['nota', { kind: 'ReplyToComment', text: 'resposta', author: 'Bia' }],
  ['nota', { kind: 'SetReviewStatus', state: 1, author: 'Bia' }],
  ['quadrado', { kind: 'ResizeComment', rect: [80, 590, 200, 660] }],
  ['quadrado', { kind: 'SetFillColour', fill: [1, 0.8, 0] }],
  ['linha', { kind: 'ReshapeComment', points: [[330, 625], [500, 640]] }],
  ['linha', { kind: 'SetLineEndings', colour: [1, 0, 0], width: 2, endings: [0, 4] }],
  ['traço', { kind: 'EraseInk', path: [[350, 575]], reach: 3 }],
  ['caixa', { kind: 'EditComment', text: 'caixa editada' }],
  ['caixa', { kind: 'SetFontSize', size: 16 }],
  ['caixa', { kind: 'SetBorderShape', shape: 1 }],
  ['caixa', { kind: 'SetBorderColour', colour: [0, 0, 1] }],
  ['caixa', { kind: 'SetCommentColours', colour: [0, 0, 0.5], fill: [1, 1, 0.8] }],
  ['marca', { kind: 'SetLineEndings', colour: [0, 1, 1] }],
  ['marca', { kind: 'SetCommentPopUp', open: 1 }],
  [null, { kind: 'ReplaceText', quads: [LOREM], text: 'Ipsum', author: 'Ana' }],
];

describe.skipIf(motivo)('comments edited by the engine, then in the editor page', { timeout: 300000 }, () => {
  let pasta, p, erros, salvar, ferramenta, abrir, fechar;
  beforeAll(async () => {
    pasta = mkdtempSync(join(tmpdir(), 'tv-comentarios-editados-'));
    ({ p, erros, salvar, ferramenta, abrir, fechar } = await editorComMotor(MINIMO, 'minimo.pdf'));
  });
  afterAll(async () => {
    await fechar?.();
    rmSync(pasta, { recursive: true, force: true });
  });

  it('open as the engine lists them, and are saved as the page shows them after a move, a recolouring and a deletion', async () => {
    const arquivo = (n, conteudo) => {
      const f = join(pasta, n);
      writeFileSync(f, typeof conteudo === 'string' ? conteudo : JSON.stringify(conteudo));
      return f;
    };
    const criado = join(pasta, 'criado.pdf');
    execFileSync(ANOTACOES, ['create', MINIMO, criado, arquivo('criar.json', CRIADOS)]);
    const indice = (lista, texto) => lista.find((c) => c.contents === texto).index;
    const criados = listaDoMotor(criado);
    const pedidos = EDICOES.map(([texto, e]) => ({ page: 0, ...(texto === null ? {} : { annotation: indice(criados, texto) }), ...e }));
    const editado = join(pasta, 'editado.pdf');
    execFileSync(ANOTACOES, ['edit', criado, editado, arquivo('editar.json', pedidos)]);
    const semOval = join(pasta, 'sem-oval.pdf');
    execFileSync(ANOTACOES, ['edit', editado, semOval, arquivo('apagar.json', [{ kind: 'DeleteComment', page: 0, annotation: indice(listaDoMotor(editado), 'oval') }])]);
    const antes = listaDoMotor(semOval);
    // What the engine wrote: the edits are in the file before the page sees it.
    const de = (t) => antes.filter((c) => c.contents === t);
    expect(de('oval')).toEqual([]);
    expect(de('traço').length).toBe(1);
    expect(de('caixa editada').map((c) => c.subtype)).toEqual(['FreeText']);
    expect(antes.some((c) => c.subtype === 'StrikeOut') && antes.some((c) => c.subtype === 'Caret')).toBe(true);
    expect(antes.filter((c) => c.reply_to !== null).length).toBeGreaterThanOrEqual(2);

    await abrir(semOval, 'editado.pdf');
    await ferramenta('comentarios');
    const chaves = (l) => l.map((c) => `${c.tipo ?? c.subtype}|${c.conteudo ?? c.contents ?? ''}`).sort();
    await expect.poll(async () => (await lidos(p)).length, ESPERA).toBe(antes.length);
    expect(chaves(await lidos(p))).toEqual(chaves(antes));
    // The viewer reads every comment where the engine put it.
    const vistos = await noPainel(p);
    expect(vistos.length).toBe(antes.length);
    for (const v of vistos) {
      const m = antes.find((c) => c.subtype === SUBTIPOS[v.type] && (c.contents || null) === v.contents);
      expect(m, `${SUBTIPOS[v.type]} ${v.contents}`).toBeTruthy();
      v.rect.forEach((n, i) => expect(Math.abs(n - m.rect[i]), `${m.subtype} ${m.contents}`).toBeLessThan(1));
    }

    // In the page: the square 15 points to the right, the line green, the drawing gone.
    const quadrado = vistos.find((v) => SUBTIPOS[v.type] === 'Square');
    const linha = vistos.find((v) => SUBTIPOS[v.type] === 'Line');
    const traco = vistos.find((v) => SUBTIPOS[v.type] === 'Ink');
    await noVisor(
      p,
      `const x = cap('annotation').forDocument(id);
       x.moveAnnotation(0, a.quadrado, { x: 15, y: 0 }, 'delta');
       x.updateAnnotation(0, a.linha, { strokeColor: '#00FF00' });
       x.deleteAnnotation(0, a.traco);
       await x.commit().toPromise();`,
      { quadrado: quadrado.id, linha: linha.id, traco: traco.id },
    );
    const mostrados = await noPainel(p);
    expect(mostrados.length).toBe(antes.length - 1);
    const salvo = await salvar();
    const depois = listaDoMotor(salvo);

    // The saved bytes hold what the page shows: each comment once, where it is and in its colour.
    expect(depois.length).toBe(mostrados.length);
    for (const v of mostrados) {
      const iguais = depois.filter((c) => c.subtype === SUBTIPOS[v.type] && (c.contents || null) === v.contents);
      expect(iguais.length, `${SUBTIPOS[v.type]} ${v.contents}`).toBe(1);
      v.rect.forEach((n, i) => expect(Math.abs(n - iguais[0].rect[i]), `${v.contents}`).toBeLessThan(3));
    }
    const salvoDe = (tipo) => depois.find((c) => c.subtype === tipo);
    const antesDe = (tipo) => antes.find((c) => c.subtype === tipo);
    expect(salvoDe('Ink')).toBeUndefined();
    expect(salvoDe('Square').rect[0] - antesDe('Square').rect[0]).toBeCloseTo(15, 0);
    expect(salvoDe('Square').rect[1] - antesDe('Square').rect[1]).toBeCloseTo(0, 0);
    expect(salvoDe('Line').colour.map((c) => Math.round(c * 100) / 100)).toEqual([0, 1, 0]);
    // What the page did not touch keeps the engine's edits.
    for (const c of antes.filter((c) => !['Square', 'Line', 'Ink'].includes(c.subtype))) {
      const d = depois.find((x) => x.subtype === c.subtype && (x.contents || null) === (c.contents || null));
      expect(d, `${c.subtype} ${c.contents}`).toBeTruthy();
      if (c.colour) expect(d.colour).toEqual(c.colour);
      expect(d.reply_to === null, `${c.subtype} ${c.contents}`).toBe(c.reply_to === null);
    }
    expect(erros).toEqual([]);
  });
});
