// The files the engine writes for the editor page's tools open in the page
// and save there: for each operation a tool runs that gives the page a
// document, a small file of its own is edited through the tool over the real
// engine worker; the viewer shows the pages of what the engine wrote, a note
// is made there and the page saves (a document the engine made anew through
// Save As, a protected one under its password). The saved file passes qpdf
// --check, reads in pikepdf and pdftotext, holds the note, and keeps the
// engine's edit as pikepdf (or pdftotext) reads it; a paragraph rewritten
// in the text editor among them. The text box's border
// chosen in the Anotar tool and a page's scale given only to the selected
// text's area under a name are among them. Extracting and splitting send
// their documents to a folder, not to the page: each file written there is
// opened in the page, takes a note and saves, judged the same way. Not here:
// the operations that only report (lists, searches, checks).
import { execFileSync, spawnSync } from 'node:child_process';
import { join } from 'node:path';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { PY, pikepdf, semFerramenta } from './leitores.mjs';
import { ESPERA, MOTOR, editorComMotor } from './motor-vivo.mjs';
import { folha, noVisor } from './visor.mjs';

const MINIMO = join(process.env.TOLVANESK_SHARED_DIR ?? new URL('../../../shared', import.meta.url).pathname, 'corpus/pypdf/001-trivial/minimal-document.pdf');
const motivo = semFerramenta({
  programas: ['qpdf', 'pdftotext', 'convert', PY],
  modulos: ['pikepdf'],
  arquivos: [
    [MINIMO, 'no corpus'],
    [MOTOR, `no engine worker at ${MOTOR} (TOLVANESK_MOTOR)`],
  ],
});

/**
 * Letter pages written by pikepdf, one line of Helvetica text each (at 72, 700),
 * with what a row asks for: `titulo` in the information dictionary, a red
 * square filled on page 1, a hairline stroked there, a square comment there,
 * or the file encrypted with an owner password alone. (A row's `marcado`,
 * `novo`, `notaAntes` and `senhaDoSalvo` are the test's own.)
 */
function escrever(caminho, { linhas = ['Texto da primeira pagina', 'Texto da segunda pagina'], titulo, vermelho, linhaFina, quadrado, dono } = {}) {
  const script = `import json,pikepdf,sys
o=json.loads(sys.argv[2])
pdf=pikepdf.new()
fonte=pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1, BaseFont=pikepdf.Name.Helvetica))
for n, linha in enumerate(o['linhas']):
    c=('BT /F1 14 Tf 72 700 Td (%s) Tj ET' % linha).encode()
    if n == 0 and o.get('vermelho'): c += b' q 1 0 0 rg 300 300 100 100 re f Q'
    if n == 0 and o.get('linhaFina'): c += b' q 0 w 0 G 72 500 m 500 500 l S Q'
    pg=pikepdf.Page(pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0,0,612,792], Resources=pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=fonte)), Contents=pdf.make_stream(c)))
    pdf.pages.append(pg)
if o.get('quadrado'):
    ap=pdf.make_stream(b'0 0 1 RG 2 w 1 1 98 98 re S', Type=pikepdf.Name.XObject, Subtype=pikepdf.Name.Form, BBox=[0,0,100,100])
    pdf.pages[0].Annots=pdf.make_indirect(pikepdf.Array([pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.Square, Rect=[100,100,200,200], C=[0,0,1], Contents=pikepdf.String('quadrado'), AP=pikepdf.Dictionary(N=ap)))]))
if o.get('titulo'): pdf.docinfo['/Title']=o['titulo']
if o.get('dono'): pdf.save(sys.argv[1], encryption=pikepdf.Encryption(owner=o['dono'], user='', R=6))
else: pdf.save(sys.argv[1])`;
  execFileSync(PY, ['-c', script, caminho, JSON.stringify({ linhas, titulo, vermelho, linhaFina, quadrado, dono })]);
}

/** The line width in force at each stroke of page 1's content. */
function strokeWidths(caminho) {
  const script = `import json,pikepdf,sys
pdf=pikepdf.open(sys.argv[1])
w=1.0
pilha=[]
out=[]
for operandos, op in pikepdf.parse_content_stream(pdf.pages[0]):
    op=str(op)
    if op == 'q': pilha.append(w)
    elif op == 'Q' and pilha: w=pilha.pop()
    elif op == 'w': w=float(operandos[0])
    elif op in ('S', 's'): out.append(w)
print(json.dumps(out))`;
  return JSON.parse(execFileSync(PY, ['-c', script, caminho], { encoding: 'utf8' }));
}
/** A Python expression over the file opened with its password as `pdf` by pikepdf, printed as JSON. */
const comSenha = (caminho, senha, expressao) =>
  JSON.parse(execFileSync(PY, ['-c', `import json,pikepdf,sys\npdf=pikepdf.open(sys.argv[1], password=sys.argv[2])\nprint(json.dumps(${expressao}))`, caminho, senha], { encoding: 'utf8' }));
const texto = (caminho, pagina = 1) => execFileSync('pdftotext', ['-f', String(pagina), '-l', String(pagina), '-layout', caminho, '-'], { encoding: 'utf8' });

/**
 * One row for each operation: the tool, the action's test id, the form's
 * values, whether the first words of page 1 are selected first, what the file
 * is made with (and whether the engine's result is a new document, saved
 * as a new file), the page count the viewer shows, and what the saved file keeps.
 */
const OPERACOES = [
  ['inverter', 'inverter', 'inverter', {}, false, {}, 2, (f) => expect(texto(f, 1)).toContain('segunda')],
  ['rotulos', 'rotulos', 'rotulos', { prefixo: 'Anexo-' }, false, {}, 2, (f) => expect(pikepdf(f, "str(pdf.Root.PageLabels.Nums[1].P)")).toBe('Anexo-')],
  ['caixa', 'cortar', 'caixa', { esquerda: '36' }, false, {}, 2, (f) => expect(pikepdf(f, '[float(x) for x in pdf.pages[0].obj.CropBox]')).toEqual([36, 0, 612, 792])],
  ['marcas', 'cabecalho-rodape', 'marcas', { 'cab-centro': 'Cabecalho do motor' }, false, {}, 2, (f) => expect(texto(f, 2)).toContain('Cabecalho do motor')],
  ['tarjar', 'ocultar', 'tarjar', { termos: 'primeira' }, false, {}, 2, (f) => expect(texto(f, 1)).not.toContain('primeira')],
  ['sanitizar', 'sanitizar', 'sanitizar', {}, false, { titulo: 'Titulo secreto' }, 2, (f) => expect(pikepdf(f, "str(pdf.docinfo.get('/Title', ''))")).not.toContain('secreto')],
  ['tirar-senha', 'proteger', 'tirar-senha', { senhaAtual: 'dono' }, false, { dono: 'dono' }, 2, (f) => expect(pikepdf(f, 'pdf.is_encrypted')).toBe(false)],
  ['marcar-acessibilidade', 'acessibilidade', 'marcar-automatico', {}, false, {}, 2, (f) => expect(pikepdf(f, "'/StructTreeRoot' in pdf.Root")).toBe(true)],
  ['compactar', 'compactar', 'compactar', {}, false, {}, 2, (f) => expect(texto(f, 2)).toContain('segunda')],
  ['corrigir-linhas-finas', 'linhas-finas', 'corrigir-linhas-finas', {}, false, { linhaFina: true }, 2, (f) => expect(strokeWidths(f)).toEqual([0.25])],
  ['converter-cores', 'cores', 'converter-cores', {}, false, { vermelho: true }, 2, (f) => expect(pikepdf(f, "[str(op) for o, op in pikepdf.parse_content_stream(pdf.pages[0])]")).not.toContain('rg')],
  ['achatar', 'achatar', 'achatar', {}, false, { quadrado: true }, 2, (f) => expect(pikepdf(f, "[str(a.Subtype) for a in pdf.pages[0].get('/Annots', [])]")).not.toContain('/Square')],
  ['editar-objetos', 'caixa-de-texto', 'adicionar-texto', { texto: 'Caixa do motor' }, false, {}, 2, (f) => expect(texto(f, 1)).toContain('Caixa do motor')],
  ['juntar', 'combinar', 'juntar', { arquivos: 'outro.pdf' }, false, { novo: true }, 3, (f) => expect(texto(f, 3)).toContain('Pagina do outro')],
  ['substituir', 'substituir', 'substituir', { outro: 'outro.pdf', paginas: '2' }, false, {}, 2, (f) => expect([texto(f, 1), texto(f, 2)].map((t) => t.includes('outro'))).toEqual([false, true])],
  ['proteger-com-senha', 'proteger', 'proteger-com-senha', { senha: 'abc' }, false, { senhaDoSalvo: 'abc' }, 2, (f) => expect(comSenha(f, 'abc', "[pdf.is_encrypted, len(pdf.pages)]")).toEqual([true, 2])],
  ['converter-pdfa', 'converter-pdfa', 'converter-pdfa', {}, false, {}, 2, (f) => expect(pikepdf(f, "str(pdf.open_metadata().get('pdfaid:part', ''))")).toBe('2')],
  ['preparar-formulario', 'formulario', 'criar-campo', { nome: 'campo1', retangulo: '300 300 400 320' }, false, {}, 2, (f) => expect(pikepdf(f, "[str(x.T) for x in pdf.Root.AcroForm.Fields]")).toEqual(['campo1'])],
  ['tirar-marcas', 'cabecalho-rodape', 'tirar-marcas', {}, false, { marcado: 'Marca a tirar' }, 2, (f) => expect(texto(f, 1)).not.toContain('Marca a tirar')],
  ['importar-dados', 'importar-dados', 'importar-dados', { dados: 'comentado.pdf' }, false, {}, 2, (f) => expect(pikepdf(f, "[str(a.Subtype) for a in pdf.pages[0].get('/Annots', [])]")).toContain('/Square')],
  // The text editor: page 1's blocks listed, the first line's paragraph rewritten and the editor closed.
  ['editar-texto', 'editar', 'blocos-de-texto', { pagina: '1' }, false, { reescrever: 'Linha reescrita no editor' }, 2, (f) => expect([texto(f, 1).includes('Linha reescrita no editor'), texto(f, 1).includes('primeira')]).toEqual([true, false])],
  ['criar', 'imagens-pdf', 'criar', { arquivos: 'selo.png' }, false, { novo: true }, 1, (f) => expect(pikepdf(f, 'len(pdf.pages[0].images)')).toBe(1)],
  ['editar-links', 'links', 'adicionar-link', { endereco: 'https://tolvanesk.example/a' }, true, {}, 2, (f) => expect(pikepdf(f, "[str(a.A.URI) for a in pdf.pages[0].get('/Annots', []) if a.Subtype == '/Link']")).toEqual(['https://tolvanesk.example/a'])],
  [
    'editar-comentarios: a text box with a border',
    'anotar',
    'anotar',
    { especie: 'caixa-de-texto', conteudo: 'Caixa com borda', larguraDaBorda: '2', corDaBorda: '#0000ff' },
    true,
    { notaAntes: true },
    2,
    (f) =>
      expect(pikepdf(f, "[[float(a.BS.W), str(a.DA)] for a in pdf.pages[0].get('/Annots', []) if a.Subtype == '/FreeText']")).toEqual([[2, expect.stringMatching(/\b0 0 1 RG\b/)]]),
  ],
  [
    "editar-comentarios: a scale on the selected text's area",
    'formas',
    'escala-da-pagina',
    { especie: 'distancia', papel: '36', real: '3', unidade: 'ft', escalaNaArea: true, nomeDaEscala: 'Planta' },
    true,
    { notaAntes: true },
    2,
    (f) => {
      const [vp] = pikepdf(f, "[{'bbox': [float(x) for x in v.BBox], 'nome': str(v.Name), 'r': str(v.Measure.R)} for v in pdf.pages[0].get('/VP', [])]");
      expect(vp).toMatchObject({ nome: 'Planta', r: '36 pt = 3 ft' });
      // The selected words' box, at the line's place (72, 700), not the whole page.
      const [x0, y0, x1, y1] = vp.bbox;
      expect([x0 >= 60 && x0 <= 80, y0 >= 680 && y0 <= 705, x1 > x0 && x1 < 300, y1 > 700 && y1 <= 725]).toEqual([true, true, true, true]);
    },
  ],
];

/**
 * The operations whose documents go to a folder: the tool, the action, the
 * form's values, and the words of page 1 of each file written, in order.
 */
const PARA_A_PASTA = [
  ['extrair-paginas', 'extrair', 'extrair-paginas', { paginas: '2' }, ['segunda']],
  ['dividir-pdf', 'dividir', 'dividir-pdf', { intervalos: '1\n2' }, ['primeira', 'segunda']],
];

describe.skipIf(motivo)('what the engine writes opens, takes a note and saves in the page', { timeout: 300000 }, () => {
  let p, erros, pasta, mensagem, salvar, salvarComo, salvosNaPasta, ferramenta, agir, abrir, fechar;

  beforeAll(async () => {
    ({ p, erros, pasta, mensagem, salvar, salvarComo, salvosNaPasta, ferramenta, agir, abrir, fechar } = await editorComMotor(MINIMO, 'minimo.pdf'));
    // The folder save answers the folder and the count of files it was sent.
    await p.evaluate(() => {
      window.__funcoes.leitor_salvar_na_pasta = (_corpo, opcoes) => ({ pasta: 'destino', arquivos: opcoes.headers['x-tolvanesk-tamanhos'].split(',').length });
    });
  }, 120000);

  afterAll(async () => {
    await fechar?.();
  });

  /** Selects the first characters of page 1, again until the document shown keeps the selection. */
  const selecionar = () =>
    expect
      .poll(
        () =>
          noVisor(
            p,
            `const s = cap('selection').forDocument(id);
             await s.setSelection({ start: { page: 0, index: 0 }, end: { page: 0, index: 8 } }).toPromise();
             await new Promise((pronto) => setTimeout(pronto, 150));
             return dm.getActiveDocumentId() === id && s.getBoundingRects().length > 0;`,
          ),
        ESPERA,
      )
      .toBe(true);

  /** A note made in the viewer on page 1, left unsaved. */
  async function notaDoVisor(texto) {
    await noVisor(
      p,
      `const x = cap('annotation').forDocument(id);
       x.createAnnotation(0, { type: 1, id: crypto.randomUUID(), pageIndex: 0, rect: { origin: { x: 30, y: 30 }, size: { width: 24, height: 24 } }, contents: a, opacity: 1 });
       await x.commit().toPromise();`,
      texto,
    );
    await expect.poll(() => p.$('[data-testid=leitor-nao-salvo]').then((e) => e !== null), ESPERA).toBe(true);
  }

  it.each(OPERACOES)('%s', async (nome, id, acao, valores, comSelecao, fixture, paginas, guardou) => {
    // A row that failed before its save leaves changes the next opening would ask about.
    if (await p.$('[data-testid=leitor-nao-salvo]')) await ((await p.$('[data-testid=leitor-salvar]')) ? salvar() : salvarComo(`antes-de-${acao}.pdf`));
    const arquivo = join(pasta, `${acao}.pdf`);
    if (fixture.marcado) {
      // Marks the engine put on the file before: the header given.
      const antes = join(pasta, `${acao}-sem-marcas.pdf`);
      escrever(antes, fixture);
      execFileSync(MOTOR, ['run', 'marcas', '--opcoes', JSON.stringify({ nome: 'marcado.pdf', cabecalho: ['', fixture.marcado, ''], rodape: ['', '', ''] }), '--saida', arquivo, antes]);
      expect(texto(arquivo, 1)).toContain(fixture.marcado);
    } else escrever(arquivo, fixture);
    // The other files a row's form takes: a page of another PDF, a commented one, a picture.
    escrever(join(pasta, 'outro.pdf'), { linhas: ['Pagina do outro'] });
    escrever(join(pasta, 'comentado.pdf'), { quadrado: true });
    execFileSync('convert', ['-size', '90x40', 'xc:#3366cc', join(pasta, 'selo.png')]);
    await abrir(arquivo, `${acao}.pdf`);
    await ferramenta(id);
    for (const [campo, valor] of Object.entries(valores)) {
      const seletor = `[data-testid=campo-${campo}]`;
      await p.waitForSelector(seletor, ESPERA);
      const tag = await p.$eval(seletor, (e) => `${e.tagName}:${e.getAttribute('type') ?? ''}`);
      if (tag.startsWith('SELECT')) await p.selectOption(seletor, valor);
      else if (tag === 'INPUT:checkbox') await p.setChecked(seletor, valor);
      else if (tag === 'INPUT:file') await p.setInputFiles(seletor, join(pasta, valor));
      else await p.fill(seletor, valor);
    }
    // Where the row asks, a note left unsaved before the edit: the edit keeps it.
    if (fixture.notaAntes) await notaDoVisor(`nota antes de ${acao}`);
    if (comSelecao) await selecionar();
    const dito = await agir(acao);
    // Not an option's refusal ("chave: …") nor the engine's.
    expect(dito, nome).not.toMatch(/^[a-z][a-zA-Z.[\]0-9_-]*: |o motor recusou/);

    if (fixture.reescrever) {
      // The paragraph of the first line, given a new text and applied; the editor closed over the new version.
      await p.waitForSelector('[data-testid=editor-de-texto] img', ESPERA);
      const alvo = await p.$$eval('.tv-edt-bloco', (bs) => bs.findIndex((b) => b.title.includes('primeira')));
      expect(alvo, 'the block of the first line').toBeGreaterThanOrEqual(0);
      await p.click(`[data-testid=bloco-${alvo}]`);
      await p.fill('[data-testid=bloco-texto]', fixture.reescrever);
      await p.click('[data-testid=bloco-aplicar]');
      await expect.poll(mensagem, ESPERA).toMatch(/^Parágrafo reescrito/);
      await p.click('[data-testid=editar-texto-fechar]');
      await p.waitForSelector('[data-testid=editor-de-texto]', { ...ESPERA, state: 'detached' });
    }
    // The viewer shows the pages of the file the engine wrote.
    await expect.poll(() => noVisor(p, 'return dm.getActiveDocument()?.pageCount ?? 0'), ESPERA).toBe(paginas);
    await folha(p);
    await notaDoVisor(`nota depois de ${acao}`);
    // A document the engine made anew is saved as a new file.
    const salvo = fixture.novo ? await salvarComo(`${acao}-novo.pdf`) : await salvar();

    const senha = fixture.senhaDoSalvo ?? '';
    const qpdf = spawnSync('qpdf', ['--check', `--password=${senha}`, salvo], { encoding: 'utf8' });
    expect(qpdf.status, qpdf.stdout + qpdf.stderr).toBe(0);
    expect(comSenha(salvo, senha, 'len(pdf.pages)')).toBe(paginas);
    const lido = spawnSync('pdftotext', ['-upw', senha, salvo, '-'], { encoding: 'utf8' });
    expect(lido.status, lido.stderr).toBe(0);
    expect(comSenha(salvo, senha, "[str(a.get('/Contents', '')) for pg in pdf.pages for a in pg.get('/Annots', []) if a.get('/Subtype') == '/Text']")).toEqual(expect.arrayContaining([`nota depois de ${acao}`, ...(fixture.notaAntes ? [`nota antes de ${acao}`] : [])]));
    guardou(salvo);
    expect(erros, await mensagem()).toEqual([]);
  });

  it.each(PARA_A_PASTA)('%s: each file written to the folder', async (nome, id, acao, valores, primeiras) => {
    if (await p.$('[data-testid=leitor-nao-salvo]')) await salvar();
    const arquivo = join(pasta, `${acao}.pdf`);
    escrever(arquivo);
    await abrir(arquivo, `${acao}.pdf`);
    await ferramenta(id);
    for (const [campo, valor] of Object.entries(valores)) await p.fill(`[data-testid=campo-${campo}]`, valor);
    const n = primeiras.length;
    expect(await agir(acao), nome).toBe(`${n} ${n === 1 ? 'documento salvo' : 'documentos salvos'} na pasta destino.`);
    const partes = await salvosNaPasta();
    expect(partes).toHaveLength(n);
    for (const [k, parte] of partes.entries()) {
      await abrir(parte.caminho, parte.nome);
      await expect.poll(() => noVisor(p, 'return dm.getActiveDocument()?.pageCount ?? 0'), ESPERA).toBe(1);
      await folha(p);
      await notaDoVisor(`nota em ${parte.nome}`);
      const salvo = await salvar();
      const qpdf = spawnSync('qpdf', ['--check', salvo], { encoding: 'utf8' });
      expect(qpdf.status, qpdf.stdout + qpdf.stderr).toBe(0);
      expect(pikepdf(salvo, 'len(pdf.pages)')).toBe(1);
      expect(pikepdf(salvo, "[str(a.get('/Contents', '')) for a in pdf.pages[0].get('/Annots', []) if a.get('/Subtype') == '/Text']")).toEqual([`nota em ${parte.nome}`]);
      expect(texto(salvo, 1), parte.nome).toContain(primeiras[k]);
    }
    expect(erros, await mensagem()).toEqual([]);
  });
});
