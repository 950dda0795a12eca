import { DESENHOS } from '../comum/icones/desenhos';
import {
  AcaoNativa,
  FERRAMENTAS_DO_PAINEL,
  PedidoDaFerramenta,
  RecusaDoFormulario,
  Valores,
  lerPaginas,
  recusou,
  relatorioEmPalavras,
  valoresIniciais,
} from './catalogo-de-ferramentas';
import { DICIONARIO_DAS_FERRAMENTAS } from './dicionario-das-ferramentas';

const ctx = { nome: 'quatro.pdf', paginas: 4 };
const png = { nome: 'selo.png', bytes: new Uint8Array([137, 80, 78, 71]) };

function acao(operacao: string): { acao: AcaoNativa; valores: Record<string, unknown> } {
  for (const f of FERRAMENTAS_DO_PAINEL) {
    if (f.servico.tipo !== 'nativa') continue;
    const a = f.servico.acoes.find((x) => x.operacao === operacao);
    if (a) return { acao: a, valores: valoresIniciais(f.servico.campos, ctx) };
  }
  throw new Error(operacao);
}

function montar(operacao: string, mudancas: Record<string, unknown> = {}): PedidoDaFerramenta | RecusaDoFormulario {
  const { acao: a, valores } = acao(operacao);
  return a.montar({ ...valores, ...mudancas } as Valores, ctx);
}

describe('the tools panel', () => {
  it('lists every editor tool of the icon set once, each with its label', () => {
    const ids = FERRAMENTAS_DO_PAINEL.map((f) => f.id);
    // The set draws the page grid's parts too: they are done in the one entry
    // that opens it.
    const naGrade = ['paginas', 'inserir'];
    const doGrupo = DESENHOS.filter((d) => d.grupo === 'ferramenta' && !naGrade.includes(d.nome));
    expect([...ids].sort()).toEqual(doGrupo.map((d) => d.nome).sort());
    for (const d of doGrupo) expect(DICIONARIO_DAS_FERRAMENTAS['pt-BR']?.['ferramenta.' + d.nome]).toBe(d.rotulo);
  });

  it('gives every label key of the forms a text', () => {
    const pt = DICIONARIO_DAS_FERRAMENTAS['pt-BR'] ?? {};
    for (const f of FERRAMENTAS_DO_PAINEL) {
      if (f.servico.tipo !== 'nativa') continue;
      const chaves = [...f.servico.campos.flatMap((c) => [c.rotulo, ...(c.tipo === 'escolha' ? c.opcoes.map((o) => o[1]).filter((k) => k.includes('.')) : [])]), ...f.servico.acoes.map((a) => a.rotulo)];
      for (const k of chaves) expect(Object.hasOwn(pt, k), `${f.id}: ${k}`).toBe(true);
    }
  });

  it('reads page lists as the engine checks them', () => {
    const casos: [string, unknown][] = [
      ['', null],
      ['2', [2]],
      ['1-3, 4', [1, 2, 3, 4]],
      ['3-', [3, 4]],
      ['-2', [1, 2]],
      ['4-2', [2, 3, 4]],
      ['2, 2', [2]],
      ['9', { erro: 'paginas: a página 9 não existe (o documento tem 4)' }],
      ['0', { erro: 'paginas: 0 não é um número de página' }],
      ['dois', { erro: 'paginas: "dois" não é um número de página' }],
      [',', { erro: 'paginas: nenhuma página' }],
    ];
    for (const [texto, esperado] of casos) expect(lerPaginas(texto, 'paginas', 4), texto).toEqual(esperado);
    // Another file's pages, whose count only the engine knows: a range needs its end.
    expect(lerPaginas('2-3', 'de', null)).toEqual([2, 3]);
    expect(lerPaginas('2-', 'de', null)).toEqual({ erro: 'de: "2-" não é um número de página' });
  });

  it('builds each operation with the engine defaults and refuses in the engine words', () => {
    const casos: [string, Record<string, unknown>, unknown][] = [
      ['inverter', {}, { opcoes: { nome: 'quatro.pdf' }, entradas: ['documento'] }],
      ['inverter', { paginas: '2-3' }, { opcoes: { nome: 'quatro.pdf', paginas: [2, 3] }, entradas: ['documento'] }],
      ['rotulos', {}, { opcoes: { nome: 'quatro.pdf', de: 1, ate: 4, estilo: '1', prefixo: '', inicio: 1 }, entradas: ['documento'] }],
      ['rotulos', { de: '3', ate: '2' }, { erro: 'a última página vem antes da primeira' }],
      ['rotulos', { inicio: 'x' }, { erro: 'inicio: "x" não é um número' }],
      ['caixa', {}, { erro: 'as quatro margens estão em zero: não há o que cortar' }],
      ['caixa', { esquerda: '-1' }, { erro: 'margens: 4 números, em pontos (esquerda, baixo, direita, cima)' }],
      ['caixa', { cima: '10', caixa: 'midia' }, { opcoes: { nome: 'quatro.pdf', caixa: 'midia', margens: [0, 0, 0, 10] }, entradas: ['documento'] }],
      ['caixa', { remover: true }, { opcoes: { nome: 'quatro.pdf', caixa: 'corte', remover: true }, entradas: ['documento'] }],
      ['substituir', { outro: [png], paginas: '' }, { erro: 'paginas: diga quais páginas trocar' }],
      ['substituir', { outro: [png], paginas: '2', de: '1' }, { opcoes: { nome: 'quatro.pdf', paginas: [2], nome_do_outro: 'selo.png', de: [1] }, entradas: ['documento', png] }],
      ['juntar', {}, { erro: 'escolha ao menos mais um PDF para juntar' }],
      ['juntar', { arquivos: [png], ordem: '1,0', intervalos: '2-\n' }, { opcoes: { nomes: ['selo.png', 'quatro.pdf'], intervalos: ['2-', ''] }, entradas: [png, 'documento'] }],
      ['marcas', {}, { erro: "nada para pôr: escreva um cabeçalho, um rodapé, uma marca d'água ou escolha um fundo" }],
      ['marcas', { 'rod-centro': 'x'.repeat(501) }, { erro: 'texto com mais de 500 caracteres' }],
      ['marcas', { 'md-texto': 'RASCUNHO', 'md-cor': 'azul' }, { erro: 'cor: "azul" não é uma cor #RRGGBB' }],
      ['tirar-marcas', { 'tirar-fundo': false }, { opcoes: { nome: 'quatro.pdf', tipos: ['cabecalho-rodape', 'marca-dagua'] }, entradas: ['documento'] }],
      ['localizar', { 'padrao-cpf': false, 'padrao-cnpj': false, 'padrao-email': false, 'padrao-telefone': false }, { erro: 'escolha um padrão ou escreva um termo' }],
      ['blocos-de-texto', { pagina: '7' }, { erro: 'pagina: a página 7 não existe (o documento tem 4)' }],
      ['criar', { arquivo: [png] }, { opcoes: { nome: 'selo.png' }, entradas: [png] }],
    ];
    for (const [op, mudancas, esperado] of casos) expect(montar(op, mudancas), `${op} ${JSON.stringify(mudancas).slice(0, 60)}`).toEqual(esperado);
  });

  it('puts the header, Bates number and an image watermark with their defaults', () => {
    const r = montar('marcas', { 'rod-centro': '{pagina} de {total}', 'rod-esq': '{bates}', 'bates-prefixo': 'ABC', 'md-imagem': [png] });
    expect(recusou(r)).toBe(false);
    const p = r as PedidoDaFerramenta;
    expect(p.entradas).toEqual(['documento', png]);
    expect(p.opcoes).toEqual({
      nome: 'quatro.pdf',
      substituir: true,
      cabecalho: ['', '', ''],
      rodape: ['{bates}', '{pagina} de {total}', ''],
      fonte: 'Helvetica',
      tamanho: 9,
      cor: '#000000',
      margens: [36, 36, 72, 72],
      inicio: 1,
      encolher: false,
      bates: { inicio: 1, digitos: 6, prefixo: 'ABC', sufixo: '' },
      marca_dagua: { rotacao: 0, atras: false, imagem: 1, nome_da_imagem: 'selo.png', opacidade: 0.5, posicao: 'centro', escala: 0.5, margem: 24 },
    });
  });

  it('says what an operation did in words', () => {
    const casos: [string, unknown, string][] = [
      ['inverter', { paginas: 4 }, 'Ordem invertida em 4 páginas.'],
      ['juntar', { arquivos: 2, paginas: 7, campos_renomeados: [['a', 'a_2']] }, '2 arquivos juntados: o PDF tem agora 7 páginas. 1 campo de formulário ganhou outro nome para não se repetir.'],
      ['marcas', { feitas: ['cabecalho-rodape', 'marca-dagua'], paginas: 3, total: 4 }, "Cabeçalho e rodapé e marca d'água em 3 de 4 páginas."],
      ['tirar-marcas', { tiradas: ['marca-dagua'] }, "Tirado do PDF: marca d'água."],
      ['localizar', { ocorrencias: [{ pagina: 1, tipo: 'cpf', texto: 'x' }, { pagina: 1, tipo: 'cpf', texto: 'y' }], paginas_sem_texto: [] }, '2 ocorrências em 1 página.'],
      ['criar', { paginas: 1, tipo: 'imagem' }, 'PDF criado de uma imagem: 1 página.'],
      ['rotulos', { de: 1, ate: 4 }, 'Rótulos de página postos da página 1 à 4.'],
    ];
    for (const [op, r, texto] of casos) expect(relatorioEmPalavras(op, r)).toBe(texto);
  });

  it('says it in the page language', () => {
    const casos: [string, string, unknown, string][] = [
      ['en-US', 'inverter', { paginas: 1 }, 'Order reversed on 1 page.'],
      ['en-US', 'marcas', { feitas: ['cabecalho-rodape', 'marca-dagua', 'fundo'], paginas: 1200, total: 1200 }, 'Header and footer, watermark, and background on 1,200 of 1,200 pages.'],
      ['es-MX', 'juntar', { arquivos: 3, paginas: 1 }, '3 archivos combinados: el PDF tiene ahora 1 página.'],
      ['es-MX', 'localizar', { ocorrencias: [], paginas_sem_texto: [2, 3] }, 'No se encontró nada. 2 páginas no tienen texto para buscar (¿escaneadas?).'],
      ['pt-BR', 'criar', { paginas: 2, tipo: 'estranho' }, 'PDF criado: 2 páginas.'],
    ];
    for (const [idioma, op, r, texto] of casos) expect(relatorioEmPalavras(op, r, idioma)).toBe(texto);
  });

  it('has every text of the panel in English and Spanish, with the same placeholders', () => {
    const pt = DICIONARIO_DAS_FERRAMENTAS['pt-BR'] ?? {};
    const marcadores = (e: unknown) => JSON.stringify(e).match(/\{[a-z]+\}/gi)?.sort() ?? [];
    for (const idioma of ['en-US', 'es-MX'] as const) {
      const outro = DICIONARIO_DAS_FERRAMENTAS[idioma] ?? {};
      expect(Object.keys(outro).sort(), idioma).toEqual(Object.keys(pt).sort());
      for (const k of Object.keys(pt)) expect(marcadores(outro[k]), `${idioma} ${k}`).toEqual(marcadores(pt[k]));
    }
  });
});
