// The edits of a comment the engine listed, made from the comments list over
// the real engine worker: a text box's fill, border colour and size of text,
// a rectangle's fill, a new author and a checkmark (pikepdf reads the keys,
// pdftoppm and fitz draw the colours and the size), each a step undone by
// its label; a drawing erased along the stroke drawn on the page next; a
// comment another program drew drawn again by the engine; made while the
// page holds changes of its own (a note drawn in the viewer, a comment moved
// there), an edit keeps them all; after the viewer took a comment away,
// the list's edit reaches the comment chosen, and one taken away is refused;
// a note's icon shown chosen in its menu and changed there, a fill taken
// away, a subject given, a callout's arrow moved by a click on its page and
// a border colour offered only where a border shows, each read by pikepdf
// and drawn by pdftoppm and fitz, beside a note drawn in the viewer.
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { PY, semFerramenta } from './leitores.mjs';
import { ESPERA, MOTOR, editorComMotor } from './motor-vivo.mjs';
import { folha, noVisor } from './visor.mjs';

const MINIMO = join(process.env.TOLVANESK_SHARED_DIR ?? new URL('../../../shared', import.meta.url).pathname, 'corpus/pypdf/001-trivial/minimal-document.pdf');

const motivo = semFerramenta({
  programas: ['pdftoppm', PY],
  modulos: ['pikepdf', 'fitz'],
  arquivos: [
    [MOTOR, `no engine worker at ${MOTOR} (TOLVANESK_MOTOR)`],
    [MINIMO, 'no corpus'],
  ],
});

/** A Python expression over the file opened as `pdf` by pikepdf (its first page's comments, pop-ups left out, as `a`), as JSON. */
const pikepdf = (caminho, expressao) =>
  JSON.parse(
    execFileSync(PY, ['-c', `import pikepdf,sys,json\npdf=pikepdf.open(sys.argv[1])\na=[x for x in pdf.pages[0].get('/Annots', []) if x.get('/Subtype') != '/Popup']\nprint(json.dumps(${expressao}))`, caminho], {
      encoding: 'utf8',
    }),
  );

/** Page 1 drawn by pdftoppm at 72 dpi: one pixel a point, from the top left. */
function desenho(caminho) {
  const ppm = execFileSync('pdftoppm', ['-r', '72', '-f', '1', '-l', '1', caminho], { maxBuffer: 1 << 26 });
  const cabeca = ppm.subarray(0, 40).toString('latin1').match(/^P6\s+(\d+)\s+(\d+)\s+255\s/);
  const largura = Number(cabeca[1]);
  const dados = ppm.subarray(cabeca[0].length);
  const cor = (x, y) => [...dados.subarray((y * largura + x) * 3, (y * largura + x) * 3 + 3)];
  /** The rows of the box x0 y0 x1 y1 that hold a dark pixel. */
  const linhasEscuras = ([x0, y0, x1, y1]) => {
    let n = 0;
    for (let y = y0; y < y1; y++) {
      for (let x = x0; x < x1; x++) {
        if (cor(x, y).every((c) => c < 100)) {
          n++;
          break;
        }
      }
    }
    return n;
  };
  return { cor, linhasEscuras };
}

/** What fitz (MuPDF) draws of page 1's comments: the colour at each point given, from the top left of the page. */
const fitzDesenha = (caminho, pontos) =>
  JSON.parse(
    execFileSync(
      PY,
      ['-c', 'import fitz,sys,json\nd=fitz.open(sys.argv[1])\np=d[0]\nm=p.get_pixmap(dpi=72,annots=True)\nprint(json.dumps([list(m.pixel(x,y)) for x,y in json.loads(sys.argv[2])]))', caminho, JSON.stringify(pontos)],
      { encoding: 'utf8' },
    ),
  );

const perto = (cor, esperada) => cor.every((c, i) => Math.abs(c - esperada[i]) <= 40);
const VERDE = [0, 255, 0];
const BRANCO = [255, 255, 255];

/** A Letter page with the comments the worker makes of `acoes`. */
function feitoPeloMotor(pasta, nome, acoes) {
  const vazia = join(pasta, `${nome}-vazia.pdf`);
  execFileSync(PY, ['-c', 'import pikepdf,sys\npdf=pikepdf.new()\npdf.add_blank_page(page_size=(612,792))\npdf.save(sys.argv[1])', vazia]);
  const saida = join(pasta, `${nome}.pdf`);
  execFileSync(MOTOR, ['run', 'editar-comentarios', '--opcoes', JSON.stringify({ nome: `${nome}.pdf`, acoes }), '--saida', saida, vazia]);
  return saida;
}

/**
 * A Letter page, its comments made by the worker from the top left of the
 * page: a text box with a border 1 point wide, a rectangle, a pencil stroke
 * along y = 400 and a note, at places 0 to 3 of the page's list.
 */
const comComentarios = (pasta, nome) =>
  feitoPeloMotor(pasta, nome, [
    { tipo: 'criar', pagina: 1, especie: 'caixa-de-texto', retangulo: [100, 100, 300, 140], conteudo: 'Caixa', tamanho: 12, largura: 1 },
    { tipo: 'criar', pagina: 1, especie: 'retangulo', retangulo: [100, 200, 300, 300], conteudo: 'Quadro' },
    { tipo: 'criar', pagina: 1, especie: 'lapis', tracos: [[[100, 400], [200, 400], [300, 400]]], largura: 3 },
    { tipo: 'criar', pagina: 1, especie: 'nota', pontos: [[400, 100]], conteudo: 'Nota' },
  ]);

describe.skipIf(motivo)("the comments list's edits of a listed comment", () => {
  let p, erros, pasta, mensagem, clicarEEsperar, salvar, ferramenta, agir, abrir, fechar;

  beforeAll(async () => {
    ({ p, erros, pasta, mensagem, clicarEEsperar, salvar, ferramenta, agir, abrir, fechar } = await editorComMotor(MINIMO, 'minimo.pdf'));
  }, 120000);

  afterAll(async () => {
    await fechar?.();
  });

  const feitos = () => p.evaluate(() => Number(document.querySelector('tv-leitor-page')?.getAttribute('data-feitos') ?? 0));
  /** Runs `fazer` and waits for the `comandos` it starts to end (an edit after the page's own changes reads the list again first). */
  async function eEsperar(fazer, comandos = 1) {
    const antes = await feitos();
    await fazer();
    await p.waitForFunction((n) => Number(document.querySelector('tv-leitor-page')?.getAttribute('data-feitos') ?? 0) >= n, antes + comandos, ESPERA);
    return mensagem();
  }
  /** The list's lines, once it holds `n`. */
  async function listados(n) {
    await expect.poll(async () => (await p.$$('[data-testid^=comentario-do-motor-]')).length, ESPERA).toBe(n);
    return p.$$eval('[data-testid^=comentario-do-motor-]', (li) => li.map((x) => x.querySelector('span')?.textContent ?? ''));
  }
  async function listar(arquivo, nome, n) {
    await abrir(arquivo, nome);
    // The list of the document before goes with it, the tool left open: its places name none of this one's comments.
    await expect.poll(async () => (await p.$$('[data-testid^=comentario-do-motor-]')).length, ESPERA).toBe(0);
    await ferramenta('anotar');
    expect(await agir('listar-comentarios')).toBe(n === 1 ? 'O documento tem 1 comentário.' : `O documento tem ${n} comentários.`);
    return listados(n);
  }

  it("a text box takes a fill, a border colour and a size, a rectangle a fill and an author, a note a checkmark; each is drawn, and undone by its label", async () => {
    const arquivo = comComentarios(pasta, 'estilos');
    const itens = await listar(arquivo, 'estilos.pdf', 4);
    expect(itens.map((t) => t.split(' · ')[1])).toEqual(['Caixa de texto', 'Retângulo', 'Desenho à mão livre', 'Nota']);
    const inicial = await salvar();
    // Each control only where the engine takes its edit.
    const tem = (controle) => p.$$eval(`[data-testid^=comentario-${controle}-]`, (xs) => xs.map((x) => x.getAttribute('data-testid').split('-').at(-1)));
    expect(await tem('preenchimento')).toEqual(['0', '1']);
    expect(await tem('cor-da-borda')).toEqual(['0']);
    expect(await tem('tamanho')).toEqual(['0']);
    expect(await tem('apagar')).toEqual(['2']);
    expect((await tem('marcar')).length).toBe(4);

    const um = '1 mudança nos comentários.';
    const pedidos = () => p.evaluate(() => window.__pedidosAoMotor ?? 0);
    const antesDosPedidos = await pedidos();
    expect(await eEsperar(() => p.fill('[data-testid=comentario-preenchimento-0]', '#00ff00'))).toBe(um);
    expect(await eEsperar(() => p.fill('[data-testid=comentario-cor-da-borda-0]', '#0000ff'))).toBe(um);
    // The size goes when the person leaves the box.
    await p.fill('[data-testid=comentario-tamanho-0]', '24');
    expect(await eEsperar(() => p.press('[data-testid=comentario-tamanho-0]', 'Tab'))).toBe(um);
    expect(await eEsperar(() => p.fill('[data-testid=comentario-preenchimento-1]', '#00ff00'))).toBe(um);
    // With no author written the author stays; with one, the rectangle takes it.
    expect(await eEsperar(() => p.click('[data-testid=comentario-autor-1]'))).toBe('autor: escreva acima o novo autor do comentário');
    await p.fill('[data-testid=campo-autor]', 'Bia');
    expect(await eEsperar(() => p.click('[data-testid=comentario-autor-1]'))).toBe(um);
    await listados(4);
    expect(await eEsperar(() => p.selectOption('[data-testid=comentario-marcar-3]', 'sim'))).toBe(um);
    // Each edit asked the engine for itself and for the list read after it: the list the page read
    // itself, not read again before an edit (as it is after a change of the page's own).
    expect((await pedidos()) - antesDosPedidos).toBe(12);
    // The checkmark is an answer of the note's, listed after it; the menu stands back on its title.
    expect((await listados(5))[1]).toContain('Bia: Quadro');
    expect(await p.$eval('[data-testid=comentario-marcar-3]', (s) => s.value)).toBe('');
    const salvo = await salvar();

    const lido = pikepdf(
      salvo,
      "[{'tipo': str(x.Subtype), 'T': str(x.get('/T', '')), 'C': [float(v) for v in x.get('/C', [])], 'IC': [float(v) for v in x.get('/IC', [])], 'DA': str(x.get('/DA', '')), 'DS': str(x.get('/DS', '')), 'State': str(x.get('/State', '')), 'StateModel': str(x.get('/StateModel', '')), 'responde': str(x.IRT.Contents) if '/IRT' in x else None} for x in a]",
    );
    expect(lido.map((x) => x.tipo)).toEqual(['/FreeText', '/Square', '/Ink', '/Text', '/Text']);
    const [caixa, quadro, , nota, visto] = lido;
    // A text box's fill is its C; the border colour and the size are in its DA, the size in its DS too.
    expect(caixa.C).toEqual([0, 1, 0]);
    expect(caixa.DA).toMatch(/\b0 0 1 RG\b/);
    expect(caixa.DA).toMatch(/\b24 Tf\b/);
    expect(caixa.DS).toContain('24pt');
    expect(quadro.IC).toEqual([0, 1, 0]);
    expect(quadro.T).toBe('Bia');
    expect(nota.T).toBe('');
    expect(visto).toMatchObject({ State: 'Marked', StateModel: 'Marked', T: 'Bia', responde: 'Nota' });

    // Both boxes are drawn green inside, by poppler and by MuPDF; the text is drawn larger.
    const antes = desenho(inicial);
    const depois = desenho(salvo);
    expect(perto(antes.cor(280, 130), BRANCO) && perto(antes.cor(200, 280), BRANCO)).toBe(true);
    expect(perto(depois.cor(280, 130), VERDE), JSON.stringify(depois.cor(280, 130))).toBe(true);
    expect(perto(depois.cor(200, 280), VERDE), JSON.stringify(depois.cor(200, 280))).toBe(true);
    const [caixaFitz, quadroFitz] = fitzDesenha(salvo, [[280, 130], [200, 280]]);
    expect(perto(caixaFitz, VERDE) && perto(quadroFitz, VERDE), JSON.stringify([caixaFitz, quadroFitz])).toBe(true);
    const alturaAntes = antes.linhasEscuras([101, 101, 299, 139]);
    const alturaDepois = depois.linhasEscuras([101, 101, 299, 139]);
    expect(alturaAntes).toBeGreaterThan(4);
    expect(alturaDepois / alturaAntes, `${alturaAntes} → ${alturaDepois} rows`).toBeGreaterThan(1.5);

    // Six steps, each named after the tool, back to the first bytes.
    for (let k = 0; k < 6; k++) expect(await eEsperar(() => p.click('[data-testid=leitor-desfazer]'))).toBe('Desfeito: Anotar');
    expect(readFileSync(await salvar()).equals(readFileSync(inicial))).toBe(true);
    expect(erros).toEqual([]);
  }, 300000);

  it('a drawing is erased along the stroke drawn on the page after its button, and a listed comment another program drew is drawn again by the engine', async () => {
    const arquivo = comComentarios(pasta, 'borracha');
    await listar(arquivo, 'borracha.pdf', 4);
    expect(await eEsperar(() => p.click('[data-testid=comentario-apagar-2]'))).toBe('Passe a borracha na página sobre a parte do desenho a apagar.');
    // Across the stroke at x = 200, from the top left of the page.
    const f = await folha(p);
    const tela = ([x, y]) => [f.x + x * f.escala, f.y + y * f.escala];
    const resposta = eEsperar(async () => {
      await p.mouse.move(...tela([200, 380]));
      await p.mouse.down();
      await p.mouse.move(...tela([200, 400]), { steps: 4 });
      expect(await p.$$eval('[data-testid=rastro-do-lugar] polyline', (l) => l.length)).toBe(1);
      await p.mouse.move(...tela([200, 420]), { steps: 4 });
      await p.mouse.up();
    });
    expect(await resposta).toBe('1 mudança nos comentários.');
    const salvo = await salvar();
    // Two strokes now, neither within the eraser's reach of x = 200; nothing else changed.
    const tracos = pikepdf(salvo, "[[[float(s[i]) for i in range(0, len(s), 2)] for s in x.InkList] for x in a if x.Subtype == '/Ink']");
    expect(tracos).toHaveLength(1);
    expect(tracos[0]).toHaveLength(2);
    expect(tracos[0].flat().every((x) => Math.abs(x - 200) > 2), JSON.stringify(tracos)).toBe(true);
    expect(Math.min(...tracos[0][0])).toBe(100);
    expect(Math.max(...tracos[0][1])).toBe(300);
    expect(pikepdf(salvo, "[str(x.Subtype) for x in a]")).toEqual(['/FreeText', '/Square', '/Ink', '/Text']);
    // Drawn with a gap where the eraser went.
    const d = desenho(salvo);
    expect(perto(d.cor(150, 400), BRANCO), JSON.stringify(d.cor(150, 400))).toBe(false);
    expect(perto(d.cor(200, 400), BRANCO), JSON.stringify(d.cor(200, 400))).toBe(true);
    const [dentro, furo] = fitzDesenha(salvo, [[150, 400], [200, 400]]);
    expect([perto(dentro, BRANCO), perto(furo, BRANCO)]).toEqual([false, true]);

    // A rectangle whose red frame another program drew filled blue: the engine draws it from its keys, empty inside.
    const alheio = join(pasta, 'alheio.pdf');
    execFileSync(PY, [
      '-c',
      `import pikepdf,sys
pdf=pikepdf.new()
pdf.add_blank_page(page_size=(612,792))
ap=pdf.make_stream(b'0 0 1 rg 0 0 200 100 re f', Type=pikepdf.Name.XObject, Subtype=pikepdf.Name.Form, BBox=[0,0,200,100])
q=pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.Square, Rect=[100,492,300,592], C=[1,0,0], BS=pikepdf.Dictionary(W=2), Contents=pikepdf.String('de outro'), AP=pikepdf.Dictionary(N=ap)))
pdf.pages[0].Annots=pdf.make_indirect(pikepdf.Array([q]))
pdf.save(sys.argv[1])`,
      alheio,
    ]);
    await listar(alheio, 'alheio.pdf', 1);
    const antes = await salvar();
    expect(perto(desenho(antes).cor(200, 250), [0, 0, 255])).toBe(true);
    expect(await eEsperar(() => p.click('[data-testid=comentario-redesenhar-0]'))).toBe('1 mudança nos comentários.');
    const redesenhado = await salvar();
    const r = desenho(redesenhado);
    expect(perto(r.cor(200, 250), BRANCO), JSON.stringify(r.cor(200, 250))).toBe(true);
    expect(perto(r.cor(101, 250), [255, 0, 0]), JSON.stringify(r.cor(101, 250))).toBe(true);
    const [meio, borda] = fitzDesenha(redesenhado, [[200, 250], [101, 250]]);
    expect([perto(meio, BRANCO), perto(borda, [255, 0, 0])]).toEqual([true, true]);
    expect(pikepdf(redesenhado, "[(str(x.Subtype), str(x.Contents), [float(v) for v in x.Rect]) for x in a]")).toEqual([['/Square', 'de outro', [100, 492, 300, 592]]]);
    expect(erros).toEqual([]);
  }, 300000);

  it("an edit from the list while the page holds a note drawn in the viewer and a comment moved there keeps both", async () => {
    const arquivo = comComentarios(pasta, 'na-pagina');
    await listar(arquivo, 'na-pagina.pdf', 4);
    // The rectangle moved 15 points to the right, and a note drawn, in the viewer: changes of the page, unsaved.
    await noVisor(
      p,
      `const x = cap('annotation').forDocument(id);
       const s = x.getState();
       const quadro = (s.pages[0] ?? []).map((u) => s.byUid[u].object).find((o) => o.type === 5);
       x.moveAnnotation(0, quadro.id, { x: 15, y: 0 }, 'delta');
       x.createAnnotation(0, { type: 1, id: crypto.randomUUID(), pageIndex: 0, rect: { origin: { x: 450, y: 600 }, size: { width: 20, height: 20 } }, contents: 'do visor', opacity: 1 });
       await x.commit().toPromise();`,
    );
    expect(await eEsperar(() => p.fill('[data-testid=comentario-preenchimento-1]', '#00ff00'), 2)).toBe('1 mudança nos comentários.');
    const salvo = await salvar();
    const lido = pikepdf(salvo, "[(str(x.Subtype), str(x.get('/Contents', '')), [round(float(v)) for v in x.Rect], [float(v) for v in x.get('/IC', [])]) for x in a]");
    const quadro = lido.find((x) => x[0] === '/Square');
    expect(quadro[2]).toEqual([115, 492, 315, 592]);
    expect(quadro[3]).toEqual([0, 1, 0]);
    expect(lido.filter((x) => x[0] === '/Text').map((x) => x[1]).sort()).toEqual(['Nota', 'do visor']);
    // Drawn green where it was moved to.
    expect(perto(desenho(salvo).cor(305, 250), VERDE)).toBe(true);
    expect(erros).toEqual([]);
  }, 300000);

  it('an edit of a listed comment after the page took another away reaches the comment chosen, not the one now in its place; one taken away is not edited', async () => {
    const arquivo = comComentarios(pasta, 'tirado');
    await listar(arquivo, 'tirado.pdf', 4);
    // The text box taken away in the viewer: the rectangle is now first on the page.
    await noVisor(
      p,
      `const x = cap('annotation').forDocument(id);
       const s = x.getState();
       const caixa = (s.pages[0] ?? []).map((u) => s.byUid[u].object).find((o) => o.type === 3);
       x.deleteAnnotation(0, caixa.id);
       await x.commit().toPromise();`,
    );
    await p.fill('[data-testid=campo-autor]', 'Bia');
    expect(await eEsperar(() => p.click('[data-testid=comentario-autor-1]'), 2)).toBe('1 mudança nos comentários.');
    const salvo = await salvar();
    expect(pikepdf(salvo, "[(str(x.Subtype), str(x.get('/T', ''))) for x in a]")).toEqual([['/Square', 'Bia'], ['/Ink', ''], ['/Text', '']]);
    // The list read again names the rectangle first.
    expect((await listados(3))[0]).toContain('Retângulo · Bia: Quadro');

    // The note taken away in the viewer after the list was read: its line, still shown, edits nothing.
    await noVisor(
      p,
      `const x = cap('annotation').forDocument(id);
       const s = x.getState();
       x.deleteAnnotation(0, (s.pages[0] ?? []).map((u) => s.byUid[u].object).find((o) => o.type === 1).id);
       await x.commit().toPromise();`,
    );
    expect(await eEsperar(() => p.click('[data-testid=comentario-autor-2]'), 2)).toBe(
      'O comentário escolhido mudou na página desde que a lista foi lida: a lista foi lida de novo; escolha-o nela outra vez.',
    );
    expect(await listados(2)).toHaveLength(2);
    const depois = await salvar();
    expect(pikepdf(depois, "[(str(x.Subtype), str(x.get('/T', ''))) for x in a]")).toEqual([['/Square', 'Bia'], ['/Ink', '']]);
    expect(erros).toEqual([]);
  }, 300000);
  it("a note's icon shows chosen in its menu, a fill is taken away, a subject given, a callout's arrow moved by a click, and a border colour offered only where a border shows; beside a note drawn in the viewer", async () => {
    const arquivo = feitoPeloMotor(pasta, 'escolhas', [
      { tipo: 'criar', pagina: 1, especie: 'nota', pontos: [[400, 300]], conteudo: 'Nota', icone: 'chave' },
      { tipo: 'criar', pagina: 1, especie: 'retangulo', retangulo: [100, 200, 300, 300], preenchimento: '#FFFF00', conteudo: 'Quadro' },
      // A text box as the Anotar tool makes it, its border of no width; another with a border 2 points wide.
      { tipo: 'criar', pagina: 1, especie: 'caixa-de-texto', retangulo: [100, 100, 300, 140], conteudo: 'Sem borda' },
      { tipo: 'criar', pagina: 1, especie: 'caixa-de-texto', retangulo: [350, 150, 550, 190], conteudo: 'Com borda', largura: 2 },
      { tipo: 'criar', pagina: 1, especie: 'chamada', retangulo: [300, 400, 450, 450], pontos: [[280, 480], [250, 500]], conteudo: 'Chamada' },
    ]);
    await listar(arquivo, 'escolhas.pdf', 5);
    const inicial = await salvar();
    const tem = (controle) => p.$$eval(`[data-testid^=comentario-${controle}-]`, (xs) => xs.map((x) => x.getAttribute('data-testid').split('-').at(-1)));
    // The note's icon is the one chosen in its menu; a fill taken away only where there is one (the text
    // boxes have none); a border colour where it shows: not on the box whose border has no width.
    expect(await p.$eval('[data-testid=comentario-icone-0]', (s) => s.value)).toBe('chave');
    expect(await tem('sem-preenchimento')).toEqual(['1']);
    expect(await tem('cor-da-borda')).toEqual(['3', '4']);
    expect(await tem('seta')).toEqual(['4']);
    expect(await p.$eval('[data-testid=comentario-assunto-0]', (x) => x.value)).toBe('Sticky Note');

    const um = '1 mudança nos comentários.';
    expect(await eEsperar(() => p.selectOption('[data-testid=comentario-icone-0]', 'estrela'))).toBe(um);
    await listados(5);
    await expect.poll(() => p.$eval('[data-testid=comentario-icone-0]', (s) => s.value), ESPERA).toBe('estrela');
    expect(await eEsperar(() => p.click('[data-testid=comentario-sem-preenchimento-1]'))).toBe(um);
    // Taken away, there is no fill left to take away.
    await listados(5);
    await expect.poll(() => tem('sem-preenchimento'), ESPERA).toEqual([]);
    expect(await eEsperar(() => p.fill('[data-testid=comentario-cor-da-borda-3]', '#0000ff'))).toBe(um);
    await listados(5);
    await p.fill('[data-testid=comentario-assunto-0]', 'Pergunta');
    expect(await eEsperar(() => p.press('[data-testid=comentario-assunto-0]', 'Tab'))).toBe(um);
    await listados(5);
    await expect.poll(() => p.$eval('[data-testid=comentario-assunto-0]', (x) => x.value), ESPERA).toBe('Pergunta');

    // A note drawn in the viewer, unsaved; then the callout's arrow moved: the list read again first.
    await noVisor(
      p,
      `const x = cap('annotation').forDocument(id);
       x.createAnnotation(0, { type: 1, id: crypto.randomUUID(), pageIndex: 0, rect: { origin: { x: 450, y: 600 }, size: { width: 20, height: 20 } }, contents: 'do visor', opacity: 1 });
       await x.commit().toPromise();`,
    );
    expect(await eEsperar(() => p.click('[data-testid=comentario-seta-4]'), 2)).toBe('Clique na página onde a seta da chamada vai apontar.');
    const f = await folha(p);
    expect(await eEsperar(() => p.mouse.click(f.x + 200 * f.escala, f.y + 600 * f.escala))).toBe(um);
    const salvo = await salvar();

    const lido = pikepdf(
      salvo,
      "[{'tipo': str(x.Subtype), 'texto': str(x.get('/Contents', '')), 'Name': str(x.get('/Name', '')), 'Subj': str(x.get('/Subj', '')), 'IC': '/IC' in x, 'DA': str(x.get('/DA', '')), 'CL': [round(float(v)) for v in x.get('/CL', [])]} for x in a]",
    );
    const de = (texto) => lido.find((x) => x.texto === texto);
    expect(de('Nota')).toMatchObject({ Name: '/Star', Subj: 'Pergunta' });
    expect(de('Quadro').IC).toBe(false);
    expect(de('Com borda').DA).toMatch(/\b0 0 1 RG\b/);
    expect(de('Sem borda').DA).not.toMatch(/\bRG\b/);
    // The arrow points at 200, 600 from the top left (192 from the bottom); the knee stays.
    expect(de('Chamada').CL.slice(0, 4)).toEqual([200, 192, 280, 312]);
    expect(de('do visor')?.tipo).toBe('/Text');

    // Drawn so by poppler and MuPDF: the rectangle empty inside, the border blue, the arrow's new line.
    const antes = desenho(inicial);
    const depois = desenho(salvo);
    const linha = (d) => Array.from({ length: 21 }, (_, k) => d.cor(230 + k, 540)).some((c) => c.every((v) => v < 100));
    expect([perto(antes.cor(200, 250), [255, 255, 0]), perto(antes.cor(351, 170), [0, 0, 0]), linha(antes)]).toEqual([true, true, false]);
    expect(perto(depois.cor(200, 250), BRANCO), JSON.stringify(depois.cor(200, 250))).toBe(true);
    expect(perto(depois.cor(351, 170), [0, 0, 255]), JSON.stringify(depois.cor(351, 170))).toBe(true);
    expect(linha(depois)).toBe(true);
    const [meio, borda] = fitzDesenha(salvo, [[200, 250], [351, 170]]);
    expect([perto(meio, BRANCO), perto(borda, [0, 0, 255])], JSON.stringify([meio, borda])).toEqual([true, true]);
    expect(erros).toEqual([]);
  }, 300000);
});
