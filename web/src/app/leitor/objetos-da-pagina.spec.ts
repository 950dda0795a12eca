import { AcaoNativa, FERRAMENTAS_DO_PAINEL, PedidoDaFerramenta, RecusaDoFormulario, Valores, letraDaEscolha, relatorioEmPalavras, valoresIniciais } from './catalogo-de-ferramentas';
import { objetosDoRelatorio } from './dicionario-dos-objetos';

const ctx = { nome: 'quatro.pdf', paginas: 4 };
const png = { nome: 'foto.png', bytes: new Uint8Array([137, 80, 78, 71]) };

function montar(ferramenta: string, id: string, mudancas: Record<string, unknown> = {}): PedidoDaFerramenta | RecusaDoFormulario {
  const f = FERRAMENTAS_DO_PAINEL.find((x) => x.id === ferramenta);
  if (!f || f.servico.tipo !== 'nativa') throw new Error(ferramenta);
  const a: AcaoNativa | undefined = f.servico.acoes.find((x) => (x.id ?? x.operacao) === id);
  if (!a) throw new Error(id);
  return a.montar({ ...valoresIniciais(f.servico.campos, ctx), ...mudancas } as Valores, ctx);
}

const escolhidos = (...xs: [string, number][]) => JSON.stringify(xs.map(([tipo, indice]) => ({ tipo, indice })));
const copiados = (pagina: number, ...xs: [string, number][]) => JSON.stringify({ pagina, objetos: xs.map(([tipo, indice]) => ({ tipo, indice })) });
const pedido = (acoes: unknown[], entradas: unknown[] = ['documento']) => ({ opcoes: { nome: 'quatro.pdf', acoes }, entradas });
/** One text box chosen with its lettering as listed, and the form's fields as choosing it fills them. */
const letra = { tamanho: 12, fonte: 'times', cor: '#0000ff', negrito: true, italico: false, alinhamento: 'esquerda' };
const comLetra = JSON.stringify([{ tipo: 'item', indice: 2, letra }]);
const campos = letraDaEscolha(comLetra);

describe('the text box, page objects and colours tools', () => {
  it('ask the engine for the edits the form says, or refuse in its words', () => {
    const casos: [string, string, Record<string, unknown>, unknown][] = [
      [
        'caixa-de-texto',
        'adicionar-texto',
        { texto: 'Olá', pagina: '2', x: '10', y: '20', largura: '100', altura: '30', fonte: 'times', negrito: true },
        pedido([{ tipo: 'adicionar-texto', pagina: 2, retangulo: [10, 20, 110, 50], texto: 'Olá', tamanho: 12, fonte: 'times', cor: '#000000', negrito: true, italico: false, alinhamento: 'esquerda' }]),
      ],
      ['caixa-de-texto', 'adicionar-texto', { texto: '  ' }, { erro: 'texto: escreva o texto da caixa' }],
      ['caixa-de-texto', 'adicionar-texto', { texto: 'a', pagina: '5' }, { erro: 'pagina: a página 5 não existe (o documento tem 4)' }],
      ['caixa-de-texto', 'adicionar-texto', { texto: 'a', largura: '0' }, { erro: 'largura: ao menos 1 ponto de largura e de altura' }],
      ['caixa-de-texto', 'adicionar-imagem', {}, { erro: 'imagem: escolha o arquivo da imagem' }],
      [
        'caixa-de-texto',
        'adicionar-imagem',
        { imagem: [png] },
        pedido([{ tipo: 'adicionar-imagem', pagina: 1, arquivo: 1, nomeDoArquivo: 'foto.png', retangulo: [72, 72, 272, 122] }], ['documento', png]),
      ],
      ['objetos', 'objetos', { pagina: '3' }, { opcoes: { nome: 'quatro.pdf', pagina: 3 }, entradas: ['documento'] }],
      ['objetos', 'mover-objetos', { dx: '5' }, { erro: 'objetos: escolha na lista os objetos da página' }],
      ['objetos', 'mover-objetos', { selecao: escolhidos(['texto', 0]) }, { erro: 'deslocamento: diga quanto deslocar, para a direita ou para baixo' }],
      [
        'objetos',
        'mover-objetos',
        { selecao: escolhidos(['texto', 0], ['item', 1]), dx: '5', dy: '-2' },
        pedido([{ tipo: 'mover', pagina: 1, objetos: [{ tipo: 'texto', indice: 0 }, { tipo: 'item', indice: 1 }], deslocamento: [5, -2] }]),
      ],
      ['objetos', 'apagar-objetos', { selecao: escolhidos(['imagem', 2]) }, pedido([{ tipo: 'apagar', pagina: 1, objetos: [{ tipo: 'imagem', indice: 2 }] }])],
      [
        'objetos',
        'colar-objetos',
        { selecao: escolhidos(['item', 0]), dy: '100' },
        pedido([{ tipo: 'colar', pagina: 1, objetos: [{ tipo: 'item', indice: 0 }], deslocamento: [0, 100] }]),
      ],
      [
        'objetos',
        'colar-objetos',
        { selecao: escolhidos(['texto', 0], ['imagem', 1]), dx: '20' },
        pedido([{ tipo: 'colar', pagina: 1, objetos: [{ tipo: 'texto', indice: 0 }, { tipo: 'imagem', indice: 1 }], deslocamento: [20, 0] }]),
      ],
      ['objetos', 'colar-copiados', { pagina: '2' }, { erro: 'objetos: copie antes os objetos escolhidos na lista' }],
      ['objetos', 'colar-copiados', { pagina: '2', copia: '{"pagina":2,"objetos":[]}' }, { erro: 'objetos: copie antes os objetos escolhidos na lista' }],
      [
        'objetos',
        'colar-copiados',
        { pagina: '3', copia: copiados(1, ['texto', 0], ['imagem', 0]) },
        pedido([{ tipo: 'colar', pagina: 1, pagina_destino: 3, objetos: [{ tipo: 'texto', indice: 0 }, { tipo: 'imagem', indice: 0 }] }]),
      ],
      [
        'objetos',
        'colar-copiados',
        { pagina: '1', copia: copiados(1, ['imagem', 0]), dy: '50' },
        pedido([{ tipo: 'colar', pagina: 1, pagina_destino: 1, objetos: [{ tipo: 'imagem', indice: 0 }], deslocamento: [0, 50] }]),
      ],
      ['objetos', 'colar-copiados', { pagina: '1', copia: copiados(1, ['imagem', 0]) }, { erro: 'deslocamento: diga quanto deslocar, para a direita ou para baixo' }],
      ['objetos', 'colar-copiados', { pagina: '7', copia: copiados(1, ['imagem', 0]) }, { erro: 'pagina: a página 7 não existe (o documento tem 4)' }],
      // A whole page's content pasted on another page, moved or not; on its own page only moved.
      ['objetos', 'colar-pagina', { pagina: '3', dePagina: '1' }, pedido([{ tipo: 'colar-pagina', pagina: 3, dePagina: 1 }])],
      ['objetos', 'colar-pagina', { pagina: '2', dePagina: '2', dx: '10' }, pedido([{ tipo: 'colar-pagina', pagina: 2, dePagina: 2, deslocamento: [10, 0] }])],
      ['objetos', 'colar-pagina', { pagina: '2', dePagina: '2' }, { erro: 'deslocamento: diga quanto deslocar, para a direita ou para baixo' }],
      ['objetos', 'colar-pagina', { pagina: '2', dePagina: '5' }, { erro: 'dePagina: o número da página copiada, de 1 a 4' }],
      ['objetos', 'colar-pagina', { pagina: '2', dePagina: '' }, { erro: 'dePagina: o número da página copiada, de 1 a 4' }],
      [
        'objetos',
        'levar-imagem',
        { selecao: escolhidos(['imagem', 0]), x: '100', y: '400', largura: '60', altura: '30' },
        pedido([{ tipo: 'imagem', pagina: 1, imagem: 0, modo: 'mover', retangulo: [100, 400, 160, 430] }]),
      ],
      [
        'objetos',
        'levar-imagem',
        { selecao: escolhidos(['item', 1]), x: '0', y: '0', largura: '10', altura: '10' },
        pedido([{ tipo: 'mudar-item', pagina: 1, item: 1, retangulo: [0, 0, 10, 10] }]),
      ],
      ['objetos', 'levar-imagem', { selecao: escolhidos(['imagem', 0], ['imagem', 1]) }, { erro: 'objetos: escolha uma imagem só' }],
      ['objetos', 'girar-imagem', { selecao: escolhidos(['imagem', 0]) }, pedido([{ tipo: 'imagem', pagina: 1, imagem: 0, modo: 'girar', voltas: 1 }])],
      ['objetos', 'girar-imagem', { selecao: escolhidos(['item', 0]) }, { erro: 'objetos: escolha uma imagem do conteúdo da página' }],
      ['objetos', 'espelhar-imagem', { selecao: escolhidos(['imagem', 0]) }, pedido([{ tipo: 'imagem', pagina: 1, imagem: 0, modo: 'espelhar', horizontal: true }])],
      ['objetos', 'girar-imagem-antes', { selecao: escolhidos(['imagem', 1]) }, pedido([{ tipo: 'imagem', pagina: 1, imagem: 1, modo: 'girar', voltas: -1 }])],
      ['objetos', 'virar-imagem', { selecao: escolhidos(['imagem', 0]) }, pedido([{ tipo: 'imagem', pagina: 1, imagem: 0, modo: 'espelhar', horizontal: false }])],
      ['objetos', 'substituir-imagem', { selecao: escolhidos(['imagem', 0]) }, { erro: 'imagem: escolha o arquivo da imagem nova' }],
      [
        'objetos',
        'substituir-imagem',
        { selecao: escolhidos(['imagem', 0]), imagem: [png] },
        pedido([{ tipo: 'imagem', pagina: 1, imagem: 0, modo: 'substituir', arquivo: 1, nomeDoArquivo: 'foto.png' }], ['documento', png]),
      ],
      // A crop taken away, from an image of the page's content only.
      ['objetos', 'tirar-corte-imagem', { selecao: escolhidos(['imagem', 1]) }, pedido([{ tipo: 'imagem', pagina: 1, imagem: 1, modo: 'tirar-corte' }])],
      ['objetos', 'tirar-corte-imagem', { selecao: escolhidos(['item', 0]) }, { erro: 'objetos: escolha uma imagem do conteúdo da página' }],
      // The lettering of one text box added before: its place and words are not sent.
      [
        'objetos',
        'letra-da-caixa',
        { selecao: escolhidos(['item', 2]), tamanho: '20', fonte: 'courier', cor: '#cc0000', negrito: true, alinhamento: 'direita' },
        pedido([{ tipo: 'mudar-item', pagina: 1, item: 2, tamanho: 20, fonte: 'courier', cor: '#cc0000', negrito: true, italico: false, alinhamento: 'direita' }]),
      ],
      // A box chosen with its lettering listed: only what the form changes is sent.
      ['objetos', 'letra-da-caixa', { selecao: comLetra, ...campos, tamanho: '20', cor: '#0000FF' }, pedido([{ tipo: 'mudar-item', pagina: 1, item: 2, tamanho: 20 }])],
      ['objetos', 'letra-da-caixa', { selecao: comLetra, ...campos, negrito: false, alinhamento: 'centro' }, pedido([{ tipo: 'mudar-item', pagina: 1, item: 2, negrito: false, alinhamento: 'centro' }])],
      ['objetos', 'letra-da-caixa', { selecao: comLetra, ...campos }, { erro: 'letra: mude o tamanho, a fonte, a cor ou o alinhamento da caixa' }],
      ['objetos', 'letra-da-caixa', { selecao: escolhidos(['imagem', 0]) }, { erro: 'objetos: escolha uma caixa de texto acrescentada' }],
      ['objetos', 'letra-da-caixa', { selecao: escolhidos(['item', 0], ['item', 1]) }, { erro: 'objetos: escolha uma caixa de texto acrescentada' }],
      ['objetos', 'letra-da-caixa', { selecao: escolhidos(['item', 0]), tamanho: 'grande' }, { erro: 'tamanho: "grande" não é um número' }],
      ['cores', 'converter-cores', {}, { opcoes: { nome: 'quatro.pdf', para: 'cinza', pretoPuro: false, imagens: true, comentarios: false }, entradas: ['documento'] }],
      ['cores', 'converter-cores', { para: 'cmyk', paginas: '2-3', imagens: false }, { opcoes: { nome: 'quatro.pdf', para: 'cmyk', pretoPuro: false, imagens: false, comentarios: false, paginas: [2, 3] }, entradas: ['documento'] }],
      ['cores', 'converter-cores', { paginas: '9' }, { erro: 'paginas: a página 9 não existe (o documento tem 4)' }],
    ];
    for (const [f, id, mudancas, esperado] of casos) expect(montar(f, id, mudancas), `${id} ${JSON.stringify(mudancas).slice(0, 60)}`).toEqual(esperado);
  });

  it('say what the engine did in words, and read the objects a page lists', () => {
    expect(relatorioEmPalavras('objetos', { pagina: 2, objetos: [{}, {}] })).toBe('A página 2 tem 2 objetos.');
    expect(relatorioEmPalavras('editar-objetos', { feitas: 1, objetos: {} })).toBe('1 mudança nos objetos da página.');
    expect(relatorioEmPalavras('converter-cores', { paginas: 4 })).toBe('Cores convertidas em 4 páginas.');
    const lista = {
      pagina: 1,
      objetos: [
        { tipo: 'item', indice: 0, rotulo: 'text', retangulo: [1, 2, 3, 4], texto: 'a', imagem: false, ...letra },
        { tipo: 'item', indice: 1, rotulo: 'text', retangulo: [1, 2, 3, 4], texto: 'b', imagem: false, ...letra, negrito: 'sim' },
        { tipo: 'imagem', indice: 0, rotulo: 'image', retangulo: [5, 6, 7, 8] },
        { tipo: 'linha', indice: 0, rotulo: 'x', retangulo: [0, 0, 1, 1] },
        { tipo: 'texto', indice: 1, rotulo: 'text', retangulo: [0, 0, 1] },
        { tipo: 'texto', indice: 2, rotulo: 'text', retangulo: [0, 0, 9, 9], texto: 'lido', invisivel: true },
      ],
    };
    expect(objetosDoRelatorio('objetos', lista, 9)).toEqual({
      pagina: 1,
      largura: 0,
      altura: 0,
      objetos: [
        { tipo: 'item', indice: 0, rotulo: 'text', retangulo: [1, 2, 3, 4], texto: 'a', imagem: false, invisivel: false, letra },
        { tipo: 'item', indice: 1, rotulo: 'text', retangulo: [1, 2, 3, 4], texto: 'b', imagem: false, invisivel: false, letra: null },
        { tipo: 'imagem', indice: 0, rotulo: 'image', retangulo: [5, 6, 7, 8], texto: null, imagem: false, invisivel: false, letra: null },
        { tipo: 'texto', indice: 2, rotulo: 'text', retangulo: [0, 0, 9, 9], texto: 'lido', imagem: false, invisivel: true, letra: null },
      ],
    });
    const antes = objetosDoRelatorio('objetos', { ...lista, pagina: 2, largura: 612, altura: 792 }, 2);
    expect(antes?.largura).toBe(612);
    const depois = objetosDoRelatorio('editar-objetos', { objetos: { '2': lista.objetos.slice(2, 3) } }, 2, antes);
    expect([depois?.objetos.length, depois?.largura, depois?.altura]).toEqual([1, 612, 792]);
    expect(objetosDoRelatorio('editar-objetos', { objetos: { '3': [] } }, 3, antes)).toEqual({ pagina: 3, largura: 0, altura: 0, objetos: [] });
    expect(objetosDoRelatorio('editar-objetos', { objetos: { '2': [] } }, 1)).toBeNull();
  });
});
