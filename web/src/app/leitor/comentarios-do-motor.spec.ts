import { ContextoDoPainel, FERRAMENTAS_DO_PAINEL, PedidoDaFerramenta, RecusaDoFormulario, Valores, pedidoNoComentario, relatorioEmPalavras, valoresIniciais } from './catalogo-de-ferramentas';
import { IDIOMAS } from '../idioma/idiomas';
import { DICIONARIO_DAS_FERRAMENTAS } from './dicionario-das-ferramentas';
import { CAMPOS_DE_ANOTAR, ComentarioDoMotor, EdicaoDoComentario, comentariosDoRelatorio, gestoDaFerramenta, oferece, rastroDaFerramenta } from './comentarios-do-motor';

const selecao = { pagina: 2, retangulo: [72, 100, 200, 114] as const };
const ctx = { nome: 'quatro.pdf', paginas: 4, selecao };

function montar(id: string, mudancas: Record<string, unknown> = {}, c: ContextoDoPainel = ctx, acaoId?: string): PedidoDaFerramenta | RecusaDoFormulario {
  const f = FERRAMENTAS_DO_PAINEL.find((x) => x.id === id);
  if (!f || f.servico.tipo !== 'nativa') throw new Error(id);
  const valores = valoresIniciais(f.servico.campos, c);
  const a = acaoId ? f.servico.acoes.find((x) => x.id === acaoId) : f.servico.acoes[0];
  if (!a) throw new Error(acaoId);
  return a.montar({ ...valores, ...mudancas } as Valores, c);
}
const acao = (p: PedidoDaFerramenta | RecusaDoFormulario) => ((p as PedidoDaFerramenta).opcoes['acoes'] as Record<string, unknown>[])[0];

describe('the comment tools', () => {
  it('place each kind over the selected text, as the engine takes it', () => {
    const casos: [string, Record<string, unknown>, Record<string, unknown>][] = [
      ['anotar', { conteudo: 'Veja' }, { tipo: 'criar', pagina: 2, especie: 'nota', pontos: [[200, 100]], conteudo: 'Veja' }],
      // A note's icon other than the engine's own (Comment) is asked for; an attached file's icon stays the file's.
      ['anotar', { conteudo: 'Veja', iconeDaNota: 'estrela', icone: 'clipe' }, { tipo: 'criar', pagina: 2, especie: 'nota', pontos: [[200, 100]], conteudo: 'Veja', icone: 'estrela' }],
      ['anotar', { conteudo: 'Veja', iconeDaNota: 'comentario' }, { tipo: 'criar', pagina: 2, especie: 'nota', pontos: [[200, 100]], conteudo: 'Veja' }],
      ['anotar', { especie: 'realce', corPropria: true, cor: '#00ff00', opacidade: 0.5 }, { tipo: 'criar', pagina: 2, especie: 'realce', retangulos: [[72, 100, 200, 114]], cor: '#00ff00', opacidade: 0.5 }],
      ['anotar', { especie: 'caixa-de-texto', conteudo: 'a', tamanho: 20 }, { tipo: 'criar', pagina: 2, especie: 'caixa-de-texto', tamanho: 20, retangulo: [72, 100, 222, 132], conteudo: 'a' }],
      // A text box's border as chosen: its width and colour (black unless chosen), none at a width of 0; a typewriter's text takes none.
      ['anotar', { especie: 'caixa-de-texto', conteudo: 'a', larguraDaBorda: '1.5' }, { tipo: 'criar', pagina: 2, especie: 'caixa-de-texto', tamanho: 12, retangulo: [72, 100, 222, 119.2], conteudo: 'a', largura: 1.5, corDaBorda: '#000000' }],
      ['anotar', { especie: 'caixa-de-texto', conteudo: 'a', larguraDaBorda: 2, corDaBorda: '#0000ff' }, { tipo: 'criar', pagina: 2, especie: 'caixa-de-texto', tamanho: 12, retangulo: [72, 100, 222, 119.2], conteudo: 'a', largura: 2, corDaBorda: '#0000ff' }],
      ['anotar', { especie: 'caixa-de-texto', conteudo: 'a', larguraDaBorda: 0, corDaBorda: '#0000ff' }, { tipo: 'criar', pagina: 2, especie: 'caixa-de-texto', tamanho: 12, retangulo: [72, 100, 222, 119.2], conteudo: 'a' }],
      ['anotar', { especie: 'maquina-de-escrever', conteudo: 'a', larguraDaBorda: 2 }, { tipo: 'criar', pagina: 2, especie: 'maquina-de-escrever', tamanho: 12, retangulo: [72, 100, 222, 119.2], conteudo: 'a' }],
      ['anotar', { especie: 'texto-inserido' }, { tipo: 'criar', pagina: 2, especie: 'texto-inserido', retangulo: [195, 104, 205, 114] }],
      ['anotar', { especie: 'chamada', conteudo: 'Olhe' }, { tipo: 'criar', pagina: 2, especie: 'chamada', retangulo: [92, 40, 242, 75], pontos: [[82, 85], [74, 100]], tamanho: 12, conteudo: 'Olhe' }],
      ['formas', { especie: 'marca-texto' }, { tipo: 'criar', pagina: 2, especie: 'marca-texto', tracos: [[[72, 107], [200, 107]]], largura: 14 }],
      ['formas', { largura: 2 }, { tipo: 'criar', pagina: 2, especie: 'retangulo', retangulo: [72, 100, 200, 114], largura: 2 }],
      ['formas', { especie: 'seta' }, { tipo: 'criar', pagina: 2, especie: 'linha', pontos: [[72, 114], [200, 114]], pontas: ['nenhuma', 'seta-aberta'], largura: 1 }],
      ['formas', { especie: 'nuvem', preencher: true, preenchimento: '#ffcc00' }, { tipo: 'criar', pagina: 2, especie: 'poligono', nuvem: true, pontos: [[72, 100], [200, 100], [200, 114], [72, 114]], largura: 1, preenchimento: '#ffcc00' }],
      ['formas', { especie: 'distancia', papel: 72, real: 2, unidade: 'm' }, { tipo: 'medida', pagina: 2, medida: 'distancia', pontos: [[72, 114], [200, 114]], escala: { papel: 72, real: 2, unidade: 'm' }, largura: 1 }],
      ['formas', { especie: 'perimetro' }, { tipo: 'medida', pagina: 2, medida: 'perimetro', pontos: [[72, 100], [200, 100], [200, 114], [72, 114]], escala: { papel: 72, real: 1, unidade: 'in' }, largura: 1 }],
      ['carimbo', { carimbo: 'Draft', assinadoPor: ' Ana ' }, { tipo: 'criar', pagina: 2, especie: 'carimbo', carimbo: 'Draft', retangulo: [72, 100, 180, 130], assinadoPor: 'Ana' }],
    ];
    for (const [id, valores, esperado] of casos) expect(acao(montar(id, valores))).toEqual(esperado);
    // The border's colour is asked for only where a text box is given a border.
    const corDaBorda = CAMPOS_DE_ANOTAR.find((x) => x.id === 'corDaBorda')?.quando;
    expect([{ especie: 'caixa-de-texto', larguraDaBorda: 0 }, { especie: 'caixa-de-texto', larguraDaBorda: '1' }, { especie: 'chamada', larguraDaBorda: 1 }].map((v) => corDaBorda?.(v as Valores))).toEqual([false, true, false]);
    // A picture is the request's second file.
    const png = { nome: 'selo.png', bytes: new Uint8Array([137, 80, 78, 71]) };
    const foto = montar('carimbo', { imagem: [png] }) as PedidoDaFerramenta;
    expect(foto.entradas).toEqual(['documento', png]);
    expect(foto.opcoes['arquivo']).toBe('selo.png');
    expect(acao(foto)).toEqual({ tipo: 'carimbo-de-imagem', pagina: 2, pontos: [[136, 107]], nome: 'selo.png' });
  });

  it('place each kind where the person clicked, dragged or drew on the page', () => {
    const clique = { pagina: 3, pontos: [[100, 200]] as const };
    const arrasto = { pagina: 3, pontos: [[100, 200], [150, 230], [300, 260]] as const };
    const cantos = { pagina: 3, pontos: [[100, 200], [300, 200], [200, 320]] as const };
    const no = (l: unknown) => ({ ...ctx, lugar: l as { pagina: number; pontos: readonly (readonly [number, number])[] } });
    const casos: [string, Record<string, unknown>, unknown, Record<string, unknown>][] = [
      ['anotar', { conteudo: 'Aqui' }, clique, { tipo: 'criar', pagina: 3, especie: 'nota', pontos: [[100, 200]], conteudo: 'Aqui' }],
      ['anotar', { especie: 'caixa-de-texto', conteudo: 'a', fonte: 'times', negrito: true }, arrasto, { tipo: 'criar', pagina: 3, especie: 'caixa-de-texto', tamanho: 12, fonte: 'times', negrito: true, retangulo: [100, 200, 300, 260], conteudo: 'a' }],
      ['anotar', { especie: 'maquina-de-escrever', tamanho: 10, italico: true }, clique, { tipo: 'criar', pagina: 3, especie: 'maquina-de-escrever', tamanho: 10, italico: true, retangulo: [100, 200, 250, 216] }],
      ['anotar', { especie: 'chamada' }, arrasto, { tipo: 'criar', pagina: 3, especie: 'chamada', tamanho: 12, retangulo: [300, 260, 450, 295], pontos: [[290, 277.5], [100, 200]] }],
      ['anotar', { especie: 'chamada' }, { pagina: 3, pontos: [[400, 300], [350, 150]] }, { tipo: 'criar', pagina: 3, especie: 'chamada', tamanho: 12, retangulo: [350, 150, 500, 185], pontos: [[425, 195], [400, 300]] }],
      ['anotar', { especie: 'texto-inserido' }, clique, { tipo: 'criar', pagina: 3, especie: 'texto-inserido', retangulo: [95, 190, 105, 200] }],
      ['formas', {}, clique, { tipo: 'criar', pagina: 3, especie: 'retangulo', retangulo: [100, 200, 172, 248], largura: 1 }],
      ['formas', { especie: 'oval' }, arrasto, { tipo: 'criar', pagina: 3, especie: 'oval', retangulo: [100, 200, 300, 260], largura: 1 }],
      ['formas', { especie: 'linha' }, arrasto, { tipo: 'criar', pagina: 3, especie: 'linha', pontos: [[100, 200], [300, 260]], pontas: ['nenhuma', 'nenhuma'], largura: 1 }],
      ['formas', { especie: 'lapis', largura: 2 }, arrasto, { tipo: 'criar', pagina: 3, especie: 'lapis', tracos: [[[100, 200], [150, 230], [300, 260]]], largura: 2 }],
      ['formas', { especie: 'poligono' }, cantos, { tipo: 'criar', pagina: 3, especie: 'poligono', pontos: [[100, 200], [300, 200], [200, 320]], nuvem: false, largura: 1 }],
      ['formas', { especie: 'perimetro', unidade: 'm' }, { pagina: 3, pontos: [[100, 200], [300, 200]] }, { tipo: 'medida', pagina: 3, medida: 'perimetro', pontos: [[100, 200], [300, 200]], escala: { papel: 72, real: 1, unidade: 'm' }, largura: 1 }],
      ['formas', { especie: 'area', unidade: 'cm' }, cantos, { tipo: 'medida', pagina: 3, medida: 'area', pontos: [[100, 200], [300, 200], [200, 320]], escala: { papel: 72, real: 1, unidade: 'cm' }, largura: 1 }],
      ['carimbo', { carimbo: 'Final' }, clique, { tipo: 'criar', pagina: 3, especie: 'carimbo', carimbo: 'Final', retangulo: [100, 200, 208, 230] }],
      ['carimbo', { carimbo: 'Final' }, arrasto, { tipo: 'criar', pagina: 3, especie: 'carimbo', carimbo: 'Final', retangulo: [100, 200, 300, 260] }],
    ];
    for (const [id, valores, l, esperado] of casos) expect(acao(montar(id, valores, no(l))), `${id} ${JSON.stringify(valores)}`).toEqual(esperado);
    // A text mark still takes the selected text; a line needs two ends, a shape three corners.
    expect(acao(montar('anotar', { especie: 'realce' }, no(clique)))).toMatchObject({ especie: 'realce', pagina: 2, retangulos: [[72, 100, 200, 114]] });
    expect(montar('formas', { especie: 'seta' }, no(clique))).toEqual({ erro: 'pontos: arraste na página de uma ponta à outra da linha' });
    expect(montar('formas', { especie: 'nuvem' }, no({ pagina: 1, pontos: [[1, 1], [9, 9]] }))).toEqual({
      erro: 'pontos: clique nos cantos da forma, pelo menos 3, e dê um clique duplo no último',
    });
    expect(montar('formas', { especie: 'perimetro' }, no(clique))).toEqual({ erro: 'pontos: clique nos pontos do perímetro, pelo menos 2, e dê um clique duplo no último' });
    expect(montar('formas', { especie: 'area' }, no({ pagina: 1, pontos: [[1, 1], [9, 9]] }))).toEqual({ erro: 'pontos: clique nos cantos da área, pelo menos 3, e dê um clique duplo no último' });
    // What each draws over the page as it goes.
    expect([rastroDaFerramenta('anotar', {}), rastroDaFerramenta('formas', { especie: 'seta' }), rastroDaFerramenta('formas', { especie: 'lapis' }), rastroDaFerramenta('formas', { especie: 'area' }), rastroDaFerramenta('formas', {})]).toEqual(['caixa', 'linha', 'traco', 'cantos', 'caixa']);
    // How each tool takes its place.
    expect([gestoDaFerramenta('anotar', {}), gestoDaFerramenta('anotar', { especie: 'sublinhado' }), gestoDaFerramenta('formas', { especie: 'nuvem' }), gestoDaFerramenta('carimbo', {}), gestoDaFerramenta('links', {})]).toEqual(['arrastar', null, 'vertices', 'arrastar', null]);
  });

  it('refuse what the engine would refuse, in its words', () => {
    expect(montar('anotar', {}, { nome: 'x.pdf', paginas: 1 })).toEqual({ erro: 'clique ou arraste na página onde o comentário vai ficar, ou selecione o texto' });
    expect(montar('anotar', { especie: 'realce' }, { nome: 'x.pdf', paginas: 1 })).toEqual({ erro: 'selecione na página o texto onde o comentário vai ficar' });
    expect(montar('formas', { corPropria: true, cor: 'azul' })).toEqual({ erro: 'cor: "azul" não é uma cor #RRGGBB' });
    expect(montar('formas', { opacidade: 'muita' })).toEqual({ erro: 'opacidade: "muita" não é um número' });
    expect(montar('formas', { especie: 'area', unidade: 'x'.repeat(21) })).toEqual({ erro: 'escala.unidade: o nome da unidade, como "m" ou "cm"' });
    expect(montar('anotar', { especie: 'anexo' })).toEqual({ erro: 'anexo: escolha o arquivo a anexar' });
    // The form's scale given to a page, whole: asked for a measurement and a page of the document.
    const escala = (mudancas: Record<string, unknown>) => montar('formas', mudancas, ctx, 'escala-da-pagina');
    expect(escala({ especie: 'perimetro', paginaDaEscala: '3', papel: 36, real: 2, unidade: 'm' })).toEqual({ opcoes: { nome: 'quatro.pdf', acoes: [{ tipo: 'escala', pagina: 3, escala: { papel: 36, real: 2, unidade: 'm' } }] }, entradas: ['documento'] });
    // Only the selected text's area, on its page, under the name written (the page asked for is then not asked).
    expect(acao(escala({ especie: 'area', escalaNaArea: true, paginaDaEscala: '9', nomeDaEscala: ' Planta ' }))).toEqual({ tipo: 'escala', pagina: 2, retangulo: [72, 100, 200, 114], escala: { papel: 72, real: 1, unidade: 'in' }, nome: 'Planta' });
    expect(acao(escala({ especie: 'distancia', paginaDaEscala: '1', nomeDaEscala: 'Folha' }))).toEqual({ tipo: 'escala', pagina: 1, escala: { papel: 72, real: 1, unidade: 'in' }, nome: 'Folha' });
    expect(montar('formas', { especie: 'area', escalaNaArea: true }, { nome: 'x.pdf', paginas: 1 }, 'escala-da-pagina')).toEqual({ erro: 'retangulo: selecione na página o texto da área que recebe a escala' });
    expect(escala({ especie: 'oval' })).toEqual({ erro: 'especie: escolha uma medida (distância, perímetro ou área) para dar a escala' });
    expect(escala({ especie: 'area', paginaDaEscala: '5' })).toEqual({ erro: 'paginaDaEscala: o número da página, de 1 a 4' });
    expect(escala({ especie: 'distancia', real: 'dois' })).toEqual({ erro: 'real: "dois" não é um número' });
    expect(montar('anotar', { especie: 'modelo-3d' })).toEqual({ erro: 'modelo: escolha o arquivo do modelo 3D (U3D ou PRC)' });
    expect(montar('carimbo', { carimbo: 'Lindo' })).toEqual({ erro: 'carimbo: "Lindo" não é um carimbo do conjunto' });
  });

  it('say what was done, and have their words in every language', () => {
    expect(relatorioEmPalavras('editar-comentarios', { feitas: 1 })).toBe('1 mudança nos comentários.');
    expect(relatorioEmPalavras('editar-comentarios', { feitas: 3 }, 'en-US')).toBe('3 changes to the comments.');
    for (const f of FERRAMENTAS_DO_PAINEL.filter((x) => ['anotar', 'formas', 'carimbo'].includes(x.id))) {
      if (f.servico.tipo !== 'nativa') throw new Error(f.id);
      for (const idioma of IDIOMAS) {
        for (const a of f.servico.acoes.slice(1)) expect(DICIONARIO_DAS_FERRAMENTAS[idioma]?.[a.rotulo]).toBeTruthy();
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
        { pagina: 1, indice: 2, tipo: 'Text', conteudo: 'b', autor: 'Ana', assunto: 'Nota', travado: false, responde: 0, icone: 'chave' },
        // An icon of no name the page has is none of the menu's.
        { pagina: 1, indice: 3, tipo: 'Text', conteudo: '', autor: '', travado: false, icone: 'dragao' },
        { pagina: 1, indice: 4, tipo: 'FreeText', conteudo: 'c', autor: '', travado: false, preenchido: true, chamada: true, borda: false },
        'lixo',
      ],
    });
    const semMais = { assunto: '', icone: null, preenchido: false, chamada: false, borda: true };
    expect(lidos).toEqual([
      { pagina: 1, indice: 0, tipo: 'Text', conteudo: 'a', autor: '', travado: true, responde: null, ...semMais },
      { pagina: 1, indice: 2, tipo: 'Text', conteudo: 'b', autor: 'Ana', travado: false, responde: 0, ...semMais, assunto: 'Nota', icone: 'chave' },
      { pagina: 1, indice: 3, tipo: 'Text', conteudo: '', autor: '', travado: false, responde: null, ...semMais },
      { pagina: 1, indice: 4, tipo: 'FreeText', conteudo: 'c', autor: '', travado: false, responde: null, ...semMais, preenchido: true, chamada: true, borda: false },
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
    // A box dragged on the comment's page; a click, or another page, is no box for it.
    const arrastado = { ...ctx, lugar: { pagina: 1, pontos: [[10, 20], [110, 80]] as const } };
    expect((pedidoNoComentario('redimensionar', lidos[0], {} as Valores, arrastado) as PedidoDaFerramenta).opcoes['acoes']).toEqual([
      { tipo: 'redimensionar', pagina: 1, indice: 0, retangulo: [10, 20, 110, 80] },
    ]);
    expect(pedidoNoComentario('redimensionar', lidos[0], {} as Valores, { ...ctx, lugar: { pagina: 1, pontos: [[10, 20]] } })).toEqual({ erro: 'retangulo: arraste na página o novo retângulo do comentário' });
    expect(pedidoNoComentario('redimensionar', lidos[0], {} as Valores, { ...arrastado, lugar: { ...arrastado.lugar, pagina: 2 } })).toEqual({ erro: 'retangulo: arraste na página 1, a do comentário' });
    expect(pedidoNoComentario('travar', lidos[0], {} as Valores, c)).toEqual({ opcoes: { nome: 'x.pdf', acoes: [{ tipo: 'travar', pagina: 1, indice: 0 }] }, entradas: ['documento'] });
  });

  it("ask the engine's other edits of a listed comment with the value chosen, and refuse what they lack", () => {
    const desenho: ComentarioDoMotor = { pagina: 2, indice: 3, tipo: 'Ink', conteudo: '', autor: '', assunto: '', travado: false, responde: null, icone: null, preenchido: false, chamada: false, borda: true };
    const tracado = { ...ctx, lugar: { pagina: 2, pontos: [[10, 20], [30, 40]] as const } };
    const casos: [EdicaoDoComentario, Record<string, unknown>, ContextoDoPainel, Record<string, unknown> | string][] = [
      ['marcar', { marcado: 'sim', autor: ' Ana ' }, ctx, { marcado: true, autor: 'Ana' }],
      ['marcar', { marcado: 'nao' }, ctx, { marcado: false }],
      ['marcar', {}, ctx, 'marcado: "" (sim ou nao)'],
      ['apagar', {}, tracado, { pontos: [[10, 20], [30, 40]] }],
      // The eraser's stroke on another page, or none, erases nothing.
      ['apagar', {}, { ...tracado, lugar: { ...tracado.lugar, pagina: 1 } }, 'pontos: passe a borracha na página 2, a do desenho'],
      ['apagar', {}, ctx, 'pontos: passe a borracha na página sobre o desenho'],
      ['preenchimento', { preenchimento: '#00FF00' }, ctx, { preenchimento: '#00FF00' }],
      ['preenchimento', { preenchimento: 'verde' }, ctx, 'preenchimento: "verde" não é uma cor #RRGGBB'],
      ['cor-da-borda', { corDaBorda: '#0000ff' }, ctx, { corDaBorda: '#0000ff' }],
      ['tamanho', { tamanho: '24' }, ctx, { tamanho: 24 }],
      ['tamanho', { tamanho: '900' }, ctx, { tamanho: 400 }],
      ['tamanho', { tamanho: '' }, ctx, 'tamanho: o tamanho da letra em pontos de 1 a 400'],
      ['autor', { autor: ' Bia ' }, ctx, { autor: 'Bia' }],
      ['autor', { autor: '  ' }, ctx, 'autor: escreva acima o novo autor do comentário'],
      // A note's icon goes in the engine's change of author, the form's author left out.
      ['icone', { icone: 'estrela', autor: 'Bia' }, ctx, { tipo: 'autor', icone: 'estrela' }],
      ['icone', { icone: 'comentario' }, ctx, { tipo: 'autor', icone: 'comentario' }],
      ['icone', { icone: 'Star' }, ctx, 'icone: "Star" (comentario, nota, ajuda, inserir, chave, novo-paragrafo, paragrafo, visto, circulo, cruz, mira, estrela, seta-direita, seta-acima)'],
      ['redesenhar', {}, ctx, {}],
      // A fill taken away is a fill of none.
      ['sem-preenchimento', { preenchimento: '#00FF00' }, ctx, { tipo: 'preenchimento', preenchimento: null }],
      // The subject alone goes in the engine's change of author; an empty one takes it away.
      ['assunto', { assunto: ' Dúvida ', autor: 'Bia' }, ctx, { tipo: 'autor', assunto: 'Dúvida' }],
      ['assunto', { assunto: '' }, ctx, { tipo: 'autor', assunto: '' }],
      // A callout's arrow points where the gesture on its page ended.
      ['seta', {}, tracado, { tipo: 'remodelar', pontos: [[30, 40]] }],
      ['seta', {}, { ...tracado, lugar: { ...tracado.lugar, pagina: 1 } }, 'pontos: clique na página 2, a da chamada'],
      ['seta', {}, ctx, 'pontos: clique na página onde a seta vai apontar'],
    ];
    for (const [tipo, valores, c, esperado] of casos) {
      const pedido = pedidoNoComentario(tipo, desenho, valores as Valores, c);
      if (typeof esperado === 'string') expect(pedido, `${tipo} ${JSON.stringify(valores)}`).toEqual({ erro: esperado });
      else expect(acao(pedido), `${tipo} ${JSON.stringify(valores)}`).toEqual({ tipo, pagina: 2, indice: 3, ...esperado });
    }
    // Each control is offered where the engine takes its edit.
    const de = (tipo: string) => ({ ...desenho, tipo });
    expect(['Square', 'Circle', 'Polygon', 'FreeText', 'Line', 'Ink'].filter((t) => oferece('preenchimento', de(t)))).toEqual(['Square', 'Circle', 'Polygon', 'FreeText']);
    expect(['FreeText', 'Square'].filter((t) => oferece('tamanho', de(t)) && oferece('cor-da-borda', de(t)))).toEqual(['FreeText']);
    expect(['Ink', 'Line'].filter((t) => oferece('apagar', de(t)))).toEqual(['Ink']);
    // Text marks are drawn from where their text was, which the viewer does not move.
    expect(['Text', 'Square', 'Highlight', 'Stamp'].filter((t) => oferece('redesenhar', de(t)))).toEqual(['Text', 'Square']);
    expect(oferece('marcar', de('Highlight')) && oferece('autor', de('Stamp'))).toBe(true);
    // An icon for a note, not for a reply, which shows nothing on the page.
    expect(['Text', 'Square', 'FileAttachment'].filter((t) => oferece('icone', de(t)))).toEqual(['Text']);
    expect(oferece('icone', { ...de('Text'), responde: 0 })).toBe(false);
    // Nothing offered that would show nothing: a fill taken away where there is none, a
    // border colour on a text box whose border has no width; an arrow moved only on a callout.
    expect(['Square', 'FreeText', 'Ink'].filter((t) => oferece('sem-preenchimento', { ...de(t), preenchido: true }))).toEqual(['Square', 'FreeText']);
    expect(oferece('sem-preenchimento', de('Square'))).toBe(false);
    expect(oferece('cor-da-borda', { ...de('FreeText'), borda: false })).toBe(false);
    expect([oferece('seta', de('FreeText')), oferece('seta', { ...de('FreeText'), chamada: true }), oferece('seta', { ...de('Line'), chamada: true })]).toEqual([false, true, false]);
  });
});
