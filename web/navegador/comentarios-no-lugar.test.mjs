// The comment tools over the real engine worker, placed by the pointer on an
// empty part of the page: a note clicked, a square and a line dragged, a
// pencil stroke drawn and a polygon's corners clicked land where they were
// made (pikepdf reads them within a point); a text box takes a face, bold
// and italic, written into DA, DS and RC and drawn alike by pdftoppm and
// mutool; comments drawn with the viewer's own tools are drawn again by the
// engine before the file is saved, their kind and text unchanged.
import { execFileSync, spawnSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { semFerramenta } from './leitores.mjs';
import { ESPERA, MOTOR, editorComMotor } from './motor-vivo.mjs';
import { chamadasDe, responder, responderBytes, ultimoCorpo } from './ponte-viva.mjs';
import { folha, noVisor } from './visor.mjs';

const RENDERIZADOR = join(dirname(MOTOR), 'tovrin-render');
const MINIMO = join(process.env.TOLVANESK_SHARED_DIR ?? new URL('../../../shared', import.meta.url).pathname, 'corpus/pypdf/001-trivial/minimal-document.pdf');
const PROGRAMAS = ['pdftoppm', 'mutool', 'pdftotext', '/usr/bin/python3'];

const motivo = semFerramenta({
  programas: PROGRAMAS,
  modulos: ['pikepdf'],
  arquivos: [
    [MOTOR, `no engine worker at ${MOTOR} (TOLVANESK_MOTOR)`],
    [RENDERIZADOR, `no tovrin-render at ${RENDERIZADOR}`],
    [MINIMO, 'no corpus'],
  ],
});

/** A Python expression over the file opened as `pdf` by pikepdf (its first page's comments as `a`), as JSON. */
const pikepdf = (caminho, expressao) =>
  JSON.parse(
    execFileSync(
      '/usr/bin/python3',
      ['-c', `import pikepdf,sys,json\npdf=pikepdf.open(sys.argv[1])\na=[x for x in pdf.pages[0].get('/Annots', []) if x.get('/Subtype') != '/Popup']\nprint(json.dumps(${expressao}))`, caminho],
      { encoding: 'utf8' },
    ),
  );

/** A page as a binary PPM read whole. */
function lerPpm(ppm) {
  const cabeca = ppm.subarray(0, 40).toString('latin1').match(/^P6\s+(\d+)\s+(\d+)\s+255\s/);
  return { largura: Number(cabeca[1]), altura: Number(cabeca[2]), dados: ppm.subarray(cabeca[0].length) };
}
/** Page 1 drawn at 50 dpi by pdftoppm, mutool and our renderer. */
function desenhos(caminho, pasta) {
  const poppler = lerPpm(execFileSync('pdftoppm', ['-r', '50', '-f', '1', '-l', '1', caminho], { maxBuffer: 1 << 26 }));
  const mupdf = join(pasta, 'mupdf.ppm');
  execFileSync('mutool', ['draw', '-q', '-r', '50', '-o', mupdf, caminho, '1'], { stdio: 'ignore' });
  const nosso = join(pasta, 'nosso.ppm');
  execFileSync(RENDERIZADOR, ['page', caminho, '1', '--dpi', '50', '-o', nosso], { stdio: 'ignore' });
  return { poppler, mupdf: lerPpm(readFileSync(mupdf)), nosso: lerPpm(readFileSync(nosso)) };
}
function psnr(a, b) {
  if (a.largura !== b.largura || a.altura !== b.altura) return 0;
  let soma = 0;
  for (let i = 0; i < a.dados.length; i++) soma += (a.dados[i] - b.dados[i]) ** 2;
  return soma === 0 ? 99 : 10 * Math.log10((255 * 255 * a.dados.length) / soma);
}

describe.skipIf(motivo)('the comment tools placed on the page', () => {
  let p, erros, pasta, mensagem, clicarEEsperar, salvar, ferramenta, abrir, fechar;

  beforeAll(async () => {
    ({ p, erros, pasta, mensagem, clicarEEsperar, salvar, ferramenta, abrir, fechar } = await editorComMotor(MINIMO, 'minimo.pdf'));
  }, 120000);

  afterAll(async () => {
    await fechar?.();
  });

  const feitos = () => p.evaluate(() => Number(document.querySelector('tv-leitor-page')?.getAttribute('data-feitos') ?? 0));

  /** A gesture on page 1 in points from its top left: each point pressed (a path, dragged), and the tool's answer. */
  async function gesto(pontos, { clique = false, duplo = false, rastro = null } = {}) {
    const f = await folha(p);
    const tela = ([x, y]) => [f.x + x * f.escala, f.y + y * f.escala];
    const antes = await feitos();
    if (duplo) {
      for (const ponto of pontos.slice(0, -1)) await p.mouse.click(...tela(ponto));
      await p.mouse.dblclick(...tela(pontos.at(-1)));
    } else if (clique) {
      await p.mouse.click(...tela(pontos[0]));
    } else {
      await p.mouse.move(...tela(pontos[0]));
      await p.mouse.down();
      for (const ponto of pontos.slice(1)) await p.mouse.move(...tela(ponto), { steps: 4 });
      // What the drag draws over the page while it goes on.
      if (rastro) expect(await p.$$eval(`[data-testid=rastro-do-lugar] ${rastro}`, (l) => l.length)).toBe(1);
      await p.mouse.up();
    }
    await p.waitForFunction((n) => Number(document.querySelector('tv-leitor-page')?.getAttribute('data-feitos') ?? 0) > n, antes, ESPERA);
    return mensagem();
  }

  async function escolher(campo, valor) {
    await p.waitForSelector(`[data-testid=campo-${campo}]`, ESPERA);
    await p.selectOption(`[data-testid=campo-${campo}]`, valor);
  }

  it('a note, a square, a line, a pencil stroke and a polygon land where the pointer made them, a listed one takes a new box dragged, and all are undone by their labels', async () => {
    // A Letter page with a line of text at its top and nothing below it.
    const folhaVazia = join(pasta, 'vazia.pdf');
    execFileSync('/usr/bin/python3', [
      '-c',
      `import pikepdf,sys
pdf=pikepdf.new()
fonte=pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1, BaseFont=pikepdf.Name.Helvetica))
pdf.pages.append(pikepdf.Page(pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0,0,612,792], Resources=pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=fonte)), Contents=pdf.make_stream(b'BT /F1 14 Tf 72 740 Td (Uma linha de texto no alto) Tj ET'))))
pdf.save(sys.argv[1])`,
      folhaVazia,
    ]);
    await abrir(folhaVazia, 'vazia.pdf');
    const inicial = await salvar();

    await ferramenta('anotar');
    await p.fill('[data-testid=campo-conteudo]', 'Nota no lugar');
    expect(await gesto([[100, 200]], { clique: true })).toBe('1 mudança nos comentários.');
    await ferramenta('formas');
    expect(await gesto([[150, 250], [220, 290], [300, 330]], { rastro: 'rect' })).toBe('1 mudança nos comentários.');
    await escolher('especie', 'linha');
    expect(await gesto([[320, 250], [500, 300]])).toBe('1 mudança nos comentários.');
    await escolher('especie', 'lapis');
    expect(await gesto([[100, 400], [150, 430], [200, 410]], { rastro: 'polyline' })).toBe('1 mudança nos comentários.');
    expect(await p.$('[data-testid=rastro-do-lugar]')).toBeNull();
    await escolher('especie', 'poligono');
    expect(await gesto([[350, 350], [450, 350], [400, 420]], { duplo: true })).toBe('1 mudança nos comentários.');

    const salvo = await salvar();
    const lidos = pikepdf(
      salvo,
      "[[str(x.Subtype), str(x.get('/Contents', '')), [float(v) for v in x.Rect], [float(v) for v in x.get('/L', x.get('/Vertices', []))], [[float(v) for v in s] for s in x.get('/InkList', [])]] for x in a]",
    );
    expect(lidos.map((x) => x[0])).toEqual(['/Text', '/Square', '/Line', '/Ink', '/Polygon']);
    expect(lidos[0][1]).toBe('Nota no lugar');
    // Points from the page's top left are 792 minus y from its bottom.
    const perto = (lido, esperado, rotulo) => {
      expect(lido, rotulo).toHaveLength(esperado.length);
      lido.forEach((v, i) => expect(Math.abs(v - esperado[i]), `${rotulo} [${i}] ${v} ${esperado[i]}`).toBeLessThanOrEqual(1));
    };
    perto(lidos[0][2], [100, 572, 120, 592], 'the note');
    perto(lidos[1][2], [150, 462, 300, 542], 'the square');
    perto(lidos[2][3], [320, 542, 500, 492], 'the line');
    // A line's box takes half its width and a point more on every side.
    perto(lidos[2][2], [318.5, 490.5, 501.5, 543.5], "the line's box");
    // The stroke passes through the points drawn, and its box holds them.
    const traco = lidos[3][4][0];
    perto([traco[0], traco[1], traco.at(-2), traco.at(-1)], [100, 392, 200, 382], 'the stroke');
    perto(lidos[3][2], [98.5, 360.5, 201.5, 393.5], "the stroke's box");
    perto(lidos[4][3], [350, 442, 450, 442, 400, 372], 'the polygon');

    // A listed comment takes the new box dragged on the page.
    await ferramenta('anotar');
    await clicarEEsperar('[data-testid=acao-listar-comentarios]');
    await clicarEEsperar('[data-testid=comentario-redimensionar-1]');
    expect(await mensagem()).toBe('Arraste na página o novo retângulo do comentário, ou selecione o texto sobre o qual ele vai ficar.');
    expect(await gesto([[150, 250], [250, 300], [350, 380]])).toBe('1 mudança nos comentários.');
    const [quadrado] = pikepdf(await salvar(), "[[float(v) for v in x.Rect] for x in a if x.Subtype == '/Square']");
    perto(quadrado, [150, 412, 350, 542], 'the resized square');

    // Each step goes back by its label, to the first bytes.
    for (const rotulo of ['Anotar', 'Formas', 'Formas', 'Formas', 'Formas', 'Anotar']) {
      await clicarEEsperar('[data-testid=leitor-desfazer]');
      expect(await mensagem()).toBe(`Desfeito: ${rotulo}`);
    }
    expect(readFileSync(await salvar()).equals(readFileSync(inicial))).toBe(true);
    // And forth again: the note comes back where it was clicked.
    await clicarEEsperar('[data-testid=leitor-refazer]');
    await expect.poll(mensagem, ESPERA).toBe('Refeito: Anotar');
    const refeito = pikepdf(await salvar(), "[[str(x.Subtype), [float(v) for v in x.Rect]] for x in a]");
    expect(refeito.map((x) => x[0])).toEqual(['/Text']);
    perto(refeito[0][1], [100, 572, 120, 592], 'the note again');
    expect(erros).toEqual([]);
  }, 600000);

  it.each([
    // The turn a save holds: the same document stays, and the square is made on it once the save ends.
    ['a save', 'leitor_salvar', async () => p.keyboard.press('Control+s'), true],
    // The turn of a file that comes: it takes the place of the document the square was drawn on.
    ['a file that comes', 'leitor_ler', async () => {
      await responder(p, 'leitor_pendente', { id: 'chegou.pdf', nome: 'chegou.pdf' });
      await p.evaluate(() => window.dispatchEvent(new Event('tolvanesk:arquivo')));
    }, false],
  ])('a square let go while %s holds the page is made after it on the document it was drawn on, or the page says it was not', async (_caso, comando, ocupar, feito) => {
    const folhaVazia = join(pasta, 'ocupada.pdf');
    execFileSync('/usr/bin/python3', ['-c', 'import pikepdf,sys\npdf=pikepdf.new()\npdf.add_blank_page(page_size=(612,792))\npdf.save(sys.argv[1])', folhaVazia]);
    await abrir(folhaVazia, 'ocupada.pdf');
    await ferramenta('formas');
    const f = await folha(p);
    const tela = ([x, y]) => [f.x + x * f.escala, f.y + y * f.escala];
    // The command's shell call is held until the square is let go.
    await p.evaluate(([c, b64]) => {
      const antes = window.__funcoes[c];
      window.__funcoes[c] = (...args) =>
        new Promise((ok) => {
          window.__soltar = () => {
            window.__funcoes[c] = antes;
            ok(b64 === null ? (antes ? antes(...args) : null) : Uint8Array.from(atob(b64), (ch) => ch.charCodeAt(0)).buffer);
          };
        });
    }, [comando, comando === 'leitor_ler' ? readFileSync(folhaVazia).toString('base64') : null]);
    await p.mouse.move(...tela([150, 250]));
    await p.mouse.down();
    await p.mouse.move(...tela([220, 290]), { steps: 4 });
    const chamadas = (await chamadasDe(p, comando)).length;
    const antes = await feitos();
    await ocupar();
    // The page's turn waits for the pointer to be let go before it reads the document.
    await p.waitForSelector('[data-testid=leitor-salvar-como][disabled]', ESPERA);
    await p.mouse.move(...tela([300, 330]), { steps: 4 });
    await p.mouse.up();
    await expect.poll(async () => (await chamadasDe(p, comando)).length, ESPERA).toBe(chamadas + 1);
    await p.evaluate(() => window.__soltar());
    // The held command ends, then the square's turn.
    await p.waitForFunction((n) => Number(document.querySelector('tv-leitor-page')?.getAttribute('data-feitos') ?? 0) > n + 1, antes, ESPERA);
    const dito = await mensagem();
    const quadrados = pikepdf(await salvar(), "[[float(v) for v in x.Rect] for x in a if x.Subtype == '/Square']");
    if (feito) {
      expect(dito).toBe('1 mudança nos comentários.');
      expect(quadrados).toHaveLength(1);
      expect(quadrados[0].map((v, i) => Math.abs(v - [150, 462, 300, 542][i]) <= 1), JSON.stringify(quadrados)).toEqual([true, true, true, true]);
    } else {
      expect(await p.textContent('[data-testid=leitor-nome]')).toBe('chegou.pdf');
      expect(quadrados).toEqual([]);
      expect(dito).toBe('O comentário desenhado na página não foi feito: o documento mudou antes que a página pudesse fazê-lo. Faça-o de novo.');
    }
  }, 180000);

  it('two notes clicked one right after the other are both made, each where it was clicked', async () => {
    const folhaVazia = join(pasta, 'duas-notas.pdf');
    execFileSync('/usr/bin/python3', ['-c', 'import pikepdf,sys\npdf=pikepdf.new()\npdf.add_blank_page(page_size=(612,792))\npdf.save(sys.argv[1])', folhaVazia]);
    await abrir(folhaVazia, 'duas-notas.pdf');
    await ferramenta('anotar');
    const f = await folha(p);
    const antes = await feitos();
    // The second click comes while the engine makes the first note, its answer held.
    await p.evaluate(() => void (window.__segurar = new Promise((ok) => (window.__soltar = ok))));
    await p.mouse.click(f.x + 100 * f.escala, f.y + 200 * f.escala);
    await p.waitForSelector('[data-testid=ferramenta-progresso]', ESPERA);
    // The progress line above the page moves it down.
    const g = await folha(p);
    await p.mouse.click(g.x + 300 * g.escala, g.y + 400 * g.escala);
    await p.evaluate(() => {
      window.__segurar = null;
      window.__soltar();
    });
    await p.waitForFunction((n) => Number(document.querySelector('tv-leitor-page')?.getAttribute('data-feitos') ?? 0) > n + 1, antes, ESPERA);
    expect(await mensagem()).toBe('1 mudança nos comentários.');
    const notas = pikepdf(await salvar(), "sorted([[float(v) for v in x.Rect] for x in a if x.Subtype == '/Text'])");
    expect(notas.map((r) => r.map((v, i) => Math.abs(v - [[100, 572, 120, 592], [300, 372, 320, 392]][notas.indexOf(r)][i]) <= 1)), JSON.stringify(notas)).toEqual([
      [true, true, true, true],
      [true, true, true, true],
    ]);
  }, 180000);

  it("a polygon's corners clicked when a file comes and takes the document's place are said not made", async () => {
    const folhaVazia = join(pasta, 'cantos.pdf');
    execFileSync('/usr/bin/python3', ['-c', 'import pikepdf,sys\npdf=pikepdf.new()\npdf.add_blank_page(page_size=(612,792))\npdf.save(sys.argv[1])', folhaVazia]);
    await abrir(folhaVazia, 'cantos.pdf');
    await ferramenta('formas');
    await escolher('especie', 'poligono');
    const f = await folha(p);
    for (const [x, y] of [[350, 350], [450, 350]]) await p.mouse.click(f.x + x * f.escala, f.y + y * f.escala);
    const antes = await feitos();
    await abrir(folhaVazia, 'outro-cantos.pdf');
    await p.waitForFunction((n) => Number(document.querySelector('tv-leitor-page')?.getAttribute('data-feitos') ?? 0) > n + 1, antes, ESPERA);
    expect(await mensagem()).toBe('O comentário desenhado na página não foi feito: o documento mudou antes que a página pudesse fazê-lo. Faça-o de novo.');
  });

  it('the note tool left open while more files come than one viewer shows still makes its note where it is clicked', async () => {
    const folhaVazia = join(pasta, 'renovado.pdf');
    execFileSync('/usr/bin/python3', ['-c', 'import pikepdf,sys\npdf=pikepdf.new()\npdf.add_blank_page(page_size=(612,792))\npdf.save(sys.argv[1])', folhaVazia]);
    await abrir(folhaVazia, 'renovado-0.pdf');
    await ferramenta('anotar');
    // The viewer is renewed after a few documents: a file opens in one of its own.
    for (let i = 1; i <= 5; i++) await abrir(folhaVazia, `renovado-${i}.pdf`);
    expect(await gesto([[100, 200]], { clique: true })).toBe('1 mudança nos comentários.');
    const [rect] = pikepdf(await salvar(), "[[float(v) for v in x.Rect] for x in a if x.Subtype == '/Text']");
    expect(rect.map((v, i) => Math.abs(v - [100, 572, 120, 592][i]) <= 1), JSON.stringify(rect)).toEqual([true, true, true, true]);
  });

  it("pencil strokes whose comment the viewer makes late, as on a busy machine, are in what Ctrl+S and the window's save on closing write, one ended off the page, after a click, another tool chosen after it; until then closing asks", async () => {
    await abrir(MINIMO, 'traco-tardio.pdf');
    if (await p.$('[data-testid=ferramenta-voltar]')) await p.click('[data-testid=ferramenta-voltar]');
    const f = await folha(p);
    const tela = (x, y) => [f.x + x * f.escala, f.y + y * f.escala];
    const tracos = async () => {
      const salvo = join(pasta, 'traco-tardio-salvo.pdf');
      writeFileSync(salvo, await ultimoCorpo(p));
      return pikepdf(salvo, "sorted(str(x.Subtype) for x in a)");
    };
    // The stroke's timer (and every other of its delay) runs six seconds
    // late, as when the machine is too busy to run it on time.
    await p.evaluate(() => {
      const deAntes = window.setTimeout;
      window.__tracoTardio = deAntes;
      window.setTimeout = (f, ms, ...r) => deAntes(f, ms === 800 ? ms + 6000 : ms, ...r);
    });
    try {
      await noVisor(p, 'cap("annotation").forDocument(id).setActiveTool("ink")');
      const desenhar = async (pontos, largar) => {
        await p.mouse.move(...tela(...pontos[0]));
        await p.mouse.down();
        for (const [x, y] of pontos.slice(1)) await p.mouse.move(...tela(x, y), { steps: 3 });
        if (largar) await p.mouse.move(...largar, { steps: 3 });
        await p.mouse.up();
      };
      await desenhar([[100, 500], [150, 520], [200, 480], [250, 530]]);
      const salvamentos = (await chamadasDe(p, 'leitor_salvar')).length;
      await p.keyboard.press('Control+s');
      await expect.poll(async () => (await chamadasDe(p, 'leitor_salvar')).length, { timeout: 30000 }).toBe(salvamentos + 1);
      expect(await tracos()).toEqual(['/Ink']);
      // Let go to the left of the sheet, then the tool put away: the window
      // is told at once, and its save before closing waits for the stroke.
      // The click that lets go of the stroke made, still selected, is a dot
      // of the pencil too: the viewer dropped the strokes that came after it.
      await p.mouse.click(...tela(300, 700));
      await expect.poll(() => noVisor(p, 'return cap("annotation").forDocument(id).getSelectedAnnotation()?.object?.id ?? null'), ESPERA).toBeNull();
      await p.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      await desenhar([[100, 600], [150, 620], [60, 640]], [f.x - 15, f.y + 640 * f.escala]);
      await expect.poll(() => p.evaluate(() => window.__TOLVANESK_NAO_SALVO__), { timeout: 3000, interval: 50 }).toBe(true);
      await noVisor(p, 'cap("annotation").forDocument(id).setActiveTool(null)');
      expect(await p.evaluate(() => window.__TOLVANESK_SALVAR__())).toBe(true);
      expect(await tracos()).toEqual(['/Ink', '/Ink']);
      expect(await p.evaluate(() => window.__TOLVANESK_NAO_SALVO__)).toBe(false);
    } finally {
      await p.evaluate(() => (window.setTimeout = window.__tracoTardio));
    }
  }, 120000);

  it('with the processor slowed twenty times, each pencil stroke is in the save that comes right after it, by Ctrl+S or by the window closing', async () => {
    await abrir(MINIMO, 'traco-lento.pdf');
    if (await p.$('[data-testid=ferramenta-voltar]')) await p.click('[data-testid=ferramenta-voltar]');
    const f = await folha(p);
    const tela = (x, y) => [f.x + x * f.escala, f.y + y * f.escala];
    await noVisor(p, 'cap("annotation").forDocument(id).setActiveTool("ink")');
    const cdp = await p.context().newCDPSession(p);
    await cdp.send('Emulation.setCPUThrottlingRate', { rate: 20 });
    const tracos = [];
    try {
      for (let i = 0; i < 3; i++) {
        // The stroke made, still selected, is let go of (a click there is the late test's).
        if (i > 0) {
          await noVisor(p, 'cap("annotation").forDocument(id).deselectAnnotation()');
          await expect.poll(() => noVisor(p, 'return cap("annotation").forDocument(id).getSelectedAnnotation()?.object?.id ?? null'), ESPERA).toBeNull();
          // Its frame goes with the next drawing: a press on it would be the frame's.
          await p.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
        }
        await p.mouse.move(...tela(100, 200 + i * 150));
        await p.mouse.down();
        for (const [x, y] of [[150, 220], [200, 180], [250, 230]]) await p.mouse.move(...tela(x, y + i * 150), { steps: 3 });
        await p.mouse.up();
        const antes = (await chamadasDe(p, 'leitor_salvar')).length;
        if (i === 2) expect(await p.evaluate(() => window.__TOLVANESK_SALVAR__())).toBe(true);
        else await p.keyboard.press('Control+s');
        await expect.poll(async () => (await chamadasDe(p, 'leitor_salvar')).length, { timeout: 60000 }).toBe(antes + 1);
        const salvo = join(pasta, 'traco-lento-salvo.pdf');
        writeFileSync(salvo, await ultimoCorpo(p));
        tracos.push(pikepdf(salvo, "sum(1 for x in a if x.Subtype == '/Ink')"));
      }
    } finally {
      await cdp.send('Emulation.setCPUThrottlingRate', { rate: 1 });
      await cdp.detach();
    }
    expect(tracos).toEqual([1, 2, 3]);
  }, 180000);

  it('on a page turned a quarter, the note lands where it was clicked on the page as shown', async () => {
    const virada = join(pasta, 'virada.pdf');
    execFileSync('/usr/bin/python3', [
      '-c',
      `import pikepdf,sys
pdf=pikepdf.new()
pdf.pages.append(pikepdf.Page(pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0,0,612,792], Rotate=90)))
pdf.save(sys.argv[1])`,
      virada,
    ]);
    await abrir(virada, 'virada.pdf');
    await ferramenta('anotar');
    expect(await gesto([[100, 200]], { clique: true })).toBe('1 mudança nos comentários.');
    // Shown turned clockwise, the page's bottom left is the view's top left:
    // 100 across and 200 down are 200 up and 100 across on the page.
    const [rect] = pikepdf(await salvar(), '[[float(v) for v in x.Rect] for x in a]');
    expect(rect.map((v, i) => Math.abs(v - [200, 80, 220, 100][i]) <= 1), JSON.stringify(rect)).toEqual([true, true, true, true]);
  });

  it('on a page turned a quarter, a redaction marked over a word in the viewer takes that word away and leaves the others', async () => {
    const virada = join(pasta, 'segredo.pdf');
    execFileSync('/usr/bin/python3', [
      '-c',
      `import pikepdf,sys
pdf=pikepdf.new()
fonte=pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1, BaseFont=pikepdf.Name.Helvetica))
pdf.pages.append(pikepdf.Page(pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0,0,612,792], Rotate=90, Resources=pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=fonte)), Contents=pdf.make_stream(b'BT /F1 18 Tf 72 700 Td (SEGREDO) Tj ET BT /F1 18 Tf 80 100 Td (PUBLICO) Tj ET'))))
pdf.save(sys.argv[1])`,
      virada,
    ]);
    await abrir(virada, 'segredo.pdf');
    if (await p.$('[data-testid=ferramenta-voltar]')) await p.click('[data-testid=ferramenta-voltar]');
    // The word's box as the viewer finds it, marked with the viewer's own
    // redaction. The other word lies where that box would fall were it taken
    // on the page as shown without its turn.
    await noVisor(
      p,
      `await cap('selection').forDocument(id).setSelection({ start: { page: 0, index: 0 }, end: { page: 0, index: 6 } }).toPromise();
       const r = cap('selection').forDocument(id).getBoundingRects()[0].rect;
       const x = cap('annotation').forDocument(id);
       x.createAnnotation(0, { type: 28, id: crypto.randomUUID(), pageIndex: 0, rect: { origin: { x: r.origin.x - 2, y: r.origin.y - 2 }, size: { width: r.size.width + 4, height: r.size.height + 4 } }, opacity: 1 });
       await x.commit().toPromise();`,
    );
    await expect.poll(() => noVisor(p, 'return cap("redaction").forDocument(id).getState().pendingCount'), ESPERA).toBe(1);
    await clicarEEsperar('[data-testid=leitor-tarjar]');
    const texto = execFileSync('pdftotext', [await salvar(), '-'], { encoding: 'utf8' });
    expect(texto).not.toContain('SEGREDO');
    expect(texto).toContain('PUBLICO');
  });

  it('a text box dragged on the page takes the face, bold and italic chosen, and is drawn alike by pdftoppm and mutool', async () => {
    await abrir(MINIMO, 'fonte.pdf');
    await ferramenta('anotar');
    await escolher('especie', 'caixa-de-texto');
    await escolher('fonte', 'times');
    await p.check('[data-testid=campo-negrito]');
    await p.check('[data-testid=campo-italico]');
    await p.fill('[data-testid=campo-conteudo]', 'Texto em Times');
    expect(await gesto([[100, 300], [160, 320], [320, 340]])).toBe('1 mudança nos comentários.');
    const salvo = await salvar();
    const [lido] = pikepdf(salvo, "[[str(x.Subtype), str(x.DA), str(x.DS), str(x.RC), [float(v) for v in x.Rect]] for x in a]");
    expect(lido.slice(0, 3)).toEqual(['/FreeText', '0 0 0 rg /TiBI 12 Tf', 'font: italic bold Times 12pt; text-align:left; color:#000000']);
    expect(lido[3]).toMatch(/^<\?xml version="1.0"\?><body xmlns="http:\/\/www.w3.org\/1999\/xhtml".*font-weight:bold;font-style:italic;font-family:Times.*<p dir="ltr">Texto em Times<\/p><\/body>$/);
    const d = desenhos(salvo, pasta);
    expect(psnr(d.nosso, d.poppler)).toBeGreaterThanOrEqual(25);
    expect(psnr(d.nosso, d.mupdf)).toBeGreaterThanOrEqual(25);
  });

  it("the text typed into a text box of the viewer's own tool, the cursor still in it, is in what Ctrl+S saves, and typing goes on; a file that comes while it is typed is asked about, and Cancel keeps it; a pencil stroke just drawn is saved too", async () => {
    await abrir(MINIMO, 'caixa.pdf');
    if (await p.$('[data-testid=ferramenta-voltar]')) await p.click('[data-testid=ferramenta-voltar]');
    const f = await folha(p);
    const editando = () => p.evaluate(() => document.querySelector('embedpdf-container').shadowRoot.activeElement?.isContentEditable === true);
    await noVisor(p, 'cap("annotation").forDocument(id).setActiveTool("freeText")');
    await p.mouse.click(f.x + 100 * f.escala, f.y + 300 * f.escala);
    await expect.poll(editando, ESPERA).toBe(true);
    await p.keyboard.press('Control+a');
    await p.keyboard.type('Escrito na caixa');
    await p.keyboard.press('Control+s');
    await expect.poll(mensagem, ESPERA).toBe('PDF salvo.');
    const textos = (arquivo) => pikepdf(arquivo, "[str(x.get('/Contents', '')) for x in a if x.Subtype == '/FreeText']");
    const salvo = join(pasta, 'caixa-salva.pdf');
    writeFileSync(salvo, await ultimoCorpo(p));
    expect(textos(salvo)).toEqual(['Escrito na caixa']);
    expect(await p.$('[data-testid=leitor-nao-salvo]')).toBeNull();
    // Typing goes on in the box, the only change since the save: the file that comes waits for the answer.
    expect(await editando()).toBe(true);
    await p.keyboard.type(' e depois');
    await responder(p, 'leitor_pendente', { id: 'outro.pdf', nome: 'outro.pdf' });
    await responderBytes(p, 'leitor_ler', readFileSync(MINIMO));
    await p.evaluate(() => window.dispatchEvent(new Event('tolvanesk:arquivo')));
    await p.waitForSelector('[data-testid=leitor-pergunta][open]', ESPERA);
    await clicarEEsperar('[data-testid=pergunta-cancelar]');
    expect(await p.textContent('[data-testid=leitor-nome]')).toBe('caixa.pdf');
    expect(textos(await salvar())).toEqual(['Escrito na caixa e depois']);
    // A pencil stroke is made a moment after it ends: Ctrl+S at once saves it too.
    await noVisor(p, 'cap("annotation").forDocument(id).setActiveTool("ink")');
    // The first press on the page only lets go of the box, still selected;
    // the stroke is drawn once the viewer took that press (a press it has not
    // taken yet goes to letting go of the box, and draws nothing).
    await p.mouse.click(f.x + 300 * f.escala, f.y + 650 * f.escala);
    await expect.poll(() => noVisor(p, 'return cap("annotation").forDocument(id).getSelectedAnnotation()?.object?.id ?? null'), ESPERA).toBeNull();
    await p.mouse.move(f.x + 100 * f.escala, f.y + 500 * f.escala);
    await p.mouse.down();
    for (const [x, y] of [[150, 520], [200, 480], [250, 530]]) await p.mouse.move(f.x + x * f.escala, f.y + y * f.escala, { steps: 3 });
    await p.mouse.up();
    // The last save's words still stand: this save is known by the shell's call.
    const salvamentos = (await chamadasDe(p, 'leitor_salvar')).length;
    await p.keyboard.press('Control+s');
    await expect.poll(async () => (await chamadasDe(p, 'leitor_salvar')).length, ESPERA).toBe(salvamentos + 1);
    await expect.poll(mensagem, ESPERA).toBe('PDF salvo.');
    const comTraco = join(pasta, 'traco-salvo.pdf');
    writeFileSync(comTraco, await ultimoCorpo(p));
    expect(pikepdf(comTraco, 'sorted(str(x.Subtype) for x in a)')).toEqual(['/FreeText', '/Ink']);
    expect(await p.$('[data-testid=leitor-nao-salvo]')).toBeNull();
  });

  it('a comment dragged, the pointer still down, is saved where it is let go by Ctrl+S pressed meanwhile, and a file that comes meanwhile asks about the move', async () => {
    await abrir(MINIMO, 'arrasto.pdf');
    if (await p.$('[data-testid=ferramenta-voltar]')) await p.click('[data-testid=ferramenta-voltar]');
    await noVisor(
      p,
      `const x = cap('annotation').forDocument(id);
       x.createAnnotation(0, { type: 5, id: crypto.randomUUID(), pageIndex: 0, rect: { origin: { x: 100, y: 300 }, size: { width: 200, height: 100 } }, contents: 'arrastado', color: '#ffee88', strokeColor: '#cc0000', strokeWidth: 3, strokeStyle: 1, opacity: 1, flags: ['print'] });
       for (let i = 0; i < 500 && (i === 0 || x.getState().hasPendingChanges); i++) {
         await x.commit().toPromise();
         if (x.getState().hasPendingChanges) await new Promise((r) => setTimeout(r, 10));
       }`,
    );
    await salvar();
    const f = await folha(p);
    const tela = (x, y) => [f.x + x * f.escala, f.y + y * f.escala];
    // The square's left edge in the file, in points.
    const esquerda = (arquivo) => pikepdf(arquivo, "[float(x.Rect[0]) for x in a if x.Subtype == '/Square']");
    // Pressed on the square (which selects it), dragged 100 pt to the right, not let go yet.
    const arrastar = async (de) => {
      await p.mouse.click(...tela(de + 100, 350));
      await p.mouse.move(...tela(de + 100, 350));
      await p.mouse.down();
      await p.mouse.move(...tela(de + 200, 350), { steps: 8 });
    };
    await arrastar(100);
    await p.keyboard.press('Control+s');
    // The save has the time it takes before the square is let go.
    await new Promise((r) => setTimeout(r, 1500));
    await p.mouse.up();
    await expect.poll(mensagem, ESPERA).toBe('PDF salvo.');
    const salvo = join(pasta, 'arrastado.pdf');
    writeFileSync(salvo, await ultimoCorpo(p));
    const [x] = esquerda(salvo);
    expect(Math.abs(x - 200), `the square's left edge at ${x}`).toBeLessThanOrEqual(3);
    await expect.poll(() => p.$('[data-testid=leitor-nao-salvo]'), ESPERA).toBeNull();

    // A file that comes while the square is dragged again, nothing unsaved before: the move is asked about once it is let go.
    await salvar();
    await arrastar(200);
    await responder(p, 'leitor_pendente', { id: 'outro.pdf', nome: 'outro.pdf' });
    await responderBytes(p, 'leitor_ler', readFileSync(MINIMO));
    await p.evaluate(() => window.dispatchEvent(new Event('tolvanesk:arquivo')));
    await new Promise((r) => setTimeout(r, 1500));
    await p.mouse.up();
    await p.waitForSelector('[data-testid=leitor-pergunta][open]', ESPERA);
    expect(await p.textContent('[data-testid=pergunta-texto]')).toBe('Há mudanças não salvas neste PDF. Salvar antes de continuar?');
    await clicarEEsperar('[data-testid=pergunta-cancelar]');
    expect(await p.textContent('[data-testid=leitor-nome]')).toBe('arrasto.pdf');
    const [depois] = esquerda(await salvar());
    expect(Math.abs(depois - 300), `the square's left edge at ${depois}`).toBeLessThanOrEqual(3);

    // A button let go outside the window sends the page no release, only a
    // move with no button down once the pointer is back: the save does not
    // wait for a click that may never come.
    await arrastar(300);
    await p.evaluate(() => document.dispatchEvent(new PointerEvent('pointermove', { bubbles: true, buttons: 0 })));
    const salvamentos = (await chamadasDe(p, 'leitor_salvar')).length;
    await p.keyboard.press('Control+s');
    await expect.poll(async () => (await chamadasDe(p, 'leitor_salvar')).length, { timeout: 5000 }).toBe(salvamentos + 1);
    // The move, made once the square is let go, is saved too, so that the
    // next case opens its file with nothing unsaved.
    await p.mouse.up();
    await salvar();
  });

  it("a square and a pencil stroke drawn with the viewer's own tools are saved with the engine's appearance, their kind and text unchanged", async () => {
    await abrir(MINIMO, 'visor.pdf');
    // No comment tool open: the viewer's own tools have the page.
    if (await p.$('[data-testid=ferramenta-voltar]')) await p.click('[data-testid=ferramenta-voltar]');
    await noVisor(
      p,
      `const x = cap('annotation').forDocument(id);
       x.createAnnotation(0, { type: 5, id: crypto.randomUUID(), pageIndex: 0, rect: { origin: { x: 100, y: 300 }, size: { width: 200, height: 100 } }, contents: 'quadrado do visor', color: '#ffee88', strokeColor: '#cc0000', strokeWidth: 3, strokeStyle: 1, opacity: 1, flags: ['print'] });
       x.createAnnotation(0, { type: 15, id: crypto.randomUUID(), pageIndex: 0, rect: { origin: { x: 100, y: 450 }, size: { width: 200, height: 60 } }, contents: 'traço do visor', inkList: [{ points: [{ x: 105, y: 455 }, { x: 180, y: 505 }, { x: 295, y: 460 }] }], color: '#0033cc', strokeColor: '#0033cc', strokeWidth: 3, opacity: 1, flags: ['print'] });
       // A commit asked for while the viewer's own one runs answers at once
       // and leaves these pending, so commit until none is.
       for (let i = 0; i < 500 && (i === 0 || x.getState().hasPendingChanges); i++) {
         await x.commit().toPromise();
         if (x.getState().hasPendingChanges) await new Promise((r) => setTimeout(r, 10));
       }
       if (x.getState().hasPendingChanges) throw new Error('the comments were not committed');`,
    );
    // What the viewer itself writes, and what the page saves.
    const doVisor = join(pasta, 'do-visor.pdf');
    const b64 = await noVisor(
      p,
      `const b = new Uint8Array(await cap('export').forDocument(id).saveAsCopy().toPromise());
       let s = ''; for (let i = 0; i < b.length; i += 0x8000) s += String.fromCharCode(...b.subarray(i, i + 0x8000));
       return btoa(s);`,
    );
    execFileSync('/usr/bin/python3', ['-c', 'import sys,base64; open(sys.argv[1], "wb").write(base64.b64decode(sys.stdin.read()))', doVisor], { input: b64 });
    const salvo = await salvar();
    const ler = (f) => pikepdf(f, "[[str(x.Subtype), str(x.get('/Contents', '')), x.AP.N.read_bytes().decode('latin1')] for x in a]");
    const [visor, nosso] = [ler(doVisor), ler(salvo)];
    expect(nosso.map((x) => x.slice(0, 2))).toEqual([['/Square', 'quadrado do visor'], ['/Ink', 'traço do visor']]);
    expect(visor.map((x) => x.slice(0, 2))).toEqual(nosso.map((x) => x.slice(0, 2)));
    // The appearances are no longer the viewer's but those the engine draws:
    // drawn again by the engine they stay as they are.
    const denovo = join(pasta, 'de-novo.pdf');
    const r = spawnSync(MOTOR, ['run', 'editar-comentarios', '--opcoes', JSON.stringify({ acoes: [0, 1].map((indice) => ({ tipo: 'redesenhar', pagina: 1, indice })) }), '--saida', denovo, salvo], { encoding: 'utf8' });
    expect(r.status, r.stdout + r.stderr).toBe(0);
    nosso.forEach((x, i) => {
      expect(x[2], `${x[0]} is drawn again`).not.toBe(visor[i][2]);
      expect(x[2], `${x[0]} is the engine's`).toBe(ler(denovo)[i][2]);
    });
    const d = desenhos(salvo, pasta);
    expect(psnr(d.nosso, d.poppler)).toBeGreaterThanOrEqual(25);
    expect(psnr(d.nosso, d.mupdf)).toBeGreaterThanOrEqual(25);
    expect(erros).toEqual([]);
  });
});
