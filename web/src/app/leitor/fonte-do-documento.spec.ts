import { TextoNaPagina, escalaDaAmostra, fontesDaResposta, linhasDoTexto, recorteDoTexto } from './fonte-do-documento';

const run = (content: string, x: number, y: number, width: number, size = 10, family = 'DejaVuSans', height = 12): TextoNaPagina => ({
  content,
  rect: { origin: { x, y }, size: { width, height } },
  font: { family, size },
});

describe('the page text sent to rebuild its font', () => {
  it('joins the runs of a line left to right, with a space only where they stand apart, and scales them into the cut', () => {
    const textos = [
      run('dolor', 60, 100.5, 25),
      run('Lorem', 10, 100, 30),
      run('ipsum', 43, 100, 17),
      run('Negrito', 10, 130, 40, 10, 'DejaVuSans-Bold'),
      // Another size on the same height is another line; empty runs and runs without a size are left out.
      run('pequeno', 100, 100, 20, 6),
      run('   ', 200, 100, 5),
      run('sem tamanho', 10, 160, 40, 0),
    ];
    const recorte = recorteDoTexto(textos, 595, 842)!;
    expect(recorte).toEqual([0, 90, 130, 152]);
    const linhas = linhasDoTexto(textos, recorte, 2);
    expect(linhas.map((l) => l.texto)).toEqual(['Lorem ipsumdolor', 'pequeno', 'Negrito']);
    expect(linhas[0]).toEqual({ texto: 'Lorem ipsumdolor', caixa: [20, 20, 150, 25], pxPorEm: 20, negrito: false });
    expect(linhas[2].negrito).toBe(true);
    expect(recorteDoTexto([run(' ', 1, 1, 1), run('x', 1, 1, 1, 0)], 595, 842)).toBeNull();
  });

  it('draws at 300 dpi unless a side would pass 16384 pixels', () => {
    expect(escalaDaAmostra([0, 0, 595, 842])).toBeCloseTo(300 / 72, 9);
    const s = escalaDaAmostra([0, 0, 4500, 40]);
    expect(4500 * s).toBeLessThanOrEqual(16384);
    expect(4500 * s).toBeGreaterThan(16300);
  });

  it('cuts each face out of the bytes after the report, and refuses places outside them', () => {
    const bytes = Uint8Array.from({ length: 10 }, (_, i) => i);
    const fonte = (dados: unknown, familia: unknown = 'Documento x') => ({ familia, negrito: false, doDocumento: 3, dados });
    const r = fontesDaResposta({ comum: 1, negrito: null, fontes: [fonte([0, 2]), fonte([4, 6])] }, bytes);
    expect(r?.negrito).toBeNull();
    expect(Array.from(r!.comum!.bytes)).toEqual([4, 5, 6, 7, 8, 9]);
    expect(fontesDaResposta({ comum: null, negrito: null, fontes: [] }, null)).toEqual({ comum: null, negrito: null });
    for (const [relatorio, b] of [
      [{ comum: 0, fontes: [fonte([4, 7])] }, bytes],
      [{ comum: 0, fontes: [fonte([-1, 2])] }, bytes],
      [{ comum: 0, fontes: [fonte([0, 0])] }, bytes],
      [{ comum: 0, fontes: [fonte([0, 2], 7)] }, bytes],
      [{ comum: 1, fontes: [fonte([0, 2])] }, bytes],
      [{ comum: 0, fontes: [fonte([0, 2])] }, null],
      [{ comum: 0 }, bytes],
      [null, bytes],
    ] as const) {
      expect(fontesDaResposta(relatorio, b), JSON.stringify(relatorio)).toBeNull();
    }
  });
});
