// What the person did in the editor page is kept across the engine's edits,
// over the real engine worker: a note, a drawing, a field value and a page
// turned go into the file the engine works on and are in its result; the
// ways out ask about that result; undo steps back through it, each step with
// what the page held then; a reply made in the page stays a reply that no
// reader draws; a protection put on, and the pages extracted, hold the note
// made before; an edit the worker refuses, or a worker that crashes, leaves
// the document and its pending changes as they were and says so; a change
// made in the page while the engine edits is kept, and the engine's result,
// made without it, left out and said so; an edit of a file opened with its
// password, saved over it and opened again, holds the edit and the page's
// changes under the same password; a file the engine redacted, flattened or
// joined, opened again and given a note, keeps the engine's edit in what is
// saved. Each saved file is read by pikepdf, pdftotext, pdftoppm and qpdf.
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { exigir } from './ambiente.mjs';
import { ESPERA, MOTOR, MOTOR_DE_TESTE, editorComMotor } from './motor-vivo.mjs';
import { responder, responderBytes, ultimoCorpo } from './ponte-viva.mjs';
import { noVisor } from './visor.mjs';

const CORPUS = join(process.env.TOLVANESK_SHARED_DIR ?? new URL('../../../shared', import.meta.url).pathname, 'corpus');
const FORMULARIO = join(CORPUS, 'qpdf/examples/qtest/set-form-values/form-in.pdf');
const QUATRO = join(CORPUS, 'pypdf/004-pdflatex-4-pages/pdflatex-4-pages.pdf');
const MINIMO = join(CORPUS, 'pypdf/001-trivial/minimal-document.pdf');
const COMENTADO = join(CORPUS, 'qpdf/qpdf/qtest/qpdf/form-fields-and-annotations.pdf');
const PY = '/usr/bin/python3';
const PROGRAMAS = ['qpdf', 'pdftotext', 'pdftoppm', PY];

function semFerramenta() {
  const base = exigir();
  if (base) return base;
  const falta = PROGRAMAS.filter((p) => spawnSync('which', [p]).status !== 0);
  if (spawnSync(PY, ['-c', 'import pikepdf']).status !== 0) falta.push('python3-pikepdf');
  const motivo = falta.length
    ? `missing ${falta.join(', ')}`
    : ![FORMULARIO, QUATRO, MINIMO, COMENTADO].every(existsSync)
      ? `no corpus at ${CORPUS}`
      : ![MOTOR, MOTOR_DE_TESTE].every(existsSync)
        ? `no engine worker at ${MOTOR} or no test worker beside it (TOLVANESK_MOTOR)`
        : null;
  if (motivo && process.env.CI) throw new Error(motivo);
  return motivo;
}
const motivo = semFerramenta();

// pikepdf's reading of a file: each page's turn and comments (kind and
// text, sorted), and the value of every field by its full name.
const LER = `
import json, sys, pikepdf
def campos(lista, prefixo, saida):
    for f in lista:
        nome = prefixo + str(f.get("/T", ""))
        if "/V" in f:
            saida[nome] = str(f.V)
        campos(f.get("/Kids", []), nome + ".", saida)
    return saida
with pikepdf.open(sys.argv[1], password=sys.argv[2] if len(sys.argv) > 2 else "") as pdf:
    paginas = [{"giro": int(p.obj.get("/Rotate", 0)) % 360, "notas": sorted([str(a.Subtype), str(a.get("/Contents", ""))] for a in p.obj.get("/Annots", []) if str(a.get("/Subtype")) not in ("/Popup", "/Widget", "/Link"))} for p in pdf.pages]
    print(json.dumps({"cifrado": pdf.is_encrypted, "paginas": paginas, "campos": campos(pdf.Root.get("/AcroForm", {}).get("/Fields", []), "", {})}))
`;
const ler = (caminho, senha) => JSON.parse(execFileSync(PY, ['-c', LER, caminho, ...(senha ? [senha] : [])], { encoding: 'utf8' }));

// A one-page form encrypted by qpdf with the password given, then signed as
// an outside signer signs an encrypted file: an appended update whose
// signature dictionary keeps its /Contents unencrypted, the container made
// by openssl over the byte range. pdfsig, given the password, calls it
// valid and whole.
const ASSINAR_CIFRADO = `
import re, subprocess, sys, os, tempfile
saida, senha = sys.argv[1], sys.argv[2]
d = tempfile.mkdtemp()
j = lambda n: os.path.join(d, n)
objs = [b"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] /SigFlags 3 >> >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 5 0 R /Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> /Annots [4 0 R] >>",
        b"<< /Type /Annot /Subtype /Widget /FT /Sig /T (Assinatura1) /Rect [0 0 0 0] /F 4 /P 3 0 R >>",
        b"<< /Length 40 >>\\nstream\\nBT /F1 18 Tf 40 200 Td (Contrato) Tj ET\\nendstream"]
pdf = b"%PDF-1.7\\n"; at = []
for i, o in enumerate(objs):
    at.append(len(pdf)); pdf += b"%d 0 obj\\n" % (i + 1) + o + b"\\nendobj\\n"
x = len(pdf)
pdf += b"xref\\n0 %d\\n0000000000 65535 f \\n" % (len(objs) + 1) + b"".join(b"%010d 00000 n \\n" % a for a in at)
pdf += b"trailer\\n<< /Size %d /Root 1 0 R >>\\nstartxref\\n%d\\n%%%%EOF\\n" % (len(objs) + 1, x)
open(j("f.pdf"), "wb").write(pdf)
subprocess.run(["qpdf", "--encrypt", senha, "dono", "256", "--", j("f.pdf"), j("c.pdf")], check=True)
base = open(j("c.pdf"), "rb").read()
fa = base.index(b"/FT /Sig"); oa = base.rindex(b" 0 obj", 0, fa); na = base.rindex(b"\\n", 0, oa) + 1
campo = int(base[na:oa]); ba = base.index(b"<<", oa)
corpo = base[ba:base.index(b"endobj", ba)].rstrip()
tr = base.rindex(b"trailer")
tam = int(re.search(rb"/Size (\\d+)", base[tr:]).group(1))
enc = re.search(rb"/Encrypt \\d+ \\d+ R", base[tr:]).group(0); ident = re.search(rb"/ID \\[[^\\]]*\\]", base[tr:]).group(0)
prev = int(re.search(rb"startxref\\s+(\\d+)", base[tr:]).group(1))
corpo = corpo[:corpo.rindex(b">>")] + b" /V %d 0 R >>" % tam
lugar = b"<" + b"0" * 8192 + b">"; faixa = b"1000000000 1000000000 1000000000"
novo = base if base.endswith(b"\\n") else base + b"\\n"
a1 = len(novo); novo += b"%d 0 obj\\n" % campo + corpo + b"\\nendobj\\n"
a2 = len(novo); novo += b"%d 0 obj\\n<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /ByteRange [0 " % tam + faixa + b"] /Contents " + lugar + b" >>\\nendobj\\n"
x = len(novo)
novo += b"xref\\n%d 1\\n%010d 00000 n \\n%d 1\\n%010d 00000 n \\n" % (campo, a1, tam, a2)
novo += b"trailer\\n<< /Size %d /Root 1 0 R /Prev %d " % (tam + 1, prev) + enc + b" " + ident + b" >>\\nstartxref\\n%d\\n%%%%EOF\\n" % x
b = novo.index(lugar, len(base)); e = b + len(lugar)
novo = novo.replace(faixa, b"%010d %010d %010d" % (b, e, len(novo) - e), 1)
open(j("dados"), "wb").write(novo[:b] + novo[e:])
subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout", j("k.pem"), "-out", j("c.pem"), "-days", "30", "-subj", "/CN=Assinante"], check=True, capture_output=True)
subprocess.run(["openssl", "cms", "-sign", "-binary", "-in", j("dados"), "-signer", j("c.pem"), "-inkey", j("k.pem"), "-outform", "DER", "-out", j("s.der")], check=True)
h = open(j("s.der"), "rb").read().hex().upper().encode()
assert len(h) <= 8192
novo = novo[:b + 1] + h + b"0" * (8192 - len(h)) + novo[e - 1:]
open(saida, "wb").write(novo)
`;
const assinaturaDe = (caminho, senha) => spawnSync('pdfsig', ['-upw', senha, caminho], { encoding: 'utf8' }).stdout;

// The notes of page 1 in pikepdf's reading: text, whether a reply, the box
// of their appearance and their rectangle (PDF points).
const NOTAS = `
import json, sys, pikepdf
with pikepdf.open(sys.argv[1]) as pdf:
    saida = []
    for a in pdf.pages[0].obj.get("/Annots", []):
        if str(a.get("/Subtype")) != "/Text":
            continue
        n = a.get("/AP", {}).get("/N")
        saida.append({"texto": str(a.get("/Contents", "")), "resposta": "/IRT" in a, "caixa": [float(x) for x in n.BBox] if n is not None else None, "rect": [float(x) for x in a.Rect]})
    print(json.dumps(saida))
`;
/** Whether pdftoppm's drawing of page 1 at 72 dpi, `ppm`, differs from `sem` (drawn without the comments) inside a PDF rectangle [x0, y0, x1, y1]. */
function desenhaEm(ppm, sem, [x0, y0, x1, y1]) {
  const [, w, h] = /^P6\s+(\d+)\s+(\d+)\s+255\s/.exec(ppm.subarray(0, 40).toString('latin1')).map(Number);
  const inicio = ppm.length - w * h * 3;
  for (let y = Math.max(0, Math.floor(h - y1)); y < Math.min(h, Math.ceil(h - y0)); y++) {
    for (let x = Math.max(0, Math.floor(x0)); x < Math.min(w, Math.ceil(x1)); x++) {
      const i = inicio + 3 * (y * w + x);
      if (ppm[i] !== sem[i] || ppm[i + 1] !== sem[i + 1] || ppm[i + 2] !== sem[i + 2]) return true;
    }
  }
  return false;
}
/** The note and the reply of page 1, sorted by text, each with whether pdftoppm draws it. */
function respostas(caminho) {
  const desenho = (...extra) => execFileSync('pdftoppm', ['-r', '72', '-f', '1', '-l', '1', ...extra, caminho], { maxBuffer: 1 << 26 });
  const [ppm, sem] = [desenho(), desenho('-hide-annotations')];
  const notas = JSON.parse(execFileSync(PY, ['-c', NOTAS, caminho], { encoding: 'utf8' }));
  return notas.map((n) => ({ ...n, desenha: desenhaEm(ppm, sem, n.rect) })).sort((a, b) => a.texto.localeCompare(b.texto));
}
/** pdftotext's reading of page n, of every page for 0. */
const textoDe = (caminho, n) =>
  execFileSync('pdftotext', [...(n ? ['-f', String(n), '-l', String(n)] : []), caminho, '-'], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] })
    .replace(/\s+/g, ' ')
    .trim();
const paginasDe = (caminho) => Number(execFileSync('qpdf', ['--show-npages', caminho], { encoding: 'utf8' }).trim());
const limpo = (caminho) => {
  const r = spawnSync('qpdf', ['--check', caminho], { encoding: 'utf8' });
  expect(r.status, r.stdout + r.stderr).toBe(0);
};
/** Page 1 as pdftoppm draws it without the comments: what is in its content. */
const conteudo = (caminho) => execFileSync('pdftoppm', ['-r', '30', '-f', '1', '-l', '1', '-hide-annotations', caminho], { maxBuffer: 1 << 26 });

const NOTA = ['/Text', 'nota da página'];
const TRACO = ['/Ink', 'traço'];

describe.skipIf(motivo)("what the person did in the page, across the engine's edits", { timeout: 300000 }, () => {
  let p, erros, pasta, mensagem, clicarEEsperar, salvar, salvarComo, ferramenta, agir, abrir, fechar, quebrar;

  beforeAll(async () => {
    ({ p, erros, pasta, mensagem, clicarEEsperar, salvar, salvarComo, ferramenta, agir, abrir, fechar, quebrar } = await editorComMotor(FORMULARIO, 'formulario.pdf'));
  }, 120000);

  afterAll(async () => {
    await fechar?.();
  });

  const nota = () =>
    noVisor(
      p,
      `const x = cap('annotation').forDocument(id); x.createAnnotation(0, { type: 1, id: crypto.randomUUID(), pageIndex: 0, rect: { origin: { x: 30, y: 30 }, size: { width: 24, height: 24 } }, contents: a, opacity: 1 }); await x.commit().toPromise();`,
      NOTA[1],
    );
  const traco = () =>
    noVisor(
      p,
      `const x = cap('annotation').forDocument(id); x.createAnnotation(0, { type: 15, id: crypto.randomUUID(), pageIndex: 0, rect: { origin: { x: 100, y: 300 }, size: { width: 120, height: 60 } }, inkList: [{ points: [{ x: 105, y: 305 }, { x: 160, y: 355 }, { x: 215, y: 310 }] }], color: '#0033cc', strokeColor: '#0033cc', strokeWidth: 3, opacity: 1, contents: a }); await x.commit().toPromise();`,
      TRACO[1],
    );
  const preencher = async (valor) => {
    await expect.poll(() => noVisor(p, 'return cap("form").forDocument(id).getFormFields().length'), ESPERA).toBeGreaterThan(2);
    await noVisor(p, 'await cap("form").forDocument(id).setFormValues({ "Text Box 1": a }).toPromise()', valor);
  };
  const naoSalvo = () => p.$('[data-testid=leitor-nao-salvo]').then((e) => e !== null);
  // A protected file opened as the shell opens it, its password typed in the viewer.
  const abrirProtegido = async (bytes, nomeDoArquivo) => {
    await responder(p, 'leitor_pendente', { id: nomeDoArquivo, nome: nomeDoArquivo });
    await responderBytes(p, 'leitor_ler', bytes);
    await p.evaluate(() => window.dispatchEvent(new Event('tolvanesk:arquivo')));
    const senha = p.locator('embedpdf-container input[type=password]');
    await senha.waitFor(ESPERA);
    await senha.fill('certa');
    await senha.press('Enter');
    await expect.poll(() => p.textContent('[data-testid=leitor-nome]'), ESPERA).toBe(nomeDoArquivo);
    await expect.poll(naoSalvo, ESPERA).toBe(false);
  };
  const comErro = () => p.$eval('[data-testid=leitor-mensagem]', (m) => m.classList.contains('tv-alerta--erro')).catch(() => null);
  const pedidos = () => p.evaluate(() => window.__pedidosAoMotor ?? 0);

  it('a note, a page turned, a field value and a drawing go into the engine edit; every way out asks; undo steps back through each state and redo brings them again', async () => {
    const original = await salvar();
    await nota();
    await clicarEEsperar('[data-testid=barra-girar]');
    expect(await mensagem()).toBe('Página 1 girada.');
    await preencher('Olá, motor');
    await traco();
    await expect.poll(naoSalvo, ESPERA).toBe(true);
    await ferramenta('inverter');
    expect(await agir('inverter')).toBe('Ordem invertida em 3 páginas.');
    const invertido = await salvar();
    limpo(invertido);
    // The first page is the third one, the turned page with the note and the drawing is last.
    expect(textoDe(invertido, 1)).toBe(textoDe(original, 3));
    const lido = ler(invertido);
    expect(lido.paginas.map((x) => x.giro)).toEqual([0, 0, 90]);
    expect(lido.paginas.map((x) => x.notas)).toEqual([[], [], [TRACO, NOTA]]);
    expect(lido.campos['Text Box 1']).toBe('Olá, motor');

    // Undoing the engine's edit back to what was saved leaves the document
    // unsaved: each way out asks about it.
    await clicarEEsperar('[data-testid=leitor-desfazer]');
    expect(await mensagem()).toBe('Desfeito: Inverter a ordem');
    await expect.poll(naoSalvo, ESPERA).toBe(true);
    const fechar = () => p.evaluate(() => window.__TOLVANESK_NAO_SALVO__ === true);
    const navegar = () =>
      p.evaluate(() => {
        const e = new Event('beforeunload', { cancelable: true });
        window.dispatchEvent(e);
        return e.defaultPrevented;
      });
    expect(await fechar()).toBe(true);
    expect(await navegar()).toBe(true);
    await responder(p, 'leitor_pendente', { id: 'outro.pdf', nome: 'outro.pdf' });
    await responderBytes(p, 'leitor_ler', readFileSync(MINIMO));
    await p.evaluate(() => window.dispatchEvent(new Event('tolvanesk:arquivo')));
    await p.waitForSelector('[data-testid=leitor-pergunta][open]', ESPERA);
    expect((await p.textContent('[data-testid=leitor-pergunta] p')).trim()).toBe('Há mudanças não salvas neste PDF. Salvar antes de continuar?');
    await p.click('[data-testid=pergunta-cancelar]');
    await p.waitForSelector('[data-testid=leitor-pergunta][open]', { state: 'detached', ...ESPERA });
    expect(await p.textContent('[data-testid=leitor-nome]')).toBe('formulario.pdf');

    // Each undo takes back one state, with what the page held in it.
    const desfeito = await salvar();
    expect(textoDe(desfeito, 3)).toBe(textoDe(original, 3));
    expect(ler(desfeito)).toEqual({ ...lido, paginas: [lido.paginas[2], lido.paginas[1], lido.paginas[0]] });
    const passos = [
      ['Desfeito: Mudanças na página', { giro: 90, notas: [NOTA] }, ''],
      ['Desfeito: Girar página', { giro: 0, notas: [NOTA] }, ''],
      ['Desfeito: Mudanças na página', { giro: 0, notas: [] }, ''],
    ];
    for (const [dito, pagina, valor] of passos) {
      await clicarEEsperar('[data-testid=leitor-desfazer]');
      expect(await mensagem()).toBe(dito);
      const salvo = ler(await salvar());
      expect(salvo.paginas[0], dito).toEqual(pagina);
      expect(salvo.campos['Text Box 1'] ?? '', dito).toBe(valor);
    }
    expect(readFileSync(await salvar()).equals(readFileSync(original))).toBe(true);
    for (let i = 0; i < passos.length + 1; i++) await clicarEEsperar('[data-testid=leitor-refazer]');
    expect(await mensagem()).toBe('Refeito: Inverter a ordem');
    const refeito = await salvar();
    // The save writes its date, and the page's comments are drawn anew as it writes them: the rest is as the edit left it.
    expect(ler(refeito)).toEqual(lido);
    for (const k of [1, 2, 3]) expect(textoDe(refeito, k)).toBe(textoDe(invertido, k));
    expect(erros).toEqual([]);
  });

  it('an edit the worker refuses and a worker that crashes each say so and leave the document, its pending changes and its history as they were', async () => {
    await abrir(QUATRO, 'quatro.pdf');
    const antes = await salvar();
    await nota();
    await traco();
    await expect.poll(naoSalvo, ESPERA).toBe(true);
    const falhas = [
      { o: 'a refusal', ferramenta: 'ocultar', acao: 'tarjar', dito: 'nada para tarjar: nenhuma ocorrência, página ou área' },
      { o: 'a crash', ferramenta: 'inverter', acao: 'inverter', quebrar: true },
      { o: 'a crash while redacting', ferramenta: 'ocultar', acao: 'tarjar', quebrar: true },
      // Joining makes a new document in place of this one, asked about first: the changes
      // discarded for it stay when the new document does not come.
      {
        o: 'a crash while joining',
        ferramenta: 'combinar',
        acao: 'juntar',
        quebrar: true,
        preparar: () => p.setInputFiles('[data-testid=campo-arquivos]', MINIMO),
        pergunta: 'descartar',
      },
    ];
    for (const f of falhas) {
      const n = await pedidos();
      await ferramenta(f.ferramenta);
      await f.preparar?.();
      if (f.quebrar) await quebrar(true);
      let dito;
      try {
        if (f.pergunta) {
          const feitos = () => p.evaluate(() => Number(document.querySelector('tv-leitor-page')?.getAttribute('data-feitos') ?? 0));
          const antes = await feitos();
          await p.click(`[data-testid=acao-${f.acao}]`);
          await p.waitForSelector('[data-testid=leitor-pergunta][open]', ESPERA);
          await p.click(`[data-testid=pergunta-${f.pergunta}]`);
          await expect.poll(feitos, ESPERA).toBeGreaterThan(antes);
          dito = await mensagem();
        } else dito = await agir(f.acao);
      } finally {
        await quebrar(false);
      }
      expect(await pedidos(), f.o).toBe(n + 1);
      if (f.dito) expect(dito, f.o).toBe(f.dito);
      else expect(dito, f.o).toBeTruthy();
      expect(await comErro(), f.o).toBe(true);
      expect(await naoSalvo(), f.o).toBe(true);
      expect(await p.evaluate(() => window.__TOLVANESK_NAO_SALVO__), f.o).toBe(true);
      expect(await p.textContent('[data-testid=leitor-nome]'), f.o).toBe('quatro.pdf');
    }
    const salvo = await salvar();
    expect(ler(salvo).paginas[0].notas).toEqual([TRACO, NOTA]);
    for (const k of [1, 4]) expect(textoDe(salvo, k)).toBe(textoDe(antes, k));
    // The history holds the page's two steps and nothing else: two undos give the bytes as opened.
    await clicarEEsperar('[data-testid=leitor-desfazer]');
    expect(ler(await salvar()).paginas[0].notas).toEqual([NOTA]);
    await clicarEEsperar('[data-testid=leitor-desfazer]');
    expect(readFileSync(await salvar()).equals(readFileSync(antes))).toBe(true);
    expect(await p.isDisabled('[data-testid=leitor-desfazer]')).toBe(true);
  });

  // What the person does in the page while the engine's edit of the
  // document runs: a change in the page is kept and the engine's result,
  // made without it, is left out and said so; a page turned from the
  // context menu, a step of its own, cannot be asked for until the edit
  // ends.
  const DURANTE = [
    { o: 'a note', fazer: () => nota(), ler: (l) => l.paginas[0].notas, lido: [NOTA] },
    { o: 'a field value', fazer: () => preencher('durante o motor'), ler: (l) => l.campos['Text Box 1'], lido: 'durante o motor' },
    { o: 'a drawing', fazer: () => traco(), ler: (l) => l.paginas[0].notas, lido: [TRACO] },
  ];
  it('a change made in the page while an engine edit runs is kept, the stale result left out and said so; the menu offers no turn meanwhile', async () => {
    for (const d of DURANTE) {
      await abrir(FORMULARIO, `durante-${DURANTE.indexOf(d)}.pdf`);
      const original = await salvar();
      await p.evaluate(() => void (window.__segurar = new Promise((ok) => (window.__soltar = ok))));
      const n = await pedidos();
      await ferramenta('inverter');
      await p.click('[data-testid=acao-inverter]');
      await expect.poll(pedidos, ESPERA).toBe(n + 1);
      await d.fazer();
      await expect.poll(naoSalvo, ESPERA).toBe(true);
      // The context menu's turn would be a step after a result not in yet.
      await p.click('main', { button: 'right', position: { x: 500, y: 400 } });
      await p.waitForSelector('[data-testid=leitor-menu]', ESPERA);
      expect(await p.isDisabled('[data-testid=menu-girar]'), d.o).toBe(true);
      expect(await p.isDisabled('[data-testid=menu-desfazer]'), d.o).toBe(true);
      await p.keyboard.press('Escape');
      const antes = await p.evaluate(() => Number(document.querySelector('tv-leitor-page')?.getAttribute('data-feitos') ?? 0));
      await p.evaluate(() => {
        window.__segurar = null;
        window.__soltar();
      });
      await p.waitForFunction((k) => Number(document.querySelector('tv-leitor-page')?.getAttribute('data-feitos') ?? 0) > k, antes, ESPERA);
      expect(await mensagem(), d.o).toBe('Inverter a ordem: o documento mudou na página enquanto trabalhava, e o resultado ficou de fora para não perder essas mudanças. Rode de novo.');
      expect(await comErro(), d.o).toBe(true);
      expect(await naoSalvo(), d.o).toBe(true);
      const salvo = await salvar();
      limpo(salvo);
      expect(d.ler(ler(salvo)), d.o).toEqual(d.lido);
      // The last page is where it was: the inverted result did not replace the document.
      expect(textoDe(salvo, 3), d.o).toBe(textoDe(original, 3));
      // Once the edit is over the menu turns the page again.
      await p.click('main', { button: 'right', position: { x: 500, y: 400 } });
      await p.waitForSelector('[data-testid=leitor-menu]', ESPERA);
      await clicarEEsperar('[data-testid=menu-girar]');
      expect(ler(await salvar()).paginas.map((x) => x.giro), d.o).toEqual([90, 0, 0]);
    }
    expect(erros).toEqual([]);
  });

  it('an engine edit of a file opened with its password keeps a note made before it; saved over the same file and opened again with the password, it holds both and takes another note', async () => {
    const protegido = join(pasta, 'protegido.pdf');
    execFileSync('qpdf', ['--encrypt', 'certa', 'dono', '256', '--', QUATRO, protegido]);
    await abrirProtegido(readFileSync(protegido), 'protegido.pdf');
    await nota();
    await expect.poll(naoSalvo, ESPERA).toBe(true);
    await ferramenta('cabecalho-rodape');
    await p.fill('[data-testid=campo-cab-centro]', 'Sob senha {pagina}');
    expect(await agir('marcas')).toMatch(/^O resultado continua protegido: a mesma senha/);
    // Saved over the file it came from, as Ctrl+S saves it.
    const salvo = await salvar();
    expect(spawnSync('qpdf', ['--requires-password', salvo]).status).toBe(0);
    const lido = ler(salvo, 'certa');
    expect(lido.cifrado).toBe(true);
    expect(lido.paginas[0].notas).toEqual([NOTA]);
    const claro = join(pasta, 'protegido-claro.pdf');
    execFileSync('qpdf', ['--password=certa', '--decrypt', salvo, claro]);
    expect(textoDe(claro, 1)).toContain('Sob senha 1');
    expect(textoDe(claro, 4)).toContain('Sob senha 4');

    // What was saved opened again (under a name of its own, which tells when it is shown): a drawing joins the header and the note.
    await abrirProtegido(readFileSync(salvo), 'protegido-salvo.pdf');
    await traco();
    await expect.poll(naoSalvo, ESPERA).toBe(true);
    const denovo = await salvar();
    const relido = ler(denovo, 'certa');
    expect(relido.cifrado).toBe(true);
    expect(relido.paginas[0].notas).toEqual([TRACO, NOTA]);
    const claroDeNovo = join(pasta, 'protegido-claro-2.pdf');
    execFileSync('qpdf', ['--password=certa', '--decrypt', denovo, claroDeNovo]);
    expect(textoDe(claroDeNovo, 1)).toContain('Sob senha 1');
    expect(erros).toEqual([]);
  });

  it('an engine edit of a signed file opened with its password asks first, since the copy the engine gets no longer holds the signature: on no nothing changes and the signature stays; on yes the edit is made and saved without asking again', async () => {
    const assinado = join(pasta, 'assinado-protegido.pdf');
    execFileSync(PY, ['-c', ASSINAR_CIFRADO, assinado, 'certa']);
    expect(assinaturaDe(assinado, 'certa')).toContain('Signature is Valid.');
    expect(assinaturaDe(assinado, 'certa')).toContain('Total document signed');
    await abrirProtegido(readFileSync(assinado), 'assinado-protegido.pdf');
    // The page lists the signature it read (not judged: the engine judges only the file's own bytes).
    await p.waitForSelector('[data-testid=leitor-assinatura][data-estado=naoVerificada]', ESPERA);
    await ferramenta('cabecalho-rodape');
    await p.fill('[data-testid=campo-cab-centro]', 'Cabeçalho {pagina}');
    const perguntado = async () => {
      await p.click('[data-testid=acao-marcas]');
      await p.waitForSelector('[data-testid=pergunta-texto]', ESPERA);
      return p.textContent('[data-testid=pergunta-texto]');
    };
    const n = await pedidos();
    expect(await perguntado()).toBe('Esta mudança grava o PDF inteiro de novo: as assinaturas digitais dele deixam de valer. Fazer mesmo assim?');
    await clicarEEsperar('[data-testid=pergunta-cancelar]');
    expect(await pedidos()).toBe(n);
    expect(await naoSalvo()).toBe(false);
    const mantido = await salvar();
    expect(assinaturaDe(mantido, 'certa')).toContain('Signature is Valid.');
    expect(assinaturaDe(mantido, 'certa')).toContain('Total document signed');

    expect(await perguntado()).toMatch(/^Esta mudança grava o PDF inteiro de novo/);
    await clicarEEsperar('[data-testid=pergunta-fazer]');
    expect(await mensagem()).toMatch(/^O resultado continua protegido: a mesma senha/);
    expect(await pedidos()).toBe(n + 1);
    // Saved without a second question: the person allowed the break with the edit.
    const editado = await salvar();
    const claro = join(pasta, 'assinado-claro.pdf');
    execFileSync('qpdf', ['--password=certa', '--decrypt', editado, claro]);
    expect(textoDe(claro, 1)).toContain('Cabeçalho 1');
    expect(assinaturaDe(editado, 'certa')).not.toContain('Total document signed');
    expect(erros).toEqual([]);
  });

  it('a reply made in the page stays a reply drawn by no reader through an engine edit, its undo and its redo', async () => {
    await abrir(QUATRO, 'quatro.pdf');
    await noVisor(
      p,
      'const an = cap("annotation").forDocument(id); const pai = crypto.randomUUID();' +
        ' an.createAnnotation(0, { type: 1, id: pai, pageIndex: 0, contents: "Pergunta", rect: { origin: { x: 100, y: 300 }, size: { width: 24, height: 24 } }, color: "#FFCD45", opacity: 1 });' +
        ' await new Promise((r) => setTimeout(r, 500));' +
        ' an.createAnnotation(0, { type: 1, id: crypto.randomUUID(), pageIndex: 0, contents: "Resposta", inReplyToId: pai, rect: { origin: { x: 300, y: 300 }, size: { width: 24, height: 24 } }, color: "#FFCD45", opacity: 1 });',
    );
    await expect.poll(naoSalvo, ESPERA).toBe(true);
    await ferramenta('compactar');
    expect(await agir('compactar')).toMatch(/^Compactado de /);
    const conferir = async (quando) => {
      const [pergunta, resposta] = respostas(await salvar());
      expect(pergunta, quando).toMatchObject({ texto: 'Pergunta', resposta: false, desenha: true });
      expect(resposta, quando).toMatchObject({ texto: 'Resposta', resposta: true, caixa: [0, 0, 0, 0], desenha: false });
    };
    await conferir('after the edit');
    await clicarEEsperar('[data-testid=leitor-desfazer]');
    expect(await mensagem()).toBe('Desfeito: Compactar PDF');
    await conferir('after its undo');
    await clicarEEsperar('[data-testid=leitor-refazer]');
    await conferir('after its redo');
  });

  it('a note made in the page goes into the protection put on; a refused removal keeps it and a drawing made since, unsaved', async () => {
    await abrir(QUATRO, 'quatro.pdf');
    await nota();
    await ferramenta('proteger');
    await p.fill('[data-testid=campo-senha]', 'abre');
    await p.fill('[data-testid=campo-senhaDoDono]', 'dono');
    expect(await agir('proteger-com-senha')).toBe('Protegido com AES-256: o PDF agora pede a senha para abrir.');
    const protegido = ler(await salvar(), 'abre');
    expect(protegido.cifrado).toBe(true);
    expect(protegido.paginas[0].notas).toEqual([NOTA]);
    await traco();
    await ferramenta('proteger');
    const n = await pedidos();
    expect(await agir('tirar-senha')).toBe('Para tirar ou trocar a proteção, abra o PDF com a senha do dono ou escreva-a no campo.');
    expect(await pedidos()).toBe(n + 1);
    expect(await comErro()).toBe(true);
    expect(await naoSalvo()).toBe(true);
    const mantido = ler(await salvar(), 'abre');
    expect(mantido.cifrado).toBe(true);
    expect(mantido.paginas[0].notas).toEqual([TRACO, NOTA]);
  });

  it('the pages extracted while a note waits in the page hold it; the document shown keeps it, unsaved', async () => {
    await abrir(QUATRO, 'quatro.pdf');
    await p.evaluate(() => {
      window.__funcoes.leitor_salvar_na_pasta = (_corpo, opcoes) => ({ pasta: 'destino', arquivos: opcoes.headers['x-tolvanesk-tamanhos'].split(',').length });
    });
    await nota();
    await expect.poll(naoSalvo, ESPERA).toBe(true);
    await ferramenta('extrair');
    await p.fill('[data-testid=campo-paginas]', '1-2');
    expect(await agir('extrair-paginas')).toBe('1 documento salvo na pasta destino.');
    const parte = join(pasta, 'parte.pdf');
    writeFileSync(parte, await ultimoCorpo(p));
    expect(paginasDe(parte)).toBe(2);
    expect(ler(parte).paginas[0].notas).toEqual([NOTA]);
    expect(await naoSalvo()).toBe(true);
    expect(ler(await salvar()).paginas[0].notas).toEqual([NOTA]);
  });

  const ESCRITOS = [
    {
      o: 'a word redacted',
      arquivo: QUATRO,
      async fazer() {
        await ferramenta('ocultar');
        await p.fill('[data-testid=campo-termos]', 'Huardest');
        expect(await agir('localizar')).toBe('23 ocorrências em 4 páginas.');
        expect(await agir('tarjar')).toBe('23 trechos tarjados.');
        return salvar();
      },
      conferir(caminho) {
        const texto = textoDe(caminho, 0);
        expect(texto).not.toContain('Huardest');
        expect(texto).toContain('gefburn');
        expect(paginasDe(caminho)).toBe(4);
      },
    },
    {
      o: 'the comments flattened',
      arquivo: COMENTADO,
      async fazer() {
        await ferramenta('achatar');
        await p.uncheck('[data-testid=campo-campos]');
        // Its comments carry no Print flag: drawn into the page, they print now, and the answer says so.
        const achatados = await agir('achatar');
        expect(achatados.split('\n')[0]).toBe('Achatados: 5 comentários e 0 campos.');
        expect(achatados).toContain('5 comentários marcados para não sair na impressão foram desenhados na página e agora saem na impressão.');
        return salvar();
      },
      conferir(caminho, notas) {
        // None of the file's own comments is back; what they drew stays in the content.
        expect(ler(caminho).paginas[0].notas).toEqual(notas);
        expect(conteudo(caminho).equals(conteudo(COMENTADO))).toBe(false);
      },
    },
    {
      o: 'two files joined',
      arquivo: QUATRO,
      async fazer() {
        await ferramenta('combinar');
        await p.setInputFiles('[data-testid=campo-arquivos]', MINIMO);
        await agir('juntar');
        return salvarComo('juntado.pdf');
      },
      conferir(caminho) {
        expect(paginasDe(caminho)).toBe(5);
        expect(textoDe(caminho, 5)).toBe(textoDe(MINIMO, 1));
        expect(textoDe(caminho, 2)).toBe(textoDe(QUATRO, 2));
      },
    },
  ];

  for (const caso of ESCRITOS) {
    it(`a file the engine wrote, ${caso.o}, opened again and given a note, keeps the engine's edit when saved`, async () => {
      await abrir(caso.arquivo, 'escrito.pdf');
      const escrito = await caso.fazer();
      caso.conferir(escrito, []);
      await abrir(escrito, 'de-novo.pdf');
      await nota();
      await expect.poll(naoSalvo, ESPERA).toBe(true);
      const salvo = await salvar();
      limpo(salvo);
      caso.conferir(salvo, [NOTA]);
      expect(ler(salvo).paginas[0].notas).toContainEqual(NOTA);
      expect(erros).toEqual([]);
    });
  }
});
