// The form tool in the editor page over the real engine worker, on a corpus
// file: fields made on the page (over a typed rectangle and over the text
// selected in the viewer), their properties changed, a copy on other pages,
// a deletion and the orders; the viewer fills the new fields; pdftk fills
// the saved form and qpdf reads its values back; undo and redo step through
// the edits by their labels.
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { exigir } from './ambiente.mjs';
import { ESPERA, MOTOR, editorComMotor } from './motor-vivo.mjs';
import { noVisor } from './visor.mjs';

const CORPUS = join(process.env.TOLVANESK_SHARED_DIR ?? new URL('../../../shared', import.meta.url).pathname, 'corpus');
const QUATRO = join(CORPUS, 'pypdf/004-pdflatex-4-pages/pdflatex-4-pages.pdf');
const PROGRAMAS = ['qpdf', 'pdftk', '/usr/bin/python3'];

function semFerramenta() {
  const base = exigir();
  if (base) return base;
  const falta = PROGRAMAS.filter((p) => spawnSync('which', [p]).status !== 0);
  const pikepdf = spawnSync('/usr/bin/python3', ['-c', 'import pikepdf']).status === 0;
  const motivo = falta.length
    ? `missing ${falta.join(', ')}`
    : !pikepdf
      ? 'missing pikepdf'
      : !existsSync(MOTOR)
        ? `no engine worker at ${MOTOR} (TOLVANESK_MOTOR)`
        : !existsSync(QUATRO)
          ? `no corpus at ${CORPUS}`
          : null;
  if (motivo && process.env.CI) throw new Error(motivo);
  return motivo;
}
const motivo = semFerramenta();

// What the pikepdf expressions may read: `campos`, each field by its full name.
const AJUDA = `
campos = {}
def andar(n, antes):
    nome = antes + ('.' if antes and '/T' in n else '') + (str(n.T) if '/T' in n else '')
    if '/T' in n: campos[nome] = n
    for k in n.get('/Kids', []): andar(k, nome)
for f in pdf.Root.get('/AcroForm', {}).get('/Fields', []): andar(f, '')
def widgets(i):
    return sorted(str(a.get('/T', a.get('/Parent', {}).get('/T', ''))) for a in pdf.pages[i].get('/Annots', []) if a.get('/Subtype') == '/Widget')
`;
/** A Python expression over the file opened as `pdf` by pikepdf, printed as JSON. */
const pikepdf = (caminho, expressao) =>
  JSON.parse(execFileSync('/usr/bin/python3', ['-c', `import pikepdf,sys,json\npdf=pikepdf.open(sys.argv[1])\n${AJUDA}\nprint(json.dumps(${expressao}))`, caminho], { encoding: 'utf8' }));

/** The values of the fields as qpdf reads them, by full name. */
function valoresDe(caminho) {
  const lido = JSON.parse(execFileSync('qpdf', ['--json', '--json-key=acroform', caminho], { encoding: 'utf8', maxBuffer: 1 << 26 }));
  return Object.fromEntries(lido.acroform.fields.map((f) => [f.fullname, f.value]));
}

describe.skipIf(motivo)('the form tool over the engine worker', () => {
  let p, erros, pasta, mensagem, clicarEEsperar, salvar, ferramenta, agir, abrir, fechar;

  const escolher = (id, valor) => p.selectOption(`[data-testid=campo-${id}]`, valor);
  const escrever = (id, valor) => p.fill(`[data-testid=campo-${id}]`, valor);

  beforeAll(async () => {
    ({ p, erros, pasta, mensagem, clicarEEsperar, salvar, ferramenta, agir, abrir, fechar } = await editorComMotor(QUATRO, 'quatro.pdf'));
  }, 120000);

  afterAll(async () => {
    await fechar?.();
  });

  it('fields made on the page are filled in the viewer, by pdftk and read back by qpdf; undo and redo go by the labels', async () => {
    const antes = await salvar();
    await ferramenta('formulario');
    // A text field with its properties, over a typed rectangle.
    await escrever('nome', 'nome');
    await escrever('retangulo', '72 80 300 100');
    await escrever('dica', 'Seu nome completo');
    await escolher('obrigatorio', 'sim');
    await escrever('tamanhoMaximo', '40');
    expect(await agir('criar-campo')).toBe('1 mudança no formulário. O formulário tem 1 campo: nome.');
    const comNome = await salvar();
    // A check box and two radio buttons of one group.
    await escrever('dica', '');
    await escolher('obrigatorio', '');
    await escrever('tamanhoMaximo', '');
    await escolher('tipoDoCampo', 'caixa');
    await escrever('nome', 'aceito');
    await escrever('retangulo', '72 140 90 158');
    expect(await agir('criar-campo')).toBe('1 mudança no formulário. O formulário tem 2 campos: nome, aceito.');
    await escolher('tipoDoCampo', 'radio');
    await escrever('nome', '');
    await escrever('grupo', 'cor');
    for (const [valor, x] of [
      ['azul', 72],
      ['verde', 100],
    ]) {
      await escrever('valorDeExportacao', valor);
      await escrever('retangulo', `${x} 170 ${x + 18} 188`);
      await agir('criar-campo');
    }
    // A combo box over the text selected in the viewer.
    await escolher('tipoDoCampo', 'combo');
    await escrever('nome', 'estado');
    await escrever('opcoes', 'SP\nRJ\nMG');
    await noVisor(p, 'await cap("selection").forDocument(id).setSelection({ start: { page: 0, index: 0 }, end: { page: 0, index: 9 } }).toPromise()');
    expect(await agir('criar-campo')).toBe('1 mudança no formulário. O formulário tem 4 campos: nome, aceito, cor, estado.');
    const criado = await salvar();
    expect(pikepdf(criado, "[str(campos['nome'].TU), int(campos['nome'].Ff), int(campos['nome'].MaxLen), len(campos['cor'].Kids), str(campos['estado'].FT), [str(x) for x in campos['estado'].Opt]]")).toEqual([
      'Seu nome completo',
      2,
      40,
      2,
      '/Ch',
      ['SP', 'RJ', 'MG'],
    ]);
    // Over the first line of text, on the upper part of the page.
    const [x0, y0, x1, y1] = pikepdf(criado, "[float(x) for x in campos['estado'].Rect]");
    expect(x1 - x0).toBeGreaterThan(10);
    expect(y0).toBeGreaterThan(400);
    expect(y1 - y0).toBeGreaterThan(4);

    // The panel lists the fields; one chosen there is the one the properties go to.
    expect(await p.$$eval('[data-testid=campos-do-formulario] li', (li) => li.map((x) => x.getAttribute('data-nome')))).toEqual(['nome', 'aceito', 'cor', 'estado']);
    expect(await p.textContent('[data-testid=campo-do-formulario-3]')).toContain('estado · Caixa de combinação · página 1');
    // The check box moves to the selected text.
    await p.click('[data-testid=campo-escolher-1]');
    await expect.poll(() => p.inputValue('[data-testid=campo-nome]'), ESPERA).toBe('aceito');
    await noVisor(p, 'await cap("selection").forDocument(id).setSelection({ start: { page: 0, index: 0 }, end: { page: 0, index: 9 } }).toPromise()');
    expect(await agir('mover-campo')).toMatch(/^1 mudança no formulário\./);
    expect(pikepdf(await salvar(), "[float(x) for x in campos['aceito'].Rect] == [float(x) for x in campos['estado'].Rect]")).toBe(true);
    await clicarEEsperar('[data-testid=leitor-desfazer]');
    expect(await mensagem()).toBe('Desfeito: Mover o campo para a seleção');
    await p.click('[data-testid=campo-escolher-0]');
    await expect.poll(() => p.inputValue('[data-testid=campo-nome]'), ESPERA).toBe('nome');
    // Properties, a copy on pages 2 and 3 and the tab order.
    await escolher('tipoDoCampo', 'texto');
    await escolher('alinhamento', 'centro');
    await escolher('fonte', 'courier');
    await p.check('[data-testid=campo-mudarCores]');
    await escrever('corDaBorda', '#ff0000');
    expect(await agir('mudar-campo')).toMatch(/^1 mudança no formulário\./);
    const mudado = await salvar();
    expect(pikepdf(mudado, "[int(campos['nome'].Q), '/Cour' in str(campos['nome'].DA), [float(x) for x in campos['nome'].MK.BC]]")).toEqual([1, true, [1, 0, 0]]);
    await p.uncheck('[data-testid=campo-mudarCores]');
    await escolher('alinhamento', '');
    await escolher('fonte', '');
    await escrever('nome', 'aceito');
    await escrever('paginas', '2-3');
    expect(await agir('copiar-campo')).toMatch(/^1 mudança no formulário\./);
    await escolher('ordemDeTabulacao', 'colunas');
    expect(await agir('ordem-de-tabulacao')).toMatch(/^1 mudança no formulário\./);
    const copiado = await salvar();
    expect(pikepdf(copiado, "[widgets(i).count('aceito') for i in range(4)]")).toEqual([1, 1, 1, 0]);
    expect(pikepdf(copiado, "[str(p.get('/Tabs', '')) for p in pdf.pages][1:3]")).toEqual(['/C', '/C']);

    // Undo and redo step through the edits by their labels.
    const desfeitos = [];
    for (let i = 0; i < 3; i++) {
      await clicarEEsperar('[data-testid=leitor-desfazer]');
      desfeitos.push(await mensagem());
    }
    expect(desfeitos).toEqual(['Desfeito: Definir a ordem de tabulação', 'Desfeito: Copiar para as páginas', 'Desfeito: Mudar as propriedades']);
    expect(readFileSync(await salvar()).equals(readFileSync(criado))).toBe(true);
    await clicarEEsperar('[data-testid=leitor-desfazer]');
    expect(await mensagem()).toBe('Desfeito: Preparar formulário');
    await clicarEEsperar('[data-testid=leitor-refazer]');
    expect(await mensagem()).toBe('Refeito: Preparar formulário');
    expect(readFileSync(await salvar()).equals(readFileSync(criado))).toBe(true);
    await clicarEEsperar('[data-testid=leitor-refazer]');
    expect(await mensagem()).toBe('Refeito: Mudar as propriedades');
    expect(readFileSync(await salvar()).equals(readFileSync(mudado))).toBe(true);
    await clicarEEsperar('[data-testid=leitor-refazer]');
    await clicarEEsperar('[data-testid=leitor-refazer]');
    expect(await mensagem()).toBe('Refeito: Definir a ordem de tabulação');
    expect(readFileSync(await salvar()).equals(readFileSync(copiado))).toBe(true);

    // pdftk fills the form the page made; qpdf reads the values back.
    const dados = join(pasta, 'dados.xfdf');
    writeFileSync(
      dados,
      '<?xml version="1.0" encoding="UTF-8"?><xfdf xmlns="http://ns.adobe.com/xfdf/"><fields>' +
        '<field name="nome"><value>Maria Souza</value></field><field name="aceito"><value>Yes</value></field>' +
        '<field name="cor"><value>verde</value></field><field name="estado"><value>RJ</value></field></fields></xfdf>',
    );
    const preenchido = join(pasta, 'preenchido.pdf');
    execFileSync('pdftk', [copiado, 'fill_form', dados, 'output', preenchido]);
    expect(valoresDe(preenchido)).toMatchObject({ nome: 'u:Maria Souza', aceito: '/Yes', cor: '/verde', estado: 'u:RJ' });

    // The viewer fills the fields the engine made; the saved file holds the value.
    await expect.poll(() => noVisor(p, 'return cap("form").forDocument(id).getFormFields().length'), ESPERA).toBeGreaterThan(3);
    await noVisor(p, 'await cap("form").forDocument(id).setFormValues(a).toPromise()', { nome: 'Ana no visor', aceito: 'Yes', cor: 'azul', estado: 'MG' });
    await expect
      .poll(async () => {
        const v = valoresDe(await salvar());
        return [v['nome'], v['aceito'], v['cor'], v['estado']];
      }, ESPERA)
      .toEqual(['u:Ana no visor', '/Yes', '/azul', 'u:MG']);
    expect(erros).toEqual([]);
  });

  it('a field chosen in the list fills the form with its properties; a change sends only that one', async () => {
    await abrir(QUATRO, 'propriedades.pdf');
    // The last document's fields go with it, the tool left open: chosen or deleted there, a field of this one by the same name would change.
    await expect.poll(async () => (await p.$$('[data-testid=campos-do-formulario] li')).length, { timeout: 10000 }).toBe(0);
    await ferramenta('formulario');
    // Made with some properties; the others (alignment, colours) are the
    // field's defaults, which a patch that sent them back would write out.
    const dado = { nome: 'cep', retangulo: '72 80 300 100', dica: 'O CEP', tamanhoMaximo: '9', valorPadrao: '01000-000', padraoDoFormato: '99999-999', tamanhoDaFonte: '10', larguraDaBorda: '2' };
    const escolhas = { obrigatorio: 'sim', formato: 'mascara', fonte: 'courier', estiloDaBorda: 'tracejada' };
    await escolher('formato', 'mascara');
    for (const [id, v] of Object.entries(dado)) await escrever(id, v);
    for (const [id, v] of Object.entries(escolhas)) await escolher(id, v);
    expect(await agir('criar-campo')).toBe('1 mudança no formulário. O formulário tem 1 campo: cep.');
    const criado = await salvar();
    // What the form shows is taken away, then the field is chosen.
    for (const id of ['nome', 'dica', 'tamanhoMaximo', 'valorPadrao', 'tamanhoDaFonte', 'larguraDaBorda', 'padraoDoFormato']) await escrever(id, '');
    for (const id of ['obrigatorio', 'fonte', 'estiloDaBorda', 'formato']) await escolher(id, '');
    expect(await p.textContent('[data-testid=campo-do-formulario-0]')).toContain('cep · Texto · página 1 · 1º na tabulação');
    await p.click('[data-testid=campo-escolher-0]');
    await expect.poll(() => p.inputValue('[data-testid=campo-nome]'), ESPERA).toBe('cep');
    const padroes = { alinhamento: 'esquerda', corDoTexto: '#000000', corDaBorda: '#8c8c8c', corDoFundo: '#ffffff' };
    const mostrado = {};
    for (const id of [...Object.keys(dado), ...Object.keys(escolhas), ...Object.keys(padroes)]) if (id !== 'retangulo') mostrado[id] = await p.inputValue(`[data-testid=campo-${id}]`);
    const { retangulo, ...semLugar } = dado;
    expect(mostrado).toEqual({ ...semLugar, ...escolhas, ...padroes });
    expect(await p.isChecked('[data-testid=campo-mudarCores]')).toBe(true);

    // One property changed: only it reaches the engine, and only it changes in the file.
    await escrever('dica', 'O CEP de entrega');
    expect(await agir('mudar-campo')).toMatch(/^1 mudança no formulário\./);
    const mudado = await salvar();
    const dicionario = (caminho) => {
      const j = JSON.parse(execFileSync('qpdf', ['--json', '--json-key=qpdf', '--decode-level=none', caminho], { encoding: 'utf8', maxBuffer: 1 << 26 }));
      const objetos = j.qpdf[1];
      const campo = Object.values(objetos).find((o) => o?.value?.['/T'] === 'u:cep')?.value;
      // Each entry with what it refers to, one level down.
      const resolvido = (x) => (typeof x === 'string' && / R$/.test(x) ? objetos[`obj:${x}`]?.value ?? x : x);
      return Object.fromEntries(Object.entries(campo ?? {}).map(([k, v]) => [k, resolvido(v)]));
    };
    const antes = dicionario(criado);
    const depois = dicionario(mudado);
    expect(antes['/TU']).toBe('u:O CEP');
    expect(depois['/TU']).toBe('u:O CEP de entrega');
    const semAparencia = ({ '/TU': _t, '/AP': _a, ...resto }) => resto;
    expect(semAparencia(depois)).toEqual(semAparencia(antes));
    expect(Object.keys(antes)).toEqual(expect.arrayContaining(['/DA', '/DV', '/MaxLen', '/Ff', '/MK', '/BS', '/AA']));
    expect(antes['/Q']).toBeUndefined();
    // The form now starts from what the engine read after the change.
    expect(await p.inputValue('[data-testid=campo-dica]')).toBe('O CEP de entrega');
    await escolher('alinhamento', 'direita');
    expect(await agir('mudar-campo')).toMatch(/^1 mudança no formulário\./);
    const alinhado = dicionario(await salvar());
    expect(alinhado['/Q']).toBe(2);
    const { '/Q': _q, ...semAlinhamento } = alinhado;
    expect(semAparencia(semAlinhamento)).toEqual(semAparencia(depois));
    expect(erros).toEqual([]);
  });

  it("a number field's separators, negatives and currency are made as chosen, shown again when it is chosen, and changed alone", async () => {
    await abrir(QUATRO, 'moeda.pdf');
    await ferramenta('formulario');
    // The scripts every reader runs to show and check the field's value.
    const scripts = (caminho) => pikepdf(caminho, "[str(campos['valor'].AA.F.JS), str(campos['valor'].AA.K.JS)]");
    await escrever('nome', 'valor');
    await escrever('retangulo', '72 80 300 100');
    await escolher('formato', 'numero');
    await escrever('padraoDoFormato', '2');
    await escolher('separador', '0');
    await escolher('negativo', '2');
    await escrever('moeda', 'R$ ');
    expect(await agir('criar-campo')).toBe('1 mudança no formulário. O formulário tem 1 campo: valor.');
    const args = '2, 0, 2, 0, "R$ ", true';
    expect(scripts(await salvar())).toEqual([`AFNumber_Format(${args});`, `AFNumber_Keystroke(${args});`]);

    // Chosen again, the form shows what the engine reads in the field.
    for (const id of ['nome', 'padraoDoFormato', 'moeda']) await escrever(id, '');
    await escolher('formato', '');
    await p.click('[data-testid=campo-escolher-0]');
    await expect.poll(() => p.inputValue('[data-testid=campo-nome]'), ESPERA).toBe('valor');
    const mostrado = {};
    for (const id of ['formato', 'padraoDoFormato', 'separador', 'negativo', 'moeda']) mostrado[id] = await p.inputValue(`[data-testid=campo-${id}]`);
    expect(mostrado).toEqual({ formato: 'numero', padraoDoFormato: '2', separador: '0', negativo: '2', moeda: 'R$ ' });
    expect(await p.isChecked('[data-testid=campo-moedaDepois]')).toBe(false);

    // The symbol put after the number: the format changes, the decimals and separators stay.
    await p.check('[data-testid=campo-moedaDepois]');
    expect(await agir('mudar-campo')).toMatch(/^1 mudança no formulário\./);
    const depois = '2, 0, 2, 0, "R$ ", false';
    expect(scripts(await salvar())).toEqual([`AFNumber_Format(${depois});`, `AFNumber_Keystroke(${depois});`]);
    expect(erros).toEqual([]);
  });

  it('a form opened with no edit yet lists its fields to choose from; the listing makes no version', async () => {
    await abrir(QUATRO, 'lista.pdf');
    await ferramenta('formulario');
    await escrever('nome', 'existente');
    await escrever('retangulo', '72 80 300 100');
    await agir('criar-campo');
    await abrir(await salvar(), 'feito.pdf');
    const aberto = await salvar();
    await ferramenta('formulario');
    expect(await p.$('[data-testid=campos-do-formulario]')).toBeNull();
    expect(await agir('listar-campos')).toBe('O formulário tem 1 campo: existente.');
    expect(await p.textContent('[data-testid=campo-do-formulario-0]')).toContain('existente · Texto · página 1');
    await p.click('[data-testid=campo-escolher-0]');
    await expect.poll(() => p.inputValue('[data-testid=campo-nome]'), ESPERA).toBe('existente');
    expect(await p.isDisabled('[data-testid=leitor-desfazer]')).toBe(true);
    expect(readFileSync(await salvar()).equals(readFileSync(aberto))).toBe(true);
  });

  it('deleting a field leaves it in no reader; a refused edit changes nothing', async () => {
    await abrir(QUATRO, 'outro.pdf');
    await ferramenta('formulario');
    await escrever('nome', 'apagar');
    await escrever('retangulo', '72 80 300 100');
    await agir('criar-campo');
    const criado = await salvar();
    await agir('criar-campo');
    // The name is taken: the engine's refusal, and the document stays.
    expect(await mensagem()).toContain('a field named apagar already exists');
    expect(readFileSync(await salvar()).equals(readFileSync(criado))).toBe(true);
    await clicarEEsperar('[data-testid=campo-excluir-0]');
    expect(await mensagem()).toBe('1 mudança no formulário. O formulário não tem campos.');
    expect(await p.$('[data-testid=campos-do-formulario]')).toBeNull();
    const sem = await salvar();
    expect(pikepdf(sem, "[list(campos), sum(len(widgets(i)) for i in range(len(pdf.pages)))]")).toEqual([[], 0]);
    expect(valoresDe(sem)).toEqual({});
  });
});
