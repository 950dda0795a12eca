// The reader and editor page on EmbedPDF against a fake shell, on corpus
// files: a long book to its last page, a word found on its page, comments and
// form values saved and read back by qpdf and pdftk, undo back to the bytes
// as opened, passwords, refusals, the unsaved-changes question and the
// shortcuts; then the browser's file input and the start page's recent files.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { LOCAL, SITE, encerrar, exigir, iniciar, pagina, pronta } from './ambiente.mjs';
import { chamadasDe, ponteViva, responder, responderBytes, ultimoCorpo } from './ponte-viva.mjs';
import { noVisor } from './visor.mjs';

const CORPUS = join(process.env.TOLVANESK_SHARED_DIR ?? new URL('../../../shared', import.meta.url).pathname, 'corpus');
const QUATRO = join(CORPUS, 'pypdf/004-pdflatex-4-pages/pdflatex-4-pages.pdf');
const LIVRO = join(CORPUS, 'pypdf/009-pdflatex-geotopo/GeoTopo-komprimiert.pdf');
const FORMULARIO = join(CORPUS, 'qpdf/examples/qtest/set-form-values/form-in.pdf');
const PROGRAMAS = ['pdfinfo', 'qpdf', 'pdftotext', 'pdftk', 'gs'];
/** The engine's edit tool beside the policy tool of the build, unless named. */
const VARNOSTA_EDIT = process.env.TOLVANESK_VARNOSTA_EDIT ?? join(dirname(process.env.TOLVANESK_POLITICA ?? '.'), 'varnosta-edit');

function semFerramenta() {
  const base = exigir();
  if (base) return base;
  const falta = PROGRAMAS.filter((p) => {
    try {
      execFileSync('which', [p], { stdio: 'ignore' });
      return false;
    } catch {
      return true;
    }
  });
  const motivo = falta.length
    ? `missing ${falta.join(', ')}`
    : [QUATRO, LIVRO, FORMULARIO].some((f) => !existsSync(f))
      ? `no corpus at ${CORPUS}`
      : !existsSync(VARNOSTA_EDIT)
        ? `no varnosta-edit at ${VARNOSTA_EDIT}`
        : null;
  if (motivo && process.env.CI) throw new Error(motivo);
  return motivo;
}
const motivo = semFerramenta();

const PYTHON = '/usr/bin/python3';
// A form with field scripts, written by pikepdf (argv[1] is the output).
const FORMULARIO_COM_SCRIPTS = String.raw`
import sys, pikepdf
from pikepdf import Name, Dictionary, Array, String
pdf = pikepdf.new()
pdf.add_blank_page(page_size=(400, 400))
page = pdf.pages[0]
font = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica, Encoding=Name.WinAnsiEncoding))
campos = []
def campo(nome, y, aa=None):
    d = Dictionary(Type=Name.Annot, Subtype=Name.Widget, FT=Name.Tx, T=String(nome), V=String(''), Rect=[20, y, 220, y + 24],
                   F=4, DA=String('/Helv 12 Tf 0 g'), P=page.obj, MK=Dictionary(BG=[1, 1, 1], BC=[0, 0, 0]))
    if aa:
        d.AA = Dictionary({'/' + k: Dictionary(S=Name.JavaScript, JS=String(v)) for k, v in aa.items()})
    o = pdf.make_indirect(d)
    campos.append(o)
    return o
campo('A', 340, {'K': 'AFNumber_Keystroke(2, 0, 0, 0, "", true);', 'F': 'AFNumber_Format(2, 0, 0, 0, "", true);'})
campo('B', 300)
total = campo('Total', 260, {'C': 'AFSimple_Calculate("SUM", new Array("A", "B"));'})
laco = campo('Laco', 220, {'C': 'while (true) {}'})
rede = campo('Rede', 180, {'C': 'event.value = [typeof fetch, typeof XMLHttpRequest, typeof document, typeof window, typeof setTimeout].join(",");'})
campo('Nota', 140, {'V': 'AFRange_Validate(true, 0, true, 10);'})
campo('Milhar', 100, {'C': 'event.value = util.printf("%,0.2f|%d|%s", AFMakeNumber(this.getField("B").valueAsString) * 1000, 7.9, getField("A").value + 1);'})
page.obj.Annots = Array(campos)
pdf.Root.AcroForm = Dictionary(Fields=Array(campos), CO=Array([total, laco, rede]), DA=String('/Helv 12 Tf 0 g'),
                               DR=Dictionary(Font=Dictionary(Helv=font)), NeedAppearances=True)
pdf.save(sys.argv[1])
`;
// A page of text and fills in RGB and CMYK, stroked and filled (argv[1] is the output).
const PAGINA_COLORIDA = String.raw`
import sys, pikepdf
from pikepdf import Name, Dictionary
pdf = pikepdf.new()
pdf.add_blank_page(page_size=(400, 300))
page = pdf.pages[0]
font = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica, Encoding=Name.WinAnsiEncoding))
page.obj.Resources = Dictionary(Font=Dictionary(F1=font))
page.obj.Contents = pdf.make_stream(b'1 0 0 rg 20 180 120 80 re f 0 0.6 1 0 k 160 180 120 80 re f '
    b'0.2 0.5 0.1 RG 6 w 20 150 m 380 150 l S BT /F1 24 Tf 0 0 1 rg 20 100 Td (Cores para cinza) Tj ET')
pdf.save(sys.argv[1])
`;
const paginasDe = (caminho) => Number(/Pages:\s+(\d+)/.exec(execFileSync('pdfinfo', [caminho], { encoding: 'utf8' }))[1]);
const textoDe = (caminho, n) => execFileSync('pdftotext', ['-f', String(n), '-l', String(n), caminho, '-'], { encoding: 'utf8' }).replace(/\s+/g, ' ').trim();

/** The engine's answer: report length (32-bit little-endian), report, PDF. */
function enquadrar(relatorio, pdf) {
  const r = Buffer.from(JSON.stringify(relatorio));
  const n = Buffer.alloc(4);
  n.writeUInt32LE(r.length);
  return Buffer.concat([n, r, pdf ?? Buffer.alloc(0)]);
}

async function leitor({ bytes, nome = 'documento.pdf', respostas = {}, url = '/leitor?origem=desktop' } = {}) {
  const { p, erros } = await pagina({ viewport: { width: 1200, height: 900 } });
  await ponteViva(p, { leitor_pendente: { id: 'k1', nome }, app_documento: null, ...respostas });
  await p.goto(`${LOCAL}/editor`);
  await pronta(p);
  if (bytes) await responderBytes(p, 'leitor_ler', bytes);
  await p.evaluate((u) => {
    history.pushState({}, '', u);
    window.dispatchEvent(new PopStateEvent('popstate', { state: {} }));
  }, url);
  return { p, erros };
}

/** Waits until the active document is loaded and the page reports it. */
async function aberto(p, nome) {
  await p.waitForFunction((n) => document.querySelector('[data-testid=leitor-nome]')?.textContent === n, nome, { timeout: 20000 });
  await expect.poll(() => noVisor(p, 'return dm.getActiveDocument()?.pageCount ?? 0'), { timeout: 20000 }).toBeGreaterThan(0);
}

const texto = (p, n) => p.evaluate((pagina) => new Promise((ok) => window.dispatchEvent(new CustomEvent('tv:texto-da-pagina', { detail: { pagina, responder: ok } }))), n);
// Reopening a version on a loaded machine can take seconds.
const ESPERA = { timeout: 20000 };
const mensagem = (p) => p.textContent('[data-testid=leitor-mensagem]').catch(() => null);

/** A word of at least eight letters whose first page (from 20 on) is known. */
function palavraDePagina(caminho) {
  const textos = execFileSync('pdftotext', [caminho, '-'], { encoding: 'utf8' }).split('\f').map((t) => t.replace(/\s+/g, ' ').trim());
  for (let i = 20; i <= textos.length; i++) {
    const antes = textos.slice(0, i - 1).join(' ').toLowerCase();
    const w = textos[i - 1].split(' ').find((x) => /^[a-z]{9,}$/.test(x) && !antes.includes(x));
    if (w) return { palavra: w, pagina: i };
  }
  throw new Error('no word');
}

describe.skipIf(motivo)('the reader on EmbedPDF', { timeout: 90000 }, () => {
  let pasta;
  beforeAll(async () => {
    pasta = mkdtempSync(join(tmpdir(), 'tv-leitor-'));
    await iniciar();
  });
  afterAll(async () => {
    await encerrar();
    rmSync(pasta, { recursive: true, force: true });
  });

  it('opens a long book, reaches its last page and finds a word on its page', async () => {
    const { p, erros } = await leitor({ bytes: readFileSync(LIVRO), nome: 'GeoTopo.pdf' });
    await aberto(p, 'GeoTopo.pdf');
    const n = paginasDe(LIVRO);
    expect(await noVisor(p, 'return dm.getActiveDocument().pageCount')).toBe(n);
    expect((await chamadasDe(p, 'app_documento')).map((c) => c.argumentos)).toEqual([{ nome: 'GeoTopo.pdf' }]);
    // Asked again until it lands: a scroll asked while the viewer still
    // measures its first layout is dropped.
    await expect
      .poll(async () => {
        await noVisor(p, 'cap("scroll").forDocument(id).scrollToPage({ pageNumber: a, behavior: "instant" })', n);
        return noVisor(p, 'return cap("scroll").forDocument(id).getCurrentPage()');
      }, { timeout: 15000 })
      .toBe(n);
    // The same words as pdftotext's (the running header may come in another order).
    const palavras = (s) => s.split(' ').sort();
    expect(palavras(await texto(p, n))).toEqual(palavras(textoDe(LIVRO, n)));

    // Find through the search panel (Ctrl+F), as a person would.
    const { palavra, pagina: alvo } = palavraDePagina(LIVRO);
    await noVisor(p, 'cap("scroll").forDocument(id).scrollToPage({ pageNumber: 1, behavior: "instant" })');
    await p.keyboard.press('Control+f');
    const campo = p.locator('embedpdf-container input[placeholder="Pesquisar"]');
    await campo.waitFor({ timeout: 10000 });
    await campo.fill(palavra);
    await campo.press('Enter');
    // The results list names the page; the view goes there.
    await expect.poll(() => p.locator('embedpdf-container').getByText(`Página ${alvo}`).count(), { timeout: 15000 }).toBeGreaterThan(0);
    await expect.poll(() => noVisor(p, 'return cap("scroll").forDocument(id).getCurrentPage()'), { timeout: 15000 }).toBe(alvo);
    expect(erros).toEqual([]);
  });

  it('comments drawn in the page are standard annotations that qpdf reads; undo twice gives the opened bytes back', async () => {
    const original = readFileSync(QUATRO);
    const { p } = await leitor({ bytes: original, nome: 'quatro.pdf', respostas: { leitor_salvar: null } });
    await aberto(p, 'quatro.pdf');
    // Drawn one after the other and saved in the same moment: the viewer is
    // still committing the first while the others wait, and the save must
    // hold all three.
    const r = (x, y, w, h) => ({ origin: { x, y }, size: { width: w, height: h } });
    await noVisor(
      p,
      `const x = cap('annotation').forDocument(id); for (const c of a) x.createAnnotation(0, { ...c, id: crypto.randomUUID(), pageIndex: 0 });
       document.querySelector('[data-testid=leitor-salvar]').click();`,
      [
        { type: 9, rect: r(100, 100, 200, 14), segmentRects: [r(100, 100, 200, 14)], color: '#FFCD45', opacity: 1 },
        { type: 1, rect: r(300, 300, 24, 24), contents: 'Nota de teste', color: '#FFCD45', opacity: 1 },
        { type: 15, rect: r(50, 400, 110, 60), inkList: [{ points: [{ x: 55, y: 405 }, { x: 100, y: 440 }, { x: 155, y: 455 }] }], color: '#E44234', strokeColor: '#E44234', opacity: 1, strokeWidth: 3 },
      ],
    );
    await p.waitForFunction(() => window.__chamadas.some((c) => c.comando === 'leitor_salvar'));
    expect((await chamadasDe(p, 'leitor_salvar'))[0].cabecalhos).toEqual({ 'x-tolvanesk-arquivo': 'k1' });
    await p.waitForFunction(() => !document.querySelector('[data-testid=leitor-nao-salvo]'));
    const salvo = join(pasta, 'anotado.pdf');
    writeFileSync(salvo, await ultimoCorpo(p));
    const json = JSON.parse(execFileSync('qpdf', ['--json', '--json-key=pages', '--json-key=qpdf', salvo], { encoding: 'utf8' }));
    const objetos = json.qpdf[1];
    const primeira = objetos[`obj:${json.pages[0].object}`].value;
    const subtipos = primeira['/Annots'].map((ref) => {
      const o = objetos[`obj:${ref}`].value;
      expect(o['/Rect']).toHaveLength(4);
      return o['/Subtype'];
    });
    expect(subtipos.filter((s) => s !== '/Popup').sort()).toEqual(['/Highlight', '/Ink', '/Text']);

    // Undo takes back the ink and the note; the highlight stays; once more and
    // the bytes are the file's own.
    await p.keyboard.press('Control+z');
    await p.keyboard.press('Control+z');
    await p.keyboard.press('Control+z');
    await p.click('[data-testid=leitor-salvar]');
    await expect.poll(async () => (await chamadasDe(p, 'leitor_salvar')).length).toBe(2);
    expect((await ultimoCorpo(p)).equals(original)).toBe(true);
  });

  it('a page the engine turned grey stays grey when a comment is drawn on it and the file saved', async () => {
    // Text and fills in RGB and CMYK, made with pikepdf, then all of it to grey by the engine.
    const colorido = join(pasta, 'colorido.pdf');
    execFileSync(PYTHON, ['-c', PAGINA_COLORIDA, colorido]);
    const cinza = join(pasta, 'cinza.pdf');
    const contagens = JSON.parse(execFileSync(VARNOSTA_EDIT, ['colours', colorido, cinza, '--target', 'gray'], { encoding: 'utf8' }));
    expect(contagens.operators).toBeGreaterThanOrEqual(3);
    // Ink of the page's own content: the comment's appearance is RGB as every viewer writes it.
    const tintas = (f) =>
      execFileSync('gs', ['-q', '-dShowAnnots=false', '-o', '-', '-sDEVICE=inkcov', f], { encoding: 'utf8' })
        .trim()
        .split('\n')
        .map((l) => l.trim().split(/\s+/).slice(0, 4).map(Number));
    expect(Math.max(...tintas(colorido)[0].slice(0, 3))).toBeGreaterThan(0.01);
    expect(tintas(cinza)).toEqual([[0, 0, 0, expect.any(Number)]]);

    const { p, erros } = await leitor({ bytes: readFileSync(cinza), nome: 'cinza.pdf', respostas: { leitor_salvar: null } });
    await aberto(p, 'cinza.pdf');
    await noVisor(p, `const x = cap('annotation').forDocument(id); x.createAnnotation(0, { type: 1, id: crypto.randomUUID(), pageIndex: 0, rect: { origin: { x: 250, y: 40 }, size: { width: 24, height: 24 } }, contents: 'revisado', color: '#FFCD45', opacity: 1 }); await x.commit().toPromise();`);
    await p.waitForSelector('[data-testid=leitor-nao-salvo]');
    await p.click('[data-testid=leitor-salvar]');
    await p.waitForFunction(() => window.__chamadas.some((c) => c.comando === 'leitor_salvar'));
    const salvo = join(pasta, 'cinza-comentado.pdf');
    writeFileSync(salvo, await ultimoCorpo(p));
    execFileSync('qpdf', ['--check', salvo]);
    const json = JSON.parse(execFileSync('qpdf', ['--json', '--json-key=pages', '--json-key=qpdf', salvo], { encoding: 'utf8' }));
    const anotacoes = json.qpdf[1][`obj:${json.pages[0].object}`].value['/Annots'] ?? [];
    expect(anotacoes.map((ref) => json.qpdf[1][`obj:${ref}`].value['/Subtype'])).toContain('/Text');
    expect(tintas(salvo)).toEqual([[0, 0, 0, expect.any(Number)]]);
    expect(textoDe(salvo, 1)).toBe(textoDe(colorido, 1));
    expect(erros).toEqual([]);
  });

  it('fills a text field and ticks a check box of a form; pdftk reads both values', async () => {
    const { p } = await leitor({ bytes: readFileSync(FORMULARIO), nome: 'formulario.pdf', respostas: { leitor_salvar: null } });
    await aberto(p, 'formulario.pdf');
    await expect.poll(() => noVisor(p, 'return cap("form").forDocument(id).getFormFields().length'), { timeout: 15000 }).toBeGreaterThan(2);
    await noVisor(p, 'await cap("form").forDocument(id).setFormValues({ "Text Box 1": "Olá, formulário", "Check Box 1": "Yes" }).toPromise()');
    await p.waitForSelector('[data-testid=leitor-nao-salvo]');
    await p.click('[data-testid=leitor-salvar]');
    await p.waitForFunction(() => window.__chamadas.some((c) => c.comando === 'leitor_salvar'));
    const salvo = join(pasta, 'preenchido.pdf');
    writeFileSync(salvo, await ultimoCorpo(p));
    const campos = execFileSync('pdftk', [salvo, 'dump_data_fields_utf8'], { encoding: 'utf8' });
    expect(campos).toMatch(/FieldName: Text Box 1\nFieldFlags: \d+\nFieldValue: Olá, formulário\n/);
    expect(campos).toMatch(/FieldName: Check Box 1\nFieldFlags: \d+\nFieldValue: Yes\n/);
  });

  it('runs field scripts in the sandbox: a sum, a refused value, an endless loop stopped, no page inside', async () => {
    // A form made here: A and B, a total that AFSimple_Calculate sums, a
    // script that never ends, one that looks for the page, a ranged field.
    const feito = join(pasta, 'calculos.pdf');
    execFileSync(PYTHON, ['-c', FORMULARIO_COM_SCRIPTS, feito]);
    const { p, erros } = await leitor({ bytes: readFileSync(feito), nome: 'calculos.pdf', respostas: { leitor_salvar: null } });
    await aberto(p, 'calculos.pdf');
    await expect.poll(() => noVisor(p, 'return cap("form").forDocument(id).getFormFields().length'), { timeout: 15000 }).toBe(7);
    const valores = () => noVisor(p, 'return cap("form").forDocument(id).getFormValues()');
    const preencher = (v) => noVisor(p, 'await cap("form").forDocument(id).setFormValues(a).toPromise()', v);
    await p.evaluate(() => (window.alert = window.confirm = () => { throw new Error('a browser dialog'); }));

    const antes = Date.now();
    await preencher({ A: '2' });
    await expect.poll(async () => (await valores()).Total, ESPERA).toBe('2');
    await expect.poll(() => mensagem(p), ESPERA).toContain('O script do campo “Laco” passou de 100 ms e foi interrompido.');
    // The loop was stopped at its budget, not left to the wait of the poll
    // (the margin is for a machine busy with other tests).
    expect(Date.now() - antes).toBeLessThan(15000);
    await preencher({ B: '3,5' });
    await expect.poll(async () => (await valores()).Total, ESPERA).toBe('5.5');
    expect((await valores()).Rede).toBe('undefined,undefined,undefined,undefined,undefined');
    // A pt-BR decimal comma read by AFMakeNumber; util.printf with a thousands separator; a numeric value is a number.
    // The values a change's scripts set land one field after another: the last may follow the total.
    await expect.poll(async () => (await valores()).Milhar, ESPERA).toBe('3,500.00|7|3');

    // A validate script that refuses puts the previous value back, in the page's words.
    await preencher({ Nota: '11' });
    await expect.poll(() => mensagem(p), ESPERA).toBe('O valor precisa ser maior ou igual a 0 e menor ou igual a 10.\nO formulário não aceitou o valor de “Nota”: voltou o anterior.');
    await expect.poll(async () => (await valores()).Nota, ESPERA).toBe('');
    await preencher({ Nota: '7' });
    // A keystroke script at commit refuses what is not a number.
    await preencher({ A: 'dois' });
    await expect.poll(() => mensagem(p), ESPERA).toContain('O valor de “A” precisa ser um número.');
    await expect.poll(async () => (await valores()).A, ESPERA).toBe('2');
    await p.waitForTimeout(300);

    await p.click('[data-testid=leitor-salvar]');
    await p.waitForFunction(() => window.__chamadas.some((c) => c.comando === 'leitor_salvar'));
    const salvo = join(pasta, 'calculado.pdf');
    writeFileSync(salvo, await ultimoCorpo(p));
    const campos = execFileSync('pdftk', [salvo, 'dump_data_fields_utf8'], { encoding: 'utf8' });
    expect(campos).toMatch(/FieldName: Total\nFieldFlags: \d+\nFieldValue: 5\.5\n/);
    expect(campos).toMatch(/FieldName: Nota\nFieldFlags: \d+\nFieldValue: 7\n/);
    expect(erros).toEqual([]);
  });

  it('asks for the password of an AES-256 file: a wrong one is refused, the right one opens it', async () => {
    const protegido = join(pasta, 'protegido.pdf');
    execFileSync('qpdf', ['--encrypt', 'certa', 'dono', '256', '--', QUATRO, protegido]);
    const { p } = await leitor({ bytes: readFileSync(protegido), nome: 'protegido.pdf' });
    const senha = p.locator('embedpdf-container input[type=password]');
    await senha.waitFor({ timeout: 20000 });
    await senha.fill('errada');
    await senha.press('Enter');
    await p.waitForTimeout(500);
    await expect.poll(() => noVisor(p, 'return dm.getActiveDocument()?.pageCount ?? 0')).toBe(0);
    await senha.waitFor();
    await senha.fill('certa');
    await senha.press('Enter');
    await aberto(p, 'protegido.pdf');
    expect(await texto(p, 1)).toBe(textoDe(QUATRO, 1));
  });

  it('a native operation on a password file works on a copy opened with the password; the result keeps the encryption, the copy sent for signature has none', async () => {
    const protegido = join(pasta, 'protegido-nativo.pdf');
    execFileSync('qpdf', ['--encrypt', 'certa', 'dono', '256', '--print=low', '--', QUATRO, protegido]);
    const invertidoClaro = join(pasta, 'invertido-claro.pdf');
    execFileSync('qpdf', [QUATRO, '--pages', '.', 'z-1', '--', invertidoClaro]);
    const { p } = await leitor({ bytes: readFileSync(protegido), nome: 'protegido.pdf', respostas: { leitor_salvar: null } });
    const senha = p.locator('embedpdf-container input[type=password]');
    await senha.waitFor({ timeout: 20000 });
    await senha.fill('certa');
    await senha.press('Enter');
    await aberto(p, 'protegido.pdf');
    const [primeira, ultima] = [await texto(p, 1), await texto(p, 4)];
    await responderBytes(p, 'motor_executar', enquadrar({ paginas: 4 }, readFileSync(invertidoClaro)));
    await p.click('[data-testid=leitor-inverter]');
    await expect.poll(() => mensagem(p), ESPERA).toBe('O resultado continua protegido: a mesma senha e a mesma criptografia do original.');
    // The engine got the pages without the encryption.
    const pedido = await ultimoCorpo(p);
    const [tamanhoDasOpcoes] = (await chamadasDe(p, 'motor_executar'))[0].cabecalhos['x-tolvanesk-tamanhos'].split(',').map(Number);
    const copia = join(pasta, 'copia-de-trabalho.pdf');
    writeFileSync(copia, pedido.subarray(tamanhoDasOpcoes));
    expect(execFileSync('qpdf', ['--show-encryption', copia], { encoding: 'utf8' })).toMatch(/File is not encrypted/);
    expect(textoDe(copia, 1)).toBe(textoDe(QUATRO, 1));
    // The new version opened with the same password, without asking again.
    await expect.poll(() => texto(p, 1), ESPERA).toBe(ultima);
    expect(await senha.count()).toBe(0);
    // A note drawn on the protected document is saved with it, still protected.
    await noVisor(p, `const x = cap('annotation').forDocument(id); x.createAnnotation(0, { type: 1, id: crypto.randomUUID(), pageIndex: 0, rect: { origin: { x: 20, y: 20 }, size: { width: 24, height: 24 } }, contents: 'nota', opacity: 1 }); await x.commit().toPromise();`);

    await p.click('[data-testid=leitor-salvar]');
    await p.waitForFunction(() => window.__chamadas.some((c) => c.comando === 'leitor_salvar'));
    const salvo = join(pasta, 'protegido-salvo.pdf');
    writeFileSync(salvo, await ultimoCorpo(p));
    // qpdf --requires-password exits 0 when the file needs a password.
    execFileSync('qpdf', ['--requires-password', salvo]);
    const cifra = execFileSync('qpdf', ['--show-encryption', '--password=certa', salvo], { encoding: 'utf8' });
    expect(cifra).toMatch(/R = 6/);
    expect(cifra).toMatch(/stream encryption method: AESv3/);
    expect(cifra).toMatch(/print high resolution: not allowed/);
    expect(execFileSync('qpdf', ['--show-encryption', '--password=dono', salvo], { encoding: 'utf8' })).toMatch(/Supplied password is owner password/);
    const decifrado = join(pasta, 'protegido-salvo-aberto.pdf');
    execFileSync('qpdf', ['--password=certa', '--decrypt', salvo, decifrado]);
    expect(textoDe(decifrado, 1)).toBe(textoDe(QUATRO, 4));
    const json = JSON.parse(execFileSync('qpdf', ['--json', '--json-key=pages', '--json-key=qpdf', decifrado], { encoding: 'utf8' }));
    const anotacoes = json.qpdf[1][`obj:${json.pages[0].object}`].value['/Annots'] ?? [];
    expect(anotacoes.map((ref) => json.qpdf[1][`obj:${ref}`].value['/Subtype'])).toContain('/Text');
    expect(primeira).not.toBe(ultima);

    // Sent for signature it goes without the password, with its pages and the note; the file saved after stays protected.
    await p.click('[data-testid=leitor-enviar]');
    await expect.poll(() => mensagem(p), ESPERA).toBe('O documento foi para assinatura sem a senha, para que quem assina consiga abri-lo. O arquivo salvo continua protegido.');
    const enviado = join(pasta, 'protegido-enviado.pdf');
    writeFileSync(enviado, await ultimoCorpo(p));
    expect(execFileSync('qpdf', ['--show-encryption', enviado], { encoding: 'utf8' })).toMatch(/File is not encrypted/);
    execFileSync('qpdf', ['--check', enviado]);
    expect(textoDe(enviado, 1)).toBe(textoDe(QUATRO, 4));
    const jsonEnviado = JSON.parse(execFileSync('qpdf', ['--json', '--json-key=pages', '--json-key=qpdf', enviado], { encoding: 'utf8' }));
    const notasEnviadas = jsonEnviado.qpdf[1][`obj:${jsonEnviado.pages[0].object}`].value['/Annots'] ?? [];
    expect(notasEnviadas.map((ref) => jsonEnviado.qpdf[1][`obj:${ref}`].value['/Subtype'])).toContain('/Text');
    expect((await chamadasDe(p, 'assinatura_preparar'))[0].cabecalhos).toEqual({ 'x-tolvanesk-nome': 'protegido.pdf' });
    await p.keyboard.press('Control+S');
    await expect.poll(async () => (await chamadasDe(p, 'leitor_salvar')).length, ESPERA).toBe(2);
    const salvoDepois = join(pasta, 'protegido-salvo-depois.pdf');
    writeFileSync(salvoDepois, await ultimoCorpo(p));
    execFileSync('qpdf', ['--requires-password', salvoDepois]);
  });

  it('a damaged file says why in Portuguese and leaves the document shown open', async () => {
    const { p } = await leitor({ bytes: readFileSync(QUATRO), nome: 'quatro.pdf', respostas: { leitor_escolher: { id: 'k2', nome: 'quebrado.pdf' } } });
    await aberto(p, 'quatro.pdf');
    await responderBytes(p, 'leitor_ler', Buffer.from('%PDF-1.7\nisto não é um PDF de verdade\n'));
    await p.click('[data-testid=leitor-abrir]');
    await p.waitForSelector('[data-testid=leitor-mensagem]');
    expect(await mensagem(p)).toBe('Não deu para abrir este PDF: o arquivo está danificado ou não é um PDF.');
    expect(await p.textContent('[data-testid=leitor-nome]')).toBe('quatro.pdf');
    expect(await noVisor(p, 'return dm.getActiveDocument()?.pageCount')).toBe(paginasDe(QUATRO));
  });

  it('a native operation is a version of its own: undone, redone; a refusal shows its text without the code', async () => {
    const original = readFileSync(QUATRO);
    const saida = join(pasta, 'invertido.pdf');
    execFileSync('qpdf', [QUATRO, '--pages', '.', 'z-1', '--', saida]);
    const invertido = readFileSync(saida);
    const { p } = await leitor({ bytes: original, nome: 'quatro.pdf' });
    await aberto(p, 'quatro.pdf');
    const [primeira, ultima] = [await texto(p, 1), await texto(p, 4)];
    expect(primeira).not.toBe(ultima);
    await responderBytes(p, 'motor_executar', enquadrar({ paginas: 4 }, invertido));
    await p.click('[data-testid=leitor-inverter]');
    await p.waitForSelector('[data-testid=leitor-nao-salvo]');
    const [chamada] = await chamadasDe(p, 'motor_executar');
    expect(chamada.cabecalhos['x-tolvanesk-operacao']).toBe('inverter');
    expect((await ultimoCorpo(p)).subarray(-original.length).equals(original)).toBe(true);
    await expect.poll(() => texto(p, 1), ESPERA).toBe(ultima);
    await p.click('[data-testid=leitor-desfazer]');
    await expect.poll(() => texto(p, 1), ESPERA).toBe(primeira);
    expect(await mensagem(p)).toBe('Desfeito: Inverter a ordem das páginas');
    await p.click('[data-testid=leitor-refazer]');
    await expect.poll(() => texto(p, 1), ESPERA).toBe(ultima);

    await responder(p, 'motor_executar', { erro: 'nada: uma página só não tem ordem para inverter' });
    await p.evaluate(() => delete window.__funcoes.motor_executar);
    await p.click('[data-testid=leitor-inverter]');
    await expect.poll(() => mensagem(p), ESPERA).toBe('uma página só não tem ordem para inverter');
    // Applying redaction without marks asks for them; with a mark the engine is asked, never the page.
    await p.click('[data-testid=leitor-tarjar]');
    await expect.poll(() => mensagem(p), ESPERA).toBe('Marque antes o que tarjar: uma área ou um trecho do texto.');
    await noVisor(p, `const x = cap('annotation').forDocument(id); x.createAnnotation(0, { type: 28, id: crypto.randomUUID(), pageIndex: 0, rect: { origin: { x: 72, y: 90 }, size: { width: 200, height: 30 } }, opacity: 1 }); await x.commit().toPromise();`);
    await expect.poll(() => noVisor(p, 'return cap("redaction").forDocument(id).getState().pendingCount')).toBe(1);
    await responder(p, 'motor_executar', { erro: 'indisponivel: tarjar is not available in this build' });
    await p.click('[data-testid=leitor-tarjar]');
    await expect.poll(() => mensagem(p), ESPERA).toBe('tarjar is not available in this build');
    const tarjar = (await chamadasDe(p, 'motor_executar')).at(-1);
    expect(tarjar.cabecalhos['x-tolvanesk-operacao']).toBe('tarjar');
    const tamanhoDasOpcoes = Number(tarjar.cabecalhos['x-tolvanesk-tamanhos'].split(',')[0]);
    const opcoes = JSON.parse((await ultimoCorpo(p)).subarray(0, tamanhoDasOpcoes).toString());
    expect(opcoes).toEqual({ areas: [{ pagina: 1, retangulo: [72, 90, 272, 120] }] });
  });

  it('another file while changes are unsaved asks first: cancel keeps them, discard opens the other', async () => {
    const { p } = await leitor({ bytes: readFileSync(QUATRO), nome: 'quatro.pdf' });
    await aberto(p, 'quatro.pdf');
    await noVisor(p, `const x = cap('annotation').forDocument(id); x.createAnnotation(0, { type: 1, id: crypto.randomUUID(), pageIndex: 0, rect: { origin: { x: 20, y: 20 }, size: { width: 24, height: 24 } }, contents: 'x', opacity: 1 }); await x.commit().toPromise();`);
    await p.waitForSelector('[data-testid=leitor-nao-salvo]');
    await responder(p, 'leitor_pendente', { id: 'k3', nome: 'outro.pdf' });
    await p.evaluate(() => window.dispatchEvent(new CustomEvent('tolvanesk:arquivo')));
    await p.waitForSelector('[data-testid=leitor-pergunta][open]');
    expect((await p.textContent('[data-testid=leitor-pergunta] p')).trim()).toBe('Há mudanças não salvas neste PDF. Salvar antes de continuar?');
    await p.click('[data-testid=pergunta-cancelar]');
    await p.waitForTimeout(200);
    expect(await p.textContent('[data-testid=leitor-nome]')).toBe('quatro.pdf');
    await p.evaluate(() => window.dispatchEvent(new CustomEvent('tolvanesk:arquivo')));
    await p.click('[data-testid=pergunta-descartar]');
    await aberto(p, 'outro.pdf');
    expect((await chamadasDe(p, 'leitor_ler')).map((c) => c.argumentos.id)).toEqual(['k1', 'k3']);
    // Leaving the page with changes asks the browser too.
    expect(await p.evaluate(() => { const e = new Event('beforeunload', { cancelable: true }); window.dispatchEvent(e); return e.defaultPrevented; })).toBe(false);
  });

  it('save as sends the file key for its folder and takes the new key; the hand-over sends the bytes', async () => {
    const original = readFileSync(QUATRO);
    const { p } = await leitor({ bytes: original, nome: 'relatório final.pdf', respostas: { leitor_salvar_como: { id: 'k2', nome: 'cópia.pdf' } } });
    await aberto(p, 'relatório final.pdf');
    await p.keyboard.press('Control+Shift+S');
    await p.waitForFunction(() => document.querySelector('[data-testid=leitor-nome]')?.textContent === 'cópia.pdf');
    const [como] = await chamadasDe(p, 'leitor_salvar_como');
    expect(como.cabecalhos).toEqual({ 'x-tolvanesk-nome': encodeURIComponent('relatório final.pdf'), 'x-tolvanesk-arquivo': 'k1' });
    await p.click('[data-testid=leitor-enviar]');
    await p.waitForFunction(() => window.__chamadas.some((c) => c.comando === 'assinatura_preparar'));
    expect((await chamadasDe(p, 'assinatura_preparar'))[0].cabecalhos).toEqual({ 'x-tolvanesk-nome': 'c%C3%B3pia.pdf' });
    expect((await ultimoCorpo(p)).equals(original)).toBe(true);
  });

  it('every visible text is Portuguese: the page and the viewer inside it', async () => {
    const { p } = await leitor({ bytes: readFileSync(QUATRO), nome: 'quatro.pdf' });
    await aberto(p, 'quatro.pdf');
    // The page's own context menu, not the browser's, is part of what is shown.
    await p.click('main', { button: 'right', position: { x: 400, y: 300 } });
    await p.waitForSelector('[data-testid=leitor-menu]');
    const textos = await p.evaluate(() => {
      const out = new Set();
      const andar = (raiz) => {
        const w = document.createTreeWalker(raiz, NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT);
        for (let n = w.currentNode; n; n = w.nextNode()) {
          if (n.nodeType === Node.TEXT_NODE) {
            const el = n.parentElement;
            const t = n.textContent.replace(/\s+/g, ' ').trim();
            if (t && el && el.getClientRects().length && getComputedStyle(el).visibility !== 'hidden') out.add(t);
          } else if (n.nodeType === Node.ELEMENT_NODE) {
            if (n.shadowRoot) andar(n.shadowRoot);
            if (!n.getClientRects().length) continue;
            for (const a of ['title', 'aria-label', 'placeholder']) if (n.getAttribute?.(a)) out.add(n.getAttribute(a).trim());
          }
        }
      };
      andar(document.body);
      return [...out];
    });
    // English words the viewer would show were a text missing from its pt-BR dictionary.
    const ingles = /\b(the|and|Page|Search|Zoom|Annotate|Shapes|Insert|Form|Redact|View|Undo|Redo|Print|Close|Open|Save|Cancel|Settings|Comments|Thumbnails|Outline|Attachments)\b/;
    const naDoDocumento = textos.filter((t) => ingles.test(t) && !/^(quatro\.pdf)$/.test(t));
    expect(naDoDocumento).toEqual([]);
  });
});

describe.skipIf(motivo)('the reader in a browser and the editor start page', { timeout: 90000 }, () => {
  beforeAll(iniciar);
  afterAll(encerrar);

  it('a file input opens a PDF, the bytes are offered as a download; a non-PDF is refused in Portuguese', async () => {
    const { p } = await pagina({ viewport: { width: 1100, height: 800 } });
    await p.goto(`${SITE}/leitor`);
    await pronta(p);
    await p.setInputFiles('[data-testid=leitor-arquivo]', QUATRO);
    await aberto(p, 'pdflatex-4-pages.pdf');
    expect(await p.$('[data-testid=leitor-inverter]')).toBeNull();
    const [download] = await Promise.all([p.waitForEvent('download'), p.click('[data-testid=leitor-baixar]')]);
    expect(download.suggestedFilename()).toBe('pdflatex-4-pages.pdf');
    const baixado = join(tmpdir(), `tv-baixado-${process.pid}.pdf`);
    await download.saveAs(baixado);
    expect(readFileSync(baixado).equals(readFileSync(QUATRO))).toBe(true);
    rmSync(baixado, { force: true });

    const falso = join(tmpdir(), `tv-falso-${process.pid}.pdf`);
    writeFileSync(falso, 'isto não é um PDF');
    await p.setInputFiles('[data-testid=leitor-arquivo]', falso);
    await p.waitForSelector('[data-testid=leitor-mensagem]');
    expect(await mensagem(p)).toBe('Não deu para abrir este PDF: o arquivo está danificado ou não é um PDF.');
    expect(await p.textContent('[data-testid=leitor-nome]')).toBe('pdflatex-4-pages.pdf');
    rmSync(falso, { force: true });
  });

  it("leaving for another of the program's pages with changes asks first: cancel keeps them, discard goes", async () => {
    const { p } = await pagina({ viewport: { width: 1100, height: 800 } });
    await p.goto(`${SITE}/leitor`);
    await pronta(p);
    await p.setInputFiles('[data-testid=leitor-arquivo]', QUATRO);
    await aberto(p, 'pdflatex-4-pages.pdf');
    const sair = () => p.click('button:has-text("Baixar o app")');
    // Nothing done yet: the page goes at once, and comes back by the history.
    await sair();
    await p.waitForURL(`${SITE}/download`);
    await p.goBack();
    await p.setInputFiles('[data-testid=leitor-arquivo]', QUATRO);
    await aberto(p, 'pdflatex-4-pages.pdf');
    await noVisor(p, `const x = cap('annotation').forDocument(id); x.createAnnotation(0, { type: 1, id: crypto.randomUUID(), pageIndex: 0, rect: { origin: { x: 20, y: 20 }, size: { width: 24, height: 24 } }, contents: 'x', opacity: 1 }); await x.commit().toPromise();`);
    await p.waitForSelector('[data-testid=leitor-nao-salvo]');
    await sair();
    await p.waitForSelector('[data-testid=leitor-pergunta][open]');
    expect((await p.textContent('[data-testid=pergunta-texto]')).trim()).toBe('Há mudanças não salvas neste PDF. Salvar antes de continuar?');
    await p.click('[data-testid=pergunta-cancelar]');
    await p.waitForSelector('[data-testid=leitor-pergunta][open]', { state: 'detached' }).catch(() => undefined);
    expect(new URL(p.url()).pathname).toBe('/leitor');
    expect(await p.$('[data-testid=leitor-nao-salvo]')).not.toBeNull();
    await sair();
    await p.click('[data-testid=pergunta-descartar]');
    await p.waitForURL(`${SITE}/download`);
  });

  it('the start page lists the recent files and opens them in the reader by key', async () => {
    const { p } = await pagina({ viewport: { width: 1000, height: 800 } });
    await ponteViva(p, { editor_recentes: [{ indice: 0, nome: 'a <i>b</i>.pdf', quando: 1 }, { indice: 1, nome: 'c.pdf', quando: 2 }], editor_abrir_recente: { id: 'r1', nome: 'c.pdf' } });
    await p.goto(`${LOCAL}/editor?origem=desktop`);
    await pronta(p);
    await p.waitForSelector('[data-testid=editor-recentes] li');
    expect(await p.$$eval('[data-testid=editor-recentes] li', (l) => l.map((x) => x.textContent.trim()))).toEqual(['a <i>b</i>.pdf', 'c.pdf']);
    await responderBytes(p, 'leitor_ler', readFileSync(QUATRO));
    await p.click('text=c.pdf');
    await p.waitForURL(`${LOCAL}/leitor?arquivo=r1`);
    await aberto(p, 'c.pdf');
    expect((await chamadasDe(p, 'editor_abrir_recente')).map((c) => c.argumentos)).toEqual([{ indice: 1 }]);
  });
});
