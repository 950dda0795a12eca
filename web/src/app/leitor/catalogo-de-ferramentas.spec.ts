import { IDIOMAS } from '../idioma/idiomas';
import { DESENHOS } from '../comum/icones/desenhos';
import {
  AcaoNativa,
  FERRAMENTAS_DO_PAINEL,
  PedidoDaFerramenta,
  RecusaDoFormulario,
  Valores,
  lerPaginas,
  molduraDoLink,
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
  it('lists every editor tool of the icon set once, each with its label, and the others with an icon of the set', () => {
    const ids = FERRAMENTAS_DO_PAINEL.filter((f) => !f.icone).map((f) => f.id);
    // The set draws the page grid's parts too: they are done in the one entry
    // that opens it.
    const naGrade = ['paginas', 'inserir'];
    const doGrupo = DESENHOS.filter((d) => d.grupo === 'ferramenta' && !naGrade.includes(d.nome));
    expect([...ids].sort()).toEqual(doGrupo.map((d) => d.nome).sort());
    for (const d of doGrupo) expect(DICIONARIO_DAS_FERRAMENTAS['pt-BR']?.['ferramenta.' + d.nome]).toBe(d.rotulo);
    const outras = FERRAMENTAS_DO_PAINEL.filter((f) => f.icone);
    expect(outras.map((f) => f.id).sort()).toEqual(['acessibilidade', 'achatar', 'caixa-de-texto', 'cores', 'importar-dados', 'linhas-finas', 'links', 'objetos']);
    for (const f of outras) {
      expect(DESENHOS.some((d) => d.nome === f.icone), f.id).toBe(true);
      expect(doGrupo.some((d) => d.nome === f.id), f.id).toBe(false);
      expect(Object.hasOwn(DICIONARIO_DAS_FERRAMENTAS['pt-BR'] ?? {}, 'ferramenta.' + f.id), f.id).toBe(true);
    }
  });

  it('gives every label key of the forms a text', () => {
    const pt = DICIONARIO_DAS_FERRAMENTAS['pt-BR'] ?? {};
    for (const f of FERRAMENTAS_DO_PAINEL) {
      if (f.servico.tipo !== 'nativa') continue;
      const chaves = [...f.servico.campos.flatMap((c) => [c.rotulo, ...(c.tipo === 'escolha' ? c.opcoes.map((o) => o[1]).filter((k) => k.includes('.')) : [])]), ...f.servico.acoes.map((a) => a.rotulo)];
      for (const k of chaves) expect(Object.hasOwn(pt, k), `${f.id}: ${k}`).toBe(true);
    }
  });

  it("gives every text of the tools in each of the page's languages", () => {
    const pt = Object.keys(DICIONARIO_DAS_FERRAMENTAS['pt-BR'] ?? {}).sort();
    for (const idioma of IDIOMAS) expect(Object.keys(DICIONARIO_DAS_FERRAMENTAS[idioma] ?? {}).sort(), idioma).toEqual(pt);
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
      ['importar-dados', {}, { erro: 'escolha o arquivo de dados ou o PDF dos comentários' }],
      ['importar-dados', { dados: [png] }, { opcoes: { nome: 'selo.png' }, entradas: ['documento', png] }],
      ['juntar', {}, { erro: 'escolha ao menos mais um PDF para juntar' }],
      ['juntar', { arquivos: [png], ordem: '1,0', intervalos: '2-\n' }, { opcoes: { nomes: ['selo.png', 'quatro.pdf'], intervalos: ['2-', ''] }, entradas: [png, 'documento'] }],
      ['marcas', {}, { erro: "nada para pôr: escreva um cabeçalho, um rodapé, uma marca d'água ou escolha um fundo" }],
      ['marcas', { 'rod-centro': 'x'.repeat(501) }, { erro: 'texto com mais de 500 caracteres' }],
      ['marcas', { 'md-texto': 'RASCUNHO', 'md-cor': 'azul' }, { erro: 'cor: "azul" não é uma cor #RRGGBB' }],
      ['tirar-marcas', { 'tirar-fundo': false }, { opcoes: { nome: 'quatro.pdf', tipos: ['cabecalho-rodape', 'marca-dagua'] }, entradas: ['documento'] }],
      ['localizar', { 'padrao-cpf': false, 'padrao-cnpj': false, 'padrao-email': false, 'padrao-telefone': false }, { erro: 'escolha um padrão ou escreva um termo' }],
      ['blocos-de-texto', { pagina: '7' }, { erro: 'pagina: a página 7 não existe (o documento tem 4)' }],
      ['criar', { arquivo: [png] }, { opcoes: { nome: 'selo.png' }, entradas: [png] }],
      ['extrair-paginas', {}, { erro: 'paginas: diga quais páginas extrair' }],
      ['extrair-paginas', { paginas: '4, 1-2' }, { opcoes: { nome: 'quatro.pdf', paginas: [4, 1, 2] }, entradas: ['documento'] }],
      ['dividir-pdf', {}, { erro: 'intervalos: escreva ao menos um intervalo de páginas' }],
      ['dividir-pdf', { intervalos: '1-2\n\n4' }, { opcoes: { nome: 'quatro.pdf', modo: 'intervalos', intervalos: [[1, 2], [4]] }, entradas: ['documento'] }],
      ['dividir-pdf', { intervalos: '1\n5' }, { erro: 'intervalos[1]: a página 5 não existe (o documento tem 4)' }],
      ['dividir-pdf', { modo: 'a-cada', aCada: '2' }, { opcoes: { nome: 'quatro.pdf', modo: 'a-cada', aCada: 2 }, entradas: ['documento'] }],
      ['dividir-pdf', { modo: 'marcadores' }, { opcoes: { nome: 'quatro.pdf', modo: 'marcadores' }, entradas: ['documento'] }],
      ['proteger-com-senha', {}, { erro: 'senha: escreva a senha de abrir, a senha do dono ou as duas' }],
      [
        'proteger-com-senha',
        { senha: 'abre', copiar: false },
        { opcoes: { nome: 'quatro.pdf', senha: 'abre', imprimir: 'alta', mudancas: 'tudo', copiar: false, leitorDeTela: true, nivel: 'aes-256', metadados: true }, entradas: ['documento'] },
      ],
      ['tirar-senha', { senhaAtual: 'dono' }, { opcoes: { nome: 'quatro.pdf', senha: 'dono' }, entradas: ['documento'] }],
      ['compactar', {}, { opcoes: { nome: 'quatro.pdf' }, entradas: ['documento'] }],
      ['achatar', { comentarios: false, campos: false }, { erro: 'comentarios: escolha achatar os comentários, os campos ou os dois' }],
      ['achatar', { campos: false }, { opcoes: { nome: 'quatro.pdf', comentarios: true, campos: false }, entradas: ['documento'] }],
      ['corrigir-linhas-finas', { limite: '0,5', paginas: '2' }, { opcoes: { nome: 'quatro.pdf', limite: 0.5, largura: 0.25, tipo3: false, padroes: false, paginas: [2] }, entradas: ['documento'] }],
      ['corrigir-linhas-finas', { largura: 'fina' }, { erro: 'largura: "fina" não é um número' }],
      ['acessibilidade', {}, { opcoes: { nome: 'quatro.pdf' }, entradas: ['documento'] }],
      ['links', {}, { opcoes: { nome: 'quatro.pdf' }, entradas: ['documento'] }],
      ['links', { paginas: '2-3' }, { opcoes: { nome: 'quatro.pdf', paginas: [2, 3] }, entradas: ['documento'] }],
      ['links', { paginas: '9' }, { erro: 'paginas: a página 9 não existe (o documento tem 4)' }],
    ];
    for (const [op, mudancas, esperado] of casos) expect(montar(op, mudancas), `${op} ${JSON.stringify(mudancas).slice(0, 60)}`).toEqual(esperado);
  });

  it("gives a link the frame of the links form: its colour when shown, none when not, and refuses a colour it can't read", () => {
    const casos: [Record<string, unknown>, unknown][] = [
      [{}, { borda: false }],
      [{ borda: false, corDoLink: 'verde' }, { borda: false }],
      [{ borda: true, corDoLink: '#00aa00' }, { borda: true, cor: '#00aa00' }],
      [{ borda: true, corDoLink: 'verde' }, { erro: 'cor: "verde" não é uma cor #RRGGBB' }],
    ];
    for (const [valores, esperado] of casos) expect(molduraDoLink(valores as Valores), JSON.stringify(valores)).toEqual(esperado);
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
      ['extrair-paginas', { partes: [{ paginas: [2, 3], tamanho: 900 }] }, '1 documento novo com 2 páginas.'],
      ['dividir-pdf', { partes: [{ paginas: [1] }, { paginas: [2] }, { paginas: [3] }] }, '3 documentos novos.'],
      ['proteger-com-senha', { nivel: 'aes-256', pedeSenha: true }, 'Protegido com AES-256: o PDF agora pede a senha para abrir.'],
      ['proteger-com-senha', { nivel: 'rc4-40', pedeSenha: false }, 'Protegido com RC4-40: as permissões só mudam com a senha do dono.'],
      ['compactar', { antes: 2048, depois: 1536 }, 'Compactado de 2 KB para 1,5 KB.'],
      ['compactar', { antes: 2048, depois: 3072, reparado: true }, 'O arquivo estava danificado e foi escrito reparado: de 2 KB para 3 KB.'],
      ['links', { links: [] }, 'O documento não tem links.'],
      ['achatar', { comentarios: 5, campos: 1 }, 'Achatados: 5 comentários e 1 campo.'],
      ['corrigir-linhas-finas', { paginas: 1 }, 'Linhas finas corrigidas em 1 página.'],
      ['importar-dados', { nome: 'dados.fdf', avisos: [] }, 'Importado de dados.fdf.'],
      ['acessibilidade', { marcado: false }, 'O documento não tem marcas de acessibilidade.'],
      ['acessibilidade', { marcado: true, tipos: { P: 3, H1: 1 }, problemas: [{ codigo: 'sem-idioma' }] }, '4 marcas; 1 problema.'],
      ['marcar-acessibilidade', { tipos: { Document: 1, P: 12, H1: 2 } }, 'O documento tem agora 15 marcas: 1 Document, 12 P, 2 H1.'],
    ];
    for (const [op, r, texto] of casos) expect(relatorioEmPalavras(op, r)).toBe(texto);
  });

  it('asks the PDF/A tools for the level chosen, and says which levels this build lacks', () => {
    for (const op of ['converter-pdfa', 'verificar-pdfa']) {
      expect(montar(op)).toEqual({ opcoes: { nome: 'quatro.pdf', nivel: '2b' }, entradas: ['documento'] });
      expect(montar(op, { nivel: '3b' })).toEqual({ opcoes: { nome: 'quatro.pdf', nivel: '3b' }, entradas: ['documento'] });
      expect(montar(op, { nivel: '1b' })).toEqual({ erro: 'PDF/A-1b não está disponível nesta versão' });
      expect(montar(op, { nivel: '2u' })).toEqual({ opcoes: { nome: 'quatro.pdf', nivel: '2u' }, entradas: ['documento'] });
    }
    const casos: [string, unknown, string][] = [
      ['converter-pdfa', { nivel: '3b', avisos: [] }, 'Documento convertido para PDF/A-3b.'],
      ['verificar-pdfa', { nivel: '2b', conforme: true, convertivel: true, total: 0, achados: [] }, 'O documento já é PDF/A-2b: nada a corrigir.'],
      [
        'verificar-pdfa',
        { nivel: '2b', conforme: false, convertivel: true, total: 2, achados: [{ corrigivel: true }, { corrigivel: true }] },
        '2 problemas para PDF/A-2b. A conversão corrige tudo.',
      ],
      [
        'verificar-pdfa',
        { nivel: '2b', conforme: false, convertivel: false, total: 2, achados: [{ corrigivel: true }, { corrigivel: false }] },
        '2 problemas para PDF/A-2b. 1 deles a conversão não corrige.',
      ],
      [
        'verificar-pdfa',
        { nivel: '3b', conforme: false, convertivel: false, total: 1, achados: [{ corrigivel: true }], apos_conversao: [{ corrigivel: false }] },
        '1 problema para PDF/A-3b. A conversão deixaria outros problemas: veja a lista.',
      ],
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
