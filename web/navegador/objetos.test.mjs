// The text box, page objects and colours tools in the editor page over the
// real engine worker: a text box and a picture added are read back by
// pdftotext and pdfimages, the box given another text and moved; the picture, chosen in the list of the page's
// objects, is moved to a rectangle and lands there as mutool draws it (±1
// pt); an image of the page's content is turned and deleted; a colourful page
// converted to grey keeps no chroma over 2 % in pdftoppm's picture; a
// paragraph and an image of a page's own content are copied onto another page
// and within it, read back by pdftotext and pdfimages (the same image object);
// a square drawn with path operators in the page's content is chosen as a
// drawing, moved, copied and deleted, as mutool traces its path; an image
// written inline in the content is chosen and moved, as mutool draws it;
// every edit is undone and redone by its history label; the page to paste
// whole is asked for only of a document of more than one page.
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { deflateSync } from 'node:zlib';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { PY, semFerramenta } from './leitores.mjs';
import { ESPERA, MOTOR, editorComMotor } from './motor-vivo.mjs';

const CORPUS = join(process.env.TOLVANESK_SHARED_DIR ?? new URL('../../../shared', import.meta.url).pathname, 'corpus');
const QUATRO = join(CORPUS, 'pypdf/004-pdflatex-4-pages/pdflatex-4-pages.pdf');
const PROGRAMAS = ['pdftotext', 'pdfimages', 'pdftoppm', 'mutool', PY];

const motivo = semFerramenta({
  programas: PROGRAMAS,
  modulos: ['pikepdf'],
  arquivos: [
    [MOTOR, `no engine worker at ${MOTOR} (TOLVANESK_MOTOR)`],
    [QUATRO, `no corpus at ${CORPUS}`],
  ],
});

const textoDe = (caminho, n) => execFileSync('pdftotext', ['-f', String(n), '-l', String(n), caminho, '-'], { encoding: 'utf8' }).replace(/\s+/g, ' ').trim();
/** The lines of `pdfimages -list` after its heading. */
const imagensDe = (caminho) => execFileSync('pdfimages', ['-list', caminho], { encoding: 'utf8' }).split('\n').slice(2).filter((l) => l.trim() !== '');
/** Where mutool draws the images of a page: x0 y0 x1 y1 from its top left. */
function caixasDasImagens(caminho, pagina = 1) {
  const rastro = execFileSync('mutool', ['trace', caminho, String(pagina)], { encoding: 'utf8', maxBuffer: 1 << 26 });
  return [...rastro.matchAll(/<fill_image[^>]*transform="([^"]+)"/g)].map((m) => {
    const [a, b, c, d, e, f] = m[1].split(/\s+/).map(Number);
    const xs = [e, e + a, e + c, e + a + c];
    const ys = [f, f + b, f + d, f + b + d];
    return [Math.min(...xs), Math.min(...ys), Math.max(...xs), Math.max(...ys)];
  });
}
const perto = (caixa, esperada) => caixa.forEach((v, k) => expect(Math.abs(v - esperada[k]), `${caixa} ~ ${esperada}`).toBeLessThanOrEqual(1));
/** A PNG of one colour, `largura` by `altura`. */
function png(caminho, largura, altura, rgb) {
  const crc = (buf) => {
    let c = ~0;
    for (const byte of buf) {
      c ^= byte;
      for (let k = 0; k < 8; k++) c = (c >>> 1) ^ (0xedb88320 & -(c & 1));
    }
    return ~c >>> 0;
  };
  const pedaco = (tipo, dados) => {
    const t = Buffer.from(tipo, 'latin1');
    const n = Buffer.alloc(4);
    n.writeUInt32BE(dados.length);
    const c = Buffer.alloc(4);
    c.writeUInt32BE(crc(Buffer.concat([t, dados])));
    return Buffer.concat([n, t, dados, c]);
  };
  const cabeca = Buffer.alloc(13);
  cabeca.writeUInt32BE(largura, 0);
  cabeca.writeUInt32BE(altura, 4);
  cabeca.set([8, 2, 0, 0, 0], 8);
  const linha = Buffer.concat([Buffer.from([0]), Buffer.from(Array.from({ length: largura }, () => rgb).flat())]);
  const dados = deflateSync(Buffer.concat(Array.from({ length: altura }, () => linha)));
  writeFileSync(caminho, Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), pedaco('IHDR', cabeca), pedaco('IDAT', dados), pedaco('IEND', Buffer.alloc(0))]));
}
/** A page with a red square, green words and a blue image of its own, written by pikepdf. */
function colorida(caminho) {
  const script = `import pikepdf,sys
pdf=pikepdf.new()
fonte=pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1, BaseFont=pikepdf.Name.Helvetica))
imagem=pdf.make_stream(bytes([0,0,255])*64, Type=pikepdf.Name.XObject, Subtype=pikepdf.Name.Image, Width=8, Height=8, ColorSpace=pikepdf.Name.DeviceRGB, BitsPerComponent=8)
conteudo=b'1 0 0 rg 72 600 100 100 re f BT /F1 24 Tf 0 0.6 0 rg 72 550 Td (Verde) Tj ET q 80 0 0 80 300 600 cm /Im1 Do Q'
pagina=pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0,0,612,792], Resources=pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=fonte), XObject=pikepdf.Dictionary(Im1=imagem)), Contents=pdf.make_stream(conteudo))
pdf.pages.append(pikepdf.Page(pagina))
pdf.save(sys.argv[1])`;
  execFileSync(PY, ['-c', script, caminho]);
}
/** The page of `colorida` and a blank page after it (whose content saves and restores nothing). */
function duasPaginas(caminho) {
  colorida(caminho);
  const script = `import pikepdf,sys
pdf=pikepdf.open(sys.argv[1], allow_overwriting_input=True)
pagina=pdf.add_blank_page(page_size=(612, 792))
pagina.Contents=pdf.make_stream(b'q Q')
pdf.save(sys.argv[1])`;
  execFileSync(PY, ['-c', script, caminho]);
}
/** Where pdftotext -bbox reads a word on a page: its xMin and yMin, from the top left. */
const ondeEsta = (caminho, pagina, palavra) =>
  [...execFileSync('pdftotext', ['-bbox', '-f', String(pagina), '-l', String(pagina), caminho, '-'], { encoding: 'utf8' }).matchAll(/<word xMin="([^"]+)" yMin="([^"]+)"[^>]*>([^<]*)<\/word>/g)]
    .filter((m) => m[3] === palavra)
    .map((m) => [Number(m[1]), Number(m[2])]);
/** The object number of each image `pdfimages -list` lists, with its page. */
const objetosDasImagens = (caminho) => imagensDe(caminho).map((l) => l.trim().split(/\s+/)).map((c) => [Number(c[0]), Number(c[10])]);
/** The paths mutool traces on a page: 'fill' or 'stroke', their colour and where their first point is drawn, in points from the top left. */
const caminhosDe = (caminho, pagina = 1) =>
  [...execFileSync('mutool', ['trace', caminho, String(pagina)], { encoding: 'utf8', maxBuffer: 1 << 26 }).matchAll(/<(fill|stroke)_path[^>]*color="([^"]*)"[^>]*transform="([^"]+)"[^>]*>\s*<moveto x="([^"]+)" y="([^"]+)"/g)].map((m) => {
    const [a, b, c, d, e, f] = m[3].split(/\s+/).map(Number);
    const [x, y] = [Number(m[4]), Number(m[5])];
    return `${m[1]} ${m[2]} ${Math.round(a * x + c * y + e)} ${Math.round(b * x + d * y + f)}`;
  });
/** The largest difference between the channels of a pixel of page 1 as pdftoppm draws it, 0 to 1. */
function croma(caminho) {
  const ppm = execFileSync('pdftoppm', ['-r', '50', '-f', '1', '-l', '1', caminho], { maxBuffer: 1 << 26 });
  const cabeca = ppm.subarray(0, 40).toString('latin1').match(/^P6\s+(\d+)\s+(\d+)\s+255\s/);
  const dados = ppm.subarray(cabeca[0].length);
  let mais = 0;
  for (let i = 0; i + 2 < dados.length; i += 3) mais = Math.max(mais, Math.max(dados[i], dados[i + 1], dados[i + 2]) - Math.min(dados[i], dados[i + 1], dados[i + 2]));
  return mais / 255;
}

describe.skipIf(motivo)('text boxes, pictures, page objects and colours over the engine worker', () => {
  let p, erros, pasta, clicarEEsperar, salvar, ferramenta, agir, desfazerAte, abrir, fechar, mensagem;

  beforeAll(async () => {
    ({ p, erros, pasta, clicarEEsperar, salvar, ferramenta, agir, desfazerAte, abrir, fechar, mensagem } = await editorComMotor(QUATRO, 'quatro.pdf'));
  }, 120000);

  afterAll(async () => {
    await fechar?.();
  });

  async function preencher(campos) {
    for (const [id, valor] of Object.entries(campos)) await p.fill(`[data-testid=campo-${id}]`, String(valor));
  }

  it('a text box and a picture added are read back by pdftotext and pdfimages; the picture chosen among the page objects lands where it is moved; undo and redo step by label', async () => {
    const antes = await salvar();
    const foto = join(pasta, 'foto.png');
    png(foto, 40, 20, [255, 0, 0]);
    await ferramenta('caixa-de-texto');
    await preencher({ pagina: 2, x: 72, y: 60, largura: 300, altura: 40, texto: 'Caixa posta pela página', tamanho: 14 });
    expect(await agir('adicionar-texto')).toBe('1 mudança nos objetos da página.');
    const comCaixa = await salvar();
    expect(textoDe(comCaixa, 2)).toContain('Caixa posta pela página');
    await p.setInputFiles('[data-testid=campo-imagem]', foto);
    await preencher({ x: 100, y: 200, largura: 80, altura: 40 });
    expect(await agir('adicionar-imagem')).toBe('1 mudança nos objetos da página.');
    const comFoto = await salvar();
    const listadas = imagensDe(comFoto);
    expect(listadas).toHaveLength(1);
    expect(listadas[0]).toMatch(/^\s+2\s+0\s+image\s+40\s+20\s+rgb/);
    perto(caixasDasImagens(comFoto, 2)[0], [100, 200, 180, 240]);

    await ferramenta('objetos');
    await preencher({ pagina: 2 });
    expect(await agir('objetos')).toMatch(/^A página 2 tem \d+ objetos\.$/);
    await p.waitForSelector('[data-testid=objeto-item-1]', ESPERA);
    expect(await p.getAttribute('[data-testid=objeto-item-1]', 'data-retangulo')).toBe('100,200,180,240');
    // The picture is chosen where the page's picture shows it: its box lies over it.
    await p.waitForSelector('[data-testid=objetos-figura] img', ESPERA);
    const [figura, caixa] = await Promise.all(['[data-testid=objetos-figura]', '[data-testid=caixa-item-1]'].map((s) => p.$eval(s, (e) => e.getBoundingClientRect().toJSON())));
    const escala = figura.width / 595.276;
    expect(Math.abs(caixa.left - figura.left - 100 * escala)).toBeLessThan(2);
    expect(Math.abs(caixa.top - figura.top - 200 * escala)).toBeLessThan(2);
    expect(Math.abs(caixa.width - 80 * escala)).toBeLessThan(2);
    await p.click('[data-testid=caixa-item-1]');
    await expect.poll(() => p.isChecked('[data-testid=escolher-item-1]'), ESPERA).toBe(true);
    expect(await p.getAttribute('[data-testid=caixa-item-1]', 'aria-pressed')).toBe('true');
    await preencher({ x: 300, y: 500, largura: 120, altura: 60 });
    expect(await agir('levar-imagem')).toBe('1 mudança nos objetos da página.');
    const levada = await salvar();
    perto(caixasDasImagens(levada, 2)[0], [300, 500, 420, 560]);
    // pdfimages finds it drawn at its new size: 40 by 20 pixels over 120 by 60 points is 24 pixels an inch.
    const [, , , , , , , , , , , , xppi, yppi] = imagensDe(levada)[0].trim().split(/\s+/);
    expect(Math.abs(Number(xppi) - 24)).toBeLessThanOrEqual(1);
    expect(Math.abs(Number(yppi) - 24)).toBeLessThanOrEqual(1);
    // The list is read again from the new version, nothing chosen.
    await expect.poll(() => p.getAttribute('[data-testid=objeto-item-1]', 'data-retangulo'), ESPERA).toBe('300,500,420,560');
    expect(await p.isChecked('[data-testid=escolher-item-1]')).toBe(false);

    expect(await desfazerAte(comFoto)).toBe('Desfeito: Levar a imagem ao retângulo');
    // The objects of the version shown again are listed again.
    await expect.poll(() => p.getAttribute('[data-testid=objeto-item-1]', 'data-retangulo'), ESPERA).toBe('100,200,180,240');
    expect(await desfazerAte(comCaixa)).toBe('Desfeito: Pôr a imagem');
    expect(await desfazerAte(antes)).toBe('Desfeito: Caixas de texto e imagens');
    for (const [rotulo, depois] of [['Caixas de texto e imagens', comCaixa], ['Pôr a imagem', comFoto], ['Levar a imagem ao retângulo', levada]]) {
      await clicarEEsperar('[data-testid=leitor-refazer]');
      expect(await mensagem()).toBe(`Refeito: ${rotulo}`);
      expect(readFileSync(await salvar()).equals(readFileSync(depois))).toBe(true);
    }
  });

  it('a picture added is copied and pasted lower down, then both are deleted', async () => {
    await ferramenta('objetos');
    await preencher({ pagina: 2 });
    await agir('objetos');
    await p.waitForSelector('[data-testid=escolher-item-1]', ESPERA);
    await p.check('[data-testid=escolher-item-1]');
    await preencher({ dx: 0, dy: 100 });
    expect(await agir('colar-objetos')).toBe('1 mudança nos objetos da página.');
    const colada = await salvar();
    const caixas = caixasDasImagens(colada, 2);
    expect(caixas).toHaveLength(2);
    perto(caixas[1], [300, 600, 420, 660]);
    await p.waitForSelector('[data-testid=escolher-item-2]', ESPERA);
    await p.check('[data-testid=escolher-item-1]');
    await p.check('[data-testid=escolher-item-2]');
    expect(await agir('apagar-objetos')).toBe('1 mudança nos objetos da página.');
    const sem = await salvar();
    expect(imagensDe(sem)).toEqual([]);
    expect(textoDe(sem, 2)).toContain('Caixa posta pela página');

    // The text box is given another text in a wider box, then moved down.
    await p.waitForSelector('[data-testid=escolher-item-0]', ESPERA);
    await p.check('[data-testid=escolher-item-0]');
    // Above the page's own text, which starts 87 pt from the top, so that pdftotext reads it apart.
    await preencher({ x: 72, y: 20, largura: 400, altura: 40, texto: 'Texto novo da caixa' });
    expect(await agir('mudar-caixa')).toBe('1 mudança nos objetos da página.');
    const mudada = await salvar();
    expect(textoDe(mudada, 2)).toContain('Texto novo da caixa');
    expect(textoDe(mudada, 2)).not.toContain('Caixa posta pela página');
    const topoDe = (caminho) => {
      const html = execFileSync('pdftotext', ['-bbox', '-f', '2', '-l', '2', caminho, '-'], { encoding: 'utf8' });
      return Number(html.match(/<word xMin="[^"]+" yMin="([^"]+)"[^>]*>novo<\/word>/)?.[1]);
    };
    const topo = topoDe(mudada);
    expect(topo).toBeGreaterThan(19);
    expect(topo).toBeLessThan(40);
    await p.check('[data-testid=escolher-item-0]');
    await preencher({ dx: 0, dy: 700 });
    expect(await agir('mover-objetos')).toBe('1 mudança nos objetos da página.');
    const movida = await salvar();
    expect(Math.abs(topoDe(movida) - topo - 700)).toBeLessThanOrEqual(1);
    expect(await desfazerAte(mudada)).toBe('Desfeito: Deslocar os escolhidos');
  });

  it("a paragraph and an image of the page's own content are copied onto another page and within it; pdftotext and pdfimages read the copies; undo and redo step by label", async () => {
    const duas = join(pasta, 'duas.pdf');
    duasPaginas(duas);
    await abrir(duas, 'duas.pdf');
    const antes = await salvar();
    await ferramenta('objetos');
    await p.waitForSelector('[data-testid=campo-dePagina]', ESPERA);
    await preencher({ pagina: 1, dx: 0, dy: 0 });
    await agir('objetos');
    await p.waitForSelector('[data-testid=escolher-imagem-0]', ESPERA);
    await p.check('[data-testid=escolher-texto-0]');
    await p.check('[data-testid=escolher-imagem-0]');
    await p.click('[data-testid=objetos-copiar]');
    await expect.poll(() => p.textContent('[data-testid=objetos-copiados]'), ESPERA).toBe('2 objetos da página 1 copiados: escolha a página e cole.');
    // Another page is listed; what was copied stays copied.
    await preencher({ pagina: 2 });
    expect(await agir('objetos')).toBe('A página 2 tem 0 objetos.');
    expect(await p.textContent('[data-testid=objetos-copiados]')).toContain('2 objetos da página 1');
    expect(await agir('colar-copiados')).toBe('1 mudança nos objetos da página.');
    const colada = await salvar();
    expect(textoDe(colada, 2)).toContain('Verde');
    const [[x1, y1]] = ondeEsta(colada, 1, 'Verde');
    const [[x2, y2]] = ondeEsta(colada, 2, 'Verde');
    expect(Math.abs(x2 - x1)).toBeLessThanOrEqual(1);
    expect(Math.abs(y2 - y1)).toBeLessThanOrEqual(1);
    // The copy draws the same image object where the first one is drawn.
    const imagens = objetosDasImagens(colada);
    expect(imagens.map(([pagina]) => pagina)).toEqual([1, 2]);
    expect(imagens[1][1]).toBe(imagens[0][1]);
    perto(caixasDasImagens(colada, 2)[0], caixasDasImagens(colada, 1)[0]);
    // A new version: the copy is let go, and page 2's objects are listed again.
    await p.waitForSelector('[data-testid=objetos-copiados]', { state: 'detached', ...ESPERA });
    await p.waitForSelector('[data-testid=escolher-imagem-0]', ESPERA);

    // Copied and pasted again lower down on page 2.
    await p.check('[data-testid=escolher-texto-0]');
    await p.check('[data-testid=escolher-imagem-0]');
    await preencher({ dx: 0, dy: 100 });
    expect(await agir('colar-objetos')).toBe('1 mudança nos objetos da página.');
    const duasVezes = await salvar();
    const lidas = ondeEsta(duasVezes, 2, 'Verde').sort((a, b) => a[1] - b[1]);
    expect(lidas).toHaveLength(2);
    expect(Math.abs(lidas[1][1] - lidas[0][1] - 100)).toBeLessThanOrEqual(1);
    const todas = objetosDasImagens(duasVezes);
    expect(todas.map(([pagina]) => pagina)).toEqual([1, 2, 2]);
    expect(new Set(todas.map(([, numero]) => numero)).size).toBe(1);
    const caixas = caixasDasImagens(duasVezes, 2);
    perto(caixas[1], [caixas[0][0], caixas[0][1] + 100, caixas[0][2], caixas[0][3] + 100]);

    // Each version shown lists page 2's objects again before the next step.
    const listados = () => p.$$eval('[data-testid=objetos] li', (xs) => xs.length).catch(() => 0);
    await expect.poll(listados, ESPERA).toBe(4);
    expect(await desfazerAte(colada)).toBe('Desfeito: Copiar e colar os escolhidos deslocados');
    await expect.poll(listados, ESPERA).toBe(2);
    expect(await desfazerAte(antes)).toBe('Desfeito: Colar aqui os copiados');
    await p.waitForSelector('[data-testid=objetos-vazio]', ESPERA);
    for (const [rotulo, depois, n] of [['Colar aqui os copiados', colada, 2], ['Copiar e colar os escolhidos deslocados', duasVezes, 4]]) {
      await clicarEEsperar('[data-testid=leitor-refazer]');
      expect(await mensagem()).toBe(`Refeito: ${rotulo}`);
      await expect.poll(listados, ESPERA).toBe(n);
      expect(readFileSync(await salvar()).equals(readFileSync(depois))).toBe(true);
    }
  });

  it("an image of the page's own content is turned and deleted; the page converted to grey keeps no chroma over 2 %", async () => {
    const cores = join(pasta, 'cores.pdf');
    colorida(cores);
    await abrir(cores, 'cores.pdf');
    const antes = await salvar();
    await ferramenta('objetos');
    await agir('objetos');
    // Of one page, the page to paste whole can only be that one: the field is not shown.
    expect(await p.$('[data-testid=campo-dePagina]')).toBeNull();
    await p.waitForSelector('[data-testid=escolher-imagem-0]', ESPERA);
    perto(caixasDasImagens(antes)[0], [300, 112, 380, 192]);
    await p.check('[data-testid=escolher-imagem-0]');
    await preencher({ x: 100, y: 400, largura: 60, altura: 30 });
    await agir('levar-imagem');
    await p.check('[data-testid=escolher-imagem-0]');
    expect(await agir('girar-imagem')).toBe('1 mudança nos objetos da página.');
    const girada = await salvar();
    // A quarter turn about the centre (130, 415): 30 wide and 60 high.
    perto(caixasDasImagens(girada)[0], [115, 385, 145, 445]);
    await p.check('[data-testid=escolher-imagem-0]');
    await p.check('[data-testid=escolher-texto-0]');
    await agir('apagar-objetos');
    const vazia = await salvar();
    expect(caixasDasImagens(vazia)).toEqual([]);
    expect(textoDe(vazia, 1)).not.toContain('Verde');
    expect(await desfazerAte(girada)).toBe('Desfeito: Apagar os escolhidos');

    expect(croma(girada)).toBeGreaterThan(0.9);
    await ferramenta('cores');
    expect(await agir('converter-cores')).toBe('Cores convertidas em 1 página.');
    const cinza = await salvar();
    expect(croma(cinza)).toBeLessThanOrEqual(0.02);
    expect(textoDe(cinza, 1)).toContain('Verde');
    expect(await desfazerAte(girada)).toBe('Desfeito: Converter cores');
    await clicarEEsperar('[data-testid=leitor-refazer]');
    expect(await mensagem()).toBe('Refeito: Converter cores');
    expect(readFileSync(await salvar()).equals(readFileSync(cinza))).toBe(true);
    expect(erros).toEqual([]);
  });

  it("a square drawn in the page's content is chosen as a drawing, moved, copied and deleted, as mutool traces its path; undo steps back by label", async () => {
    const cores = join(pasta, 'desenho.pdf');
    colorida(cores);
    await abrir(cores, 'desenho.pdf');
    const antes = await salvar();
    expect(caminhosDe(antes)).toEqual(['fill 1 0 0 72 192']);
    await ferramenta('objetos');
    await preencher({ pagina: 1 });
    await agir('objetos');
    await p.waitForSelector('[data-testid=escolher-desenho-0]', ESPERA);
    expect(await p.getAttribute('[data-testid=objeto-desenho-0]', 'data-retangulo')).toBe('72,92,172,192');
    expect(await p.textContent('[data-testid=objeto-desenho-0] label')).toContain('Linha ou forma desenhada');
    await p.click('[data-testid=caixa-desenho-0]');
    await expect.poll(() => p.isChecked('[data-testid=escolher-desenho-0]'), ESPERA).toBe(true);
    await preencher({ dx: 200, dy: 0 });
    expect(await agir('mover-objetos')).toBe('1 mudança nos objetos da página.');
    const movido = await salvar();
    expect(caminhosDe(movido)).toEqual(['fill 1 0 0 272 192']);
    expect(textoDe(movido, 1)).toBe(textoDe(cores, 1));
    await expect.poll(() => p.getAttribute('[data-testid=objeto-desenho-0]', 'data-retangulo'), ESPERA).toBe('272,92,372,192');

    await p.check('[data-testid=escolher-desenho-0]');
    await preencher({ dx: 0, dy: 300 });
    expect(await agir('colar-objetos')).toBe('1 mudança nos objetos da página.');
    const copiado = await salvar();
    expect(caminhosDe(copiado).sort()).toEqual(['fill 1 0 0 272 192', 'fill 1 0 0 272 492']);
    expect(textoDe(copiado, 1)).toBe(textoDe(cores, 1));
    // The copy is listed where it was pasted, and is deleted there.
    const desenhos = () => p.$$eval('[data-testid^=objeto-desenho-]', (xs) => xs.map((x) => [x.getAttribute('data-testid'), x.getAttribute('data-retangulo')]));
    await expect.poll(async () => (await desenhos()).length, ESPERA).toBe(2);
    const [copia] = (await desenhos()).filter(([, r]) => r === '272,392,372,492');
    expect(copia).toBeDefined();
    await p.check(`[data-testid=${copia[0].replace('objeto-', 'escolher-')}]`);
    expect(await agir('apagar-objetos')).toBe('1 mudança nos objetos da página.');
    const apagado = await salvar();
    expect(caminhosDe(apagado)).toEqual(['fill 1 0 0 272 192']);
    expect(textoDe(apagado, 1)).toBe(textoDe(cores, 1));
    expect(await desfazerAte(copiado)).toBe('Desfeito: Apagar os escolhidos');
    expect(await desfazerAte(movido)).toBe('Desfeito: Copiar e colar os escolhidos deslocados');
    expect(await desfazerAte(antes)).toBe('Desfeito: Deslocar os escolhidos');
    expect(erros).toEqual([]);
  });

  it('an image written inline in the content is listed, chosen and moved where mutool draws it; undo steps back by label', async () => {
    const embutida = join(pasta, 'embutida.pdf');
    const script = `import pikepdf,sys
pdf=pikepdf.new()
conteudo=b'q 40 0 0 40 100 600 cm BI /W 2 /H 2 /CS /RGB /BPC 8 ID ' + bytes([255,0,0])*4 + b' EI Q'
pdf.pages.append(pikepdf.Page(pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0,0,612,792], Contents=pdf.make_stream(conteudo))))
pdf.save(sys.argv[1])`;
    execFileSync(PY, ['-c', script, embutida]);
    await abrir(embutida, 'embutida.pdf');
    const antes = await salvar();
    perto(caixasDasImagens(antes)[0], [100, 152, 140, 192]);
    await ferramenta('objetos');
    await preencher({ pagina: 1 });
    await agir('objetos');
    await p.waitForSelector('[data-testid=escolher-imagem-embutida-0]', ESPERA);
    expect(await p.textContent('[data-testid=objeto-imagem-embutida-0] label')).toContain('Imagem embutida no conteúdo');
    await p.check('[data-testid=escolher-imagem-embutida-0]');
    await preencher({ dx: 200, dy: 100 });
    expect(await agir('mover-objetos')).toBe('1 mudança nos objetos da página.');
    const movida = await salvar();
    const caixas = caixasDasImagens(movida);
    expect(caixas).toHaveLength(1);
    perto(caixas[0], [300, 252, 340, 292]);
    expect(await desfazerAte(antes)).toBe('Desfeito: Deslocar os escolhidos');
    expect(erros).toEqual([]);
  });

  it("a scan's recognised words, drawn invisible, are listed as invisible text beside the text that shows", async () => {
    const lido = join(pasta, 'lido.pdf');
    const script = `import pikepdf,sys
pdf=pikepdf.new()
fonte=pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1, BaseFont=pikepdf.Name.Helvetica))
conteudo=b'BT /F1 18 Tf 72 700 Td (Visivel) Tj ET BT 3 Tr /F1 18 Tf 72 500 Td (Reconhecido) Tj ET'
pdf.pages.append(pikepdf.Page(pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0,0,612,792], Resources=pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=fonte)), Contents=pdf.make_stream(conteudo))))
pdf.save(sys.argv[1])`;
    execFileSync(PY, ['-c', script, lido]);
    expect(textoDe(lido, 1)).toBe('Visivel Reconhecido');
    await abrir(lido, 'lido.pdf');
    await ferramenta('objetos');
    await preencher({ pagina: 1 });
    await agir('objetos');
    await p.waitForSelector('[data-testid^=objeto-texto-] label', ESPERA);
    const rotulos = await p.$$eval('[data-testid^=objeto-texto-] label', (xs) => xs.map((x) => x.textContent.replace(/\s+/g, ' ').trim()));
    expect(rotulos.some((r) => r.includes('Texto: Visivel')), rotulos.join(' | ')).toBe(true);
    expect(rotulos.some((r) => r.includes('Texto invisível: Reconhecido')), rotulos.join(' | ')).toBe(true);
    expect(rotulos.some((r) => r.includes('Texto invisível: Visivel'))).toBe(false);
    expect(erros).toEqual([]);
  });
});
