// An XFA form of the corpus filled in the editor page and saved: the save
// goes through the engine's fill road, so the form's data holds what was
// typed. pdf.js (pdfjs-dist, XFA enabled) reads the saved file back: the
// field's value, and the value its XFA rendering draws from the data once
// the AcroForm's fields are taken out (as a viewer that draws XFA does);
// pikepdf reads the datasets packet. The file saved takes a note in the
// viewer and saves again, qpdf --check passing it.
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { join } from 'node:path';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { PY, semFerramenta } from './leitores.mjs';
import { ESPERA, MOTOR, editorComMotor } from './motor-vivo.mjs';
import { noVisor } from './visor.mjs';

const CORPUS = join(process.env.TOLVANESK_SHARED_DIR ?? new URL('../../../shared', import.meta.url).pathname, 'corpus');
const FORMULARIO = join(CORPUS, 'xfa/pikepdf-form_210966.pdf');
// A field of at most 12 characters.
const CAMPO = 'F[0].Page_1[0].Veterans_First_Name[0]';
const motivo = semFerramenta({
  programas: ['qpdf'],
  modulos: ['pikepdf'],
  arquivos: [
    [FORMULARIO, `no corpus at ${CORPUS}`],
    [MOTOR, `no engine worker at ${MOTOR} (TOLVANESK_MOTOR)`],
  ],
});

// The datasets packet's text, and a copy of the file with the AcroForm's
// fields taken out and NeedsRendering set, which pdf.js draws from its XFA.
const XFA = String.raw`
import sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
x = pdf.Root.AcroForm.XFA
for i in range(0, len(x) - 1, 2):
    if str(x[i]) == "datasets": sys.stdout.write(x[i + 1].read_bytes().decode("utf-8"))
pdf.Root.AcroForm.Fields = pikepdf.Array()
pdf.Root.NeedsRendering = True
for p in pdf.pages:
    if "/Annots" in p.obj: del p.obj["/Annots"]
pdf.save(sys.argv[2])
`;

// pdf.js in Node with XFA enabled: the field values of the pages' widgets,
// and the texts and values of its XFA rendering.
const PDFJS = String.raw`
import { readFileSync } from 'node:fs';
import * as pdfjs from 'pdfjs-dist/legacy/build/pdf.mjs';
const leitura = async (caminho) => {
  const doc = await pdfjs.getDocument({ data: new Uint8Array(readFileSync(caminho)), enableXfa: true, useSystemFonts: false, verbosity: 0 }).promise;
  const campos = {};
  for (let i = 1; i <= doc.numPages; i++) {
    for (const a of await (await doc.getPage(i)).getAnnotations()) {
      if (a.fieldName) (campos[a.fieldName] ??= []).push(a.fieldValue);
    }
  }
  const valores = [];
  const andar = (n) => {
    if (!n || typeof n !== 'object') return;
    if (typeof n.value === 'string') valores.push(n.value);
    if (n.attributes && typeof n.attributes.value === 'string') valores.push(n.attributes.value);
    if (n.attributes && typeof n.attributes.textContent === 'string') valores.push(n.attributes.textContent);
    for (const k of n.children ?? []) andar(k);
  };
  andar(doc.allXfaHtml);
  return { xfa: doc.isPureXfa, campos, valores };
};
process.stdout.write(JSON.stringify({ salvo: await leitura(process.argv[1]), soXfa: await leitura(process.argv[2]) }));
`;

describe.skipIf(motivo)('XFA forms filled in the editor page', () => {
  let e;
  beforeAll(async () => {
    e = await editorComMotor(FORMULARIO, 'form_210966.pdf');
  });
  afterAll(async () => {
    await e?.fechar();
  });

  it('saves what was typed into the form data: pdf.js reads it from the fields and from the XFA', async () => {
    const { p } = e;
    await expect.poll(() => noVisor(e.p, 'return cap("form").forDocument(id).getFormFields().length'), ESPERA).toBeGreaterThan(5);
    await noVisor(e.p, `await cap("form").forDocument(id).setFormValues({ ${JSON.stringify(CAMPO)}: "João Ávila" }).toPromise()`);
    await p.waitForSelector('[data-testid=leitor-nao-salvo]', ESPERA);
    const salvo = await e.salvar();

    const soXfa = join(e.pasta, 'so-xfa.pdf');
    const dados = execFileSync(PY, ['-c', XFA, salvo, soXfa], { encoding: 'utf8' });
    expect(dados).toMatch(/<Veterans_First_Name\s*>João Ávila<\/Veterans_First_Name\s*>/);

    // Run from the front end's folder, whose packages hold pdfjs-dist and
    // the Node it needs.
    const web = new URL('..', import.meta.url).pathname;
    const node = existsSync(join(web, 'node_modules/.bin/node')) ? join(web, 'node_modules/.bin/node') : process.execPath;
    const lido = JSON.parse(execFileSync(node, ['--input-type=module', '-e', PDFJS, salvo, soXfa], { encoding: 'utf8', cwd: web, maxBuffer: 1 << 26 }));
    expect(lido.salvo.campos[CAMPO]).toEqual(['João Ávila']);
    expect(lido.soXfa.xfa).toBe(true);
    expect(lido.soXfa.valores).toContain('João Ávila');

    // The file the fill road wrote takes a note in the viewer and saves again: qpdf passes it, the note and the value stay.
    await noVisor(
      p,
      `const x = cap('annotation').forDocument(id);
       x.createAnnotation(0, { type: 1, id: crypto.randomUUID(), pageIndex: 0, rect: { origin: { x: 30, y: 30 }, size: { width: 24, height: 24 } }, contents: 'nota depois do XFA', opacity: 1 });
       await x.commit().toPromise();`,
    );
    await p.waitForSelector('[data-testid=leitor-nao-salvo]', ESPERA);
    const anotado = await e.salvar();
    const qpdf = spawnSync('qpdf', ['--check', anotado], { encoding: 'utf8' });
    expect(qpdf.status, qpdf.stdout + qpdf.stderr).toBe(0);
    const notas = execFileSync(PY, ['-c', "import json,pikepdf,sys\npdf=pikepdf.open(sys.argv[1])\nprint(json.dumps([str(a.get('/Contents', '')) for a in pdf.pages[0].get('/Annots', []) if a.get('/Subtype') == '/Text']))", anotado], { encoding: 'utf8' });
    expect(JSON.parse(notas)).toEqual(['nota depois do XFA']);
    expect(execFileSync(PY, ['-c', XFA, anotado, join(e.pasta, 'so-xfa-2.pdf')], { encoding: 'utf8' })).toMatch(/<Veterans_First_Name\s*>João Ávila<\/Veterans_First_Name\s*>/);
    expect(e.erros).toEqual([]);
  });

  it('a tool cancelled while the typed values go into the form data leaves the document as it was: no version, no request after', async () => {
    const { p } = e;
    await e.abrir(FORMULARIO, 'form_210966.pdf');
    await expect.poll(() => noVisor(e.p, 'return cap("form").forDocument(id).getFormFields().length'), ESPERA).toBeGreaterThan(5);
    await noVisor(e.p, `await cap("form").forDocument(id).setFormValues({ ${JSON.stringify(CAMPO)}: "Cancelado" }).toPromise()`);
    await p.waitForSelector('[data-testid=leitor-nao-salvo]', ESPERA);
    // The engine's answer to the form's fill is held until the tool is cancelled.
    await p.evaluate(() => {
      window.__segurar = new Promise((ok) => (window.__soltar = ok));
    });
    const pedidos = await p.evaluate(() => window.__pedidosAoMotor ?? 0);
    const respostas = await p.evaluate(() => window.__respostasDoMotor ?? 0);
    await e.ferramenta('inverter');
    await p.click('[data-testid=acao-inverter]');
    await p.waitForFunction((n) => (window.__pedidosAoMotor ?? 0) > n, pedidos, ESPERA);
    await e.clicarEEsperar('[data-testid=ferramenta-cancelar]');
    expect(await e.mensagem()).toBe('Inverter a ordem: cancelado. O documento ficou como estava.');
    await p.evaluate(() => {
      window.__segurar = null;
      window.__soltar();
    });
    await p.waitForFunction((n) => (window.__respostasDoMotor ?? 0) > n, respostas, ESPERA);
    await p.waitForTimeout(1500);
    expect(await p.evaluate(() => window.__pedidosAoMotor)).toBe(pedidos + 1);
    expect(await e.mensagem()).toBe('Inverter a ordem: cancelado. O documento ficou como estava.');
    // The one thing done is the typed value: one undo takes it back, and the document is the file.
    await e.clicarEEsperar('[data-testid=leitor-desfazer]');
    expect(await p.isDisabled('[data-testid=leitor-desfazer]')).toBe(true);
    expect(await p.$('[data-testid=leitor-nao-salvo]')).toBeNull();
    expect(e.erros).toEqual([]);
  });
  it('the paragraph editor reads the blocks again after a value is typed without making a version: the value goes into the form data once, in the turn of the command started meanwhile', async () => {
    const { p } = e;
    const operacoes = () => p.evaluate(() => window.__chamadas.filter((c) => c.comando === 'motor_executar').map((c) => c.cabecalhos['x-tolvanesk-operacao']));
    await e.abrir(FORMULARIO, 'form_210966.pdf');
    await expect.poll(() => noVisor(e.p, 'return cap("form").forDocument(id).getFormFields().length'), ESPERA).toBeGreaterThan(5);
    await e.ferramenta('editar');
    await p.fill('[data-testid=campo-pagina]', '1');
    await e.agir('blocos-de-texto');
    await p.waitForSelector('[data-testid=editor-de-texto]', ESPERA);
    const antes = (await operacoes()).length;
    // The engine's answers are held: the listing that the typed value starts is still out when a tool starts.
    await p.evaluate(() => {
      window.__segurar = new Promise((ok) => (window.__soltar = ok));
    });
    await noVisor(e.p, `await cap("form").forDocument(id).setFormValues({ ${JSON.stringify(CAMPO)}: "Listado" }).toPromise()`);
    await p.waitForSelector('[data-testid=leitor-nao-salvo]', ESPERA);
    await expect.poll(async () => (await operacoes()).length, ESPERA).toBe(antes + 1);
    expect((await operacoes()).slice(antes)).toEqual(['blocos-de-texto']);
    await e.ferramenta('inverter');
    await p.click('[data-testid=acao-inverter]');
    await expect.poll(async () => (await operacoes()).length, ESPERA).toBe(antes + 2);
    await p.evaluate(() => {
      window.__segurar = null;
      window.__soltar();
    });
    await expect.poll(e.mensagem, ESPERA).toMatch(/^Ordem invertida em \d+ páginas\.\n/);
    await p.waitForTimeout(1000);
    // One fill of the form, in the tool's turn; the listings read the page.
    expect((await operacoes()).slice(antes).filter((o) => o !== 'blocos-de-texto')).toEqual(['preencher-formulario', 'inverter']);
    const salvo = await e.salvar();
    expect(execFileSync(PY, ['-c', XFA, salvo, join(e.pasta, 'listado-so-xfa.pdf')], { encoding: 'utf8' })).toMatch(/<Veterans_First_Name\s*>Listado<\/Veterans_First_Name\s*>/);
    expect(e.erros).toEqual([]);
  });
});
