// The tools that reach the engine operations after the twenty, in the
// editor page over the real engine worker, on corpus files and on files the
// test writes: extracting and splitting pages into new documents saved in
// one folder, a password put on and taken off, compacting, links, flattening,
// hairlines and accessibility tags (a form's fields among them); each result judged by qpdf, pdftotext,
// pdftoppm and pikepdf, and undone back to the bytes before.
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { exigir } from './ambiente.mjs';
import { ESPERA, MOTOR, editorComMotor } from './motor-vivo.mjs';

const CORPUS = join(process.env.TOLVANESK_SHARED_DIR ?? new URL('../../../shared', import.meta.url).pathname, 'corpus');
const QUATRO = join(CORPUS, 'pypdf/004-pdflatex-4-pages/pdflatex-4-pages.pdf');
const CONTORNO = join(CORPUS, 'qpdf/qpdf/qtest/qpdf/page-labels-and-outlines.pdf');
const SEM_COMPRESSAO = join(CORPUS, 'qpdf/qpdf/qtest/qpdf/c-qdf.pdf');
const COMENTADO = join(CORPUS, 'qpdf/qpdf/qtest/qpdf/form-fields-and-annotations.pdf');
const FORMULARIO = join(CORPUS, 'qpdf/examples/qtest/set-form-values/form-in.pdf');
const PROGRAMAS = ['qpdf', 'pdftotext', 'pdftoppm', '/usr/bin/python3'];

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
        : [QUATRO, CONTORNO, SEM_COMPRESSAO, COMENTADO, FORMULARIO].some((f) => !existsSync(f))
          ? `no corpus at ${CORPUS}`
          : null;
  if (motivo && process.env.CI) throw new Error(motivo);
  return motivo;
}
const motivo = semFerramenta();

const textoDe = (caminho, n, senha) =>
  execFileSync('pdftotext', [...(senha ? ['-upw', senha] : []), '-f', String(n), '-l', String(n), caminho, '-'], { encoding: 'utf8' })
    .replace(/\s+/g, ' ')
    .trim();
const paginasDe = (caminho) => Number(execFileSync('qpdf', ['--show-npages', caminho], { encoding: 'utf8' }).trim());
// What the pikepdf expressions below may call: the index of a page, and
// the types of the structure tree's tags, depth first.
const AJUDA = `
def indice(pagina):
    return [i for i, p in enumerate(pdf.pages) if p.objgen == pagina.objgen][0]
def marcas(n, saida):
    k = n.get('/K')
    for x in (list(k) if isinstance(k, pikepdf.Array) else [k] if k is not None else []):
        if isinstance(x, pikepdf.Dictionary) and '/S' in x:
            saida.append(str(x.S)[1:])
            marcas(x, saida)
    return saida
`;
/** A Python expression over the file opened as `pdf` by pikepdf, printed. */
const pikepdf = (caminho, expressao) =>
  execFileSync('/usr/bin/python3', ['-c', `import pikepdf,sys\npdf=pikepdf.open(sys.argv[1])\n${AJUDA}\nprint(${expressao})`, caminho], { encoding: 'utf8' }).trim();
/** A PDF that pikepdf writes: one page drawing `conteudo` with Helvetica as /F1. */
function escrever(caminho, conteudo) {
  const script = `import pikepdf,sys
pdf=pikepdf.new()
fonte=pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1, BaseFont=pikepdf.Name.Helvetica))
pagina=pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0,0,612,792], Resources=pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=fonte)), Contents=pdf.make_stream(sys.argv[2].encode('latin-1')))
pdf.pages.append(pikepdf.Page(pagina))
pdf.save(sys.argv[1])`;
  execFileSync('/usr/bin/python3', ['-c', script, caminho, conteudo]);
}
/** A page of a file as pdftoppm draws it (binary PPM read whole). */
function desenho(caminho, pagina, extra = [], resolucao = 40) {
  const ppm = execFileSync('pdftoppm', ['-r', String(resolucao), '-f', String(pagina), '-l', String(pagina), ...extra, caminho], { maxBuffer: 1 << 26 });
  const cabeca = ppm.subarray(0, 40).toString('latin1').match(/^P6\s+(\d+)\s+(\d+)\s+255\s/);
  return { largura: Number(cabeca[1]), altura: Number(cabeca[2]), dados: ppm.subarray(cabeca[0].length) };
}
function psnr(a, b) {
  if (a.largura !== b.largura || a.altura !== b.altura) return 0;
  let soma = 0;
  for (let i = 0; i < a.dados.length; i++) soma += (a.dados[i] - b.dados[i]) ** 2;
  return soma === 0 ? 99 : 10 * Math.log10((255 * 255 * a.dados.length) / soma);
}
const escuros = (d) => {
  let n = 0;
  for (let i = 0; i < d.dados.length; i += 3) n += d.dados[i] < 128 ? 1 : 0;
  return n;
};

describe.skipIf(motivo)('the tools after the twenty over the engine worker', () => {
  let p, erros, pasta, mensagem, clicarEEsperar, salvar, salvosNaPasta, ferramenta, agir, desfazerAte, abrir, fechar;

  beforeAll(async () => {
    ({ p, erros, pasta, mensagem, clicarEEsperar, salvar, salvosNaPasta, ferramenta, agir, desfazerAte, abrir, fechar } = await editorComMotor(CONTORNO, 'contorno.pdf'));
    // The folder save answers the folder and the count of files it was sent.
    await p.evaluate(() => {
      window.__funcoes.leitor_salvar_na_pasta = (_corpo, opcoes) => ({ pasta: 'destino', arquivos: opcoes.headers['x-tolvanesk-tamanhos'].split(',').length });
    });
  }, 120000);

  afterAll(async () => {
    await fechar?.();
  });

  it('extrair: the chosen pages are a new document saved apart, with their text; the document shown stays', async () => {
    const antes = await salvar();
    await ferramenta('extrair');
    await p.fill('[data-testid=campo-paginas]', '12-20');
    expect(await agir('extrair-paginas')).toBe('1 documento salvo na pasta destino.');
    const [parte, ...resto] = await salvosNaPasta();
    expect(resto).toEqual([]);
    expect(parte.nome).toBe('contorno-1.pdf');
    expect(paginasDe(parte.caminho)).toBe(9);
    for (let k = 1; k <= 9; k++) expect(textoDe(parte.caminho, k)).toBe(`Potato ${10 + k}`);
    expect(await p.isDisabled('[data-testid=leitor-desfazer]')).toBe(true);
    expect(readFileSync(await salvar()).equals(readFileSync(antes))).toBe(true);
  });

  it('dividir: at the first-level bookmarks and every few pages, each part numbered', async () => {
    await ferramenta('dividir');
    // The default mode: the ranges typed reach the engine as typed.
    await p.fill('[data-testid=campo-intervalos]', '1-5\n6-30');
    expect(await agir('dividir-pdf')).toBe('2 documentos salvos na pasta destino.');
    expect((await salvosNaPasta()).map((x) => paginasDe(x.caminho))).toEqual([5, 25]);
    await p.selectOption('[data-testid=campo-modo]', 'marcadores');
    expect(await agir('dividir-pdf')).toBe('3 documentos salvos na pasta destino.');
    const partes = await salvosNaPasta();
    expect(partes.map((x) => x.nome)).toEqual(['contorno-1.pdf', 'contorno-2.pdf', 'contorno-3.pdf']);
    expect(partes.map((x) => paginasDe(x.caminho))).toEqual([5, 10, 15]);
    expect(partes.map((x) => textoDe(x.caminho, 1))).toEqual(['Potato 0', 'Potato 5', 'Potato 15']);
    await p.selectOption('[data-testid=campo-modo]', 'a-cada');
    await p.fill('[data-testid=campo-aCada]', '8');
    expect(await agir('dividir-pdf')).toBe('4 documentos salvos na pasta destino.');
    expect((await salvosNaPasta()).map((x) => paginasDe(x.caminho))).toEqual([8, 8, 8, 6]);
  });

  it('proteger: the saved file asks for its password, in pdftotext and in the page, and qpdf lists the permissions chosen; tirar-senha needs the owner', async () => {
    await abrir(QUATRO, 'quatro.pdf');
    const aberto = await salvar();
    await ferramenta('proteger');
    await p.fill('[data-testid=campo-senha]', 'abre');
    await p.fill('[data-testid=campo-senhaDoDono]', 'dono');
    await p.selectOption('[data-testid=campo-imprimir]', 'baixa');
    await p.uncheck('[data-testid=campo-copiar]');
    expect(await agir('proteger-com-senha')).toBe('Protegido com AES-256: o PDF agora pede a senha para abrir.');
    const protegido = await salvar();
    expect(spawnSync('pdftotext', [protegido, '-']).status).not.toBe(0);
    expect(textoDe(protegido, 2, 'abre')).toBe(textoDe(QUATRO, 2));
    const permissoes = execFileSync('qpdf', ['--show-encryption', '--password=dono', protegido], { encoding: 'utf8' });
    for (const linha of ['R = 6', 'print low resolution: allowed', 'print high resolution: not allowed', 'extract for any purpose: not allowed']) {
      expect(permissoes).toContain(linha);
    }
    // The owner's password takes the protection off; undo puts it back.
    await ferramenta('proteger');
    await p.fill('[data-testid=campo-senhaAtual]', 'dono');
    expect(await agir('tirar-senha')).toBe('A senha foi tirada do PDF.');
    const livre = await salvar();
    expect(execFileSync('qpdf', ['--show-encryption', livre], { encoding: 'utf8' })).toContain('File is not encrypted');
    expect(textoDe(livre, 3)).toBe(textoDe(QUATRO, 3));
    expect(await desfazerAte(protegido)).toBe('Desfeito: Tirar a senha');
    expect(await desfazerAte(aberto)).toBe('Desfeito: Proteger com senha');
    // The protected file opened in the page asks for its password; opened
    // with the open password only, the protection stays.
    await abrirProtegido(protegido, 'abre');
    await ferramenta('proteger');
    expect(await agir('tirar-senha')).toBe('Para tirar ou trocar a proteção, abra o PDF com a senha do dono ou escreva-a no campo.');
  });

  async function abrirProtegido(caminho, senha) {
    const { responder, responderBytes } = await import('./ponte-viva.mjs');
    await responder(p, 'leitor_pendente', { id: 'protegido.pdf', nome: 'protegido.pdf' });
    await responderBytes(p, 'leitor_ler', readFileSync(caminho));
    await p.evaluate(() => window.dispatchEvent(new Event('tolvanesk:arquivo')));
    const campo = p.locator('embedpdf-container input[type=password]');
    await campo.waitFor(ESPERA);
    await campo.fill(senha);
    await campo.press('Enter');
    await expect.poll(() => p.textContent('[data-testid=leitor-nome]'), ESPERA).toBe('protegido.pdf');
    await p.waitForSelector('[data-testid=ferramenta-inverter], [data-testid=ferramenta-voltar]', ESPERA);
  }

  it('compactar: the file is smaller and pdftoppm draws its pages as before', async () => {
    await abrir(SEM_COMPRESSAO, 'solto.pdf');
    const antes = await salvar();
    await ferramenta('compactar');
    expect(await agir('compactar')).toMatch(/^Compactado de .+ para .+\.$/);
    const menor = await salvar();
    expect(readFileSync(menor).length).toBeLessThan(readFileSync(antes).length);
    expect(paginasDe(menor)).toBe(paginasDe(antes));
    for (const n of [1, 2, paginasDe(antes)]) expect(psnr(desenho(antes, n), desenho(menor, n))).toBeGreaterThanOrEqual(50);
    await desfazerAte(antes);
  });

  it('links: a link over the selected text opens its address, framed in the colour chosen; it is listed, changed to a page and removed', async () => {
    await abrir(QUATRO, 'quatro.pdf');
    const antes = await salvar();
    await ferramenta('links');
    await p.evaluate(async () => {
      const r = await document.querySelector('embedpdf-container').registry;
      const dm = r.getPlugin('document-manager').provides();
      await r.getPlugin('selection').provides().forDocument(dm.getActiveDocumentId()).setSelection({ start: { page: 0, index: 0 }, end: { page: 0, index: 9 } }).toPromise();
    });
    await p.fill('[data-testid=campo-endereco]', 'https://tolvanesk.example/ajuda');
    await p.check('[data-testid=campo-borda]');
    await p.fill('[data-testid=campo-corDoLink]', '#cc0000');
    expect(await agir('adicionar-link')).toBe('1 mudança nos links.');
    await p.waitForSelector('[data-testid=link-0]', ESPERA);
    expect(await p.textContent('[data-testid=link-0]')).toContain('Página 1 · https://tolvanesk.example/ajuda');
    const ligado = await salvar();
    const [uri, x0, y0, x1, y1] = JSON.parse(
      pikepdf(ligado, "__import__('json').dumps([[str(a.A.URI)] + [float(x) for x in a.Rect] for a in pdf.pages[0].Annots if a.Subtype == '/Link'][0])"),
    );
    expect(uri).toBe('https://tolvanesk.example/ajuda');
    expect(pikepdf(ligado, "[([round(float(c), 2) for c in a.C], float(a.BS.W)) for a in pdf.pages[0].Annots if a.Subtype == '/Link']")).toBe('[([0.8, 0.0, 0.0], 1.0)]');
    // Over the first line of text, on the upper part of the page.
    expect(x1 - x0).toBeGreaterThan(10);
    expect(y0).toBeGreaterThan(400);
    expect(y1 - y0).toBeGreaterThan(4);
    await p.fill('[data-testid=campo-endereco]', '');
    await p.fill('[data-testid=campo-paraPagina]', '3');
    await clicarEEsperar('[data-testid=link-mudar-0]');
    await expect.poll(() => p.textContent('[data-testid=link-0]'), ESPERA).toContain('vai para a página 3');
    const mudado = await salvar();
    expect(pikepdf(mudado, "[indice(a.Dest[0]) for a in pdf.pages[0].Annots if a.Subtype == '/Link']")).toBe('[2]');
    await clicarEEsperar('[data-testid=link-remover-0]');
    const sem = await salvar();
    expect(pikepdf(sem, "len([a for a in pdf.pages[0].get('/Annots', []) if a.Subtype == '/Link'])")).toBe('0');
    await desfazerAte(mudado);
    await desfazerAte(ligado);
    await desfazerAte(antes);
  });

  it('links: the web addresses the text shows become links', async () => {
    const enderecos = join(pasta, 'enderecos.pdf');
    escrever(enderecos, 'BT /F1 12 Tf 72 720 Td (Veja https://exemplo.org/a hoje) Tj 0 -20 Td (ou www.tolvanesk.example/b.) Tj ET');
    await abrir(enderecos, 'enderecos.pdf');
    await ferramenta('links');
    expect(await agir('links-da-web')).toBe('1 mudança nos links.');
    const ligado = await salvar();
    expect(pikepdf(ligado, "sorted(str(a.A.URI) for a in pdf.pages[0].Annots)")).toBe("['http://www.tolvanesk.example/b', 'https://exemplo.org/a']");
    // Removing them all leaves the page no link.
    expect(await agir('remover-links')).toBe('1 mudança nos links.');
    expect(pikepdf(await salvar(), "len([a for a in pdf.pages[0].get('/Annots', []) if a.Subtype == '/Link'])")).toBe('0');
  });

  it('achatar: the comments are drawn into the page and gone from its annotations', async () => {
    await abrir(COMENTADO, 'comentado.pdf');
    const antes = await salvar();
    await ferramenta('achatar');
    await p.uncheck('[data-testid=campo-campos]');
    // Its comments carry no Print flag: drawn into the page, they print now, and the answer says so.
    const achatados = await agir('achatar');
    expect(achatados.split('\n')[0]).toBe('Achatados: 5 comentários e 0 campos.');
    expect(achatados).toContain('5 comentários marcados para não sair na impressão foram desenhados na página e agora saem na impressão.');
    const chato = await salvar();
    expect(pikepdf(chato, "len([a for a in pdf.pages[0].Annots if a.Subtype not in ('/Link', '/Popup', '/Widget')])")).toBe('0');
    expect(psnr(desenho(antes, 1), desenho(chato, 1))).toBeGreaterThanOrEqual(35);
    expect(psnr(desenho(antes, 1, ['-hide-annotations']), desenho(chato, 1, ['-hide-annotations']))).toBeLessThan(35);
    await desfazerAte(antes);
  });

  it('corrigir-linhas-finas: thin strokes print at the chosen width', async () => {
    const finas = join(pasta, 'finas.pdf');
    let linhas = '0.05 w';
    for (let i = 0; i < 10; i++) linhas += ` 72 ${100 + 30 * i} m 540 ${100 + 30 * i} l S`;
    escrever(finas, linhas);
    await abrir(finas, 'finas.pdf');
    await ferramenta('linhas-finas');
    await p.fill('[data-testid=campo-limite]', '0.5');
    await p.fill('[data-testid=campo-largura]', '2');
    expect(await agir('corrigir-linhas-finas')).toBe('Linhas finas corrigidas em 1 página.');
    const grossas = await salvar();
    // At 150 dpi the thinnest line is a pixel high, a 2-point one four; each line is 975 pixels long.
    expect(escuros(desenho(grossas, 1, [], 150))).toBeGreaterThan(escuros(desenho(finas, 1, [], 150)) + 10 * 975 * 2);
  });

  it('acessibilidade: the report says the document has no tags; automatic tagging makes the tags pikepdf reads back; a paragraph becomes a heading', async () => {
    await abrir(QUATRO, 'quatro.pdf');
    const antes = await salvar();
    await ferramenta('acessibilidade');
    expect(await agir('acessibilidade')).toBe('O documento não tem marcas de acessibilidade.');
    expect(await p.$$eval('[data-testid=a11y-problemas] li', (li) => li.map((x) => x.getAttribute('data-codigo')))).toContain('sem-marcas');
    await clicarEEsperar('[data-testid=acao-marcar-automatico]');
    await p.waitForSelector('[data-testid=marca-0]', ESPERA);
    // The report counts the tags the tagging made; pikepdf finds as many.
    const prometidas = Number((await mensagem()).match(/^O documento tem agora (\d+) marcas: /)?.[1]);
    const marcado = await salvar();
    const lidas = JSON.parse(pikepdf(marcado, "__import__('json').dumps(marcas(pdf.Root.StructTreeRoot, []))"));
    expect(lidas.length).toBe(prometidas);
    expect(lidas.filter((x) => x === 'P').length).toBeGreaterThan(0);
    const listados = await p.$$eval('[data-testid=a11y-marcas] li', (li) => li.map((x) => x.getAttribute('data-papel')));
    expect(listados.filter((x) => x === 'P').length).toBeGreaterThan(0);
    const primeiro = listados.indexOf('P');
    await p.selectOption(`[data-testid=marca-tipo-${primeiro}]`, 'H1');
    await expect.poll(() => p.getAttribute(`[data-testid=marca-${primeiro}]`, 'data-papel'), ESPERA).toBe('H1');
    const titulo = await salvar();
    expect(Number(pikepdf(titulo, "sum(1 for o in pdf.objects if isinstance(o, pikepdf.Dictionary) and o.get('/S') == '/H1')"))).toBeGreaterThan(
      Number(pikepdf(marcado, "sum(1 for o in pdf.objects if isinstance(o, pikepdf.Dictionary) and o.get('/S') == '/H1')")),
    );
    await desfazerAte(marcado);
    await desfazerAte(antes);
    expect(erros).toEqual([]);
  });

  it('acessibilidade: a tag takes the language, title and text chosen, loses one emptied, and a tag marked as no content leaves the tree for an artifact', async () => {
    await abrir(QUATRO, 'quatro.pdf');
    await ferramenta('acessibilidade');
    await clicarEEsperar('[data-testid=acao-marcar-automatico]');
    await p.waitForSelector('[data-testid=marca-0]', ESPERA);
    const marcado = await salvar();
    const listados = await p.$$eval('[data-testid=a11y-marcas] li', (li) => li.map((x) => x.getAttribute('data-papel')));
    const i = listados.indexOf('P');
    expect(i).toBeGreaterThanOrEqual(0);
    const dar = async (propriedade, valor) => {
      await p.selectOption(`[data-testid=marca-propriedade-${i}]`, propriedade);
      await p.fill(`[data-testid=marca-valor-${i}]`, valor);
      await clicarEEsperar(`[data-testid=marca-salvar-propriedade-${i}]`);
      expect(await mensagem(), `${propriedade} ${valor}`).toMatch(/^O documento tem agora \d+ marcas/);
    };
    // The paragraphs' keys as pikepdf reads them, those that have any of the three.
    const chaves = (caminho) =>
      JSON.parse(
        pikepdf(
          caminho,
          "__import__('json').dumps([{k: str(o[k]) for k in ('/Lang', '/T', '/ActualText') if k in o} for o in pdf.objects if isinstance(o, pikepdf.Dictionary) and o.get('/S') == '/P' and any(k in o for k in ('/Lang', '/T', '/ActualText'))])",
        ),
      );
    for (const [propriedade, valor] of [['idioma', 'en-US'], ['titulo', 'Abertura'], ['texto-real', 'O texto inteiro']]) await dar(propriedade, valor);
    expect(chaves(await salvar())).toEqual([{ '/Lang': 'en-US', '/T': 'Abertura', '/ActualText': 'O texto inteiro' }]);
    await dar('titulo', '');
    expect(chaves(await salvar())).toEqual([{ '/Lang': 'en-US', '/ActualText': 'O texto inteiro' }]);

    // Marked as no content: one paragraph fewer in the tree, its content an artifact of the page.
    const paragrafos = (caminho) => JSON.parse(pikepdf(caminho, "__import__('json').dumps(marcas(pdf.Root.StructTreeRoot, []))")).filter((x) => x === 'P').length;
    const artefatos = (caminho) => Number(pikepdf(caminho, "sum(b''.join(c.read_bytes() for c in (p.Contents if isinstance(p.Contents, pikepdf.Array) else [p.Contents])).count(b'/Artifact') for p in pdf.pages)"));
    const antes = await salvar();
    await clicarEEsperar(`[data-testid=marca-artefato-${i}]`);
    const depois = await salvar();
    expect(paragrafos(depois)).toBe(paragrafos(antes) - 1);
    expect(artefatos(depois)).toBeGreaterThan(artefatos(antes));
    for (let k = 0; k < 5; k++) await clicarEEsperar('[data-testid=leitor-desfazer]');
    expect(readFileSync(await salvar()).equals(readFileSync(marcado))).toBe(true);
    expect(erros).toEqual([]);
  });

  it("acessibilidade: tagging a form's fields gives each widget a Form tag of its own, as pikepdf reads them", async () => {
    await abrir(FORMULARIO, 'formulario.pdf');
    await ferramenta('acessibilidade');
    await clicarEEsperar('[data-testid=acao-marcar-campos]');
    const marcado = await salvar();
    const widgets = Number(pikepdf(marcado, "sum(1 for p in pdf.pages for a in p.get('/Annots', []) if a.Subtype == '/Widget')"));
    expect(widgets).toBeGreaterThan(0);
    expect(JSON.parse(pikepdf(marcado, "__import__('json').dumps(marcas(pdf.Root.StructTreeRoot, []))")).filter((x) => x === 'Form')).toHaveLength(widgets);
    // Each widget names its tag, and no two the same.
    const pais = JSON.parse(pikepdf(marcado, "__import__('json').dumps([int(a.StructParent) for p in pdf.pages for a in p.get('/Annots', []) if a.Subtype == '/Widget' and '/StructParent' in a])"));
    expect(new Set(pais).size).toBe(widgets);
  });

  it("another document takes the last one's links and accessibility lists away, the tool left open: their buttons named that document's links and tags by their places", async () => {
    const enderecos = join(pasta, 'dois-enderecos.pdf');
    escrever(enderecos, 'BT /F1 12 Tf 72 720 Td (Veja https://exemplo.org/a) Tj 0 -20 Td (e https://exemplo.org/b) Tj ET');
    await abrir(enderecos, 'dois-enderecos.pdf');
    await ferramenta('links');
    expect(await agir('links-da-web')).toBe('1 mudança nos links.');
    await agir('links');
    await expect.poll(async () => (await p.$$('[data-testid^=link-mudar-]')).length, ESPERA).toBe(2);
    // Saved, so that another document opens without asking.
    await salvar();
    await abrir(QUATRO, 'quatro.pdf');
    expect(await p.$('[data-testid=ferramenta-voltar]')).not.toBeNull();
    await expect.poll(async () => (await p.$$('[data-testid=links] li')).length, ESPERA).toBe(0);

    await ferramenta('acessibilidade');
    await clicarEEsperar('[data-testid=acao-marcar-automatico]');
    await p.waitForSelector('[data-testid=marca-0]', ESPERA);
    expect(await p.$('[data-testid=a11y-problemas], [data-testid=a11y-sem-problemas]')).not.toBeNull();
    await salvar();
    await abrir(enderecos, 'dois-enderecos.pdf');
    expect(await p.$('[data-testid=ferramenta-voltar]')).not.toBeNull();
    await expect.poll(async () => (await p.$$('[data-testid=a11y-marcas] li, [data-testid=a11y-problemas], [data-testid=a11y-sem-problemas]')).length, ESPERA).toBe(0);
    expect(erros).toEqual([]);
  }, 240000);
});
