import { ALTURA, LARGURA, LARGURA_DO_RASCUNHO, colocarDesenho, opcaoDeDesenhos, pedidosDeDesenho } from './desenhos';

/** A scratch picture inked `tinta` in columns [x0, x1] of rows [y0, y1]. */
function rascunho(x0: number, x1: number, y0: number, y1: number, tinta = 200, largura = LARGURA_DO_RASCUNHO): Uint8Array {
  const c = new Uint8Array(largura * ALTURA);
  for (let y = y0; y <= y1; y++) for (let x = x0; x <= x1; x++) c[y * largura + x] = tinta;
  return c;
}

/** The inked columns of a drawing's row, first and last. */
function colunas(d: Uint8Array, y: number): [number, number] | null {
  const linha = Array.from(d.subarray(y * LARGURA, (y + 1) * LARGURA));
  const primeira = linha.findIndex((b) => b < 255);
  return primeira < 0 ? null : [primeira, LARGURA - 1 - [...linha].reverse().findIndex((b) => b < 255)];
}

describe('the drawings of letters for the font recognition', () => {
  it('centres the ink across, keeps the rows, and turns coverage into grey', () => {
    // [first inked column, last, the drawing's columns]: odd and even widths, one column, wider than the drawing.
    const casos: [number, number, [number, number]][] = [
      [10, 19, [28, 37]],
      [100, 110, [28, 38]],
      [70, 70, [33, 33]],
      [0, 69, [0, 66]],
    ];
    for (const [x0, x1, esperadas] of casos) {
      const d = colocarDesenho(rascunho(x0, x1, 5, 47), LARGURA_DO_RASCUNHO)!;
      expect(d.length).toBe(LARGURA * ALTURA);
      expect(colunas(d, 4)).toBeNull();
      expect(colunas(d, 5), `${x0}..${x1}`).toEqual(esperadas);
      expect(colunas(d, 47)).toEqual(esperadas);
      expect(colunas(d, 48)).toBeNull();
      expect(d[5 * LARGURA + esperadas[0]]).toBe(55);
    }
    // A descender keeps its rows below the baseline.
    expect(colunas(colocarDesenho(rascunho(60, 70, 50, 61), LARGURA_DO_RASCUNHO)!, 61)).toEqual([28, 38]);
  });

  it('gives nothing for a letter without ink', () => {
    expect(colocarDesenho(new Uint8Array(LARGURA_DO_RASCUNHO * ALTURA), LARGURA_DO_RASCUNHO)).toBeNull();
  });

  it('reads what the engine asks for, each pair once, and nothing from an answer that names the fonts', () => {
    const precisa = {
      pdf: [
        { assinatura: 0, letra: 'a' },
        { assinatura: 0, letra: 'a' },
        { assinatura: 1, letra: 'R' },
        { assinatura: 2, letra: 'e' },
        { assinatura: 1.5, letra: 'e' },
        { assinatura: -1, letra: 'e' },
        { assinatura: 0, letra: 'ab' },
        'a',
        null,
      ],
      faces: [{ face: 'dejavu-sans-regular', letra: 'g' }, { face: 'dejavu-sans-regular', letra: 'g' }, { face: 3, letra: 'g' }, { face: 'tinos-regular', letra: '' }, { face: 'tinos-regular', letra: 's' }],
    };
    expect(pedidosDeDesenho({ precisa }, 2)).toEqual({
      pdf: [
        { assinatura: 0, letra: 'a' },
        { assinatura: 1, letra: 'R' },
      ],
      faces: [
        { face: 'dejavu-sans-regular', letra: 'g' },
        { face: 'tinos-regular', letra: 's' },
      ],
    });
    expect(pedidosDeDesenho({ precisa: { pdf: [{ assinatura: 0, letra: 'a' }] } }, 1)).toEqual({ pdf: [{ assinatura: 0, letra: 'a' }], faces: [] });
    expect(pedidosDeDesenho({ fontes: [] }, 1)).toBeNull();
    expect(pedidosDeDesenho(null, 1)).toBeNull();
  });

  it('sends each drawing made as a range of the byte part, the ranges tiling it, and one it could not make without data', () => {
    const um = new Uint8Array(LARGURA * ALTURA).fill(1);
    const dois = new Uint8Array(LARGURA * ALTURA).fill(2);
    const tres = new Uint8Array(LARGURA * ALTURA).fill(3);
    const { desenhos, bytes } = opcaoDeDesenhos(
      [
        { assinatura: 0, letra: 'a', bytes: um },
        { assinatura: 0, letra: 'e', bytes: null },
        { assinatura: 1, letra: 'a', bytes: dois },
      ],
      [{ face: 'dejavu-sans-regular', letra: 'a', bytes: tres }],
    );
    const n = LARGURA * ALTURA;
    expect(desenhos).toEqual({
      pdf: [
        { assinatura: 0, letra: 'a', dados: [0, n] },
        { assinatura: 0, letra: 'e' },
        { assinatura: 1, letra: 'a', dados: [n, n] },
      ],
      faces: [{ face: 'dejavu-sans-regular', letra: 'a', dados: [2 * n, n] }],
    });
    expect(bytes.length).toBe(3 * n);
    expect([bytes[0], bytes[n - 1], bytes[n], bytes[2 * n - 1], bytes[2 * n], bytes[3 * n - 1]]).toEqual([1, 1, 2, 2, 3, 3]);
    expect(opcaoDeDesenhos([], [])).toEqual({ desenhos: { pdf: [], faces: [] }, bytes: new Uint8Array(0) });
  });
});
