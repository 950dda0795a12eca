import { traduzir } from '../idioma/idiomas';
import { BlocosDaPagina, caixaNaFigura, frasesDaReescrita, lerBlocos, pedidoDeEdicao } from './blocos-de-texto';
import { DICIONARIO_DO_EDITOR_DE_TEXTO } from './dicionario-do-editor-de-texto';

describe('text blocks over the page', () => {
  it('reads the listing, skipping blocks without a box and putting reversed corners in order', () => {
    const l = lerBlocos({
      pagina: 2,
      largura: 600,
      altura: 800,
      rotacao: -90,
      blocos: [
        { indice: 0, texto: 'Um', caixa: [300, 150, 100, 50], invisivel: false },
        { indice: 1, texto: 'Dois', caixa: [1, 2, 3] },
        { texto: 'Três', caixa: [0, 0, 10, 10], invisivel: true, desenhada: true },
      ],
    });
    expect(l).toEqual({
      pagina: 2,
      largura: 600,
      altura: 800,
      rotacao: 270,
      blocos: [
        { indice: 0, texto: 'Um', caixa: [100, 50, 300, 150], invisivel: false, desenhada: false },
        { indice: 2, texto: 'Três', caixa: [0, 0, 10, 10], invisivel: true, desenhada: true },
      ],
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
});
