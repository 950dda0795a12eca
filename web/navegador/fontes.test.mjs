// Every committed font loads in Chromium through FontFace from the served
// build, under the local pages' policy; the signature module registers its
// eight fonts once.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { LOCAL, encerrar, exigir, iniciar, pagina, pronta } from './ambiente.mjs';

const motivo = exigir();

describe.skipIf(motivo)('the fonts of the build', () => {
  beforeAll(iniciar);
  afterAll(encerrar);

  it('every editor face, signature font and site font loads', async () => {
    const { p } = await pagina();
    await p.goto(`${LOCAL}/editor`);
    await pronta(p);
    const r = await p.evaluate(async () => {
      const cat = await (await fetch('/fonts/editor/catalogo.json')).json();
      const amostras = await (await fetch('/fonts/editor/amostras.json')).json();
      const arquivos = new Set(cat.fontes.map((f) => f.arquivo));
      for (const fam of amostras.familias) for (const f of fam.faces) arquivos.add(f.arquivo);
      for (const s of ['inter-latin', 'inter-latin-ext', 'hanken-grotesk-latin', 'hanken-grotesk-latin-ext', 'material-symbols-outlined']) {
        arquivos.add(`/fonts/site/${s}.woff2`);
      }
      const falhas = [];
      let carregadas = 0;
      let n = 0;
      await Promise.all(
        [...arquivos].map(async (a) => {
          const face = new FontFace(`t${n++}`, `url(${a})`);
          try {
            await face.load();
            carregadas += 1;
          } catch (e) {
            falhas.push(`${a}: ${e}`);
          }
        }),
      );
      return { total: arquivos.size, carregadas, falhas, faces: cat.fontes.length };
    });
    expect(r.falhas).toEqual([]);
    expect(r.faces).toBeGreaterThanOrEqual(130);
    expect(r.carregadas).toBe(r.total);
    expect(r.total).toBeGreaterThanOrEqual(r.faces + 8 + 5);
  });

  it('the icon font draws a used ligature as one glyph narrower than its letters', async () => {
    const { p } = await pagina();
    await p.goto(`${LOCAL}/editor`);
    await pronta(p);
    const larguras = await p.evaluate(async () => {
      await document.fonts.load("24px 'Material Symbols Outlined'", 'update');
      const c = document.createElement('canvas').getContext('2d');
      c.font = "24px 'Material Symbols Outlined'";
      const icone = c.measureText('update').width;
      c.font = '24px monospace';
      return { icone, texto: c.measureText('update').width };
    });
    expect(larguras.icone).toBeCloseTo(24, 0);
    expect(larguras.texto).toBeGreaterThan(48);
  });
});
