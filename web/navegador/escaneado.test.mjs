// The scanned-page tool in the editor page over the real engine worker: a
// Liberation Serif page scanned at 200 dpi into an image-only PDF is opened,
// an area the test chooses is read (the page's text recognition answered
// with tesseract's lines of the same area), a word of a line is changed and
// applied, and the saved file is judged by pdftotext, tesseract and qpdf,
// then opened again in the page. An area read without a catalogue face
// takes a line made longer in a standard face, on one row within its box,
// as pdftotext reads it. Without text recognition the tool says so; a page
// of light text on dark is recognised from its pixels inverted.
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { exigir } from './ambiente.mjs';
import { ESPERA, MOTOR, editorComMotor } from './motor-vivo.mjs';
import { chamadasDe, responder, responderBytes, ultimoCorpo } from './ponte-viva.mjs';

const PYTHON = '/usr/bin/python3';
const ESCANEADO = new URL('../../tests/escaneado', import.meta.url).pathname;
// The area read, in points from the top left of the 420 × 360 pt page: the
// heading, the three body lines and the underlined line, not the grid.
const AREA = [24, 20, 372, 126];
const [VELHA, NOVA] = ['contas', 'despesas'];
// The body line of the paragraph made longer, and the word it gains.
const [PARA_ALONGAR, MAIS] = ['instala', 'prediais'];

function semFerramenta() {
  const base = exigir();
  if (base) return base;
  const faltando = ['pdftoppm', 'pdftotext', 'img2pdf', 'tesseract', 'qpdf'].find((p) => spawnSync('which', [p]).status !== 0);
  const motivo = !existsSync(MOTOR)
    ? `no engine worker at ${MOTOR} (TOLVANESK_MOTOR)`
    : faltando
      ? `${faltando} is missing (scripts/deps installs it)`
      : spawnSync(PYTHON, ['-c', 'import reportlab, freetype, PIL']).status !== 0
        ? 'python3-reportlab, python3-freetype or python3-pil is missing'
        : spawnSync('tesseract', ['--list-langs'], { encoding: 'utf8' }).stdout?.includes('por') !== true
          ? 'tesseract-ocr-por is missing'
          : null;
  if (motivo && process.env.CI) throw new Error(motivo);
  return motivo;
}
const motivo = semFerramenta();

// The scan, and tesseract's lines of the area as the page's recognition
// gives them: one line per row of words, its box's corners as fractions.
const PREPARAR = `
import json, subprocess, sys
sys.path.insert(0, sys.argv[1])
import julgar, pagina
pasta = sys.argv[2]
x, y, w, h = (float(v) for v in sys.argv[3:7])
escuro = sys.argv[7] == 'escuro'
nome = pasta + '/' + sys.argv[7]
fonte = nome + '-fonte.pdf'
julgar.reportlab_page('Liberation Serif', escuro, fonte)
subprocess.run(['pdftoppm', '-r', '200', '-singlefile', '-png', fonte, nome + '-pagina'], check=True)
subprocess.run(['img2pdf', '--imgsize', '200dpi', '-o', nome + '.pdf', nome + '-pagina.png'], check=True)
k = 200 / 72
subprocess.run(['pdftoppm', '-r', '200', '-singlefile', '-png', '-x', str(round(x * k)), '-y', str(round(y * k)),
                '-W', str(round(w * k)), '-H', str(round(h * k)), nome + '.pdf', nome + '-area'], check=True)
from PIL import Image, ImageOps
area = nome + '-area.png'
if escuro:
    # The page recognises the dark page's pixels inverted, as it sends them.
    ImageOps.invert(Image.open(area).convert('RGB')).save(area)
largura, altura = Image.open(area).size
linhas = [{'texto': l['texto'], 'cantos': [{'u': u, 'v': v} for u, v in l['cantos']]}
          for l in pagina.ocr_lines(area, largura, altura)]
print(json.dumps({'linhas': linhas, 'fonte': julgar.source_lines(fonte)}, ensure_ascii=False))
`;

/** pdftotext's words of page 1 with their boxes. */
function palavras(pdf) {
  const html = execFileSync('pdftotext', ['-bbox', '-f', '1', '-l', '1', pdf, '-'], { encoding: 'utf8' });
  return [...html.matchAll(/<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)<\/word>/g)].map((m) => ({
    caixa: m.slice(1, 5).map(Number),
    texto: m[5],
  }));
}

const minusculas = (t) => t.toLowerCase().split(/[^\p{L}\p{N}]+/u).filter(Boolean);

describe.skipIf(motivo)('a scanned page edited in the editor page', { timeout: 600000 }, () => {
  let pasta, editor, preparado;
  beforeAll(async () => {
    pasta = mkdtempSync(join(tmpdir(), 'tv-escaneado-'));
    preparado = preparar('claro');
    editor = await editorComMotor(join(pasta, 'claro.pdf'), 'scan.pdf');
    await reconhecerCom(editor.p, preparado.linhas);
  }, 300000);
  const preparar = (tipo) => JSON.parse(execFileSync(PYTHON, ['-c', PREPARAR, ESCANEADO, pasta, ...AREA.map(String), tipo], { encoding: 'utf8' }));
  // The page's text recognition module, answered with tesseract's lines of the area.
  const reconhecerCom = (p, linhas) => {
    const modulo = `export async function lerArea(r) {
      window.__areaReconhecida = { largura: r.width, altura: r.height, bytes: r.data.length, primeiro: [...r.data.subarray(0, 4)] };
      return ${JSON.stringify(linhas)};
    }`;
    return p.route('**/ocr/motor.js', (rota) => rota.fulfill({ status: 200, contentType: 'text/javascript', body: modulo }));
  };
  afterAll(async () => {
    await editor?.fechar?.();
    rmSync(pasta, { recursive: true, force: true });
  });

  it('reads an area, applies a changed word, saves a file that reads the new word, undoes, and opens again', async () => {
    const { p, erros, ferramenta, clicarEEsperar, mensagem, salvar, desfazerAte, abrir } = editor;
    expect(preparado.linhas.length).toBe(5);
    await ferramenta('editar-escaneado');
    expect(await p.$('[data-testid=ferramenta-indisponivel]')).toBeNull();
    for (const [campo, v] of [['x', AREA[0]], ['y', AREA[1]], ['largura', AREA[2]], ['altura', AREA[3]]]) await p.fill(`[data-testid=escaneado-${campo}]`, String(v));
    await clicarEEsperar('[data-testid=acao-ler-area]');
    expect(await mensagem()).toBe('5 linhas lidas na página 1.');

    // The engine's stages: the dark-paper test first, then calls until the lines, answering drawings and font files.
    const pedidos = await p.evaluate(() => window.__chamadas.filter((c) => c.comando === 'motor_executar').map((c) => c.cabecalhos));
    expect(pedidos.every((c) => c['x-tolvanesk-operacao'] === 'ler-area')).toBe(true);
    expect(pedidos.length).toBeGreaterThanOrEqual(3);
    const tamanhos = pedidos.map((c) => c['x-tolvanesk-tamanhos'].split(',').map(Number));
    expect(tamanhos[0]).toHaveLength(2);
    const ultimo = tamanhos.at(-1);
    expect(ultimo).toHaveLength(5);
    expect(ultimo[3], 'drawings were asked for and sent').toBeGreaterThan(0);
    expect(ultimo[4], 'the chosen faces were asked for and sent').toBeGreaterThan(0);
    // The area went to the recognition at 200 dpi.
    const reconhecida = await p.evaluate(() => window.__areaReconhecida);
    expect(Math.abs(reconhecida.largura - (AREA[2] * 200) / 72)).toBeLessThanOrEqual(1);
    expect(reconhecida.bytes).toBe(4 * reconhecida.largura * reconhecida.altura);

    // The lines show in the chosen family, each box holding its source line within 2 pt.
    expect(await p.textContent('[data-testid=escaneado-familia]')).toContain('Liberation Serif');
    const linhas = await p.$$eval('[data-testid^=escaneado-linha-]', (xs) =>
      xs.map((x) => ({ texto: x.value, caixa: x.dataset.caixa.split(',').map(Number), familia: getComputedStyle(x).fontFamily, peso: getComputedStyle(x).fontWeight })),
    );
    expect(linhas).toHaveLength(5);
    for (const l of linhas) {
      expect(l.familia).toMatch(/tv-escaneado-liberation-serif-/);
      expect(await p.evaluate((f) => document.fonts.check(`16px ${f}`), l.familia)).toBe(true);
      const fonte = preparado.fonte.find((f) => minusculas(f.texto).join(' ') === minusculas(l.texto).join(' '));
      expect(fonte, l.texto).toBeDefined();
      const [x0, y0, x1, y1] = fonte.caixa;
      const caixa = [l.caixa[0], l.caixa[1], l.caixa[0] + l.caixa[2], l.caixa[1] + l.caixa[3]];
      // pdftotext's box spans the face's ascent and descent; the scanned box spans the ink.
      expect(Math.abs(caixa[0] - x0), l.texto).toBeLessThanOrEqual(2);
      expect(Math.abs(caixa[2] - x1), l.texto).toBeLessThanOrEqual(2);
      expect(caixa[1], l.texto).toBeGreaterThanOrEqual(y0 - 2);
      expect(caixa[3], l.texto).toBeLessThanOrEqual(y1 + 2);
    }
    // The 16 pt bold heading and the body lines at their 11 pt, from the
    // viewer's drawing of the scan.
    const corpos = await p.$$eval('[data-testid^=escaneado-linha-]', (xs) => xs.map((x) => Number(x.dataset.tamanho)));
    expect(corpos.slice(1)).toEqual([11, 11, 11, 11]);
    expect([corpos[0], linhas[0].peso]).toEqual([16, '700']);

    // Over the area's picture each line stands in its box, in the chosen face, at its size.
    const folha = await p.$eval('[data-testid=escaneado-folha]', (f) => {
      const r = f.getBoundingClientRect();
      return {
        largura: r.width,
        imagem: f.querySelector('img')?.naturalWidth ?? 0,
        caixas: [...f.querySelectorAll('[data-testid^=escaneado-caixa-]')].map((x) => {
          const c = x.getBoundingClientRect();
          return { texto: x.textContent, x: c.left - r.left, y: c.top - r.top, familia: getComputedStyle(x).fontFamily, px: parseFloat(getComputedStyle(x).fontSize) };
        }),
      };
    });
    expect(folha.imagem).toBe(reconhecida.largura);
    expect(folha.caixas.map((c) => c.texto)).toEqual(linhas.map((l) => l.texto));
    folha.caixas.forEach((c, i) => {
      const k = folha.largura / AREA[2];
      expect(c.familia).toBe(linhas[i].familia);
      expect(Math.abs(c.x - (linhas[i].caixa[0] - AREA[0]) * k)).toBeLessThanOrEqual(1.5);
      expect(Math.abs(c.y - (linhas[i].caixa[1] - AREA[1]) * k)).toBeLessThanOrEqual(1.5);
      expect(Math.abs(c.px - corpos[i] * k)).toBeLessThanOrEqual(0.1);
    });

    // One word changed in the body line that holds it, and the paragraph's
    // last line made longer, then applied.
    const k = linhas.findIndex((l) => minusculas(l.texto).includes(VELHA));
    expect(k).toBeGreaterThan(0);
    const novoTexto = linhas[k].texto.replace(VELHA, NOVA);
    await p.fill(`[data-testid=escaneado-linha-${k}]`, novoTexto);
    expect(await p.textContent(`[data-testid=escaneado-caixa-${k}]`)).toBe(novoTexto);
    const longa = linhas.findIndex((l, i) => i !== k && l.texto.toLowerCase().includes(PARA_ALONGAR));
    expect(longa).toBeGreaterThan(0);
    const maisLonga = `${linhas[longa].texto.replace(/[. ]+$/, '')} ${MAIS}.`;
    await p.fill(`[data-testid=escaneado-linha-${longa}]`, maisLonga);
    await clicarEEsperar('[data-testid=acao-aplicar-texto]');
    expect(await mensagem()).toBe('Texto novo aplicado em 2 linhas.');
    const aplicados = await p.evaluate(() => window.__chamadas.filter((c) => c.comando === 'motor_executar').map((c) => c.cabecalhos['x-tolvanesk-operacao']));
    expect(aplicados.slice(pedidos.length).every((o) => o === 'aplicar-texto')).toBe(true);
    // With the document fonts read from the scan the engine lays the
    // paragraph out again, and asks the page for the widths of its texts
    // first: the page answers in a second call.
    expect(aplicados.length - pedidos.length).toBe(2);

    const salvo = await salvar();
    const check = spawnSync('qpdf', ['--check', salvo], { encoding: 'utf8' });
    expect(check.status, check.stdout + check.stderr).toBe(0);
    // The painted text: the new word inside the changed line's box, the replaced one nowhere.
    const achadas = palavras(salvo);
    const nova = achadas.find((w) => w.texto.toLowerCase().startsWith(NOVA));
    expect(nova, JSON.stringify(achadas)).toBeDefined();
    const caixa = linhas[k].caixa;
    const meio = (nova.caixa[1] + nova.caixa[3]) / 2;
    expect(meio).toBeGreaterThanOrEqual(caixa[1] - 1);
    expect(meio).toBeLessThanOrEqual(caixa[1] + caixa[3] + 1);
    expect(nova.caixa[0]).toBeGreaterThanOrEqual(caixa[0] - 1);
    expect(nova.caixa[2]).toBeLessThanOrEqual(caixa[0] + caixa[2] + 1);
    expect(achadas.some((w) => minusculas(w.texto).includes(VELHA))).toBe(false);
    for (const w of [...minusculas(novoTexto), MAIS]) expect(achadas.some((a) => minusculas(a.texto).includes(w)), w).toBe(true);
    // What a reader sees: tesseract on the saved page reads the new word and not the old one.
    execFileSync('pdftoppm', ['-r', '200', '-singlefile', '-png', salvo, join(pasta, 'salvo')]);
    const lidas = minusculas(execFileSync('tesseract', [join(pasta, 'salvo.png'), '-', '-l', 'por'], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }));
    expect(lidas).toContain(NOVA);
    expect(lidas).toContain(MAIS);
    expect(lidas).not.toContain(VELHA);

    // Undo gives the scan's bytes back; the edited file opens again in the page.
    expect(await desfazerAte(join(pasta, 'claro.pdf'))).toContain('Editar PDF escaneado');
    await abrir(salvo, 'editado.pdf');
    const texto = () => p.evaluate(() => new Promise((ok) => window.dispatchEvent(new CustomEvent('tv:texto-da-pagina', { detail: { pagina: 1, responder: ok } }))));
    await expect.poll(async () => minusculas((await texto()) ?? '').includes(NOVA), ESPERA).toBe(true);
    expect(erros).toEqual([]);
  });

  it('sets a line made longer in an area read without a catalogue face in the standard face, within its box', async () => {
    const { p, erros, ferramenta, clicarEEsperar, mensagem, salvar, desfazerAte, abrir } = editor;
    const claro = join(pasta, 'claro.pdf');
    await abrir(claro, 'scan.pdf');
    // A catalogue of no faces: the engine matches none, and the lines go to a standard face.
    await p.route('**/fonts/editor/catalogo.json', (rota) => rota.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify({ fontes: [] }) }));
    try {
      await ferramenta('editar-escaneado');
      for (const [campo, v] of [['x', AREA[0]], ['y', AREA[1]], ['largura', AREA[2]], ['altura', AREA[3]]]) await p.fill(`[data-testid=escaneado-${campo}]`, String(v));
      await clicarEEsperar('[data-testid=acao-ler-area]');
      expect(await mensagem()).toBe('5 linhas lidas na página 1.');
      const linhas = await p.$$eval('[data-testid^=escaneado-linha-]', (xs) => xs.map((x) => ({ texto: x.value, caixa: x.dataset.caixa.split(',').map(Number) })));
      const k = linhas.findIndex((l) => minusculas(l.texto).includes(VELHA));
      expect(k).toBeGreaterThan(0);
      // Twice as long: at the line's own size it would run far past its end.
      const dobrada = `${linhas[k].texto} ${linhas[k].texto}`;
      await p.fill(`[data-testid=escaneado-linha-${k}]`, dobrada);
      await clicarEEsperar('[data-testid=acao-aplicar-texto]');
      expect(await mensagem()).toBe('Texto novo aplicado em 1 linha.');
      const salvo = await salvar();
      const check = spawnSync('qpdf', ['--check', salvo], { encoding: 'utf8' });
      expect(check.status, check.stdout + check.stderr).toBe(0);
      // pdftotext's words in the line's band: all of the new text, on one
      // row that ends within the box (the engine fits the size to it, then
      // rounds it to half points: up by a quarter point at most, some 6 per
      // cent at the 4 or 5 points a text twice as long takes).
      const [x, y, w, h] = linhas[k].caixa;
      const naLinha = palavras(salvo).filter((a) => {
        const meio = (a.caixa[1] + a.caixa[3]) / 2;
        return meio >= y - 1 && meio <= y + h + 1;
      });
      expect(naLinha.map((a) => a.texto).join(' ')).toBe(dobrada.split(/\s+/).filter(Boolean).join(' '));
      expect(Math.min(...naLinha.map((a) => a.caixa[0]))).toBeGreaterThanOrEqual(x - 2);
      expect(Math.max(...naLinha.map((a) => a.caixa[2])), JSON.stringify(naLinha)).toBeLessThanOrEqual(x + w * 1.06 + 1);
      expect(await desfazerAte(claro)).toContain('Editar PDF escaneado');
      expect(erros).toEqual([]);
    } finally {
      await p.unroute('**/fonts/editor/catalogo.json');
    }
  });

  it('asks before anything drops lines rewritten and not applied, keeps them while told so, applies them when told so, and reads no area of another document', async () => {
    const { p, ferramenta, clicarEEsperar, mensagem, nome, abrir } = editor;
    const claro = join(pasta, 'claro.pdf');
    const lerArea = async () => {
      for (const [campo, v] of [['x', AREA[0]], ['y', AREA[1]], ['largura', AREA[2]], ['altura', AREA[3]]]) await p.fill(`[data-testid=escaneado-${campo}]`, String(v));
      await clicarEEsperar('[data-testid=acao-ler-area]');
      expect(await mensagem()).toBe('5 linhas lidas na página 1.');
    };
    const linhas = () => p.$$eval('[data-testid^=escaneado-linha-]', (xs) => xs.map((x) => x.value));
    const chegaArquivo = async (id) => {
      await responder(p, 'leitor_pendente', { id, nome: id });
      await responderBytes(p, 'leitor_ler', readFileSync(claro));
      await p.evaluate(() => window.dispatchEvent(new Event('tolvanesk:arquivo')));
    };
    const pergunta = async () => {
      await p.waitForSelector('[data-testid=leitor-pergunta][open]', ESPERA);
      return p.textContent('[data-testid=pergunta-texto]');
    };
    const responderComo = async (valor) => {
      await p.click(`[data-testid=pergunta-${valor}]`);
      await p.waitForSelector('[data-testid=leitor-pergunta][open]', { state: 'detached', ...ESPERA });
    };

    // An area read, nothing typed over it: another file comes, and its panel holds no lines of the last one.
    await abrir(claro, 'scan.pdf');
    await ferramenta('editar-escaneado');
    await lerArea();
    await abrir(claro, 'outro.pdf');
    expect(await p.$('[data-testid=escaneado-linhas]')).toBeNull();

    // A version to undo (the page duplicated), then a line rewritten over an area read in it.
    await clicarEEsperar('[data-testid=barra-duplicar]');
    await lerArea();
    const lidas = await linhas();
    const k = lidas.findIndex((l) => minusculas(l).includes(VELHA));
    expect(k).toBeGreaterThan(0);
    const novo = lidas[k].replace(VELHA, NOVA);
    const campo = `[data-testid=escaneado-linha-${k}]`;
    await p.fill(campo, novo);

    const APLICAR = 'Há linhas da página escaneada reescritas que ainda não foram aplicadas ao PDF. Aplicar antes de continuar?';
    const DESCARTAR = 'Há linhas da página escaneada reescritas que ainda não foram aplicadas ao PDF, e elas se perdem quando o documento muda. Descartar essas linhas?';
    const salvos = (await chamadasDe(p, 'leitor_salvar')).length;
    const caminhos = [
      ['a file that comes', () => chegaArquivo('terceiro.pdf'), APLICAR],
      ['another tool', () => p.click('[data-testid=ferramenta-voltar]'), APLICAR],
      ['another area read', () => p.click('[data-testid=acao-ler-area]'), APLICAR],
      ["the window's Salvar", () => p.evaluate(() => void (window.__salvouAoFechar = window.__TOLVANESK_SALVAR__())), APLICAR],
      ['the undo button', () => p.click('[data-testid=leitor-desfazer]'), DESCARTAR],
    ];
    for (const [como, fazer, texto] of caminhos) {
      await fazer();
      expect(await pergunta(), como).toBe(texto);
      await responderComo('cancelar');
      await expect.poll(() => p.inputValue(campo), ESPERA).toBe(novo);
      expect(await nome(), como).toBe('outro.pdf');
    }
    expect(await p.evaluate(() => window.__salvouAoFechar)).toBe(false);
    expect(await mensagem()).toBe('Desfazer: as linhas da página escaneada continuam em edição, e o documento ficou como estava.');
    expect((await chamadasDe(p, 'leitor_salvar')).length).toBe(salvos);

    // Dropped when the undo is let through: the undone version shows no lines read from the other.
    await p.click('[data-testid=leitor-desfazer]');
    expect(await pergunta()).toBe(DESCARTAR);
    await responderComo('descartar');
    await expect.poll(() => p.$('[data-testid=escaneado-linhas]'), ESPERA).toBeNull();

    // Applied when a file comes, then saved as the unsaved changes' question offers: the file holds the new word.
    await lerArea();
    expect(await p.evaluate(() => window.__TOLVANESK_NAO_SALVO__)).toBe(false);
    await p.fill(campo, novo);
    // The window's close asks about them as about any unsaved change.
    await expect.poll(() => p.evaluate(() => window.__TOLVANESK_NAO_SALVO__), ESPERA).toBe(true);
    await chegaArquivo('quarto.pdf');
    expect(await pergunta()).toBe(APLICAR);
    await responderComo('fazer');
    await expect.poll(pergunta, ESPERA).toBe('Há mudanças não salvas neste PDF. Salvar antes de continuar?');
    await p.click('[data-testid=pergunta-salvar]');
    await expect.poll(async () => (await chamadasDe(p, 'leitor_salvar')).length, ESPERA).toBe(salvos + 1);
    const gravado = join(pasta, 'linhas-aplicadas.pdf');
    writeFileSync(gravado, await ultimoCorpo(p));
    await expect.poll(nome, ESPERA).toBe('quarto.pdf');
    const achadas = palavras(gravado).map((w) => w.texto.toLowerCase());
    expect(achadas.some((w) => w.startsWith(NOVA)), achadas.join(' ')).toBe(true);
    expect(achadas.some((w) => minusculas(w).includes(VELHA))).toBe(false);
    expect(await p.$('[data-testid=escaneado-linhas]')).toBeNull();
  });

  it('asks before another version drops an area read and not rewritten: kept, the tool does not run and the lines can still be applied; discarded, the version shows', async () => {
    const { p, ferramenta, clicarEEsperar, mensagem, salvar, abrir } = editor;
    const claro = join(pasta, 'claro.pdf');
    await abrir(claro, 'leitura.pdf');
    await ferramenta('editar-escaneado');
    const lerArea = async () => {
      for (const [campo, v] of [['x', AREA[0]], ['y', AREA[1]], ['largura', AREA[2]], ['altura', AREA[3]]]) await p.fill(`[data-testid=escaneado-${campo}]`, String(v));
      await clicarEEsperar('[data-testid=acao-ler-area]');
      expect(await mensagem()).toBe('5 linhas lidas na página 1.');
    };
    const pergunta = async () => {
      await p.waitForSelector('[data-testid=leitor-pergunta][open]', ESPERA);
      return p.textContent('[data-testid=pergunta-texto]');
    };
    const responderComo = async (valor) => {
      await p.click(`[data-testid=pergunta-${valor}]`);
      await p.waitForSelector('[data-testid=leitor-pergunta][open]', { state: 'detached', ...ESPERA });
    };
    const LEITURA = 'A área lida da página escaneada descreve as páginas desta versão, e a leitura se perde quando outra versão aparece. Descartar a leitura?';

    // Another version from the bar, and an undo of a version: each asks; kept, the reading stays and the document too.
    await lerArea();
    const lidas = await p.$$eval('[data-testid^=escaneado-linha-]', (xs) => xs.map((x) => x.value));
    await p.click('[data-testid=barra-duplicar]');
    expect(await pergunta()).toBe(LEITURA);
    await responderComo('cancelar');
    await expect.poll(mensagem, ESPERA).toBe('Duplicar página: a área lida da página escaneada continua no editor, e o documento ficou como estava.');
    expect(await p.$$eval('[data-testid^=escaneado-linha-]', (xs) => xs.map((x) => x.value))).toEqual(lidas);
    expect(await p.evaluate(() => window.__TOLVANESK_NAO_SALVO__)).toBe(false);

    // Discarded: the version shows, without lines of the one before; its undo asks nothing.
    await p.click('[data-testid=barra-duplicar]');
    expect(await pergunta()).toBe(LEITURA);
    await responderComo('descartar');
    await expect.poll(() => p.$('[data-testid=escaneado-linhas]'), ESPERA).toBeNull();
    await expect.poll(() => p.evaluate(() => window.__TOLVANESK_NAO_SALVO__), ESPERA).toBe(true);
    await lerArea();
    await p.click('[data-testid=leitor-desfazer]');
    expect(await pergunta()).toBe(LEITURA);
    await responderComo('cancelar');
    await expect.poll(mensagem, ESPERA).toBe('Desfazer: a área lida da página escaneada continua no editor, e o documento ficou como estava.');
    await p.click('[data-testid=leitor-desfazer]');
    expect(await pergunta()).toBe(LEITURA);
    await responderComo('descartar');
    await expect.poll(() => p.$('[data-testid=escaneado-linhas]'), ESPERA).toBeNull();
    await expect.poll(() => p.evaluate(() => window.__TOLVANESK_NAO_SALVO__), ESPERA).toBe(false);

    // A reading kept through a version asked about is still the one applied: the saved file reads the new word, on one page.
    await lerArea();
    await p.click('[data-testid=barra-duplicar]');
    await responderComo('cancelar');
    const k = lidas.findIndex((l) => minusculas(l).includes(VELHA));
    await p.fill(`[data-testid=escaneado-linha-${k}]`, lidas[k].replace(VELHA, NOVA));
    await clicarEEsperar('[data-testid=acao-aplicar-texto]');
    expect(await mensagem()).toBe('Texto novo aplicado em 1 linha.');
    const salvo = await salvar();
    const check = spawnSync('qpdf', ['--check', salvo], { encoding: 'utf8' });
    expect(check.status, check.stdout + check.stderr).toBe(0);
    expect(execFileSync('qpdf', ['--show-npages', salvo], { encoding: 'utf8' }).trim()).toBe('1');
    const achadas = palavras(salvo).map((w) => w.texto.toLowerCase());
    expect(achadas.some((w) => w.startsWith(NOVA)), achadas.join(' ')).toBe(true);
    expect(achadas.some((w) => minusculas(w).includes(VELHA))).toBe(false);
  });

  it('shows no lines of a reading cancelled while its last step ran, once another version came meanwhile', async () => {
    const { p, ferramenta, clicarEEsperar, mensagem, abrir } = editor;
    await abrir(join(pasta, 'claro.pdf'), 'cancelado.pdf');
    await ferramenta('editar-escaneado');
    for (const [campo, v] of [['x', AREA[0]], ['y', AREA[1]], ['largura', AREA[2]], ['altura', AREA[3]]]) await p.fill(`[data-testid=escaneado-${campo}]`, String(v));
    // The reading's last step, the area's picture made into an image, is held.
    await p.evaluate(() => {
      const original = OffscreenCanvas.prototype.convertToBlob;
      window.__figuraPedida = false;
      OffscreenCanvas.prototype.convertToBlob = function (...args) {
        window.__figuraPedida = true;
        return new Promise((ok) => (window.__soltarFigura = ok)).then(() => {
          OffscreenCanvas.prototype.convertToBlob = original;
          return original.apply(this, args);
        });
      };
    });
    await p.click('[data-testid=acao-ler-area]');
    await p.waitForFunction(() => window.__figuraPedida, null, ESPERA);
    await clicarEEsperar('[data-testid=ferramenta-cancelar]');
    // Another version while the cancelled reading still ends: the page duplicated.
    await clicarEEsperar('[data-testid=barra-duplicar]');
    const dito = await mensagem();
    await p.evaluate(() => window.__soltarFigura());
    await p.evaluate(() => new Promise((ok) => setTimeout(ok, 1000)));
    expect(await p.$('[data-testid=escaneado-linhas]')).toBeNull();
    expect(await mensagem()).toBe(dito);
    // Back to the file as it is on disk, for the next case.
    await clicarEEsperar('[data-testid=leitor-desfazer]');
  });

  it('takes no letters into the lines while their painting runs, so that none goes unsaid when it ends', async () => {
    const { p, ferramenta, clicarEEsperar, mensagem, abrir } = editor;
    await abrir(join(pasta, 'claro.pdf'), 'segurado.pdf');
    await ferramenta('editar-escaneado');
    for (const [campo, v] of [['x', AREA[0]], ['y', AREA[1]], ['largura', AREA[2]], ['altura', AREA[3]]]) await p.fill(`[data-testid=escaneado-${campo}]`, String(v));
    await clicarEEsperar('[data-testid=acao-ler-area]');
    const lidas = await p.$$eval('[data-testid^=escaneado-linha-]', (xs) => xs.map((x) => x.value));
    const k = lidas.findIndex((l) => minusculas(l).includes(VELHA));
    await p.fill(`[data-testid=escaneado-linha-${k}]`, lidas[k].replace(VELHA, NOVA));
    // The engine's answer is held while the person types into another line.
    await p.evaluate(() => void (window.__segurar = new Promise((ok) => (window.__soltar = ok))));
    await p.click('[data-testid=acao-aplicar-texto]');
    await p.waitForSelector('[data-testid=ferramenta-progresso]', ESPERA);
    const outra = `[data-testid=escaneado-linha-${k === 1 ? 2 : 1}]`;
    const antes = await p.inputValue(outra);
    await p.focus(outra);
    await p.keyboard.press('End');
    await p.keyboard.type(' depois');
    expect(await p.inputValue(outra)).toBe(antes);
    await p.evaluate(() => {
      window.__segurar = null;
      window.__soltar();
    });
    await expect.poll(mensagem, ESPERA).toBe('Texto novo aplicado em 1 linha.');
  });

  it('says so when the build has no text recognition, and asks the engine nothing more', { timeout: 300000 }, async () => {
    // A page of its own: the module the first page loaded stays loaded there.
    await editor.fechar();
    editor = await editorComMotor(join(pasta, 'claro.pdf'), 'scan.pdf');
    const { p, ferramenta, clicarEEsperar, mensagem } = editor;
    await p.route('**/ocr/motor.js', (rota) => rota.fulfill({ status: 404, body: '' }));
    await ferramenta('editar-escaneado');
    const antes = await p.evaluate(() => window.__chamadas.filter((c) => c.comando === 'motor_executar').length);
    await clicarEEsperar('[data-testid=acao-ler-area]');
    expect(await mensagem()).toMatch(/^O reconhecimento de texto não está disponível nesta versão: /);
    // Only the stage that looks for light text on dark ran.
    expect(await p.evaluate(() => window.__chamadas.filter((c) => c.comando === 'motor_executar').length)).toBe(antes + 1);
    expect(await p.$('[data-testid=escaneado-linhas]')).toBeNull();
  });

  it('reads light text on dark paper from its pixels inverted, as the engine’s first stage finds it', { timeout: 300000 }, async () => {
    const escuro = preparar('escuro');
    await editor.fechar();
    editor = await editorComMotor(join(pasta, 'escuro.pdf'), 'escuro.pdf');
    const { p, ferramenta, clicarEEsperar, mensagem } = editor;
    await reconhecerCom(p, escuro.linhas);
    await ferramenta('editar-escaneado');
    for (const [campo, v] of [['x', AREA[0]], ['y', AREA[1]], ['largura', AREA[2]], ['altura', AREA[3]]]) await p.fill(`[data-testid=escaneado-${campo}]`, String(v));
    await clicarEEsperar('[data-testid=acao-ler-area]');
    expect(await mensagem()).toBe(`${escuro.linhas.length} linhas lidas na página 1.`);
    // The recognition saw the black page's corner as white.
    expect((await p.evaluate(() => window.__areaReconhecida)).primeiro).toEqual([255, 255, 255, 255]);
    const linhas = await p.$$eval('[data-testid^=escaneado-linha-]', (xs) => xs.map((x) => x.value));
    expect(linhas.map((l) => minusculas(l).join(' '))).toEqual(escuro.linhas.map((l) => minusculas(l.texto).join(' ')));
  });
});
