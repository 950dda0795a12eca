// The comment tools of the editor page (Anotar, Formas, Carimbo) over the
// real engine worker: each kind made over the selected text of its own page
// is listed by pikepdf with its kind and text, drawn by pdftoppm and mutool
// as the engine's renderer draws it, shown in the page's comments list, and
// every one of them is undone and redone by its label; the engine's list of
// comments names those drawn in the viewer too, and answers, restyles, locks
// and removes them.
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { semFerramenta } from './leitores.mjs';
import { ESPERA, MOTOR, editorComMotor } from './motor-vivo.mjs';

const RENDERIZADOR = join(dirname(MOTOR), 'tovrin-render');
const MINIMO = join(process.env.TOLVANESK_SHARED_DIR ?? new URL('../../../shared', import.meta.url).pathname, 'corpus/pypdf/001-trivial/minimal-document.pdf');
const PROGRAMAS = ['pdftoppm', 'mutool', 'convert', '/usr/bin/python3'];

const motivo = semFerramenta({
  programas: PROGRAMAS,
  modulos: ['pikepdf', 'fitz'],
  arquivos: [
    [MOTOR, `no engine worker at ${MOTOR} (TOLVANESK_MOTOR)`],
    [RENDERIZADOR, `no tovrin-render at ${RENDERIZADOR}`],
    [MINIMO, 'no corpus'],
  ],
});

// What each tool makes, one to a page: the tool, the form's values, the
// kind pikepdf reads, the text it holds and, where the form chose it, the
// keys that hold the choice: the icon or mark it names, the ends of its
// line, the frame of its box, when its 3D model comes alive.
const FEITOS = [
  ['anotar', { especie: 'nota', conteudo: 'Uma nota' }, '/Text', 'Uma nota'],
  ['anotar', { especie: 'realce', conteudo: 'Realce' }, '/Highlight', 'Realce'],
  ['anotar', { especie: 'sublinhado', conteudo: 'Sublinhado' }, '/Underline', 'Sublinhado'],
  ['anotar', { especie: 'tachado', conteudo: 'Tachado' }, '/StrikeOut', 'Tachado'],
  ['anotar', { especie: 'ondulado', conteudo: 'Ondulado' }, '/Squiggly', 'Ondulado'],
  ['anotar', { especie: 'caixa-de-texto', conteudo: 'Caixa' }, '/FreeText', 'Caixa'],
  ['anotar', { especie: 'caixa-de-texto', formaDaBorda: 'oval', conteudo: 'Caixa oval' }, '/FreeText', 'Caixa oval', { '/VNBorderShape': '/Oval' }],
  ['anotar', { especie: 'maquina-de-escrever', conteudo: 'Escrito' }, '/FreeText', 'Escrito'],
  ['anotar', { especie: 'texto-inserido', conteudo: 'Inserido' }, '/Caret', 'Inserido'],
  ['anotar', { especie: 'chamada', conteudo: 'Chamada' }, '/FreeText', 'Chamada', { '/LE': '/OpenArrow' }],
  ['anotar', { especie: 'chamada', pontaDaChamada: 'circulo', conteudo: 'Chamada redonda' }, '/FreeText', 'Chamada redonda', { '/LE': '/Circle' }],
  ['anotar', { especie: 'marca', conteudo: 'Visto' }, '/Stamp', 'Visto', { '/Name': '/VNCheck' }],
  ['anotar', { especie: 'marca', marca: 'xis', conteudo: 'Xis' }, '/Stamp', 'Xis', { '/Name': '/VNCross' }],
  ['anotar', { especie: 'marca', marca: 'ponto', conteudo: 'Ponto' }, '/Stamp', 'Ponto', { '/Name': '/VNDot' }],
  ['anotar', { especie: 'anexo', anexo: 'nota.txt', conteudo: 'Anexo' }, '/FileAttachment', 'Anexo', { '/Name': '/PushPin' }],
  ['anotar', { especie: 'anexo', anexo: 'nota.txt', icone: 'etiqueta', conteudo: 'Etiqueta' }, '/FileAttachment', 'Etiqueta', { '/Name': '/Tag' }],
  ['anotar', { especie: 'modelo-3d', modelo: 'cubo.u3d', conteudo: 'Modelo' }, '/3D', 'Modelo', { '/3DA': '/XA' }],
  ['anotar', { especie: 'modelo-3d', modelo: 'cubo.u3d', ativar: 'ao-ver', conteudo: 'Modelo visto' }, '/3D', 'Modelo visto', { '/3DA': '/PV' }],
  ['formas', { especie: 'retangulo', conteudo: 'Retangulo', largura: '2' }, '/Square', 'Retangulo'],
  ['formas', { especie: 'oval', conteudo: 'Oval' }, '/Circle', 'Oval'],
  ['formas', { especie: 'seta', conteudo: 'Seta' }, '/Line', 'Seta', { '/LE': '/None /OpenArrow' }],
  ['formas', { especie: 'linha', pontaInicial: 'circulo', pontaFinal: 'seta-fechada', conteudo: 'Linha' }, '/Line', 'Linha', { '/LE': '/Circle /ClosedArrow' }],
  ['formas', { especie: 'nuvem', conteudo: 'Nuvem' }, '/Polygon', 'Nuvem'],
  ['formas', { especie: 'linhas-ligadas', conteudo: 'Ligadas' }, '/PolyLine', 'Ligadas'],
  ['formas', { especie: 'linhas-ligadas', pontaFinal: 'losango', conteudo: 'Losango' }, '/PolyLine', 'Losango', { '/LE': '/None /Diamond' }],
  ['formas', { especie: 'lapis', conteudo: 'Lapis', largura: '2' }, '/Ink', 'Lapis'],
  ['formas', { especie: 'marca-texto', conteudo: 'Marca-texto' }, '/Ink', 'Marca-texto'],
  ['formas', { especie: 'distancia', papel: '72', real: '2', unidade: 'm' }, '/Line', null],
  ['formas', { especie: 'perimetro', unidade: 'cm' }, '/PolyLine', null],
  ['formas', { especie: 'area' }, '/Polygon', null],
  ['carimbo', { carimbo: 'Draft' }, '/Stamp', null],
  ['carimbo', { imagem: 'selo.png' }, '/Stamp', 'selo.png'],
];

/** A Python expression over the file opened as `pdf` by pikepdf, printed. */
const pikepdf = (caminho, expressao) =>
  execFileSync('/usr/bin/python3', ['-c', `import pikepdf,sys\npdf=pikepdf.open(sys.argv[1])\nprint(${expressao})`, caminho], { encoding: 'utf8' }).trim();

/** `n` Letter pages written by pikepdf, each with a line of Helvetica text that names it. */
function paginasDeTexto(caminho, n) {
  execFileSync('/usr/bin/python3', [
    '-c',
    `import pikepdf,sys
pdf=pikepdf.new()
fonte=pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1, BaseFont=pikepdf.Name.Helvetica))
for n in range(int(sys.argv[2])):
    texto=('BT /F1 14 Tf 72 700 Td (Texto da pagina %d para comentar) Tj ET' % (n + 1)).encode()
    pdf.pages.append(pikepdf.Page(pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0,0,612,792], Resources=pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=fonte)), Contents=pdf.make_stream(texto))))
pdf.save(sys.argv[1])`,
    caminho,
    String(n),
  ]);
}

/** A page as a binary PPM read whole. */
function lerPpm(ppm) {
  const cabeca = ppm.subarray(0, 40).toString('latin1').match(/^P6\s+(\d+)\s+(\d+)\s+255\s/);
  return { largura: Number(cabeca[1]), altura: Number(cabeca[2]), dados: ppm.subarray(cabeca[0].length) };
}
function desenhos(caminho, pagina, pasta) {
  const poppler = lerPpm(execFileSync('pdftoppm', ['-r', '50', '-f', String(pagina), '-l', String(pagina), caminho], { maxBuffer: 1 << 26 }));
  const mupdf = join(pasta, 'mupdf.ppm');
  execFileSync('mutool', ['draw', '-q', '-r', '50', '-o', mupdf, caminho, String(pagina)], { stdio: 'ignore' });
  const nosso = join(pasta, 'nosso.ppm');
  execFileSync(RENDERIZADOR, ['page', caminho, String(pagina), '--dpi', '50', '-o', nosso], { stdio: 'ignore' });
  return { poppler, mupdf: lerPpm(readFileSync(mupdf)), nosso: lerPpm(readFileSync(nosso)) };
}
function psnr(a, b) {
  if (a.largura !== b.largura || a.altura !== b.altura) return 0;
  let soma = 0;
  for (let i = 0; i < a.dados.length; i++) soma += (a.dados[i] - b.dados[i]) ** 2;
  return soma === 0 ? 99 : 10 * Math.log10((255 * 255 * a.dados.length) / soma);
}

/**
 * Selects the first characters of a page (from 0) in the viewer, as a person drags over them. An
 * edit the engine made a moment before may still be opening in the viewer, which would take a
 * selection made on the version before it along: the selection is made again until the document
 * shown keeps it.
 */
const selecionar = (p, pagina, fim) =>
  expect
    .poll(
      () =>
        p.evaluate(
          async ([pg, f]) => {
            const r = await document.querySelector('embedpdf-container').registry;
            const dm = r.getPlugin('document-manager').provides();
            const id = dm.getActiveDocumentId();
            const selecao = r.getPlugin('selection').provides().forDocument(id);
            await selecao.setSelection({ start: { page: pg, index: 0 }, end: { page: pg, index: f } }).toPromise();
            await new Promise((pronto) => setTimeout(pronto, 150));
            return dm.getActiveDocumentId() === id && selecao.getBoundingRects().length > 0;
          },
          [pagina, fim],
        ),
      ESPERA,
    )
    .toBe(true);

describe.skipIf(motivo)('the comment tools over the engine worker', () => {
  let p, erros, pasta, mensagem, clicarEEsperar, salvar, ferramenta, agir, abrir, fechar;

  beforeAll(async () => {
    ({ p, erros, pasta, mensagem, clicarEEsperar, salvar, ferramenta, agir, abrir, fechar } = await editorComMotor(MINIMO, 'minimo.pdf'));
  }, 120000);

  afterAll(async () => {
    await fechar?.();
  });

  it('each kind is made over the selected text, read back by pikepdf, drawn alike by pdftoppm and mutool, listed, and undone and redone by its label', async () => {
    // One page of Helvetica text for each kind.
    const paginas = join(pasta, 'paginas.pdf');
    paginasDeTexto(paginas, FEITOS.length);
    execFileSync('convert', ['-size', '90x40', 'xc:#3366cc', join(pasta, 'selo.png')]);
    writeFileSync(join(pasta, 'nota.txt'), 'anexo de teste\n');
    // A model file as far as its kind goes: the engine stores it and draws its poster.
    writeFileSync(join(pasta, 'cubo.u3d'), Buffer.concat([Buffer.from('U3D\0\0\0\0\0', 'latin1'), Buffer.alloc(64, 120)]));
    await abrir(paginas, 'paginas.pdf');
    const inicial = await salvar();
    const versoes = [inicial];

    for (const [i, [id, valores]] of FEITOS.entries()) {
      await ferramenta(id);
      for (const [campo, valor] of Object.entries(valores)) {
        const seletor = `[data-testid=campo-${campo}]`;
        await p.waitForSelector(seletor, ESPERA);
        const tag = await p.$eval(seletor, (e) => `${e.tagName}:${e.getAttribute('type') ?? ''}`);
        if (tag.startsWith('SELECT')) await p.selectOption(seletor, valor);
        else if (tag === 'INPUT:file') await p.setInputFiles(seletor, join(pasta, valor));
        else await p.fill(seletor, valor);
      }
      await selecionar(p, i, 15);
      expect(await agir(id), `${id} ${JSON.stringify(valores)}`).toBe('1 mudança nos comentários.');
      versoes.push(await salvar());
    }
    const final = versoes.at(-1);

    // Each page holds its comment, of its kind, with its text.
    const lidos = JSON.parse(
      pikepdf(
        final,
        "__import__('json').dumps([[(str(a.Subtype), str(a.get('/Contents', '')) or None, '/AP' in a, {k: ' '.join(map(str, a[k])) if isinstance(a[k], pikepdf.Array) else str(a[k].A if k == '/3DA' else a[k]) for k in ('/Name', '/LE', '/VNBorderShape', '/3DA') if k in a}) for a in pg.get('/Annots', []) if a.Subtype != '/Popup'] for pg in pdf.pages])",
      ),
    );
    for (const [i, [id, valores, tipo, texto, escolhido]] of FEITOS.entries()) {
      expect(lidos[i], `${id} ${JSON.stringify(valores)}`).toHaveLength(1);
      const [lido, conteudo, aparencia, chaves] = lidos[i][0];
      expect([lido, aparencia]).toEqual([tipo, true]);
      if (texto !== null) expect(conteudo).toBe(texto);
      if (escolhido) expect(chaves, `${id} ${JSON.stringify(valores)}`).toMatchObject(escolhido);
    }
    // The distance at 72 points to 2 m reads in metres.
    expect(lidos[FEITOS.findIndex(([, v]) => v.especie === 'distancia')][0][1]).toMatch(/^[0-9.]+ m$/);

    // Drawn alike by the three renderers; the comment changes the page.
    for (const [i, [id, valores]] of FEITOS.entries()) {
      const d = desenhos(final, i + 1, pasta);
      const antes = desenhos(inicial, i + 1, pasta);
      expect(psnr(d.nosso, d.poppler), `${id} ${JSON.stringify(valores)} (pdftoppm)`).toBeGreaterThanOrEqual(25);
      expect(psnr(d.nosso, d.mupdf), `${id} ${JSON.stringify(valores)} (mutool)`).toBeGreaterThanOrEqual(25);
      expect(psnr(d.nosso, antes.nosso), `${id} ${JSON.stringify(valores)} is drawn`).toBeLessThan(60);
    }

    // The comments list shows what the engine made.
    await ferramenta('comentarios');
    // (a 3D model is no comment of that list)
    const comentarios = FEITOS.filter(([, , t]) => t !== '/3D');
    await expect.poll(async () => (await p.$$('[data-testid=comentario]')).length, ESPERA).toBe(comentarios.length);
    const tipos = await p.$$eval('[data-testid=comentario]', (li) => li.map((x) => x.getAttribute('data-tipo')));
    expect(tipos).toEqual(comentarios.map(([, , t]) => t.slice(1)));

    // Every step undone by its label, back to the first bytes, then redone.
    const rotulos = { anotar: 'Anotar', formas: 'Formas', carimbo: 'Carimbo' };
    for (let k = FEITOS.length - 1; k >= 0; k--) {
      await clicarEEsperar('[data-testid=leitor-desfazer]');
      expect(await mensagem()).toBe(`Desfeito: ${rotulos[FEITOS[k][0]]}`);
    }
    expect(readFileSync(await salvar()).equals(readFileSync(inicial))).toBe(true);
    await clicarEEsperar('[data-testid=leitor-refazer]');
    expect(await mensagem()).toBe('Refeito: Anotar');
    expect(readFileSync(await salvar()).equals(readFileSync(versoes[1]))).toBe(true);
    expect(erros).toEqual([]);
  }, 900000);

  it("a perimeter measured over the selected text carries the form's scale, and a whole page takes it: pikepdf reads /Measure and /VP, PyMuPDF the polyline and the page's viewport; undo takes the scale away", async () => {
    const arquivo = join(pasta, 'medidas.pdf');
    paginasDeTexto(arquivo, 2);
    await abrir(arquivo, 'medidas.pdf');
    await ferramenta('formas');
    await p.selectOption('[data-testid=campo-especie]', 'perimetro');
    // 36 points on paper are 3 ft: a foot is 12 points.
    for (const [id, valor] of Object.entries({ papel: '36', real: '3', unidade: 'ft', paginaDaEscala: '2' })) await p.fill(`[data-testid=campo-${id}]`, valor);
    await selecionar(p, 0, 15);
    expect(await agir('formas')).toBe('1 mudança nos comentários.');
    expect(await agir('escala-da-pagina')).toBe('1 mudança nos comentários.');
    const medida = await salvar();
    const [perimetro, pagina2] = JSON.parse(
      pikepdf(
        medida,
        "__import__('json').dumps([[{'tipo': str(a.Subtype), 'it': str(a.get('/IT')), 'valor': str(a.Contents), 'vertices': [float(v) for v in a.Vertices], 'medida': {k: str(a.Measure[k]) for k in ('/Type', '/Subtype', '/R')}, 'x': [float(a.Measure.X[0].C), str(a.Measure.X[0].U)], 'd': [float(a.Measure.D[0].C), str(a.Measure.D[0].U)]} for a in pdf.pages[0].get('/Annots', []) if a.Subtype != '/Popup'], [{'tipo': str(v.get('/Type')), 'bbox': [float(x) for x in v.BBox], 'medida': {k: str(v.Measure[k]) for k in ('/Type', '/Subtype', '/R')}, 'x': [float(v.Measure.X[0].C), str(v.Measure.X[0].U)]} for v in pdf.pages[1].get('/VP', [])]])",
      ),
    );
    expect(perimetro).toHaveLength(1);
    const [m] = perimetro;
    expect(m).toMatchObject({ tipo: '/PolyLine', it: '/PolyLineDimension', medida: { '/Type': '/Measure', '/Subtype': '/RL', '/R': '36 pt = 3 ft' }, x: [expect.closeTo(1 / 12, 4), 'ft'], d: [1, 'ft'] });
    // The chain's length in feet, as its caption says: an open chain, its last point not joined to its first.
    let comprimento = 0;
    for (let i = 2; i < m.vertices.length; i += 2) comprimento += Math.hypot(m.vertices[i] - m.vertices[i - 2], m.vertices[i + 1] - m.vertices[i - 1]);
    expect(m.vertices.length).toBe(8);
    expect(m.valor).toMatch(/^[0-9.]+ ft$/);
    expect(Math.abs(parseFloat(m.valor) - comprimento / 12)).toBeLessThan(0.01);
    // The page's scale covers it whole.
    expect(pagina2).toEqual([{ tipo: '/Viewport', bbox: [0, 0, 612, 792], medida: { '/Type': '/Measure', '/Subtype': '/RL', '/R': '36 pt = 3 ft' }, x: [expect.closeTo(1 / 12, 4), 'ft'] }]);
    const fitz = JSON.parse(
      execFileSync(
        '/usr/bin/python3',
        ['-c', "import fitz,json,sys\nd=fitz.open(sys.argv[1])\nprint(json.dumps([[(a.type[1], len(a.vertices), a.info['content']) for a in d[0].annots()], d.xref_get_key(d[1].xref, 'VP')[0], d.xref_get_key(d[0].xref, 'VP')[0]]))", medida],
        { encoding: 'utf8' },
      ),
    );
    expect(fitz).toEqual([[['PolyLine', 4, m.valor]], 'array', 'null']);

    await clicarEEsperar('[data-testid=leitor-desfazer]');
    expect(JSON.parse(pikepdf(await salvar(), "__import__('json').dumps(['/VP' in pdf.pages[1], len([a for a in pdf.pages[0].get('/Annots', []) if a.Subtype == '/PolyLine'])])"))).toEqual([false, 1]);
    expect(erros).toEqual([]);
  });

  it('the engine lists the comments; one gets a new text, colour and answer, one is locked and then removed, each by the Anotar label', async () => {
    await abrir(MINIMO, 'lista.pdf');
    const inicial = await salvar();
    await ferramenta('anotar');
    for (const texto of ['Primeira', 'Segunda']) {
      await p.fill('[data-testid=campo-conteudo]', texto);
      await selecionar(p, 0, 3);
      expect(await agir('anotar')).toBe('1 mudança nos comentários.');
    }
    // After each change the list is read again.
    await expect.poll(async () => (await p.$$('[data-testid^=comentario-do-motor-]')).length, ESPERA).toBe(2);
    expect(await agir('listar-comentarios')).toBe('O documento tem 2 comentários.');
    expect(await p.textContent('[data-testid=comentario-do-motor-1]')).toContain('Página 1 · Nota · Sem autor: Segunda');
    // A new text and a new colour for the first (its answer takes that colour); a note keeps its size.
    await p.fill('[data-testid=campo-conteudo]', 'Mudada');
    await clicarEEsperar('[data-testid=comentario-editar-0]');
    await expect.poll(() => p.textContent('[data-testid=comentario-do-motor-0]'), ESPERA).toContain(': Mudada');
    await p.check('[data-testid=campo-corPropria]');
    await p.fill('[data-testid=campo-cor]', '#00ff00');
    await clicarEEsperar('[data-testid=comentario-estilo-0]');
    await selecionar(p, 0, 3);
    await clicarEEsperar('[data-testid=comentario-redimensionar-1]');
    expect(await mensagem()).toContain("Text comments can't be resized");
    await p.fill('[data-testid=campo-conteudo]', 'Concordo');
    await p.fill('[data-testid=campo-autor]', 'Ana');
    await clicarEEsperar('[data-testid=comentario-responder-0]');
    await expect.poll(async () => (await p.$$('[data-testid^=comentario-do-motor-]')).length, ESPERA).toBe(3);
    await clicarEEsperar('[data-testid=comentario-travar-1]');
    await expect.poll(() => p.getAttribute('[data-testid=comentario-do-motor-1]', 'data-travado'), ESPERA).toBe('true');
    // A locked comment is not removed.
    await clicarEEsperar('[data-testid=comentario-excluir-1]');
    expect(await mensagem()).toContain('the comment is locked');
    const travado = await salvar();
    expect(
      pikepdf(
        travado,
        "[(str(a.get('/Contents', '')), str(a.get('/T', '')), '/IRT' in a, int(a.get('/F', 0)) & 128, [float(x) for x in a.C]) for a in pdf.pages[0].Annots if a.Subtype != '/Popup']",
      ),
    ).toBe("[('Mudada', '', False, 0, [0.0, 1.0, 0.0]), ('Segunda', '', False, 128, [1.0, 0.82, 0.0]), ('Concordo', 'Ana', True, 0, [0.0, 1.0, 0.0])]");
    await clicarEEsperar('[data-testid=comentario-travar-1]');
    await clicarEEsperar('[data-testid=comentario-excluir-1]');
    await expect.poll(async () => (await p.$$('[data-testid^=comentario-do-motor-]')).length, ESPERA).toBe(2);
    const sem = await salvar();
    expect(pikepdf(sem, "[str(a.get('/Contents', '')) for a in pdf.pages[0].Annots if a.Subtype != '/Popup']")).toBe("['Mudada', 'Concordo']");
    // Two notes, a new text, a colour, an answer, a lock, an unlock and a removal: eight steps back.
    for (let k = 0; k < 8; k++) {
      await clicarEEsperar('[data-testid=leitor-desfazer]');
      expect(await mensagem()).toBe('Desfeito: Anotar');
    }
    expect(readFileSync(await salvar()).equals(readFileSync(inicial))).toBe(true);
  });

  it("a listed comment's review state is chosen in its menu, in the name of the form's author; undo takes it back", async () => {
    await abrir(MINIMO, 'estado.pdf');
    const inicial = await salvar();
    await ferramenta('anotar');
    await p.fill('[data-testid=campo-conteudo]', 'Revisar');
    await selecionar(p, 0, 3);
    expect(await agir('anotar')).toBe('1 mudança nos comentários.');
    await p.fill('[data-testid=campo-autor]', 'Ana');
    for (const [estado, n] of [['rejeitado', 2], ['concluido', 3]]) {
      const antes = await p.evaluate(() => Number(document.querySelector('tv-leitor-page')?.getAttribute('data-feitos') ?? 0));
      await p.selectOption('[data-testid=comentario-estado-0]', estado);
      await p.waitForFunction((k) => Number(document.querySelector('tv-leitor-page')?.getAttribute('data-feitos') ?? 0) > k, antes, ESPERA);
      expect(await mensagem(), estado).toBe('1 mudança nos comentários.');
      await expect.poll(async () => (await p.$$('[data-testid^=comentario-do-motor-]')).length, ESPERA).toBe(n);
      // The menu stands back on its title, ready for the next state.
      expect(await p.$eval('[data-testid=comentario-estado-0]', (s) => s.value)).toBe('');
    }
    const salvo = await salvar();
    // Each state is a reply of the Review model, by its author, hidden from the page; the note stays as it was.
    expect(
      pikepdf(
        salvo,
        "[(str(a.get('/Contents', '')), str(a.get('/T', '')), str(a.get('/State', '')), str(a.get('/StateModel', '')), '/IRT' in a) for a in pdf.pages[0].Annots if a.Subtype != '/Popup']",
      ),
    ).toBe("[('Revisar', '', '', '', False), ('Rejected set by Ana', 'Ana', 'Rejected', 'Review', True), ('Completed set by Ana', 'Ana', 'Completed', 'Review', True)]");
    for (let k = 0; k < 3; k++) await clicarEEsperar('[data-testid=leitor-desfazer]');
    expect(readFileSync(await salvar()).equals(readFileSync(inicial))).toBe(true);
    expect(erros).toEqual([]);
  });

  it("a comment drawn in the viewer and one the engine made are listed alike, and the engine answers the viewer's", async () => {
    await abrir(MINIMO, 'visor.pdf');
    await p.evaluate(async () => {
      const r = await document.querySelector('embedpdf-container').registry;
      const dm = r.getPlugin('document-manager').provides();
      const x = r.getPlugin('annotation').provides().forDocument(dm.getActiveDocumentId());
      x.createAnnotation(0, { type: 1, id: crypto.randomUUID(), pageIndex: 0, rect: { origin: { x: 300, y: 300 }, size: { width: 20, height: 20 } }, contents: 'do visor', opacity: 1 });
      await x.commit().toPromise();
    });
    await ferramenta('anotar');
    await p.fill('[data-testid=campo-conteudo]', 'do motor');
    await selecionar(p, 0, 3);
    expect(await agir('anotar')).toBe('1 mudança nos comentários.');
    expect(await agir('listar-comentarios')).toBe('O documento tem 2 comentários.');
    const itens = await p.$$eval('[data-testid^=comentario-do-motor-]', (li) => li.map((x) => x.textContent));
    expect(itens.some((t) => t.includes(': do visor')) && itens.some((t) => t.includes(': do motor'))).toBe(true);
    const doVisor = itens.findIndex((t) => t.includes(': do visor'));
    await p.fill('[data-testid=campo-conteudo]', 'resposta ao visor');
    await clicarEEsperar(`[data-testid=comentario-responder-${doVisor}]`);
    const salvo = await salvar();
    expect(
      pikepdf(salvo, "[str(a.Contents) for a in pdf.pages[0].Annots if '/IRT' in a and str(a.IRT.Contents) == 'do visor']"),
    ).toBe("['resposta ao visor']");
    // The comments list of the page shows all three.
    await ferramenta('comentarios');
    await expect.poll(async () => (await p.$$('[data-testid=comentario]')).length, ESPERA).toBe(3);
  });

  it('without a place shown or selected text the tool says where to show it, and nothing changes', async () => {
    await abrir(MINIMO, 'outro.pdf');
    await ferramenta('formas');
    const antes = await salvar();
    await p.click('[data-testid=acao-formas]');
    await expect.poll(mensagem, ESPERA).toBe('clique ou arraste na página onde o comentário vai ficar, ou selecione o texto');
    expect(readFileSync(await salvar()).equals(readFileSync(antes))).toBe(true);
  });
});
