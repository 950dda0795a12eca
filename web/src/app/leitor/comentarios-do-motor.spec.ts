import { FERRAMENTAS_DO_PAINEL, PedidoDaFerramenta, RecusaDoFormulario, Valores, pedidoNoComentario, relatorioEmPalavras, valoresIniciais } from './catalogo-de-ferramentas';
import { IDIOMAS } from '../idioma/idiomas';
import { DICIONARIO_DAS_FERRAMENTAS } from './dicionario-das-ferramentas';
import { comentariosDoRelatorio } from './comentarios-do-motor';

const selecao = { pagina: 2, retangulo: [72, 100, 200, 114] as const };
const ctx = { nome: 'quatro.pdf', paginas: 4, selecao };

function montar(id: string, mudancas: Record<string, unknown> = {}, c: typeof ctx | { nome: string; paginas: number } = ctx): PedidoDaFerramenta | RecusaDoFormulario {
  const f = FERRAMENTAS_DO_PAINEL.find((x) => x.id === id);
  if (!f || f.servico.tipo !== 'nativa') throw new Error(id);
  const valores = valoresIniciais(f.servico.campos, c);
  return f.servico.acoes[0].montar({ ...valores, ...mudancas } as Valores, c);
}
const acao = (p: PedidoDaFerramenta | RecusaDoFormulario) => ((p as PedidoDaFerramenta).opcoes['acoes'] as Record<string, unknown>[])[0];

describe('the comment tools', () => {
  it('place each kind over the selected text, as the engine takes it', () => {
    const casos: [string, Record<string, unknown>, Record<string, unknown>][] = [
      ['anotar', { conteudo: 'Veja' }, { tipo: 'criar', pagina: 2, especie: 'nota', pontos: [[200, 100]], conteudo: 'Veja' }],
      ['anotar', { especie: 'realce', corPropria: true, cor: '#00ff00', opacidade: 0.5 }, { tipo: 'criar', pagina: 2, especie: 'realce', retangulos: [[72, 100, 200, 114]], cor: '#00ff00', opacidade: 0.5 }],
      ['anotar', { especie: 'caixa-de-texto', conteudo: 'a', tamanho: 20 }, { tipo: 'criar', pagina: 2, especie: 'caixa-de-texto', tamanho: 20, retangulo: [72, 100, 222, 132], conteudo: 'a' }],
      ['anotar', { especie: 'texto-inserido' }, { tipo: 'criar', pagina: 2, especie: 'texto-inserido', retangulo: [195, 104, 205, 114] }],
      ['anotar', { especie: 'chamada', conteudo: 'Olhe' }, { tipo: 'criar', pagina: 2, especie: 'chamada', retangulo: [92, 40, 242, 75], pontos: [[82, 85], [74, 100]], tamanho: 12, conteudo: 'Olhe' }],
      ['formas', { especie: 'marca-texto' }, { tipo: 'criar', pagina: 2, especie: 'marca-texto', tracos: [[[72, 107], [200, 107]]], largura: 14 }],
      ['formas', { largura: 2 }, { tipo: 'criar', pagina: 2, especie: 'retangulo', retangulo: [72, 100, 200, 114], largura: 2 }],
      ['formas', { especie: 'seta' }, { tipo: 'criar', pagina: 2, especie: 'linha', pontos: [[72, 114], [200, 114]], pontas: ['nenhuma', 'seta-aberta'], largura: 1 }],
      ['formas', { especie: 'nuvem', preencher: true, preenchimento: '#ffcc00' }, { tipo: 'criar', pagina: 2, especie: 'poligono', nuvem: true, pontos: [[72, 100], [200, 100], [200, 114], [72, 114]], largura: 1, preenchimento: '#ffcc00' }],
      ['formas', { especie: 'distancia', papel: 72, real: 2, unidade: 'm' }, { tipo: 'medida', pagina: 2, medida: 'distancia', pontos: [[72, 114], [200, 114]], escala: { papel: 72, real: 2, unidade: 'm' }, largura: 1 }],
      ['carimbo', { carimbo: 'Draft', assinadoPor: ' Ana ' }, { tipo: 'criar', pagina: 2, especie: 'carimbo', carimbo: 'Draft', retangulo: [72, 100, 180, 130], assinadoPor: 'Ana' }],
    ];
    for (const [id, valores, esperado] of casos) expect(acao(montar(id, valores))).toEqual(esperado);
    // A picture is the request's second file.
    const png = { nome: 'selo.png', bytes: new Uint8Array([137, 80, 78, 71]) };
    const foto = montar('carimbo', { imagem: [png] }) as PedidoDaFerramenta;
    expect(foto.entradas).toEqual(['documento', png]);
    expect(foto.opcoes['arquivo']).toBe('selo.png');
    expect(acao(foto)).toEqual({ tipo: 'carimbo-de-imagem', pagina: 2, pontos: [[136, 107]], nome: 'selo.png' });
  });

  it('refuse what the engine would refuse, in its words', () => {
    expect(montar('anotar', {}, { nome: 'x.pdf', paginas: 1 })).toEqual({ erro: 'selecione na página o texto onde o comentário vai ficar' });
    expect(montar('formas', { corPropria: true, cor: 'azul' })).toEqual({ erro: 'cor: "azul" não é uma cor #RRGGBB' });
    expect(montar('formas', { opacidade: 'muita' })).toEqual({ erro: 'opacidade: "muita" não é um número' });
    expect(montar('formas', { especie: 'area', unidade: 'x'.repeat(21) })).toEqual({ erro: 'escala.unidade: o nome da unidade, como "m" ou "cm"' });
    expect(montar('anotar', { especie: 'anexo' })).toEqual({ erro: 'anexo: escolha o arquivo a anexar' });
    expect(montar('anotar', { especie: 'modelo-3d' })).toEqual({ erro: 'modelo: escolha o arquivo do modelo 3D (U3D ou PRC)' });
    expect(montar('carimbo', { carimbo: 'Lindo' })).toEqual({ erro: 'carimbo: "Lindo" não é um carimbo do conjunto' });
  });

  it('say what was done, and have their words in every language', () => {
    expect(relatorioEmPalavras('editar-comentarios', { feitas: 1 })).toBe('1 mudança nos comentários.');
    expect(relatorioEmPalavras('editar-comentarios', { feitas: 3 }, 'en-US')).toBe('3 changes to the comments.');
    for (const f of FERRAMENTAS_DO_PAINEL.filter((x) => ['anotar', 'formas', 'carimbo'].includes(x.id))) {
      if (f.servico.tipo !== 'nativa') throw new Error(f.id);
      for (const idioma of IDIOMAS) {
        for (const c of f.servico.campos) {
          expect(DICIONARIO_DAS_FERRAMENTAS[idioma]?.[c.rotulo]).toBeTruthy();
          if (c.tipo === 'escolha') for (const [, rotulo] of c.opcoes) expect(DICIONARIO_DAS_FERRAMENTAS[idioma]?.[rotulo]).toBeTruthy();
        }
      }
    }
  });

  it('read the engine list and name a listed comment as the engine does', () => {
    const lidos = comentariosDoRelatorio({
      comentarios: [
        { pagina: 1, indice: 0, tipo: 'Text', conteudo: 'a', autor: '', travado: true },
        { pagina: 1, indice: 2, tipo: 'Text', conteudo: 'b', autor: 'Ana', travado: false, responde: 0 },
        'lixo',
      ],
    });
    expect(lidos).toEqual([
      { pagina: 1, indice: 0, tipo: 'Text', conteudo: 'a', autor: '', travado: true, responde: null },
      { pagina: 1, indice: 2, tipo: 'Text', conteudo: 'b', autor: 'Ana', travado: false, responde: 0 },
    ]);
    expect(relatorioEmPalavras('comentarios', { comentarios: [] })).toBe('O documento não tem comentários.');
    expect(relatorioEmPalavras('comentarios', { comentarios: [{}, {}] })).toBe('O documento tem 2 comentários.');
    const c = { nome: 'x.pdf', paginas: 1 };
    expect(pedidoNoComentario('responder', lidos[1], { conteudo: ' ' } as Valores, c)).toEqual({ erro: 'conteudo: o texto da resposta' });
    expect(pedidoNoComentario('responder', lidos[1], { conteudo: 'Sim', autor: ' Rui ' } as Valores, c)).toEqual({
      opcoes: { nome: 'x.pdf', acoes: [{ tipo: 'responder', pagina: 1, indice: 2, conteudo: 'Sim', autor: 'Rui' }] },
      entradas: ['documento'],
    });
    expect(pedidoNoComentario('estilo', lidos[0], {} as Valores, c)).toEqual({ erro: 'cor: escolha a cor ou a opacidade do comentário' });
    expect((pedidoNoComentario('estilo', lidos[0], { corPropria: true, cor: '#112233', opacidade: 1 } as Valores, c) as PedidoDaFerramenta).opcoes['acoes']).toEqual([
      { tipo: 'estilo', pagina: 1, indice: 0, cor: '#112233' },
    ]);
    expect(pedidoNoComentario('redimensionar', lidos[0], {} as Valores, ctx)).toEqual({ erro: 'retangulo: selecione o texto na página 1, a do comentário' });
    expect((pedidoNoComentario('redimensionar', { ...lidos[0], pagina: 2 }, {} as Valores, ctx) as PedidoDaFerramenta).opcoes['acoes']).toEqual([
      { tipo: 'redimensionar', pagina: 2, indice: 0, retangulo: [72, 100, 200, 114] },
    ]);
    expect(pedidoNoComentario('travar', lidos[0], {} as Valores, c)).toEqual({ opcoes: { nome: 'x.pdf', acoes: [{ tipo: 'travar', pagina: 1, indice: 0 }] }, entradas: ['documento'] });
  });
});
