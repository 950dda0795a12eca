import { traduzir } from '../idioma/idiomas';
import { deBase64, paraBase64 } from '../nucleo/base64';
import {
  BlocosDaPagina,
  EstiloDaLetra,
  OPCOES_DO_PROPRIO,
  caixaNaFigura,
  comEstilo,
  estilosAposMudanca,
  frasesDaReescrita,
  lerBlocos,
  letrasSemDesenho,
  opcoesDaEdicao,
  pedidoDeEdicao,
  trechosComEstilo,
} from './blocos-de-texto';
import { DICIONARIO_DO_EDITOR_DE_TEXTO } from './dicionario-do-editor-de-texto';

describe('text blocks over the page', () => {
  it('reads the listing, skipping blocks without a box and putting reversed corners in order', () => {
    const l = lerBlocos({
      pagina: 2,
      largura: 600,
      altura: 800,
      rotacao: -90,
      blocos: [
        { indice: 0, texto: 'Um', caixa: [300, 150, 100, 50], invisivel: false, fonte: 'DejaVuSerif-Bold', negrito: true, tamanho: 24, cor: '#1A2B3C', alinhamento: 'centro', recurso: 0 },
        { indice: 1, texto: 'Dois', caixa: [1, 2, 3] },
        { texto: 'Três', caixa: [0, 0, 10, 10], invisivel: true, desenhada: true, tamanho: 0, cor: 'red', alinhamento: 'meio', recurso: -1 },
      ],
      fontes: [{ recurso: 'F1', face: 'ABCDEF+Serif', completa: false, dados: 'AAEC' }, { recurso: 'F2' }],
    });
    const proprio = { fonte: '', negrito: false, italico: false, tamanho: null, cor: null, alinhamento: null, recurso: null };
    expect(l).toEqual({
      pagina: 2,
      largura: 600,
      altura: 800,
      rotacao: 270,
      blocos: [
        { ...proprio, indice: 0, texto: 'Um', caixa: [100, 50, 300, 150], invisivel: false, desenhada: false, fonte: 'DejaVuSerif-Bold', negrito: true, tamanho: 24, cor: '#1a2b3c', alinhamento: 'centro', recurso: 0 },
        { ...proprio, indice: 2, texto: 'Três', caixa: [0, 0, 10, 10], invisivel: true, desenhada: true },
      ],
      fontes: [{ recurso: 'F1', face: 'ABCDEF+Serif', completa: false, dados: 'AAEC' }],
    });
    for (const r of [null, {}, { pagina: 1, largura: 0, altura: 10, blocos: [] }, { pagina: 1, largura: null, altura: 10, blocos: [] }, { pagina: 1, largura: 10, altura: 10 }]) {
      expect(lerBlocos(r), JSON.stringify(r)).toBeNull();
    }
  });

  it('turns a box with the page: the picture of a page turned clockwise', () => {
    // A 600 × 800 page, the box 200 wide and 100 high, 100 from the left and 50 from the top.
    const caixa = [100, 50, 300, 150] as const;
    const casos: [number, [number, number, number, number]][] = [
      [0, [100 / 600, 50 / 800, 200 / 600, 100 / 800]],
      // The page's top edge is now on the right: the picture is 800 wide and 600 high.
      [90, [650 / 800, 100 / 600, 100 / 800, 200 / 600]],
      [180, [300 / 600, 650 / 800, 200 / 600, 100 / 800]],
      [270, [50 / 800, 300 / 600, 100 / 800, 200 / 600]],
    ];
    for (const [rotacao, [esquerda, topo, largura, altura]] of casos) {
      const l: BlocosDaPagina = { pagina: 1, largura: 600, altura: 800, rotacao, blocos: [] };
      const c = caixaNaFigura(caixa, l);
      expect([c.esquerda, c.topo, c.largura, c.altura].map((v) => +v.toFixed(6)), String(rotacao)).toEqual([esquerda, topo, largura, altura].map((v) => +v.toFixed(6)));
    }
  });

  it('asks for the block by its index with its text as it was listed, and whether to push what is below', () => {
    const l = lerBlocos({ pagina: 3, largura: 10, altura: 10, rotacao: 0, blocos: [{ indice: 4, texto: 'velho', caixa: [0, 0, 1, 1] }] })!;
    expect(pedidoDeEdicao(l, l.blocos[0], 'novo', true)).toEqual({ pagina: 3, bloco: 4, original: 'velho', texto: 'novo', empurrar: true });
    expect(pedidoDeEdicao(l, l.blocos[0], 'novo', false)['empurrar']).toBe(false);
  });

  it("sends only the options that change the paragraph's look", () => {
    const l = lerBlocos({
      pagina: 1,
      largura: 600,
      altura: 800,
      blocos: [{ indice: 0, texto: 'Título', caixa: [72, 70, 300, 98], fonte: 'DejaVuSerif-Bold', negrito: true, tamanho: 24, cor: '#000000', alinhamento: 'esquerda' }],
    })!;
    const b = l.blocos[0];
    // Its own look, as the options start: nothing goes.
    const proprio = { ...OPCOES_DO_PROPRIO, tamanho: 24, largura: 228, cor: '#000000' };
    expect(opcoesDaEdicao(b, proprio)).toEqual({});
    expect(opcoesDaEdicao(b, { ...proprio, alinhamento: 'esquerda' })).toEqual({});
    expect(
      opcoesDaEdicao(b, { fonte: { tipo: 'documento', recurso: 'F2+0' }, tamanho: 18, largura: 300, alinhamento: 'centro', deslocamento: [10, -5], cor: '#FF0000' }),
    ).toEqual({ fonte: { recurso: 'F2+0' }, tamanho: 18, largura: 300, alinhamento: 'centro', deslocamento: [10, -5], cor: '#ff0000' });
    // A standard font keeps the paragraph's style.
    expect(opcoesDaEdicao(b, { ...proprio, fonte: { tipo: 'padrao', nome: 'times' } })).toEqual({ fonte: { padrao: 'times', negrito: true, italico: false } });
    // The rebuilt typeface completes the paragraph's own font, its bold face first for a bold paragraph.
    const comum = { familia: 'Doc Regular', negrito: false, bytes: new Uint8Array([1, 2]) };
    const negrito = { familia: 'Doc Bold', negrito: true, bytes: new Uint8Array([3]) };
    expect(opcoesDaEdicao(b, { ...proprio, fonte: { tipo: 'refeita' } }, [comum, negrito])).toEqual({
      completar: [
        { dados: paraBase64(negrito.bytes), nome: 'Doc Bold', para: 'DejaVuSerif-Bold', negrito: true, italico: false },
        { dados: paraBase64(comum.bytes), nome: 'Doc Regular', para: 'DejaVuSerif-Bold', negrito: false, italico: false },
      ],
    });
    expect(opcoesDaEdicao(b, { ...proprio, fonte: { tipo: 'refeita' } }, [])).toEqual({});
    expect(pedidoDeEdicao(l, b, 'Novo', true, [], { tamanho: 18 })).toEqual({ pagina: 1, bloco: 0, original: 'Título', texto: 'Novo', empurrar: true, tamanho: 18 });
  });

  it("names the letters a document font's program has no glyph for", () => {
    // A TrueType file of one table set: a format 4 character map for A to C only.
    const face = truetypeDeTeste([0x41, 0x43]);
    expect(letrasSemDesenho('ABC ABD', paraBase64(face))).toBe('D');
    expect(letrasSemDesenho('CAB', paraBase64(face))).toBe('');
    expect(letrasSemDesenho('Olá', 'bm90IGEgZm9udA==')).toBeNull();
    expect(deBase64(paraBase64(face))).toEqual(face);
  });

  it('says what a rewrite did: its font, the letters no font drew, and what moved below it or why nothing did', () => {
    const dizer = (r: unknown, idioma = 'pt-BR') =>
      frasesDaReescrita(r)
        .map(([chave, valores]) => traduzir(DICIONARIO_DO_EDITOR_DE_TEXTO, idioma, chave, valores))
        .join(' ');
    const casos: [unknown, string][] = [
      [{ fonte: 'mesma', letrasSemFonte: '', empurrados: 0, naoDesceu: false, motivo: null }, 'Parágrafo reescrito na fonte dele.'],
      [{ fonte: 'substituida', letrasSemFonte: 'ÆØ', empurrados: 3 }, 'Parágrafo reescrito, mas a fonte dele não tem todas as letras. Sem desenho na fonte: ÆØ. O que estava abaixo desceu para dar lugar a ele (3 itens).'],
      [{ fonte: 'completada', empurrados: 1 }, 'Parágrafo reescrito: a fonte dele ganhou as letras que faltavam. O que estava abaixo desceu para dar lugar a ele (1 item).'],
      [{ fonte: 'mesma', naoDesceu: true, motivo: 'desenho' }, 'Parágrafo reescrito na fonte dele. O que está abaixo não desceu, por causa de um desenho no caminho, e o texto novo chega até ele.'],
      [{ fonte: 'mesma', naoDesceu: true, motivo: 'pagina' }, 'Parágrafo reescrito na fonte dele. O que está abaixo não desceu, por falta de espaço na página, e o texto novo chega até ele.'],
      [{ fonte: 'mesma', naoDesceu: true, motivo: null }, 'Parágrafo reescrito na fonte dele. O que está abaixo não desceu e o texto novo chega até ele.'],
      // Nothing reached: a group kept in place for want of room says nothing.
      [{ fonte: 'mesma', naoDesceu: false, motivo: 'pagina' }, 'Parágrafo reescrito na fonte dele.'],
      [{ fonte: 'outra', empurrados: '2' }, 'Parágrafo reescrito na fonte dele.'],
      [null, 'Parágrafo reescrito na fonte dele.'],
    ];
    for (const [r, dito] of casos) expect(dizer(r), JSON.stringify(r)).toBe(dito);
    // Every sentence exists in every language.
    for (const idioma of Object.keys(DICIONARIO_DO_EDITOR_DE_TEXTO)) {
      for (const [r] of casos) expect(dizer(r, idioma), idioma).not.toMatch(/editarTexto\./);
    }
  });

  it('keeps the styled stretches of the new text through typing, and sends them in characters', () => {
    const N: EstiloDaLetra = { negrito: true };
    const V: EstiloDaLetra = { cor: '#ff0000' };
    // "um dois três": "dois" bold, then "três" red.
    let letras = comEstilo('um dois três', [], 3, 7, { negrito: true });
    letras = comEstilo('um dois três', letras, 8, 12, { cor: '#ff0000' });
    expect(trechosComEstilo('um dois três', letras)).toEqual([
      { inicio: 3, fim: 7, negrito: true },
      { inicio: 8, fim: 12, cor: '#ff0000' },
    ]);
    // Typing: before a stretch moves it; inside it, the letters typed take its style; a stretch deleted is gone.
    const casos: [string, string, readonly EstiloDaLetra[], EstiloDaLetra[]][] = [
      ['ab', 'xab', [N, V], [{}, N, V]],
      ['ab', 'axb', [N, V], [N, N, V]],
      ['abc', 'ac', [N, V, N], [N, N]],
      ['abc', 'xyz', [N, V, N], [{}, {}, {}]],
      ['abab', 'ab', [N, N, V, V], [N, N]],
    ];
    for (const [antes, depois, velhas, novas] of casos) expect(estilosAposMudanca(antes, depois, velhas), `${antes} → ${depois}`).toEqual(novas);
    // Bold off and the colour taken away; a character of two UTF-16 units is styled whole and counted once.
    expect(comEstilo('ab', [N, V], 0, 2, { negrito: false, cor: null })).toEqual([{}, {}]);
    const emoji = 'a\u{1F600}b c';
    const sorriso = comEstilo(emoji, [], 2, 3, { cor: '#00ff00' });
    expect(sorriso.slice(1, 3)).toEqual([{ cor: '#00ff00' }, { cor: '#00ff00' }]);
    expect(trechosComEstilo(emoji, comEstilo(emoji, sorriso, 5, 6, { negrito: true }))).toEqual([
      { inicio: 1, fim: 2, cor: '#00ff00' },
      { inicio: 4, fim: 5, negrito: true },
    ]);
    const l = lerBlocos({ pagina: 1, largura: 10, altura: 10, rotacao: 0, blocos: [{ indice: 0, texto: 'velho', caixa: [0, 0, 1, 1] }] })!;
    expect(pedidoDeEdicao(l, l.blocos[0], 'ab', true, [N])['estilos']).toEqual([{ inicio: 0, fim: 1, negrito: true }]);
    expect('estilos' in pedidoDeEdicao(l, l.blocos[0], 'ab', true, [{}, {}])).toBe(false);
  });
});

/** The smallest TrueType file `lerTrueType` reads: head, hhea, hmtx and a format 4 map of the characters from `de` to `ate` onto glyphs 1, 2, ... */
function truetypeDeTeste([de, ate]: [number, number]): Uint8Array {
  const tabela = (n: number) => new DataView(new ArrayBuffer(n));
  const head = tabela(54);
  head.setUint16(18, 1000);
  const hhea = tabela(36);
  hhea.setInt16(4, 800);
  hhea.setInt16(6, -200);
  hhea.setUint16(34, 1);
  const hmtx = tabela(4);
  hmtx.setUint16(0, 500);
  // cmap: one subtable (3, 1) of format 4 with the segment and the closing 0xFFFF one.
  const cmap = tabela(12 + 32);
  cmap.setUint16(2, 1);
  cmap.setUint16(4, 3);
  cmap.setUint16(6, 1);
  cmap.setUint32(8, 12);
  const f = 12;
  cmap.setUint16(f, 4);
  cmap.setUint16(f + 2, 32);
  cmap.setUint16(f + 6, 4);
  cmap.setUint16(f + 14, ate);
  cmap.setUint16(f + 16, 0xffff);
  cmap.setUint16(f + 20, de);
  cmap.setUint16(f + 22, 0xffff);
  cmap.setInt16(f + 24, 1 - de);
  cmap.setInt16(f + 26, 1);
  const tabelas: [string, DataView][] = [
    ['cmap', cmap],
    ['head', head],
    ['hhea', hhea],
    ['hmtx', hmtx],
  ];
  let tamanho = 12 + 16 * tabelas.length;
  const inicios = tabelas.map(([, t]) => {
    const i = tamanho;
    tamanho += (t.byteLength + 3) & ~3;
    return i;
  });
  const bytes = new Uint8Array(tamanho);
  const d = new DataView(bytes.buffer);
  d.setUint32(0, 0x00010000);
  d.setUint16(4, tabelas.length);
  tabelas.forEach(([tag, t], k) => {
    for (let c = 0; c < 4; c++) bytes[12 + 16 * k + c] = tag.charCodeAt(c);
    d.setUint32(12 + 16 * k + 8, inicios[k]);
    d.setUint32(12 + 16 * k + 12, t.byteLength);
    bytes.set(new Uint8Array(t.buffer), inicios[k]);
  });
  return bytes;
}
