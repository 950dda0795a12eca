import catalogoDoEditor from '../../../public/fonts/editor/catalogo.json';

import { TextoNaPagina, chaveDaFamilia, escalaDaAmostra, familiasDoTexto, fonteDeApoio, fontesDaResposta, lerCatalogo, linhasDoTexto, recorteDoTexto } from './fonte-do-documento';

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

  it("sends the editor's face of the page's family, or of the family it stands in for, or the nearest of its class, as the fallback", () => {
    // The catalogue the page ships.
    const catalogo = lerCatalogo(catalogoDoEditor);
    expect(catalogo.length).toBeGreaterThan(20);
    const casos: [string, boolean, string | null][] = [
      ['BAAAAA+DejaVuSans', false, 'dejavu-sans-regular'],
      ['DejaVuSans-Bold', true, 'dejavu-sans-bold'],
      ['ArialMT', false, 'liberation-sans-regular'],
      ['Arial-BoldMT', true, 'liberation-sans-bold'],
      ['TimesNewRomanPSMT', false, 'liberation-serif-regular'],
      ['Calibri,Bold', true, 'carlito-bold'],
      // "DejaVu Sans Mono" is another family than "DejaVu Sans".
      ['DejaVuSansMono', false, 'dejavu-sans-mono-regular'],
      ['Wingdings', false, null],
      ['', false, null],
      // A family the catalogue lacks gets the nearest face of its class and weight.
      ['BAAAAA+CMR10', false, 'liberation-serif-regular'],
      ['Frutiger-Bold', true, 'liberation-sans-bold'],
      ['LetterGothicMono', false, 'liberation-mono-regular'],
      ['CMSY10', false, null],
    ];
    for (const [familia, negrito, chave] of casos) expect(fonteDeApoio(catalogo, familia, negrito)?.chave ?? null, familia).toBe(chave);
    expect(chaveDaFamilia('ABCDEF+Liberation Serif')).toBe('liberationserif');
    // Entries without their heights are not used; a catalogue that does not read gives none.
    expect(lerCatalogo({ fontes: [{ chave: 'x', familia: 'X', peso: 400, italico: false, arquivo: '/x.ttf' }] })).toEqual([]);
    expect(lerCatalogo(null)).toEqual([]);
  });

  it('takes the family of most of the regular and of most of the bold text', () => {
    const textos = [run('Lorem ipsum', 0, 0, 50), run('dolor', 0, 20, 20, 10, 'Carlito'), run('Forte', 0, 40, 30, 10, 'DejaVuSans-Bold'), run(' ', 0, 60, 5, 10, 'Carlito')];
    expect(familiasDoTexto(textos)).toEqual({ comum: 'DejaVuSans', negrito: 'DejaVuSans-Bold' });
    expect(familiasDoTexto([])).toEqual({ comum: '', negrito: '' });
  });
});
