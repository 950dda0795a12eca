// The editor page's viewer as the browser tests reach it: its plugins from
// the container's registry, where page 1's picture stands on the screen, and
// the lines of the page's comments panel.
import { expect } from 'vitest';

import { ESPERA } from './motor-vivo.mjs';

/**
 * Runs `corpo` (the body of an async function) in the page with the viewer's
 * registry `r`, its plugins' capabilities `cap(nome)`, the document manager
 * `dm`, the active document's `id` and the argument `a`; answers what it returns.
 */
export const noVisor = (p, corpo, arg) =>
  p.evaluate(
    async ([c, a]) => {
      const r = await document.querySelector('embedpdf-container').registry;
      const cap = (id) => r.getPlugin(id).provides();
      const dm = cap('document-manager');
      const id = dm.getActiveDocumentId();
      return new Function('r', 'cap', 'dm', 'id', 'a', `return (async () => { ${c} })();`)(r, cap, dm, id, a);
    },
    [corpo, arg],
  );

/**
 * Where page 1's picture is on the screen and its zoom, once it is drawn and
 * has stopped moving; a page turned a quarter is found with its sides swapped.
 */
export async function folha(p) {
  let caixa = null;
  let antes = null;
  await expect
    .poll(
      async () => {
        antes = caixa;
        await new Promise((r) => setTimeout(r, 150));
        caixa = await noVisor(
          p,
          `const { width, height } = dm.getActiveDocument().pages[0].size;
           const escala = cap('zoom').forDocument(id).getState().currentZoomLevel;
           const raiz = document.querySelector('embedpdf-container').shadowRoot;
           const c = [...raiz.querySelectorAll('img')].map((e) => e.getBoundingClientRect())
             .filter((c) => (Math.abs(c.width - width * escala) < 2 && Math.abs(c.height - height * escala) < 2) || (Math.abs(c.width - height * escala) < 2 && Math.abs(c.height - width * escala) < 2))
             .sort((x, y) => x.top - y.top)[0];
           return c ? { x: c.left, y: c.top, escala } : null;`,
        );
        return JSON.stringify(caixa);
      },
      ESPERA,
    )
    .toSatisfy((agora) => agora !== 'null' && agora === JSON.stringify(antes));
  return caixa;
}

/** The comments panel's lines: each one's kind and text. */
export const lidos = (p) =>
  p.$$eval('[data-testid=comentario]', (li) =>
    li.map((x) => ({ tipo: x.getAttribute('data-tipo'), conteudo: x.querySelector('[data-testid=comentario-texto]')?.textContent ?? null })),
  );
