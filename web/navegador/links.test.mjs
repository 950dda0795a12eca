// Links and comments of real files in the editor page against a fake shell:
// links that varnosta-annot's edit wrote are clicked (a page destination
// brings its page into view, a web address goes to the shell's abrir_fora,
// an address of another scheme is not followed), and the comments tool lists
// what varnosta-annot's comments lists for a corpus file with comments.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';

import { PDFDocument, PDFString } from 'pdf-lib';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { LOCAL, encerrar, exigir, iniciar, pagina, pronta } from './ambiente.mjs';
import { chamadasDe, ponteViva, responderBytes } from './ponte-viva.mjs';
import { noVisor } from './visor.mjs';

const CORPUS = join(process.env.TOLVANESK_SHARED_DIR ?? new URL('../../../shared', import.meta.url).pathname, 'corpus');
const QUATRO = join(CORPUS, 'pypdf/004-pdflatex-4-pages/pdflatex-4-pages.pdf');
const CAMPOS = join(CORPUS, 'qpdf/qpdf/qtest/qpdf/fields-two-pages.pdf');
/** The comment tool beside the policy tool of the build, unless named. */
const ANOTACOES = process.env.TOLVANESK_VARNOSTA_ANNOT ?? join(dirname(process.env.TOLVANESK_POLITICA ?? '.'), 'varnosta-annot');

function semFerramenta() {
  const base = exigir();
  if (base) return base;
  const motivo = !existsSync(ANOTACOES)
    ? `no varnosta-annot at ${ANOTACOES} (TOLVANESK_VARNOSTA_ANNOT)`
    : [QUATRO, CAMPOS].some((f) => !existsSync(f))
      ? `no corpus at ${CORPUS}`
      : null;
  if (motivo && process.env.CI) throw new Error(motivo);
  return motivo;
}
const motivo = semFerramenta();

const ESPERA = { timeout: 20000 };

async function editor(bytes, nome) {
  const { p, erros } = await pagina({ viewport: { width: 1300, height: 900 } });
  await ponteViva(p, { leitor_pendente: { id: 'k1', nome }, app_documento: null, abrir_fora: null });
  await p.goto(`${LOCAL}/editor`);
  await pronta(p);
  await responderBytes(p, 'leitor_ler', bytes);
  await p.evaluate(() => {
    history.pushState({}, '', '/leitor?origem=desktop');
    window.dispatchEvent(new PopStateEvent('popstate', { state: {} }));
  });
  await p.waitForFunction((n) => document.querySelector('[data-testid=leitor-nome]')?.textContent === n, nome, ESPERA);
  await expect.poll(() => noVisor(p, 'return dm.getActiveDocument()?.pageCount ?? 0'), ESPERA).toBeGreaterThan(0);
  return { p, erros };
}

const paginaAtual = (p) => noVisor(p, 'return cap("scroll").forDocument(id).getCurrentPage()');

/** The page's links as the viewer read them: [rect in PDF space, page index of the destination or the address]. */
const linksDaPagina = (p, indice) =>
  noVisor(
    p,
    `const s = cap('annotation').forDocument(id).getState();
     const altura = dm.getActiveDocument().pages[a].size.height;
     return (s.pages[a] ?? []).map((u) => s.byUid[u].object).filter((o) => o.type === 2).map((o) => ({
       rect: [o.rect.origin.x, altura - o.rect.origin.y - o.rect.size.height, o.rect.origin.x + o.rect.size.width, altura - o.rect.origin.y],
       alvo: o.target?.type === 'action' ? (o.target.action.uri ?? o.target.action.destination?.pageIndex) : o.target?.destination?.pageIndex,
     }));`,
    indice,
  );

/** Clicks the middle of a PDF-space rectangle of the first page where the viewer draws it. */
async function clicarNaPrimeira(p, [x0, y0, x1, y1]) {
  await noVisor(p, 'cap("scroll").forDocument(id).scrollToPage({ pageNumber: 1, behavior: "instant" })');
  await expect.poll(() => paginaAtual(p), ESPERA).toBe(1);
  // The first page's picture is the highest drawn one of its size, in the
  // upper half of the window with the view at the top; it may take a moment
  // to be drawn again when the page comes back into view.
  let ponto = null;
  const onde = () =>
    noVisor(
      p,
      `const [px, py] = a;
     const { width, height } = dm.getActiveDocument().pages[0].size;
     const escala = cap('zoom').forDocument(id).getState().currentZoomLevel;
     const raiz = document.querySelector('embedpdf-container').shadowRoot;
     const caixas = [...raiz.querySelectorAll('img')].map((e) => e.getBoundingClientRect())
       .filter((c) => Math.abs(c.width - width * escala) < 2 && Math.abs(c.height - height * escala) < 2)
       .sort((x, y) => x.top - y.top);
     return caixas.length && caixas[0].top < innerHeight / 2 ? { x: caixas[0].left + px * escala, y: caixas[0].top + (height - py) * escala } : null;`,
    [(x0 + x1) / 2, (y0 + y1) / 2],
  );
  await expect.poll(async () => (ponto = await onde()), ESPERA).not.toBeNull();
  await p.mouse.click(ponto.x, ponto.y);
}

/** Follows a link as a person does in the editor: a click selects it, its menu goes where it leads. */
async function seguir(p, rect) {
  const ir = p.locator('embedpdf-container').getByRole('button', { name: 'Ir para link' });
  // On a loaded machine the first click can land while the page is still
  // settling and select nothing; a person then clicks again.
  for (let tentativa = 1; ; ++tentativa) {
    await clicarNaPrimeira(p, rect);
    try {
      await ir.waitFor({ timeout: 8000 });
      break;
    } catch (erro) {
      if (tentativa === 4) throw erro;
    }
  }
  await ir.click();
}

describe.skipIf(motivo)('links and comments in the editor page', { timeout: 120000 }, () => {
  let pasta;
  beforeAll(async () => {
    pasta = mkdtempSync(join(tmpdir(), 'tv-links-'));
    await iniciar();
  });
  afterAll(async () => {
    await encerrar();
    rmSync(pasta, { recursive: true, force: true });
  });

  it('a link to page 3 brings page 3 into view; a web address goes to abrir_fora as stored; another scheme is not followed', async () => {
    const acoes = join(pasta, 'links.json');
    writeFileSync(
      acoes,
      JSON.stringify([
        { kind: 'AddLink', page: 0, area: [100, 600, 300, 650], target: { page: 2, fit: 0 } },
        { kind: 'AddLink', page: 0, area: [100, 500, 300, 550], target: { address: ' https://example.org/a b é ' } },
      ]),
    );
    const ligado = join(pasta, 'ligado.pdf');
    execFileSync(ANOTACOES, ['edit', QUATRO, ligado, acoes]);
    // A link to a file address, as another producer writes one: the engine
    // refuses to make such a link itself.
    const outro = await PDFDocument.load(readFileSync(ligado));
    const link = outro.context.obj({
      Type: 'Annot',
      Subtype: 'Link',
      Rect: [100, 400, 300, 450],
      Border: [0, 0, 0],
      A: { S: 'URI', URI: PDFString.of('file:///etc/passwd') },
    });
    outro.getPage(0).node.addAnnot(outro.context.register(link));
    writeFileSync(ligado, await outro.save());
    const { p, erros } = await editor(readFileSync(ligado), 'ligado.pdf');
    await expect.poll(async () => (await linksDaPagina(p, 0)).length, ESPERA).toBe(3);
    const links = await linksDaPagina(p, 0);
    const destino = links.find((l) => l.alvo === 2);
    const endereco = links.find((l) => typeof l.alvo === 'string' && l.alvo.startsWith('https:'));
    const arquivo = links.find((l) => typeof l.alvo === 'string' && l.alvo.startsWith('file:'));
    expect(endereco.alvo).toBe('https://example.org/a%20b%20%C3%A9');
    for (const [l, r] of [[destino, [100, 600, 300, 650]], [endereco, [100, 500, 300, 550]], [arquivo, [100, 400, 300, 450]]]) {
      l.rect.forEach((v, i) => expect(v).toBeCloseTo(r[i], 1));
    }

    await seguir(p, destino.rect);
    await expect.poll(() => paginaAtual(p), ESPERA).toBe(3);
    expect(await chamadasDe(p, 'abrir_fora')).toEqual([]);

    // A file address of the document is not handed to the shell.
    await seguir(p, arquivo.rect);
    await expect.poll(() => p.textContent('[data-testid=leitor-mensagem]').catch(() => null), ESPERA).toBe(
      'Este link não foi aberto: ele não leva a um endereço da web, de e-mail ou de telefone.',
    );
    expect(await chamadasDe(p, 'abrir_fora')).toEqual([]);

    await seguir(p, endereco.rect);
    await expect.poll(async () => (await chamadasDe(p, 'abrir_fora')).map((c) => c.argumentos), ESPERA).toEqual([{ url: 'https://example.org/a%20b%20%C3%A9' }]);
    expect(await paginaAtual(p)).toBe(1);
    expect(erros).toEqual([]);
  });

  it('the comments tool lists what varnosta-annot lists: kind, text, author and page, by page and from the top down', async () => {
    const esperado = JSON.parse(execFileSync(ANOTACOES, ['comments', CAMPOS], { encoding: 'utf8' })).map((c) => ({
      pagina: c.page + 1,
      tipo: c.subtype,
      autor: c.author,
      conteudo: c.contents,
    }));
    // Comments on both pages, of more than one kind, some without author or text.
    expect(new Set(esperado.map((c) => c.pagina))).toEqual(new Set([1, 2]));
    expect(new Set(esperado.map((c) => c.tipo)).size).toBeGreaterThan(1);
    expect(esperado.some((c) => c.autor === null) && esperado.some((c) => c.conteudo !== null)).toBe(true);

    const { p, erros } = await editor(readFileSync(CAMPOS), 'campos.pdf');
    await p.waitForSelector('[data-testid=ferramenta-comentarios]', ESPERA);
    await p.click('[data-testid=ferramenta-comentarios]');
    const lidos = () =>
      p.$$eval('[data-testid=comentario]', (li) =>
        li.map((x) => ({
          pagina: Number(x.getAttribute('data-pagina')),
          tipo: x.getAttribute('data-tipo'),
          autor: x.querySelector('[data-testid=comentario-autor]').textContent,
          conteudo: x.querySelector('[data-testid=comentario-texto]')?.textContent ?? null,
        })),
      );
    await expect.poll(async () => (await lidos()).length, ESPERA).toBe(esperado.length);
    expect(await lidos()).toEqual(esperado.map((c) => ({ ...c, autor: c.autor ?? 'Sem autor' })));
    // The kind in the page's words.
    const nota = esperado.findIndex((c) => c.tipo === 'Text');
    expect(nota).toBeGreaterThanOrEqual(0);
    expect((await p.locator('[data-testid=comentario]').nth(nota).locator('span').first().textContent()).trim()).toBe(`Página ${esperado[nota].pagina} · Nota`);

    // A note drawn in the page joins the list at the top of its page, in the program's name.
    await noVisor(p, `const x = cap('annotation').forDocument(id); x.createAnnotation(1, { type: 1, id: crypto.randomUUID(), pageIndex: 1, rect: { origin: { x: 20, y: 5 }, size: { width: 24, height: 24 } }, contents: 'nova nota', opacity: 1 }); await x.commit().toPromise();`);
    const depois = esperado.map((c) => ({ ...c, autor: c.autor ?? 'Sem autor' }));
    depois.splice(depois.findIndex((c) => c.pagina === 2), 0, { pagina: 2, tipo: 'Text', autor: 'Tolvanesk', conteudo: 'nova nota' });
    await expect.poll(lidos, ESPERA).toEqual(depois);
    expect(erros).toEqual([]);
  });
});
