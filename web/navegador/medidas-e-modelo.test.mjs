// Measurements and a 3D model that varnosta-annot's edit wrote, in the
// editor page: the measured distance and area with their captions and the
// model's poster show in the page as pdftoppm draws them, and the bytes the
// page saves (after a move of its own) keep the scales and the model, as
// pikepdf reads them.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { exigir } from './ambiente.mjs';
import { ESPERA, MOTOR, editorComMotor } from './motor-vivo.mjs';
import { noVisor } from './visor.mjs';

const CORPUS = join(process.env.TOLVANESK_SHARED_DIR ?? new URL('../../../shared', import.meta.url).pathname, 'corpus');
const MINIMO = join(CORPUS, 'pypdf/001-trivial/minimal-document.pdf');
const ANOTACOES = process.env.TOLVANESK_VARNOSTA_ANNOT ?? join(dirname(process.env.TOLVANESK_POLITICA ?? '.'), 'varnosta-annot');
const PYTHON = '/usr/bin/python3';

function semFerramenta() {
  const base = exigir();
  if (base) return base;
  const motivo = !existsSync(ANOTACOES)
    ? `no varnosta-annot at ${ANOTACOES} (TOLVANESK_VARNOSTA_ANNOT)`
    : !existsSync(MOTOR)
      ? `no engine worker at ${MOTOR} (TOLVANESK_MOTOR)`
      : !existsSync(MINIMO)
        ? `no corpus at ${CORPUS}`
        : null;
  if (motivo && process.env.CI) throw new Error(motivo);
  return motivo;
}
const motivo = semFerramenta();

// 1 in = 10 ft at two decimals.
const PES = { distance_unit: 'ft', area_unit: 'sq ft', ratio: '1 in = 10 ft', x_factor: 1 / 72, y_factor: 1 / 72, distance_factor: 10, area_factor: 100, precision: 2 };
const QUADRO = [100, 300, 400, 500];
const PEDIDOS = (modelo) => [
  { kind: 'AddMeasurement', page: 0, measure: 'distance', points: [[72, 720], [109.8, 720]], scale: PES, author: 'Ana' },
  { kind: 'AddMeasurement', page: 0, measure: 'area', points: [[72, 72], [216, 72], [216, 144], [72, 144]], scale: PES, author: 'Ana' },
  { kind: 'Add3dModel', page: 0, model: modelo, rect: QUADRO },
];
// Where each shows, in PDF points: the measured line with its caption above
// it, the rectangle with its caption inside, the poster.
const REGIOES = {
  distancia: [62, 708, 120, 745],
  area: [62, 62, 226, 154],
  poster: [QUADRO[0] - 2, QUADRO[1] - 2, QUADRO[2] + 2, QUADRO[3] + 2],
};

// What pikepdf reads of a file's measurements and models on page 1 (the
// page's save may write the factors' reals shorter).
const LER = `
import hashlib, json, sys, pikepdf
out = []
with pikepdf.open(sys.argv[1]) as pdf:
    for a in pdf.pages[0].obj.get('/Annots', pikepdf.Array()):
        e = {'subtype': str(a.get('/Subtype')), 'contents': str(a.get('/Contents', '')), 'rect': [float(v) for v in a.Rect]}
        m = a.get('/Measure')
        if m is not None:
            e['measure'] = {'subtype': str(m.get('/Subtype')), 'R': str(m.get('/R')),
                            'X': round(float(m.X[0].C), 5), 'D': [str(m.D[0].U), round(float(m.D[0].C), 5)],
                            'A': [str(m.A[0].U), round(float(m.A[0].C), 5)]}
        if '/3DD' in a:
            s = a['/3DD']
            e['model'] = {'subtype': str(s.get('/Subtype')), 'sha256': hashlib.sha256(s.read_bytes()).hexdigest()}
            e['activation'] = str(a.get('/3DA', {}).get('/A'))
        out.append(e)
print(json.dumps(out))
`;

// The share of the ink pdftoppm draws in each region that the page's
// picture also has within two pixels, and how much ink each has there.
const COMPARAR = `
import json, sys
import numpy as np
from PIL import Image
pagina, referencia, escala, altura, regioes = sys.argv[1], sys.argv[2], float(sys.argv[3]), float(sys.argv[4]), json.loads(sys.argv[5])
ref = np.asarray(Image.open(referencia).convert('L'), dtype=np.int32)
pag = np.asarray(Image.open(pagina).convert('L').resize((ref.shape[1], ref.shape[0])), dtype=np.int32)
out = {}
for nome, (x0, y0, x1, y1) in regioes.items():
    c0, c1 = int(x0 * escala), int(x1 * escala)
    l0, l1 = int((altura - y1) * escala), int((altura - y0) * escala)
    # Ink is anything darker than the poster's light fill.
    r = ref[l0:l1, c0:c1] < 220
    p = pag[l0:l1, c0:c1] < 220
    perto = p.copy()
    for dy in (-2, -1, 0, 1, 2):
        for dx in (-2, -1, 0, 1, 2):
            perto |= np.roll(np.roll(p, dy, 0), dx, 1)
    out[nome] = {'ref': int(r.sum()), 'page': int(p.sum()), 'found': float((r & perto).sum() / max(1, r.sum()))}
print(json.dumps(out))
`;

const pikepdf = (arquivo) => JSON.parse(execFileSync(PYTHON, ['-c', LER, arquivo], { encoding: 'utf8' }));

describe.skipIf(motivo)('measurements and a 3D model made by the engine, in the editor page', { timeout: 300000 }, () => {
  let pasta, p, erros, salvar, abrir, fechar;
  beforeAll(async () => {
    pasta = mkdtempSync(join(tmpdir(), 'tv-medidas-'));
    ({ p, erros, salvar, abrir, fechar } = await editorComMotor(MINIMO, 'minimo.pdf'));
  });
  afterAll(async () => {
    await fechar?.();
    rmSync(pasta, { recursive: true, force: true });
  });

  it('show their captions and poster as pdftoppm does, and a save keeps their scales and model', async () => {
    const modelo = join(pasta, 'modelo.u3d');
    writeFileSync(modelo, Buffer.concat([Buffer.from('U3D\0', 'latin1'), Buffer.alloc(60, 'm')]));
    const pedidos = join(pasta, 'pedidos.json');
    writeFileSync(pedidos, JSON.stringify(PEDIDOS(modelo)));
    const medido = join(pasta, 'medido.pdf');
    execFileSync(ANOTACOES, ['edit', MINIMO, medido, pedidos]);
    const antes = pikepdf(medido);
    const hash = (await import('node:crypto')).createHash('sha256').update(readFileSync(modelo)).digest('hex');
    // What the engine wrote, before the page sees it.
    expect(antes.map((a) => [a.subtype, a.contents])).toEqual([
      ['/Line', '5.25 ft'],
      ['/Polygon', '200.00 sq ft'],
      ['/3D', ''],
    ]);
    expect(antes[2].model).toEqual({ subtype: '/U3D', sha256: hash });
    for (const a of antes.slice(0, 2)) {
      expect([a.measure.subtype, a.measure.R, a.measure.D[0], a.measure.A[0]]).toEqual(['/RL', '1 in = 10 ft', 'ft', 'sq ft']);
    }

    await abrir(medido, 'medido.pdf');
    // The page's picture of page 1 at its zoom, beside pdftoppm's at the same scale.
    const acharCaixa = () =>
      noVisor(
      p,
      `const { width, height } = dm.getActiveDocument().pages[0].size;
       const escala = cap('zoom').forDocument(id).getState().currentZoomLevel;
       const raiz = document.querySelector('embedpdf-container').shadowRoot;
       const c = [...raiz.querySelectorAll('img')].map((e) => e.getBoundingClientRect())
         .filter((c) => Math.abs(c.width - width * escala) < 2 && Math.abs(c.height - height * escala) < 2)
         .sort((x, y) => x.top - y.top)[0];
       return c ? { x: c.left, y: c.top, width: c.width, height: c.height, escala, altura: height } : null;`,
      );
    // The page's picture may come a moment after the file opens.
    let caixa = null;
    await expect.poll(async () => (caixa = await acharCaixa()), ESPERA).not.toBeNull();
    // The whole page must be on screen for the picture.
    const alto = Math.ceil(caixa.y + caixa.height + 10);
    if (alto > 900) await p.setViewportSize({ width: Math.max(1300, Math.ceil(caixa.x + caixa.width + 10)), height: alto });
    await p.waitForTimeout(500);
    const foto = join(pasta, 'pagina.png');
    const regioes = JSON.stringify(REGIOES);
    let comparado;
    // The page may draw its comments a moment after the page itself.
    await expect
      .poll(
        async () => {
          await p.screenshot({ path: foto, clip: { x: caixa.x, y: caixa.y, width: caixa.width, height: caixa.height } });
          const ref = join(pasta, 'ref');
          execFileSync('pdftoppm', ['-png', '-singlefile', '-r', String(72 * caixa.escala), '-f', '1', '-l', '1', medido, ref]);
          comparado = JSON.parse(execFileSync(PYTHON, ['-c', COMPARAR, foto, `${ref}.png`, String(caixa.escala), String(caixa.altura), regioes], { encoding: 'utf8' }));
          return Object.values(comparado).every((r) => r.found >= 0.7);
        },
        ESPERA,
      )
      .toBe(true);
    for (const [nome, r] of Object.entries(comparado)) {
      // pdftoppm draws something there, and the page about as much.
      expect(r.ref, nome).toBeGreaterThan(30);
      expect(r.page / r.ref, nome).toBeGreaterThan(0.5);
      expect(r.page / r.ref, nome).toBeLessThan(2);
    }

    // A move in the page, then a save: the bytes keep both scales and the model.
    const quadrado = await noVisor(
      p,
      `const s = cap('annotation').forDocument(id).getState();
       return (s.pages[0] ?? []).map((u) => s.byUid[u].object).find((o) => o.type === 7)?.id ?? null;`,
    );
    expect(quadrado).not.toBeNull();
    await noVisor(
      p,
      `const x = cap('annotation').forDocument(id);
       x.moveAnnotation(0, a, { x: 20, y: 0 }, 'delta');
       await x.commit().toPromise();`,
      quadrado,
    );
    const depois = pikepdf(await salvar());
    const de = (lista, tipo) => lista.find((a) => a.subtype === tipo);
    for (const tipo of ['/Line', '/Polygon']) expect(de(depois, tipo).measure, tipo).toEqual(de(antes, tipo).measure);
    // The move the page made is in the bytes, and the line stayed.
    expect(de(depois, '/Polygon').rect[0] - de(antes, '/Polygon').rect[0]).toBeCloseTo(20, 0);
    expect(de(depois, '/Line').rect[0]).toBeCloseTo(de(antes, '/Line').rect[0], 1);
    expect(de(depois, '/3D').model).toEqual({ subtype: '/U3D', sha256: hash });
    expect(de(depois, '/3D').activation).toBe('/XA');
    expect(erros).toEqual([]);
  });
});
