import { MarcaDaLista, linksDoRelatorio, marcasDoRelatorio, nomesDasPartes, partesDaResposta, vizinhas } from './ferramentas-do-motor';

const pdf = (texto: string) => new TextEncoder().encode('%PDF-1.7\n' + texto);

describe('the answers of the tools after the twenty', () => {
  it('cuts the new documents of an answer by the sizes of its report, and refuses sizes that do not add up', () => {
    const a = pdf('um');
    const b = pdf('dois e tres');
    const bytes = new Uint8Array([...a, ...b]);
    const relatorio = { partes: [{ paginas: [1, 2], tamanho: a.length }, { paginas: [3], tamanho: b.length, titulo: 'Capítulo 2' }] };
    const partes = partesDaResposta(relatorio, bytes);
    expect(partes?.map((p) => [Array.from(p.bytes), p.paginas, p.titulo])).toEqual([
      [Array.from(a), [1, 2], ''],
      [Array.from(b), [3], 'Capítulo 2'],
    ]);
    const casos: [unknown, Uint8Array | null][] = [
      [relatorio, new Uint8Array([...bytes, 0])],
      [{ partes: [{ tamanho: a.length + 1 }, { tamanho: b.length - 1 }] }, bytes],
      [{ partes: [{ tamanho: bytes.length + 1 }] }, bytes],
      [{ partes: [{ tamanho: -1 }] }, bytes],
      [{ partes: [] }, bytes],
      [{ partes: [{ tamanho: 3 }] }, bytes.subarray(0, 3)],
      [relatorio, null],
    ];
    for (const [r, b2] of casos) expect(partesDaResposta(r, b2), JSON.stringify(r)).toBeNull();
  });

  it('names the new documents after the one shown, numbered', () => {
    expect(nomesDasPartes('Contrato Final.PDF', 3, 'pt-BR')).toEqual(['Contrato Final-1.pdf', 'Contrato Final-2.pdf', 'Contrato Final-3.pdf']);
    expect(nomesDasPartes('.pdf', 1, 'en-US')).toEqual(['documento-1.pdf']);
  });

  it('reads the links and the tags of the reports, leaving out what does not read', () => {
    expect(
      linksDoRelatorio({
        links: [{ pagina: 1, indice: 2, editavel: true, destino: { endereco: 'https://a.b' } }, { pagina: 2, indice: 0, editavel: false, destino: { pagina: 4 } }, 7],
      }),
    ).toEqual([
      { pagina: 1, indice: 2, editavel: true, endereco: 'https://a.b', paraPagina: null },
      { pagina: 2, indice: 0, editavel: false, endereco: null, paraPagina: 4 },
    ]);
    expect(marcasDoRelatorio({ elementos: [{ id: [5, 0], tipo: 'P', papel: 'P', pagina: 1, pai: [4, 0], texto: 'Olá' }, { id: 'x' }] })).toEqual([
      { id: [5, 0], tipo: 'P', papel: 'P', pagina: 1, pai: [4, 0], texto: 'Olá', alt: null },
    ]);
  });

  it('finds the siblings a tag can be read before or after', () => {
    const m = (n: number, pai: number | null): MarcaDaLista => ({ id: [n, 0], tipo: 'P', papel: 'P', pagina: 1, pai: pai === null ? null : [pai, 0], texto: '', alt: null });
    const marcas = [m(1, null), m(2, 1), m(3, 2), m(4, 1), m(5, 1)];
    expect(vizinhas(marcas, 3)).toEqual({ antes: marcas[1], depois: marcas[4] });
    expect(vizinhas(marcas, 1)).toEqual({ antes: null, depois: marcas[3] });
    expect(vizinhas(marcas, 0)).toEqual({ antes: null, depois: null });
  });
});
