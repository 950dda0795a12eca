// Every text the editor page shows under pt-BR, walked against the
// dictionaries: the page's own (reader, tools panel), the viewer's pt-BR
// dictionary as its i18n plugin holds it, and the icon labels. A text that
// is none of them and does not come from the document is reported, and so is
// one that only the English or Spanish dictionaries hold. Walked in the
// states a person sees: the tool list, the largest form, the page organiser,
// the viewer's search and its own menus, the page's context menu.
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { join } from 'node:path';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { DICIONARIO_DA_FAIXA } from '../src/app/comum/faixa/faixa.dicionario.ts';
import { DESENHOS } from '../src/app/comum/icones/desenhos.ts';
import { DICIONARIO_DAS_FERRAMENTAS } from '../src/app/leitor/dicionario-das-ferramentas.ts';
import { DICIONARIO_DO_LEITOR } from '../src/app/leitor/dicionario.ts';
import { exigir } from './ambiente.mjs';
import { ESPERA, editorComMotor } from './motor-vivo.mjs';

const CORPUS = join(process.env.TOLVANESK_SHARED_DIR ?? new URL('../../../shared', import.meta.url).pathname, 'corpus');
const QUATRO = join(CORPUS, 'pypdf/004-pdflatex-4-pages/pdflatex-4-pages.pdf');

function semFerramenta() {
  const base = exigir();
  if (base) return base;
  const motivo = spawnSync('which', ['pdftotext']).status !== 0 ? 'missing pdftotext' : !existsSync(QUATRO) ? `no corpus at ${CORPUS}` : null;
  if (motivo && process.env.CI) throw new Error(motivo);
  return motivo;
}
const motivo = semFerramenta();

const achatar = (d, out = []) => {
  for (const v of Object.values(d ?? {})) {
    if (typeof v === 'string') out.push(v);
    else if (v && typeof v === 'object') achatar(v, out);
  }
  return out;
};
const DA_PAGINA = [DICIONARIO_DO_LEITOR, DICIONARIO_DAS_FERRAMENTAS, DICIONARIO_DA_FAIXA];
const textosDe = (idioma) => DA_PAGINA.flatMap((d) => achatar(d[idioma]));

/** A dictionary text as a pattern: each placeholder stands for anything; a keyboard shortcut may follow it. */
function molde(texto) {
  const partes = texto.split(/\{[A-Za-z0-9_]+\}/).map((p) => p.replace(/[.*+?^${}()|[\]\\]/g, '\\$&').replace(/\s+/g, '\\s+'));
  return new RegExp(`^${partes.join('.+?')}( \\((Ctrl|Shift|\\+|[A-Z])+\\))?$`, 's');
}

// Every text shown (element text, title, aria-label, placeholder), the
// viewer's shadow roots included.
const visiveis = (p) =>
  p.evaluate(() => {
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
          for (const a of ['title', 'aria-label', 'placeholder']) if (n.getAttribute?.(a)) out.add(n.getAttribute(a).replace(/\s+/g, ' ').trim());
        }
      }
    };
    andar(document.body);
    return [...out];
  });

describe.skipIf(motivo)('every text of the editor page under pt-BR', () => {
  let p, ferramenta, fechar;
  let portugues, outros, doVisor, doDocumento;

  beforeAll(async () => {
    ({ p, ferramenta, fechar } = await editorComMotor(QUATRO, 'quatro.pdf'));
    const visor = await p.evaluate(async () => {
      const r = await document.querySelector('embedpdf-container').registry;
      const i18n = r.getPlugin('i18n').provides();
      return { atual: i18n.getLocale(), todos: Object.fromEntries(i18n.getAvailableLocales().map((c) => [c, i18n.getLocaleInfo(c)?.translations ?? {}])) };
    });
    expect(visor.atual).toBe('pt-BR');
    doVisor = achatar(visor.todos['pt-BR']);
    portugues = [...textosDe('pt-BR'), ...doVisor, ...DESENHOS.map((d) => d.rotulo)].map(molde);
    const emPortugues = new Set([...textosDe('pt-BR'), ...doVisor]);
    outros = [...textosDe('en-US'), ...textosDe('es-MX'), ...Object.entries(visor.todos).filter(([c]) => c !== 'pt-BR').flatMap(([, d]) => achatar(d))]
      .filter((t) => !emPortugues.has(t) && /\p{L}{3}/u.test(t))
      .map(molde);
    const texto = execFileSync('pdftotext', [QUATRO, '-'], { encoding: 'utf8' }).replace(/\s+/g, ' ');
    doDocumento = (t) => texto.includes(t) || t === 'quatro.pdf' || !/\p{L}{2}/u.test(t);
  }, 120000);

  afterAll(async () => {
    await fechar?.();
  });

  /** The texts shown now that no pt-BR dictionary gives, and those that only another language's does. */
  async function conferir() {
    const textos = await visiveis(p);
    expect(textos.length).toBeGreaterThan(10);
    return {
      semDicionario: textos.filter((t) => !doDocumento(t) && !portugues.some((m) => m.test(t))),
      deOutroIdioma: textos.filter((t) => outros.some((m) => m.test(t)) && !portugues.some((m) => m.test(t))),
    };
  }

  it('the tool list, the largest form and the page organiser', async () => {
    expect(await conferir()).toEqual({ semDicionario: [], deOutroIdioma: [] });
    await ferramenta('cabecalho-rodape');
    expect(await conferir()).toEqual({ semDicionario: [], deOutroIdioma: [] });
    await ferramenta('organizar');
    await p.waitForSelector('[data-testid=organizar-pagina-1]', ESPERA);
    expect(await conferir()).toEqual({ semDicionario: [], deOutroIdioma: [] });
    await p.click('[data-testid=organizar-fechar]');
  });

  it("the viewer's search and the page's context menu", async () => {
    await p.click('[data-testid=barra-buscar]');
    await p.waitForTimeout(500);
    expect(await conferir()).toEqual({ semDicionario: [], deOutroIdioma: [] });
    await p.click('[data-testid=leitor-visor]', { button: 'right', position: { x: 300, y: 300 } });
    await p.waitForSelector('[data-testid=leitor-menu]', ESPERA);
    expect(await conferir()).toEqual({ semDicionario: [], deOutroIdioma: [] });
    // Its "select all" takes the text of the page in view, as pdftotext reads it.
    await p.click('[data-testid=menu-selecionar-tudo]');
    const junto = (t) => t.replace(/\s+/g, '');
    const selecionado = () =>
      p.evaluate(async () => {
        const r = await document.querySelector('embedpdf-container').registry;
        const id = r.getPlugin('document-manager').provides().getActiveDocumentId();
        return (await r.getPlugin('selection').provides().forDocument(id).getSelectedText().toPromise()).join('');
      });
    await expect.poll(async () => junto(await selecionado()), ESPERA).toBe(junto(execFileSync('pdftotext', ['-f', '1', '-l', '1', QUATRO, '-'], { encoding: 'utf8' })));
  });
});
