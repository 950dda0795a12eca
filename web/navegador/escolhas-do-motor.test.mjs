// Choices of the engine's edits that the page offers in its tools, over the
// real engine worker: a whole page's content pasted on another page (the
// objects tool), a table header's scope and a table undone into plain tags
// (the accessibility list), a form field's special format (the form tool)
// and the icon of a note, made with Anotar or changed from the comments
// list. Before each, a note is made in the viewer and left unsaved: the
// engine's edit keeps it. Each saved file
// is read by pikepdf, pdftotext, PyMuPDF and qpdf; the words each control
// shows are the pt-BR dictionary's, and the other languages have them too.
import { execFileSync, spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { DICIONARIO_DAS_FERRAMENTAS } from '../src/app/leitor/dicionario-das-ferramentas.ts';
import { PY, pikepdf, semFerramenta } from './leitores.mjs';
import { ESPERA, MOTOR, editorComMotor } from './motor-vivo.mjs';
import { noVisor } from './visor.mjs';

const CORPUS = join(process.env.TOLVANESK_SHARED_DIR ?? new URL('../../../shared', import.meta.url).pathname, 'corpus');
const MINIMO = join(CORPUS, 'pypdf/001-trivial/minimal-document.pdf');
const motivo = semFerramenta({
  programas: ['qpdf', 'pdftotext', PY],
  modulos: ['pikepdf', 'fitz'],
  arquivos: [
    [MINIMO, `no corpus at ${CORPUS}`],
    [MOTOR, `no engine worker at ${MOTOR} (TOLVANESK_MOTOR)`],
  ],
});

/** The texts of the notes (/Text) of every page, sorted, each with its icon. */
const notas = (caminho) => pikepdf(caminho, "sorted([str(a.get('/Contents', '')), str(a.get('/Name', ''))] for pg in pdf.pages for a in pg.get('/Annots', []) if a.get('/Subtype') == '/Text')");
const textoDe = (caminho, n) =>
  execFileSync('pdftotext', ['-f', String(n), '-l', String(n), caminho, '-'], { encoding: 'utf8' })
    .replace(/\s+/g, ' ')
    .trim();
const limpo = (caminho) => {
  const r = spawnSync('qpdf', ['--check', caminho], { encoding: 'utf8' });
  expect(r.status, r.stdout + r.stderr).toBe(0);
};

/** Pages of Helvetica text written by pikepdf, one line each. */
function paginas(caminho, linhas) {
  const script = `import pikepdf,sys
pdf=pikepdf.new()
fonte=pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1, BaseFont=pikepdf.Name.Helvetica))
for linha in sys.argv[2:]:
    pdf.pages.append(pikepdf.Page(pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0,0,612,792], Resources=pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=fonte)), Contents=pdf.make_stream(('BT /F1 14 Tf 72 %d Td (%s) Tj ET' % (700 - 40 * len(pdf.pages), linha)).encode()))))
pdf.save(sys.argv[1])`;
  execFileSync(PY, ['-c', script, caminho, ...linhas]);
}

/** A tagged page holding a table of one row: a header cell and a data cell, each over its text. */
function tabela(caminho) {
  const script = `import pikepdf,sys
pdf=pikepdf.new()
fonte=pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1, BaseFont=pikepdf.Name.Helvetica))
conteudo=b'/TH <</MCID 0>> BDC BT /F1 14 Tf 72 700 Td (Nome) Tj ET EMC /TD <</MCID 1>> BDC BT /F1 14 Tf 200 700 Td (Ana) Tj ET EMC'
pdf.pages.append(pikepdf.Page(pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0,0,612,792], Resources=pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=fonte)), Contents=pdf.make_stream(conteudo), StructParents=0)))
pg=pdf.pages[0].obj
N=pikepdf.Name
raiz=pdf.make_indirect(pikepdf.Dictionary(Type=N.StructTreeRoot))
doc=pdf.make_indirect(pikepdf.Dictionary(Type=N.StructElem, S=N.Document, P=raiz))
tab=pdf.make_indirect(pikepdf.Dictionary(Type=N.StructElem, S=N.Table, P=doc))
tr=pdf.make_indirect(pikepdf.Dictionary(Type=N.StructElem, S=N.TR, P=tab))
th=pdf.make_indirect(pikepdf.Dictionary(Type=N.StructElem, S=N.TH, P=tr, Pg=pg, K=0))
td=pdf.make_indirect(pikepdf.Dictionary(Type=N.StructElem, S=N.TD, P=tr, Pg=pg, K=1))
tr.K=pikepdf.Array([th, td]); tab.K=pikepdf.Array([tr]); doc.K=pikepdf.Array([tab]); raiz.K=pikepdf.Array([doc])
raiz.ParentTree=pdf.make_indirect(pikepdf.Dictionary(Nums=pikepdf.Array([0, pikepdf.Array([th, td])])))
raiz.ParentTreeNextKey=1
pdf.Root.StructTreeRoot=raiz
pdf.Root.MarkInfo=pikepdf.Dictionary(Marked=True)
pdf.Root.Lang=pikepdf.String('pt-BR')
pdf.save(sys.argv[1])`;
  execFileSync(PY, ['-c', script, caminho]);
}

/** The types of the structure tree's tags, depth first, with a header's scope after it. */
const marcas = (caminho) =>
  pikepdf(
    caminho,
    `(lambda f: f(f, pdf.Root.StructTreeRoot))(lambda f, n: [y for x in (list(n.K) if isinstance(n.get('/K'), pikepdf.Array) else [n.K] if '/K' in n else []) if isinstance(x, pikepdf.Dictionary) and '/S' in x for y in [str(x.S)[1:] + (':' + str(x.A.Scope)[1:] if '/A' in x and isinstance(x.A, pikepdf.Dictionary) and '/Scope' in x.A else '')] + f(f, x)])`,
  );

/** The words a dictionary key stands for in pt-BR, checked to be in the other languages too. */
function palavras(chave) {
  for (const idioma of ['en-US', 'es-MX']) expect(DICIONARIO_DAS_FERRAMENTAS[idioma]?.[chave], `${idioma} ${chave}`).toBeTruthy();
  return DICIONARIO_DAS_FERRAMENTAS['pt-BR'][chave];
}

describe.skipIf(motivo)("the engine's choices the tools offer, over the engine worker", { timeout: 300000 }, () => {
  let p, erros, pasta, mensagem, clicarEEsperar, salvar, ferramenta, agir, abrir, fechar;

  beforeAll(async () => {
    ({ p, erros, pasta, mensagem, clicarEEsperar, salvar, ferramenta, agir, abrir, fechar } = await editorComMotor(MINIMO, 'minimo.pdf'));
  }, 120000);

  afterAll(async () => {
    await fechar?.();
  });

  /** A note made in the viewer on a page (from 0), left unsaved. */
  const notaDoVisor = async (texto, pagina = 0) => {
    await noVisor(
      p,
      `const [t, pg] = a;
       const x = cap('annotation').forDocument(id);
       x.createAnnotation(pg, { type: 1, id: crypto.randomUUID(), pageIndex: pg, rect: { origin: { x: 30, y: 30 }, size: { width: 24, height: 24 } }, contents: t, opacity: 1 });
       await x.commit().toPromise();`,
      [texto, pagina],
    );
    await expect.poll(() => p.$('[data-testid=leitor-nao-salvo]').then((e) => e !== null), ESPERA).toBe(true);
  };
  const feitos = () => p.evaluate(() => Number(document.querySelector('tv-leitor-page')?.getAttribute('data-feitos') ?? 0));
  /** Chooses in a menu that runs an engine edit, and waits for it to end. */
  async function escolherEEsperar(seletor, valor) {
    const antes = await feitos();
    await p.selectOption(seletor, valor);
    await expect.poll(feitos, ESPERA).toBeGreaterThan(antes);
  }
  const opcoesDe = (seletor) => p.$$eval(`${seletor} option`, (os) => os.map((o) => [o.value, o.textContent.trim()]));
  const escrever = (id, valor) => p.fill(`[data-testid=campo-${id}]`, String(valor));

  it("objetos: a page's whole content is pasted on another page, moved or not, beside a note left unsaved; undo steps back", async () => {
    const tres = join(pasta, 'tres.pdf');
    paginas(tres, ['Primeira pagina copiada', 'Segunda pagina recebe', 'Terceira pagina']);
    await abrir(tres, 'tres.pdf');
    const antes = await salvar();
    await notaDoVisor('nota antes da colagem', 1);
    await ferramenta('objetos');
    expect(await p.textContent('[data-testid=acao-colar-pagina]')).toContain(palavras('ferr.obj.colarPagina'));
    await escrever('pagina', 2);
    await escrever('dePagina', 1);
    expect(await agir('colar-pagina')).toBe('1 mudança nos objetos da página.');
    const colada = await salvar();
    limpo(colada);
    expect(textoDe(colada, 2)).toContain('Primeira pagina copiada');
    expect(textoDe(colada, 2)).toContain('Segunda pagina recebe');
    expect(textoDe(colada, 1)).toBe('Primeira pagina copiada');
    expect(textoDe(colada, 3)).toBe('Terceira pagina');
    expect(notas(colada).map(([t]) => t)).toEqual(['nota antes da colagem']);
    // On its own page it must move: the copy lands 300 pt lower.
    await escrever('pagina', 3);
    await escrever('dePagina', 3);
    expect(await agir('colar-pagina')).toBe('deslocamento: diga quanto deslocar, para a direita ou para baixo');
    await escrever('dy', 300);
    expect(await agir('colar-pagina')).toBe('1 mudança nos objetos da página.');
    const dobrada = await salvar();
    expect(textoDe(dobrada, 3).match(/Terceira pagina/g)).toHaveLength(2);
    const alturas = execFileSync('pdftotext', ['-bbox', '-f', '3', '-l', '3', dobrada, '-'], { encoding: 'utf8' })
      .match(/<word [^>]*yMin="([^"]+)"[^>]*>Terceira<\/word>/g)
      .map((w) => Number(/yMin="([^"]+)"/.exec(w)[1]))
      .sort((a, b) => a - b);
    expect(Math.abs(alturas[1] - alturas[0] - 300)).toBeLessThanOrEqual(1);
    // Undone, the pages read as after the first paste (the save writes its own date).
    await clicarEEsperar('[data-testid=leitor-desfazer]');
    expect(await mensagem()).toBe('Desfeito: Colar aqui a página copiada inteira');
    const desfeita = await salvar();
    for (const k of [1, 2, 3]) expect(textoDe(desfeita, k)).toBe(textoDe(colada, k));
    expect(notas(desfeita)).toEqual(notas(colada));
    expect(notas(antes)).toEqual([]);
    expect(erros).toEqual([]);
  });

  it("acessibilidade: a table header takes each scope and loses it, and a table undone leaves plain tags over the same text, beside notes left unsaved", async () => {
    const arquivo = join(pasta, 'tabela.pdf');
    tabela(arquivo);
    await abrir(arquivo, 'tabela.pdf');
    await notaDoVisor('nota antes do alcance');
    await ferramenta('acessibilidade');
    await agir('acessibilidade');
    await p.waitForSelector('[data-testid=marca-0]', ESPERA);
    const papeis = () => p.$$eval('[data-testid=a11y-marcas] li', (li) => li.map((x) => x.getAttribute('data-papel')));
    expect(await papeis()).toEqual(['Document', 'Table', 'TR', 'TH', 'TD']);
    const th = (await papeis()).indexOf('TH');
    // Only the header offers a scope, only the table its undoing.
    expect(await p.$$('[data-testid^=marca-escopo-]')).toHaveLength(1);
    expect(await p.$$('[data-testid^=marca-desfazer-tabela-]')).toHaveLength(1);
    expect(await opcoesDe(`[data-testid=marca-escopo-${th}]`)).toEqual([['', palavras('painel.a11y.escopo.escolher')], ...['Row', 'Column', 'Both', 'nenhum'].map((e) => [e, palavras('painel.a11y.escopo.' + e)])]);
    for (const escopo of ['Column', 'Row', 'Both']) {
      await escolherEEsperar(`[data-testid=marca-escopo-${th}]`, escopo);
      expect(await mensagem(), escopo).toMatch(/^O documento tem agora 5 marcas/);
      expect(marcas(await salvar()), escopo).toEqual(['Document', 'Table', 'TR', `TH:${escopo}`, 'TD']);
      // The menu asks again for the next choice.
      expect(await p.inputValue(`[data-testid=marca-escopo-${th}]`)).toBe('');
    }
    await escolherEEsperar(`[data-testid=marca-escopo-${th}]`, 'nenhum');
    const semAlcance = await salvar();
    expect(marcas(semAlcance)).toEqual(['Document', 'Table', 'TR', 'TH', 'TD']);
    expect(notas(semAlcance).map(([t]) => t)).toEqual(['nota antes do alcance']);

    await notaDoVisor('nota antes de desfazer');
    const tabelaDe = (await papeis()).indexOf('Table');
    expect(await p.textContent(`[data-testid=marca-desfazer-tabela-${tabelaDe}]`)).toBe(palavras('painel.a11y.desfazerTabela'));
    await clicarEEsperar(`[data-testid=marca-desfazer-tabela-${tabelaDe}]`);
    expect(await mensagem()).toMatch(/^O documento tem agora 5 marcas/);
    const desfeita = await salvar();
    limpo(desfeita);
    expect(marcas(desfeita)).toEqual(['Document', 'Div', 'Div', 'P', 'P']);
    expect(textoDe(desfeita, 1)).toBe('Nome Ana');
    expect(notas(desfeita).map(([t]) => t)).toEqual(['nota antes de desfazer', 'nota antes do alcance']);
    await expect.poll(papeis, ESPERA).toEqual(['Document', 'Div', 'Div', 'P', 'P']);
    expect(erros).toEqual([]);
  });

  it('formulario: a field made with a special format, shown again when chosen and changed alone, as PyMuPDF reads its scripts, beside a note left unsaved', async () => {
    await abrir(MINIMO, 'especial.pdf');
    await notaDoVisor('nota antes do campo');
    await ferramenta('formulario');
    await p.selectOption('[data-testid=campo-formato]', 'especial');
    expect(await opcoesDe('[data-testid=campo-especial]')).toEqual(['0', '1', '2', '3'].map((c) => [c, palavras('ferr.form.especial.' + c)]));
    expect(await p.$eval('[data-testid=campo-formato] option[value=especial]', (o) => o.textContent.trim())).toBe(palavras('ferr.form.formato.especial'));
    await escrever('nome', 'fone');
    await escrever('retangulo', '72 80 300 100');
    await p.selectOption('[data-testid=campo-especial]', '2');
    expect(await agir('criar-campo')).toBe('1 mudança no formulário. O formulário tem 1 campo: fone.');
    const scripts = (caminho) =>
      JSON.parse(execFileSync(PY, ['-c', 'import fitz,json,sys\nd=fitz.open(sys.argv[1])\nprint(json.dumps([[w.field_name, w.script_format, w.script_stroke] for w in d[0].widgets()]))', caminho], { encoding: 'utf8' }));
    const criado = await salvar();
    limpo(criado);
    expect(scripts(criado)).toEqual([['fone', 'AFSpecial_Format(2);', 'AFSpecial_Keystroke(2);']]);
    expect(notas(criado).map(([t]) => t)).toEqual(['nota antes do campo']);

    // Chosen in the list, the form shows the special format the engine read.
    await p.selectOption('[data-testid=campo-formato]', '');
    await p.click('[data-testid=campo-escolher-0]');
    await expect.poll(() => p.inputValue('[data-testid=campo-formato]'), ESPERA).toBe('especial');
    expect(await p.inputValue('[data-testid=campo-especial]')).toBe('2');
    await notaDoVisor('nota antes da mudança');
    await p.selectOption('[data-testid=campo-especial]', '3');
    expect(await agir('mudar-campo')).toMatch(/^1 mudança no formulário\./);
    const mudado = await salvar();
    expect(scripts(mudado)).toEqual([['fone', 'AFSpecial_Format(3);', 'AFSpecial_Keystroke(3);']]);
    expect(notas(mudado).map(([t]) => t)).toEqual(['nota antes da mudança', 'nota antes do campo']);
    expect(erros).toEqual([]);
  });

  it("anotar: a note takes the icon chosen, the engine's own when none is, beside a note left unsaved", async () => {
    const duas = join(pasta, 'duas.pdf');
    paginas(duas, ['Texto para a nota com icone', 'Texto para a nota comum']);
    await abrir(duas, 'duas.pdf');
    await notaDoVisor('nota do visor');
    await ferramenta('anotar');
    await p.waitForSelector('[data-testid=campo-iconeDaNota]', ESPERA);
    const icones = await opcoesDe('[data-testid=campo-iconeDaNota]');
    // The worker's names, each in the dictionary's words.
    expect(icones.map(([v]) => v)).toEqual(['comentario', 'nota', 'ajuda', 'inserir', 'chave', 'novo-paragrafo', 'paragrafo', 'visto', 'circulo', 'cruz', 'mira', 'estrela', 'seta-direita', 'seta-acima']);
    for (const [v, texto] of icones) expect(texto).toBe(palavras('ferr.comentar.iconeDaNota.' + v));
    // The icon is a note's: another kind does not offer it.
    await p.selectOption('[data-testid=campo-especie]', 'realce');
    expect(await p.$('[data-testid=campo-iconeDaNota]')).toBeNull();
    await p.selectOption('[data-testid=campo-especie]', 'nota');

    const selecionar = (pagina) =>
      expect
        .poll(
          () =>
            noVisor(
              p,
              `const selecao = cap('selection').forDocument(id);
               await selecao.setSelection({ start: { page: a, index: 0 }, end: { page: a, index: 10 } }).toPromise();
               await new Promise((pronto) => setTimeout(pronto, 150));
               return dm.getActiveDocumentId() === id && selecao.getBoundingRects().length > 0;`,
              pagina,
            ),
          ESPERA,
        )
        .toBe(true);
    await p.selectOption('[data-testid=campo-iconeDaNota]', 'estrela');
    await escrever('conteudo', 'Nota estrela');
    await selecionar(0);
    expect(await agir('anotar')).toBe('1 mudança nos comentários.');
    await p.selectOption('[data-testid=campo-iconeDaNota]', 'comentario');
    await escrever('conteudo', 'Nota comum');
    await selecionar(1);
    expect(await agir('anotar')).toBe('1 mudança nos comentários.');
    const anotado = await salvar();
    limpo(anotado);
    expect(notas(anotado)).toEqual([
      ['Nota comum', '/Comment'],
      ['Nota estrela', '/Star'],
      ['nota do visor', expect.any(String)],
    ]);
    expect(erros).toEqual([]);
  });

  it("comentarios: a listed note takes each icon chosen in its own menu, its author kept, beside a note left unsaved; a reply is offered none; undo gives the old icon back", async () => {
    // A note with the key icon, a rectangle and an answer to the note, made by the worker.
    const vazia = join(pasta, 'icones-vazia.pdf');
    paginas(vazia, ['Pagina das notas']);
    const arquivo = join(pasta, 'icones.pdf');
    const acoes = [
      { tipo: 'criar', pagina: 1, especie: 'nota', pontos: [[400, 100]], conteudo: 'Nota chave', icone: 'chave', autor: 'Ana' },
      { tipo: 'criar', pagina: 1, especie: 'retangulo', retangulo: [100, 200, 300, 300], conteudo: 'Quadro' },
      { tipo: 'responder', pagina: 1, indice: 0, conteudo: 'Resposta' },
    ];
    execFileSync(MOTOR, ['run', 'editar-comentarios', '--opcoes', JSON.stringify({ nome: 'icones.pdf', acoes }), '--saida', arquivo, vazia]);
    /** Each comment of page 1 but pop-ups: its kind, text, author and icon. */
    const lidos = (caminho) =>
      pikepdf(caminho, "[[str(a.Subtype), str(a.get('/Contents', '')), str(a.get('/T', '')), str(a.get('/Name', ''))] for a in pdf.pages[0].get('/Annots', []) if a.get('/Subtype') != '/Popup']");
    expect(lidos(arquivo).map(([tipo, texto, , icone]) => [tipo, texto, icone])).toEqual([
      ['/Text', 'Nota chave', '/Key'],
      ['/Square', 'Quadro', ''],
      ['/Text', 'Resposta', expect.any(String)],
    ]);
    await abrir(arquivo, 'icones.pdf');
    await ferramenta('anotar');
    expect(await agir('listar-comentarios')).toBe('O documento tem 3 comentários.');
    await expect.poll(async () => (await p.$$('[data-testid^=comentario-do-motor-]')).length, ESPERA).toBe(3);
    // Only the note that answers none offers an icon, in the names the worker takes and the dictionary's words.
    const comIcone = () => p.$$eval('[data-testid^=comentario-icone-]', (xs) => xs.map((x) => x.getAttribute('data-testid')));
    expect(await comIcone()).toEqual(['comentario-icone-0']);
    const icones = await opcoesDe('[data-testid=comentario-icone-0]');
    expect(icones[0]).toEqual(['', palavras('ferr.comentar.iconeDaNota')]);
    expect(icones.slice(1).map(([v]) => v)).toEqual(['comentario', 'nota', 'ajuda', 'inserir', 'chave', 'novo-paragrafo', 'paragrafo', 'visto', 'circulo', 'cruz', 'mira', 'estrela', 'seta-direita', 'seta-acima']);
    for (const [v, texto] of icones.slice(1)) expect(texto).toBe(palavras('ferr.comentar.iconeDaNota.' + v));

    // The menu shows the note's icon; chosen again, it asks the engine nothing.
    expect(await p.inputValue('[data-testid=comentario-icone-0]')).toBe('chave');
    const pedidos = () => p.evaluate(() => window.__pedidosAoMotor ?? 0);
    const antesDoTitulo = await pedidos();
    await p.$eval('[data-testid=comentario-icone-0]', (s) => s.dispatchEvent(new Event('change')));
    expect(await pedidos()).toBe(antesDoTitulo);

    // An author written in the form stays out of the icon's edit. The note made in the viewer
    // changed the page since the list was read: the list is read again, then the note edited.
    await escrever('autor', 'Bia');
    await notaDoVisor('nota antes do icone');
    const escolher = async (icone, comandos) => {
      const antes = await feitos();
      await p.selectOption('[data-testid=comentario-icone-0]', icone);
      await expect.poll(feitos, ESPERA).toBeGreaterThanOrEqual(antes + comandos);
      expect(await mensagem(), icone).toBe('1 mudança nos comentários.');
      // The menu shows the icon the note has now, from the list read again.
      await expect.poll(() => p.inputValue('[data-testid=comentario-icone-0]'), ESPERA).toBe(icone);
    };
    await escolher('estrela', 2);
    const estrela = await salvar();
    limpo(estrela);
    const notaDe = (caminho) => lidos(caminho).find(([, texto]) => texto === 'Nota chave');
    expect(notaDe(estrela)).toEqual(['/Text', 'Nota chave', 'Ana', '/Star']);
    expect(lidos(estrela).map(([, texto]) => texto).sort()).toEqual(['Nota chave', 'Quadro', 'Resposta', 'nota antes do icone']);
    // The engine's own icon for a new note is a change for one that has another: it is sent.
    await escolher('comentario', 1);
    const comum = await salvar();
    expect(notaDe(comum)).toEqual(['/Text', 'Nota chave', 'Ana', '/Comment']);
    expect(lidos(comum).find(([, texto]) => texto === 'Resposta')[3]).toBe(lidos(estrela).find(([, texto]) => texto === 'Resposta')[3]);

    await clicarEEsperar('[data-testid=leitor-desfazer]');
    expect(await mensagem()).toBe('Desfeito: Anotar');
    expect(notaDe(await salvar())).toEqual(['/Text', 'Nota chave', 'Ana', '/Star']);
    await clicarEEsperar('[data-testid=leitor-desfazer]');
    const desfeito = await salvar();
    expect(notaDe(desfeito)).toEqual(['/Text', 'Nota chave', 'Ana', '/Key']);
    expect(lidos(desfeito).map(([, texto]) => texto)).toContain('nota antes do icone');
    expect(erros).toEqual([]);
  });
});
