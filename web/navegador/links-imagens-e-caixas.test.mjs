// Edits of what a page already holds, over the real engine worker: a link
// the links list names is given the frame chosen in the links form (a
// colour, or no frame at all) and keeps where it leads, or is moved over the
// text selected on its page; the list reads the pages asked for; an image
// of the page's content cropped in the objects tool has its crop taken away
// and shows whole again; a text box added before takes the lettering chosen
// in the objects tool. Before each, a note is made in the viewer and left
// unsaved: the engine's edit keeps it. Each saved file is read by pikepdf
// and qpdf, the image as pdftoppm draws it, the box's text as PyMuPDF reads
// it, and opens and saves again in the page; the words of each control are
// the pt-BR dictionary's, and the other languages have them too.
import { execFileSync, spawnSync } from 'node:child_process';
import { join } from 'node:path';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { DICIONARIO_DAS_FERRAMENTAS } from '../src/app/leitor/dicionario-das-ferramentas.ts';
import { PY, notas, pikepdf, semFerramenta } from './leitores.mjs';
import { ESPERA, MOTOR, editorComMotor } from './motor-vivo.mjs';
import { noVisor } from './visor.mjs';

const CORPUS = join(process.env.TOLVANESK_SHARED_DIR ?? new URL('../../../shared', import.meta.url).pathname, 'corpus');
const MINIMO = join(CORPUS, 'pypdf/001-trivial/minimal-document.pdf');
const motivo = semFerramenta({
  programas: ['qpdf', 'pdftoppm', PY],
  modulos: ['pikepdf', 'fitz'],
  arquivos: [
    [MINIMO, `no corpus at ${CORPUS}`],
    [MOTOR, `no engine worker at ${MOTOR} (TOLVANESK_MOTOR)`],
  ],
});

/** Each link of page 1: its address, the width of its frame (BS /W, else the third number of /Border, else 1) and its colour. */
const links = (caminho) =>
  pikepdf(
    caminho,
    "[[str(a.A.URI), float(a.BS.W) if '/BS' in a and '/W' in a.BS else float(a.Border[2]) if '/Border' in a else 1.0, [round(float(c), 2) for c in a.get('/C', [])]] for a in pdf.pages[0].get('/Annots', []) if a.Subtype == '/Link']",
  );
const limpo = (caminho) => {
  const r = spawnSync('qpdf', ['--check', caminho], { encoding: 'utf8' });
  expect(r.status, r.stdout + r.stderr).toBe(0);
};
/** The lines of page 1 that read `texto`, as PyMuPDF finds them: the font, size, colour and weight of their first span, and where the line stands. */
const letras = (caminho, texto) =>
  JSON.parse(
    execFileSync(
      PY,
      [
        '-c',
        `import fitz,json,sys
d=fitz.open(sys.argv[1])
out=[]
for b in d[0].get_text('dict')['blocks']:
    for l in b.get('lines', []):
        t=''.join(s['text'] for s in l['spans']).strip()
        if t==sys.argv[2]:
            s=l['spans'][0]
            out.append({'fonte': s['font'], 'tamanho': round(s['size'], 1), 'cor': '%06x' % s['color'], 'negrito': bool(s['flags'] & 16), 'x0': l['bbox'][0], 'x1': l['bbox'][2], 'y0': l['bbox'][1]})
print(json.dumps(out))`,
        caminho,
        texto,
      ],
      { encoding: 'utf8' },
    ),
  );
/** How many pixels of page 1, drawn by pdftoppm at 72 dpi, are plainly blue. */
function azuis(caminho) {
  const ppm = execFileSync('pdftoppm', ['-r', '72', '-f', '1', '-l', '1', caminho], { maxBuffer: 1 << 26 });
  const cabeca = ppm.subarray(0, 40).toString('latin1').match(/^P6\s+(\d+)\s+(\d+)\s+255\s/);
  const dados = ppm.subarray(cabeca[0].length);
  let n = 0;
  for (let i = 0; i + 2 < dados.length; i += 3) if (dados[i] < 60 && dados[i + 1] < 60 && dados[i + 2] > 200) n++;
  return n;
}

/** A page with a line of Helvetica text and an 8 by 8 blue image drawn 80 pt wide at (300, 600), written by pikepdf. */
function pagina(caminho) {
  const script = `import pikepdf,sys
pdf=pikepdf.new()
fonte=pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1, BaseFont=pikepdf.Name.Helvetica))
imagem=pdf.make_stream(bytes([0,0,255])*64, Type=pikepdf.Name.XObject, Subtype=pikepdf.Name.Image, Width=8, Height=8, ColorSpace=pikepdf.Name.DeviceRGB, BitsPerComponent=8)
conteudo=b'BT /F1 14 Tf 72 720 Td (Veja o manual de uso) Tj ET q 80 0 0 80 300 600 cm /Im1 Do Q'
pdf.pages.append(pikepdf.Page(pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0,0,612,792], Resources=pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=fonte), XObject=pikepdf.Dictionary(Im1=imagem)), Contents=pdf.make_stream(conteudo))))
pdf.save(sys.argv[1])`;
  execFileSync(PY, ['-c', script, caminho]);
}

/** Pages of Helvetica text written by pikepdf, one line each. */
function paginas(caminho, linhas) {
  const script = `import pikepdf,sys
pdf=pikepdf.new()
fonte=pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1, BaseFont=pikepdf.Name.Helvetica))
for linha in sys.argv[2:]:
    pdf.pages.append(pikepdf.Page(pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0,0,612,792], Resources=pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=fonte)), Contents=pdf.make_stream(('BT /F1 14 Tf 72 700 Td (%s) Tj ET' % linha).encode()))))
pdf.save(sys.argv[1])`;
  execFileSync(PY, ['-c', script, caminho, ...linhas]);
}
/** The address and rectangle of each link of a page (from 0). */
const lugares = (caminho, pagina) => pikepdf(caminho, `[[str(a.A.URI)] + [round(float(x)) for x in a.Rect] for a in pdf.pages[${pagina}].get('/Annots', []) if a.Subtype == '/Link']`);

/** The words a dictionary key stands for in pt-BR, checked to be in the other languages too. */
function palavras(chave) {
  for (const idioma of ['en-US', 'es-MX']) expect(DICIONARIO_DAS_FERRAMENTAS[idioma]?.[chave], `${idioma} ${chave}`).toBeTruthy();
  return DICIONARIO_DAS_FERRAMENTAS['pt-BR'][chave];
}

describe.skipIf(motivo)("a listed link's frame and place, an image's crop taken away and an added text box's lettering, over the engine worker", { timeout: 300000 }, () => {
  let p, erros, pasta, mensagem, clicarEEsperar, salvar, ferramenta, agir, abrir, fechar;

  beforeAll(async () => {
    ({ p, erros, pasta, mensagem, clicarEEsperar, salvar, ferramenta, agir, abrir, fechar } = await editorComMotor(MINIMO, 'minimo.pdf'));
  }, 120000);

  afterAll(async () => {
    await fechar?.();
  });

  /** A note made in the viewer on page 1, left unsaved. */
  const notaDoVisor = async (texto) => {
    await noVisor(
      p,
      `const [t] = a;
       const x = cap('annotation').forDocument(id);
       x.createAnnotation(0, { type: 1, id: crypto.randomUUID(), pageIndex: 0, rect: { origin: { x: 30, y: 30 }, size: { width: 24, height: 24 } }, contents: t, opacity: 1 });
       await x.commit().toPromise();`,
      [texto],
    );
    await expect.poll(() => p.$('[data-testid=leitor-nao-salvo]').then((e) => e !== null), ESPERA).toBe(true);
  };
  /** The saved file opens in the page again and saves there as it was. */
  async function abreESalva(caminho, nome) {
    await abrir(caminho, nome);
    const outra = await salvar();
    limpo(outra);
    return outra;
  }

  it('links: a listed link takes the frame and colour chosen in the form, then no frame, keeping its address, beside notes left unsaved; undo steps back', async () => {
    const arquivo = join(pasta, 'link.pdf');
    pagina(arquivo);
    await abrir(arquivo, 'link.pdf');
    await ferramenta('links');
    await p.evaluate(async () => {
      const r = await document.querySelector('embedpdf-container').registry;
      const dm = r.getPlugin('document-manager').provides();
      await r.getPlugin('selection').provides().forDocument(dm.getActiveDocumentId()).setSelection({ start: { page: 0, index: 0 }, end: { page: 0, index: 3 } }).toPromise();
    });
    await p.fill('[data-testid=campo-endereco]', 'https://tolvanesk.example/manual');
    expect(await agir('adicionar-link')).toBe('1 mudança nos links.');
    await p.waitForSelector('[data-testid=link-moldura-0]', ESPERA);
    expect((await p.textContent('[data-testid=link-moldura-0]')).trim()).toBe(palavras('painel.links.moldura'));
    const semMoldura = await salvar();
    expect(links(semMoldura)).toEqual([['https://tolvanesk.example/manual', 0, expect.any(Array)]]);

    await notaDoVisor('nota antes da moldura');
    await p.check('[data-testid=campo-borda]');
    await p.fill('[data-testid=campo-corDoLink]', '#00aa00');
    // The address field left empty: only the frame changes.
    await p.fill('[data-testid=campo-endereco]', '');
    await clicarEEsperar('[data-testid=link-moldura-0]');
    expect(await mensagem()).toBe('1 mudança nos links.');
    const verde = await salvar();
    limpo(verde);
    expect(links(verde)).toEqual([['https://tolvanesk.example/manual', 1, [0, 0.67, 0]]]);
    expect(notas(verde)).toEqual(['nota antes da moldura']);

    await notaDoVisor('nota antes de tirar a moldura');
    await p.uncheck('[data-testid=campo-borda]');
    await p.waitForSelector('[data-testid=link-moldura-0]', ESPERA);
    await clicarEEsperar('[data-testid=link-moldura-0]');
    const tirada = await salvar();
    limpo(tirada);
    expect(links(tirada).map(([uri, largura]) => [uri, largura])).toEqual([['https://tolvanesk.example/manual', 0]]);
    expect(notas(tirada)).toEqual(['nota antes da moldura', 'nota antes de tirar a moldura']);

    // An edit chosen in the list is a step of the tool's name, as the list's other edits are.
    await clicarEEsperar('[data-testid=leitor-desfazer]');
    expect(await mensagem()).toBe(`Desfeito: ${palavras('ferramenta.links')}`);
    const desfeita = await salvar();
    expect(links(desfeita)).toEqual(links(verde));
    const aberta = await abreESalva(tirada, 'tirada.pdf');
    expect(links(aberta)).toEqual(links(tirada));
    expect(notas(aberta)).toEqual(notas(tirada));
    expect(erros).toEqual([]);
  });

  it('links: the list reads the pages asked for alone; a listed link moves over the text selected on its page, keeping its address, beside a note left unsaved; a selection on another page is refused', async () => {
    const arquivo = join(pasta, 'enderecos.pdf');
    paginas(arquivo, ['Veja https://exemplo.org/a hoje', 'Leia https://exemplo.org/b agora']);
    await abrir(arquivo, 'enderecos.pdf');
    await ferramenta('links');
    expect(await agir('links-da-web')).toBe('1 mudança nos links.');
    await p.fill('[data-testid=campo-paginas]', '2');
    expect(await agir('links')).toBe('1 link.');
    await expect.poll(async () => (await p.$$('[data-testid^=link-levar-]')).length, ESPERA).toBe(1);
    expect(await p.textContent('[data-testid=link-0]')).toContain('Página 2 · https://exemplo.org/b');
    await p.fill('[data-testid=campo-paginas]', '9');
    expect(await agir('links')).toBe('paginas: a página 9 não existe (o documento tem 2)');
    await p.fill('[data-testid=campo-paginas]', '');
    expect(await agir('links')).toBe('2 links.');
    await p.waitForSelector('[data-testid=link-levar-1]', ESPERA);
    expect((await p.textContent('[data-testid=link-levar-0]')).trim()).toBe(palavras('painel.links.levar'));
    const ligado = await salvar();
    const [[uri, x0]] = lugares(ligado, 0);
    expect(uri).toBe('https://exemplo.org/a');

    await notaDoVisor('nota antes de levar o link');
    const selecionar = (pagina, de, ate) =>
      p.evaluate(
        async ([pg, a, b]) => {
          const r = await document.querySelector('embedpdf-container').registry;
          const dm = r.getPlugin('document-manager').provides();
          await r.getPlugin('selection').provides().forDocument(dm.getActiveDocumentId()).setSelection({ start: { page: pg, index: a }, end: { page: pg, index: b } }).toPromise();
        },
        [pagina, de, ate],
      );
    // Selected on page 2, the link of page 1 stays.
    await selecionar(1, 0, 3);
    await clicarEEsperar('[data-testid=link-levar-0]');
    expect(await mensagem()).toBe('Selecione na página 1 o texto para onde o link vai.');
    // "hoje", at the end of the line of page 1.
    await selecionar(0, 27, 30);
    await clicarEEsperar('[data-testid=link-levar-0]');
    expect(await mensagem()).toBe('1 mudança nos links.');
    const levado = await salvar();
    limpo(levado);
    const [[uriDepois, x0Depois, y0Depois, x1Depois]] = lugares(levado, 0);
    expect(uriDepois).toBe('https://exemplo.org/a');
    expect(x0Depois).toBeGreaterThan(x0 + 100);
    expect(x1Depois - x0Depois).toBeLessThan(50);
    expect(Math.abs(y0Depois - 700)).toBeLessThan(10);
    expect(lugares(levado, 1)).toEqual(lugares(ligado, 1));
    expect(notas(levado)).toEqual(['nota antes de levar o link']);
    const aberta = await abreESalva(levado, 'levado.pdf');
    expect(lugares(aberta, 0)).toEqual(lugares(levado, 0));
    expect(erros).toEqual([]);
  });

  it("objetos: an image of the page's content cropped to its left half has the crop taken away and shows whole, beside notes left unsaved; nothing chosen is refused", async () => {
    const arquivo = join(pasta, 'imagem.pdf');
    pagina(arquivo);
    await abrir(arquivo, 'imagem.pdf');
    const antes = await salvar();
    const inteira = azuis(antes);
    // 80 by 80 points at 72 dpi.
    expect(Math.abs(inteira - 6400)).toBeLessThan(300);
    await ferramenta('objetos');
    expect(await p.textContent('[data-testid=acao-tirar-corte-imagem]')).toContain(palavras('ferr.obj.tirarCorte'));
    expect(await agir('tirar-corte-imagem')).toBe('objetos: escolha na lista os objetos da página');

    await agir('objetos');
    await p.waitForSelector('[data-testid=escolher-imagem-0]', ESPERA);
    await p.check('[data-testid=escolher-imagem-0]');
    // The image stands from 112 to 192 pt down the page: its left half.
    for (const [id, valor] of Object.entries({ x: 300, y: 112, largura: 40, altura: 80 })) await p.fill(`[data-testid=campo-${id}]`, String(valor));
    expect(await agir('cortar-imagem')).toBe('1 mudança nos objetos da página.');
    const cortada = await salvar();
    expect(Math.abs(azuis(cortada) - inteira / 2)).toBeLessThan(300);

    await notaDoVisor('nota antes do corte tirado');
    await p.waitForSelector('[data-testid=escolher-imagem-0]', ESPERA);
    await p.check('[data-testid=escolher-imagem-0]');
    expect(await agir('tirar-corte-imagem')).toBe('1 mudança nos objetos da página.');
    const descortada = await salvar();
    limpo(descortada);
    expect(Math.abs(azuis(descortada) - inteira)).toBeLessThan(300);
    expect(notas(descortada)).toEqual(['nota antes do corte tirado']);
    // One image still, the same object drawn once.
    expect(pikepdf(descortada, "len([k for k in pdf.pages[0].Resources.XObject.keys()])")).toBe(1);

    await clicarEEsperar('[data-testid=leitor-desfazer]');
    expect(await mensagem()).toBe(`Desfeito: ${palavras('ferr.obj.tirarCorte')}`);
    const desfeita = await salvar();
    expect(Math.abs(azuis(desfeita) - inteira / 2)).toBeLessThan(300);
    const aberta = await abreESalva(descortada, 'descortada.pdf');
    expect(Math.abs(azuis(aberta) - inteira)).toBeLessThan(300);
    expect(notas(aberta)).toEqual(notas(descortada));
    expect(erros).toEqual([]);
  });

  it('objetos: a text box added before takes the size, font, colour, weight and alignment chosen, keeping its words and place, beside a note left unsaved; an image chosen is refused', async () => {
    const arquivo = join(pasta, 'caixa.pdf');
    pagina(arquivo);
    await abrir(arquivo, 'caixa.pdf');
    await ferramenta('caixa-de-texto');
    for (const [id, valor] of Object.entries({ pagina: 1, x: 72, y: 300, largura: 400, altura: 80, texto: 'Caixa de letra nova', tamanho: 12 })) await p.fill(`[data-testid=campo-${id}]`, String(valor));
    expect(await agir('adicionar-texto')).toBe('1 mudança nos objetos da página.');
    const posta = await salvar();
    const [antes] = letras(posta, 'Caixa de letra nova');
    expect(antes).toMatchObject({ fonte: 'Helvetica', tamanho: 12, cor: '000000', negrito: false });

    await notaDoVisor('nota antes da letra');
    await ferramenta('objetos');
    expect(await p.textContent('[data-testid=acao-letra-da-caixa]')).toContain(palavras('ferr.obj.letraDaCaixa'));
    await agir('objetos');
    await p.waitForSelector('[data-testid=escolher-item-0]', ESPERA);
    await p.check('[data-testid=escolher-imagem-0]');
    expect(await agir('letra-da-caixa')).toBe('objetos: escolha uma caixa de texto acrescentada');
    await p.uncheck('[data-testid=escolher-imagem-0]');
    await p.check('[data-testid=escolher-item-0]');
    await p.fill('[data-testid=campo-tamanho]', '20');
    await p.selectOption('[data-testid=campo-fonte]', 'courier');
    await p.fill('[data-testid=campo-cor]', '#cc0000');
    await p.check('[data-testid=campo-negrito]');
    await p.selectOption('[data-testid=campo-alinhamento]', 'direita');
    expect(await agir('letra-da-caixa')).toBe('1 mudança nos objetos da página.');
    const mudada = await salvar();
    limpo(mudada);
    const [depois] = letras(mudada, 'Caixa de letra nova');
    expect(depois).toMatchObject({ fonte: 'Courier-Bold', tamanho: 20, cor: 'cc0000', negrito: true });
    // Put to the right of the same box: its right edge near the box's (72 + 400), no longer at its left.
    expect(depois.x0).toBeGreaterThan(antes.x0 + 100);
    expect(Math.abs(depois.x1 - 472)).toBeLessThan(12);
    expect(Math.abs(depois.y0 - antes.y0)).toBeLessThan(30);
    expect(notas(mudada)).toEqual(['nota antes da letra']);

    await clicarEEsperar('[data-testid=leitor-desfazer]');
    expect(await mensagem()).toBe(`Desfeito: ${palavras('ferr.obj.letraDaCaixa')}`);
    expect(letras(await salvar(), 'Caixa de letra nova')[0]).toMatchObject({ fonte: 'Helvetica', tamanho: 12 });
    const aberta = await abreESalva(mudada, 'mudada.pdf');
    expect(letras(aberta, 'Caixa de letra nova')[0]).toMatchObject({ fonte: 'Courier-Bold', tamanho: 20 });
    expect(erros).toEqual([]);
  });

  it('objetos: choosing a bold box shows its lettering in the form, and a change of its size alone keeps it bold, blue and Times; the same lettering again is refused', async () => {
    const arquivo = join(pasta, 'negrito.pdf');
    pagina(arquivo);
    await abrir(arquivo, 'negrito.pdf');
    await ferramenta('caixa-de-texto');
    for (const [id, valor] of Object.entries({ pagina: 1, x: 72, y: 300, largura: 400, altura: 80, texto: 'Caixa em negrito', tamanho: 12, cor: '#0000ff' })) await p.fill(`[data-testid=campo-${id}]`, String(valor));
    await p.selectOption('[data-testid=campo-fonte]', 'times');
    await p.check('[data-testid=campo-negrito]');
    expect(await agir('adicionar-texto')).toBe('1 mudança nos objetos da página.');
    expect(letras(await salvar(), 'Caixa em negrito')[0]).toMatchObject({ fonte: 'Times-Bold', tamanho: 12, cor: '0000ff', negrito: true });

    await ferramenta('objetos');
    await agir('objetos');
    await p.waitForSelector('[data-testid=escolher-item-0]', ESPERA);
    const campos = () =>
      p.evaluate(() => {
        const q = (id) => document.querySelector(`[data-testid=campo-${id}]`);
        return { tamanho: q('tamanho').value, fonte: q('fonte').value, cor: q('cor').value, negrito: q('negrito').checked, italico: q('italico').checked };
      });
    expect(await campos()).toMatchObject({ tamanho: '12', fonte: 'helvetica', negrito: false });
    await p.check('[data-testid=escolher-item-0]');
    await expect.poll(campos, ESPERA).toEqual({ tamanho: '12', fonte: 'times', cor: '#0000ff', negrito: true, italico: false });
    expect(await agir('letra-da-caixa')).toBe('letra: mude o tamanho, a fonte, a cor ou o alinhamento da caixa');
    await p.fill('[data-testid=campo-tamanho]', '18');
    expect(await agir('letra-da-caixa')).toBe('1 mudança nos objetos da página.');
    const mudada = await salvar();
    limpo(mudada);
    expect(letras(mudada, 'Caixa em negrito')[0]).toMatchObject({ fonte: 'Times-Bold', tamanho: 18, cor: '0000ff', negrito: true });
    expect(erros).toEqual([]);
  });
});
