// Typing over scanned pages that do not lie as they are shown, in the editor
// page over the real engine worker: a scan under /Rotate 90, 180 and 270,
// one whose crop box sits inside a larger media box, one turned and cropped,
// and a page that shares its picture and its content with the cropped one.
// The area is chosen on the page as shown, a word is changed and applied,
// and the saved file is judged by pdftotext -bbox (the new word where the
// old one stood), tesseract on pdftoppm's drawing (the new word reads
// upright, the old one is covered) and pdftoppm on the sharing page (not a
// pixel changed). Then two areas of one page, undo right after applying,
// and a letter that a standard face cannot write.
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { exigir } from './ambiente.mjs';
import { ESPERA, MOTOR, editorComMotor } from './motor-vivo.mjs';
import { chamadasDe, ultimoCorpo } from './ponte-viva.mjs';

const PYTHON = '/usr/bin/python3';
const ESCANEADO = new URL('../../tests/escaneado', import.meta.url).pathname;
// The area read on every page, in points from the top left of the page as shown (320 × 200 pt).
const AREA = [20, 16, 290, 92];
// The heading alone, and the body lines alone: two areas of one page.
const TITULO = [20, 16, 290, 30];
const CORPO = [20, 50, 290, 58];
const [VELHA, NOVA] = ['contas', 'despesas'];
const [VELHO_TITULO, NOVO_TITULO] = ['pagamento', 'depósito'];

function semFerramenta() {
  const base = exigir();
  if (base) return base;
  const faltando = ['pdftoppm', 'pdftotext', 'tesseract', 'qpdf'].find((p) => spawnSync('which', [p]).status !== 0);
  const motivo = !existsSync(MOTOR)
    ? `no engine worker at ${MOTOR} (TOLVANESK_MOTOR)`
    : faltando
      ? `${faltando} is missing (scripts/deps installs it)`
      : spawnSync(PYTHON, ['-c', 'import reportlab, pikepdf, PIL']).status !== 0
        ? 'python3-reportlab, python3-pikepdf or python3-pil is missing'
        : spawnSync('tesseract', ['--list-langs'], { encoding: 'utf8' }).stdout?.includes('por') !== true
          ? 'tesseract-ocr-por is missing'
          : null;
  if (motivo && process.env.CI) throw new Error(motivo);
  return motivo;
}
const motivo = semFerramenta();

// The page as read, drawn at 200 dpi; the same picture laid on six pages so
// that each shows it upright; pdftotext's words of the page as read, and
// tesseract's lines of each area as the page's recognition gives them.
const PREPARAR = `
import json, subprocess, sys, zlib
sys.path.insert(0, sys.argv[1])
import pagina
import pikepdf
from PIL import Image
from reportlab.pdfbase import pdfmetrics
from reportlab.pdfbase.ttfonts import TTFont
from reportlab.pdfgen import canvas
pasta = sys.argv[2]
areas = json.loads(sys.argv[3])
L = '/usr/share/fonts/truetype/liberation2/'
pdfmetrics.registerFont(TTFont('R', L + 'LiberationSans-Regular.ttf'))
pdfmetrics.registerFont(TTFont('B', L + 'LiberationSans-Bold.ttf'))
fonte = pasta + '/fonte.pdf'
c = canvas.Canvas(fonte, pagesize=(320, 200))
c.setFont('B', 16)
c.drawString(30, 160, 'Recibo de pagamento')
c.setFont('R', 12)
c.drawString(30, 128, 'Valor das contas pagas em maio')
c.drawString(30, 110, 'Assinado pelo tesoureiro')
c.showPage()
c.save()
subprocess.run(['pdftoppm', '-r', '200', '-singlefile', '-png', fonte, pasta + '/mostrada'], check=True)
mostrada = Image.open(pasta + '/mostrada.png').convert('RGB')

pdf = pikepdf.new()
def imagem(figura):
    return pdf.make_stream(zlib.compress(figura.tobytes()), Type=pikepdf.Name.XObject, Subtype=pikepdf.Name.Image,
                           Width=figura.width, Height=figura.height, ColorSpace=pikepdf.Name.DeviceRGB,
                           BitsPerComponent=8, Filter=pikepdf.Name.FlateDecode)
def folha(giro, midia, corte, lugar):
    # The picture turned against the page's rotation, so that the page shows it upright.
    figura = mostrada.rotate(giro, expand=True)
    x, y, w, h = lugar
    recursos = pdf.make_indirect(pikepdf.Dictionary(XObject=pikepdf.Dictionary(Im0=imagem(figura))))
    conteudo = pdf.make_indirect(pikepdf.Array([pdf.make_stream(f'q {w} 0 0 {h} {x} {y} cm /Im0 Do Q'.encode())]))
    d = pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=midia, Resources=recursos, Contents=conteudo)
    if corte: d.CropBox = corte
    if giro: d.Rotate = giro
    pdf.pages.append(pikepdf.Page(d))
folha(90, [0, 0, 200, 320], None, (0, 0, 200, 320))
folha(180, [0, 0, 320, 200], None, (0, 0, 320, 200))
folha(270, [0, 0, 200, 320], None, (0, 0, 200, 320))
folha(0, [0, 0, 420, 300], [70, 40, 390, 240], (70, 40, 320, 200))
folha(90, [0, 0, 300, 420], [50, 60, 250, 380], (50, 60, 200, 320))
# A page drawn by the cropped page's own content array, over its own resources: the same picture.
quarta = pdf.pages[3].obj
pdf.pages.append(pikepdf.Page(pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=quarta.MediaBox, CropBox=quarta.CropBox,
                                                 Resources=quarta.Resources, Contents=quarta.Contents)))
escaneado = pasta + '/girado.pdf'
pdf.save(escaneado)

k = 200 / 72
linhas = {}
for nome, (pag, (x, y, w, h)) in areas.items():
    area = f'{pasta}/area-{nome}'
    subprocess.run(['pdftoppm', '-cropbox', '-r', '200', '-f', str(pag), '-l', str(pag), '-singlefile', '-png', '-x', str(round(x * k)), '-y', str(round(y * k)),
                    '-W', str(round(w * k)), '-H', str(round(h * k)), escaneado, area], check=True)
    largura, altura = Image.open(area + '.png').size
    linhas[nome] = [{'texto': l['texto'], 'cantos': [{'u': u, 'v': v} for u, v in l['cantos']]}
                    for l in pagina.ocr_lines(area + '.png', largura, altura)]
print(json.dumps({'linhas': linhas}, ensure_ascii=False))
`;

/** pdftotext's words of a page (from 1) with their boxes on the page as shown. */
function palavras(pdf, pagina) {
  const html = execFileSync('pdftotext', ['-cropbox', '-bbox', '-f', String(pagina), '-l', String(pagina), pdf, '-'], { encoding: 'utf8' });
  return [...html.matchAll(/<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)<\/word>/g)].map((m) => ({
    caixa: m.slice(1, 5).map(Number),
    texto: m[5],
  }));
}

const minusculas = (t) => t.toLowerCase().split(/[^\p{L}\p{N}]+/u).filter(Boolean);

/** tesseract's words of a page (from 1) as pdftoppm draws it. */
function lidasNaFigura(pdf, pagina, pasta) {
  const png = join(pasta, `figura-${pagina}`);
  execFileSync('pdftoppm', ['-cropbox', '-r', '200', '-f', String(pagina), '-l', String(pagina), '-singlefile', '-png', pdf, png]);
  return minusculas(execFileSync('tesseract', [`${png}.png`, '-', '-l', 'por'], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }));
}

describe.skipIf(motivo)('typing over scanned pages turned or cropped', { timeout: 900000 }, () => {
  // Each page of the scan and how it lies.
  const PAGINAS = [
    [1, 'turned a quarter right'],
    [2, 'turned upside down'],
    [3, 'turned a quarter left'],
    [4, 'cropped inside a larger media box'],
    [5, 'turned a quarter right and cropped'],
  ];
  const AREAS = Object.fromEntries([...PAGINAS.map(([n]) => [`p${n}`, [n, AREA]]), ['titulo', [4, TITULO]], ['corpo', [4, CORPO]]]);
  let pasta, editor, linhas, escaneado, fonte;
  beforeAll(async () => {
    pasta = mkdtempSync(join(tmpdir(), 'tv-escaneado-girado-'));
    ({ linhas } = JSON.parse(execFileSync(PYTHON, ['-c', PREPARAR, ESCANEADO, pasta, JSON.stringify(AREAS)], { encoding: 'utf8' })));
    escaneado = join(pasta, 'girado.pdf');
    fonte = palavras(join(pasta, 'fonte.pdf'), 1);
    editor = await editorComMotor(escaneado, 'girado.pdf');
    await reconhecerCom(editor.p);
  }, 300000);
  // The page's text recognition module, answering the lines the test put ready for the next area.
  const reconhecerCom = (p) => {
    const modulo = `export async function lerArea(r) {
      window.__areaReconhecida = { largura: r.width, altura: r.height };
      return window.__proximasLinhas;
    }`;
    return p.route('**/ocr/motor.js', (rota) => rota.fulfill({ status: 200, contentType: 'text/javascript', body: modulo }));
  };
  afterAll(async () => {
    await editor?.fechar?.();
    if (pasta) rmSync(pasta, { recursive: true, force: true });
  });

  /** Reads the area `nome` (of AREAS) on its page; answers the lines' texts. */
  async function ler(nome) {
    const { p, clicarEEsperar, mensagem } = editor;
    const [pagina, caixa] = AREAS[nome];
    await p.evaluate((l) => void (window.__proximasLinhas = l), linhas[nome]);
    for (const [campo, v] of [['pagina', pagina], ['x', caixa[0]], ['y', caixa[1]], ['largura', caixa[2]], ['altura', caixa[3]]]) await p.fill(`[data-testid=escaneado-${campo}]`, String(v));
    await clicarEEsperar('[data-testid=acao-ler-area]');
    expect(await mensagem(), nome).toBe(`${linhas[nome].length} ${linhas[nome].length === 1 ? 'linha lida' : 'linhas lidas'} na página ${pagina}.`);
    // The recognition saw the area upright, as wide as it is shown.
    const vista = await p.evaluate(() => window.__areaReconhecida);
    expect(Math.abs(vista.largura - (caixa[2] * 200) / 72), nome).toBeLessThanOrEqual(1);
    expect(Math.abs(vista.altura - (caixa[3] * 200) / 72), nome).toBeLessThanOrEqual(1);
    // Each line's box, shown over the area's picture, holds its source line on the page as shown within 2 pt.
    const lidas = await p.$$eval('[data-testid^=escaneado-linha-]', (xs) => xs.map((x) => ({ texto: x.value, caixa: x.dataset.caixa.split(',').map(Number) })));
    for (const l of lidas) {
      const delas = fonte.filter((w) => minusculas(l.texto).includes(w.texto.toLowerCase()));
      const [x0, y0, x1, y1] = [Math.min(...delas.map((w) => w.caixa[0])), Math.min(...delas.map((w) => w.caixa[1])), Math.max(...delas.map((w) => w.caixa[2])), Math.max(...delas.map((w) => w.caixa[3]))];
      const [cx, cy, cw, ch] = l.caixa;
      expect([cx - x0, cx + cw - x1].every((d) => Math.abs(d) <= 2), `${nome}: ${l.texto} ${l.caixa} ${[x0, y0, x1, y1]}`).toBe(true);
      expect(cy >= y0 - 2 && cy + ch <= y1 + 2, `${nome}: ${l.texto} ${l.caixa} ${[x0, y0, x1, y1]}`).toBe(true);
    }
    return lidas.map((l) => l.texto);
  }

  /** Rewrites the line holding `velha` with `nova` and applies it. */
  async function trocar(lidas, velha, nova) {
    const { p, clicarEEsperar, mensagem } = editor;
    const k = lidas.findIndex((l) => minusculas(l).includes(velha));
    expect(k, lidas.join(' | ')).toBeGreaterThanOrEqual(0);
    await p.fill(`[data-testid=escaneado-linha-${k}]`, lidas[k].replace(new RegExp(velha, 'i'), nova));
    await clicarEEsperar('[data-testid=acao-aplicar-texto]');
    expect(await mensagem()).toBe('Texto novo aplicado em 1 linha.');
  }

  /** The new word stands where the old one stood on the page as shown, and reads upright; the old one is gone. */
  function julgar(salvo, pagina, velha, nova) {
    const antiga = fonte.find((w) => w.texto.toLowerCase() === velha);
    const achadas = palavras(salvo, pagina);
    const nela = achadas.find((w) => w.texto.toLowerCase().startsWith(nova));
    expect(nela, `page ${pagina}: ${JSON.stringify(achadas)}`).toBeDefined();
    const [x0, y0, , y1] = antiga.caixa;
    const meio = (nela.caixa[1] + nela.caixa[3]) / 2;
    expect(Math.abs(nela.caixa[0] - x0), `page ${pagina}`).toBeLessThanOrEqual(4);
    expect(meio, `page ${pagina}`).toBeGreaterThanOrEqual(y0 - 1);
    expect(meio, `page ${pagina}`).toBeLessThanOrEqual(y1 + 1);
    expect(nela.caixa[3] - nela.caixa[1], `page ${pagina}: the word lies along the line`).toBeLessThan(nela.caixa[2] - nela.caixa[0]);
    const lidas = lidasNaFigura(salvo, pagina, pasta);
    expect(lidas, `page ${pagina}`).toContain(nova);
    expect(lidas, `page ${pagina}`).not.toContain(velha);
  }

  it('lands the typed word over the word read, upright, on pages turned or cropped, and leaves the page that shares the picture alone', async () => {
    const { ferramenta, salvar, desfazerAte, erros } = editor;
    await ferramenta('editar-escaneado');
    // Undo right after applying gives the scan's bytes back.
    await trocar(await ler('p1'), VELHA, NOVA);
    expect(await desfazerAte(escaneado)).toContain('Editar PDF escaneado');
    for (const [n] of PAGINAS) await trocar(await ler(`p${n}`), VELHA, NOVA);
    const salvo = await salvar();
    const check = spawnSync('qpdf', ['--check', salvo], { encoding: 'utf8' });
    expect(check.status, check.stdout + check.stderr).toBe(0);
    for (const [n, como] of PAGINAS) {
      expect(como).toBeTruthy();
      julgar(salvo, n, VELHA, NOVA);
    }
    // The page drawn by the same content and picture as the cropped one is drawn as before, and holds no text.
    const figura = (pdf, nome) => {
      execFileSync('pdftoppm', ['-r', '100', '-f', '6', '-l', '6', '-singlefile', '-png', pdf, join(pasta, nome)]);
      return readFileSync(join(pasta, `${nome}.png`));
    };
    expect(figura(salvo, 'sexta-depois').equals(figura(escaneado, 'sexta-antes')), 'page 6 changed').toBe(true);
    expect(palavras(salvo, 6)).toEqual([]);
    expect(erros).toEqual([]);
  });

  it('keeps the words typed over one area when another area of the page is typed over', async () => {
    const { abrir, ferramenta, salvar } = editor;
    await abrir(escaneado, 'duas-areas.pdf');
    await ferramenta('editar-escaneado');
    await trocar(await ler('titulo'), VELHO_TITULO, NOVO_TITULO);
    await trocar(await ler('corpo'), VELHA, NOVA);
    const salvo = await salvar();
    julgar(salvo, 4, VELHO_TITULO, NOVO_TITULO);
    julgar(salvo, 4, VELHA, NOVA);
  });

  it('tells in its own words of a letter the standard face cannot write, and writes nothing', { timeout: 300000 }, async () => {
    // Without the editor's catalogue the engine sets the lines in a standard face.
    await editor.fechar();
    editor = await editorComMotor(escaneado, 'padrao.pdf');
    const { p, ferramenta, clicarEEsperar, mensagem, erros } = editor;
    await reconhecerCom(p);
    await p.route('**/fonts/editor/catalogo.json', (rota) => rota.fulfill({ status: 200, contentType: 'application/json', body: '{"fontes":[]}' }));
    await ferramenta('editar-escaneado');
    const lidas = await ler('p4');
    const k = lidas.findIndex((l) => minusculas(l).includes(VELHA));
    const nova = lidas[k].replace(VELHA, 'Łódź');
    await p.fill(`[data-testid=escaneado-linha-${k}]`, nova);
    await clicarEEsperar('[data-testid=acao-aplicar-texto]');
    expect(await mensagem()).toBe(`A letra “Ł” de “${nova}” não existe na fonte Helvetica, em que a linha seria escrita; o documento não mudou.`);
    // No version was made: the file saved is the scan, and the line waits to be mended.
    expect(await p.evaluate(() => window.__TOLVANESK_NAO_SALVO__)).toBe(true);
    expect(await p.inputValue(`[data-testid=escaneado-linha-${k}]`)).toBe(nova);
    // The save asks about the line not applied; discarded, the file written is the scan.
    const salvos = (await chamadasDe(p, 'leitor_salvar')).length;
    await p.click('[data-testid=leitor-salvar]');
    await p.waitForSelector('[data-testid=leitor-pergunta][open]', ESPERA);
    expect(await p.textContent('[data-testid=pergunta-texto]')).toBe('Há linhas da página escaneada reescritas que ainda não foram aplicadas ao PDF. Aplicar antes de continuar?');
    await p.click('[data-testid=pergunta-descartar]');
    await expect.poll(async () => (await chamadasDe(p, 'leitor_salvar')).length, ESPERA).toBe(salvos + 1);
    expect((await ultimoCorpo(p)).equals(readFileSync(escaneado))).toBe(true);
    expect(erros).toEqual([]);
  });
});
