import { FERRAMENTAS_DO_PAINEL, Valores, valoresIniciais } from './catalogo-de-ferramentas';
import { BASE_DO_CAMPO, CampoDaLista, camposDoRelatorio, palavrasDoFormulario, valoresDepoisDaEdicao, valoresDoCampo } from './formulario';

const ctx = { nome: 'quatro.pdf', paginas: 4 };
const selecao = { pagina: 2, retangulo: [72, 100, 300, 120] as const };

function montar(id: string, mudancas: Record<string, unknown>, c: object = ctx): unknown {
  const f = FERRAMENTAS_DO_PAINEL.find((x) => x.id === 'formulario');
  if (!f || f.servico.tipo !== 'nativa') throw new Error('formulario');
  const a = f.servico.acoes.find((x) => x.id === id);
  if (!a) throw new Error(id);
  return a.montar({ ...valoresIniciais(f.servico.campos, ctx), ...mudancas } as Valores, { ...ctx, ...c });
}

const pedido = (acao: Record<string, unknown>) => ({ opcoes: { nome: 'quatro.pdf', acoes: [acao] }, entradas: ['documento'] });

describe('the form tool', () => {
  it('builds each edit of preparar-formulario and refuses in the engine words', () => {
    const casos: [string, Record<string, unknown>, object, unknown][] = [
      ['listar-campos', { nome: 'cpf' }, {}, { opcoes: { nome: 'quatro.pdf', listar: true }, entradas: ['documento'] }],
      ['criar-campo', { nome: 'cpf', tamanhoMaximo: '11', obrigatorio: 'sim' }, { selecao }, pedido({ tipo: 'criar', campo: 'texto', pagina: 2, retangulo: [72, 100, 300, 120], nome: 'cpf', obrigatorio: true, tamanhoMaximo: 11 })],
      ['criar-campo', { tipoDoCampo: 'combo', nome: 'uf', opcoes: 'SP\n\n RJ \n', editavel: true, retangulo: '10 20 110 40', pagina: 3 }, {}, pedido({ tipo: 'criar', campo: 'combo', pagina: 3, retangulo: [10, 20, 110, 40], nome: 'uf', opcoes: ['SP', 'RJ'], editavel: true })],
      ['criar-campo', { tipoDoCampo: 'radio', grupo: 'cor', valorDeExportacao: 'azul', dica: 'A cor' }, { selecao }, pedido({ tipo: 'criar', campo: 'radio', pagina: 2, retangulo: [72, 100, 300, 120], valorDeExportacao: 'azul', grupo: 'cor', dica: 'A cor' })],
      ['criar-campo', { tipoDoCampo: 'radio', nome: 'sexo', valorDeExportacao: 'f' }, { selecao }, pedido({ tipo: 'criar', campo: 'radio', pagina: 2, retangulo: [72, 100, 300, 120], valorDeExportacao: 'f', grupo: 'sexo' })],
      ['criar-campo', { tipoDoCampo: 'radio', valorDeExportacao: 'Off' }, { selecao }, { erro: 'valorDeExportacao: o valor do botão quando marcado, que não pode ser Off' }],
      ['criar-campo', { tipoDoCampo: 'lista' }, { selecao }, { erro: 'opcoes: uma lista precisa de ao menos uma opção' }],
      ['criar-campo', { dica: 'x' }, { selecao }, { erro: 'nome: dê um nome ao campo para escolher as suas propriedades ao criá-lo' }],
      ['criar-campo', {}, {}, { erro: 'retangulo: selecione na página o texto onde o campo vai ficar, ou escreva x0 y0 x1 y1 em pontos' }],
      ['criar-campo', { retangulo: '0 0 50 50', pagina: 9 }, {}, { erro: 'pagina: a página 9 não existe (o documento tem 4)' }],
      [
        'mudar-campo',
        { nome: 'valor', formato: 'numero', padraoDoFormato: '2', alinhamento: 'direita', mudarCores: true, corDoTexto: '#003366', corDaBorda: '#ff0000', corDoFundo: '#ffffff', calculo: 'soma', camposDoCalculo: 'a, b' },
        {},
        pedido({ tipo: 'propriedades', nome: 'valor', formato: { tipo: 'numero', casas: 2, separador: 2, negativo: 0, moeda: '', moedaAntes: true }, corDoTexto: '#003366', corDaBorda: '#ff0000', corDoFundo: '#ffffff', alinhamento: 'direita', calculo: { operacao: 'soma', campos: ['a', 'b'] } }),
      ],
      ['mudar-campo', { nome: 'a', novoNome: 'b', somenteLeitura: 'nao' }, {}, pedido({ tipo: 'propriedades', nome: 'a', somenteLeitura: false, novoNome: 'b' })],
      ['mudar-campo', { nome: 'a' }, {}, { erro: 'tipo: diga que propriedades do campo mudar' }],
      ['mudar-campo', { nome: 'a', formato: 'data' }, {}, { erro: 'formato.padrao: o modelo da data, como dd/mm/yyyy' }],
      ['mudar-campo', { nome: 'a', formato: 'especial', especial: '2' }, {}, pedido({ tipo: 'propriedades', nome: 'a', formato: { tipo: 'especial', codigo: 2 } })],
      ['mudar-campo', { nome: 'a', formato: 'especial', especial: '4' }, {}, { erro: 'formato.codigo: um número inteiro de 0 a 3' }],
      ['mudar-campo', { nome: 'a', larguraDaBorda: '13' }, {}, { erro: 'larguraDaBorda: um número de 0 a 12' }],
      ['mudar-campo', { dica: 'x' }, {}, { erro: 'nome: o nome do campo' }],
      ['mover-campo', { nome: 'a' }, { selecao }, pedido({ tipo: 'propriedades', nome: 'a', pagina: 2, retangulo: [72, 100, 300, 120] })],
      ['mover-campo', { nome: 'a' }, {}, { erro: 'retangulo: selecione na página o texto onde o campo vai ficar, ou escreva x0 y0 x1 y1 em pontos' }],
      ['excluir-campo', { nome: ' a ' }, {}, pedido({ tipo: 'excluir', nome: 'a' })],
      ['copiar-campo', { nome: 'a', paginas: '2-4' }, {}, pedido({ tipo: 'copiar', nome: 'a', paginas: [2, 3, 4] })],
      ['copiar-campo', { nome: 'a' }, {}, { erro: 'paginas: as páginas que recebem a cópia' }],
      ['copiar-campo', { nome: 'a', paginas: '7' }, {}, { erro: 'paginas: a página 7 não existe (o documento tem 4)' }],
      ['ordem-de-tabulacao', { ordemDeTabulacao: 'colunas', ordem: '0,1' }, {}, pedido({ tipo: 'ordem-de-tabulacao', ordem: 'colunas' })],
      ['tabulacao-antes', { nome: 'c' }, {}, pedido({ tipo: 'mover-na-tabulacao', nome: 'c', antes: true })],
      ['tabulacao-depois', { nome: 'c' }, {}, pedido({ tipo: 'mover-na-tabulacao', nome: 'c', antes: false })],
      ['tabulacao-depois', {}, {}, { erro: 'nome: o nome do campo' }],
      ['ordem-de-calculo', { camposDoCalculo: 'total\nsubtotal' }, {}, pedido({ tipo: 'ordem-de-calculo', campos: ['total', 'subtotal'] })],
      ['ordem-de-calculo', {}, {}, { erro: 'campos: os campos calculados, na ordem do cálculo' }],
    ];
    for (const [id, mudancas, c, esperado] of casos) expect(montar(id, mudancas, c), `${id} ${JSON.stringify(mudancas)}`).toEqual(esperado);
  });

  it('says what the engine did and which fields the form has', () => {
    expect(palavrasDoFormulario('preparar-formulario', { feitas: 2, campos: [{ nome: 'nome' }, { nome: 'cor' }] }, 'pt-BR')).toBe('2 mudanças no formulário. O formulário tem 2 campos: nome, cor.');
    expect(palavrasDoFormulario('preparar-formulario', { feitas: 1, campos: [] }, 'pt-BR')).toBe('1 mudança no formulário. O formulário não tem campos.');
    expect(palavrasDoFormulario('preparar-formulario', { feitas: 0, campos: [{ nome: 'cpf' }] }, 'pt-BR')).toBe('O formulário tem 1 campo: cpf.');
    expect(palavrasDoFormulario('links', {}, 'pt-BR')).toBeNull();
  });

  it('reads the fields of the report, leaving out what does not read', () => {
    expect(camposDoRelatorio({ campos: [{ nome: 'a', tipo: 'texto', paginas: [1, 'x', 2] }, { nome: '' }, 7, { tipo: 'caixa' }, { nome: 'b' }] })).toEqual([
      { nome: 'a', tipo: 'texto', paginas: [1, 2], propriedades: {} },
      { nome: 'b', tipo: '', paginas: [], propriedades: {} },
    ]);
    expect(camposDoRelatorio({ campos: [{ nome: 'c', propriedades: { dica: 'x' } }, { nome: 'd', propriedades: [1] }] }).map((c) => c.propriedades)).toEqual([{ dica: 'x' }, {}]);
    expect(camposDoRelatorio(null)).toEqual([]);
  });

  // A field as the engine lists it, with every property it reads.
  const valor: CampoDaLista = {
    nome: 'valor',
    tipo: 'texto',
    paginas: [2],
    propriedades: {
      dica: 'O valor', obrigatorio: true, somenteLeitura: false, multilinha: false, valorPadrao: '10', tamanhoMaximo: 12,
      formato: { tipo: 'numero', casas: 2, separador: 0, negativo: 0, moeda: '', moedaAntes: true },
      calculo: { operacao: 'soma', campos: ['a', 'b'] }, alinhamento: 'direita', fonte: 'times', tamanhoDaFonte: 11,
      corDoTexto: '#003366', corDaBorda: null, corDoFundo: '#FFFFFF', estiloDaBorda: 'tracejada', larguraDaBorda: 2, tabulacao: 3,
    },
  };

  it('fills the form from a field chosen in the list', () => {
    const v = valoresDoCampo(valor, { paginas: '1-2', nome: 'outro' });
    expect(v).toMatchObject({
      tipoDoCampo: 'texto', nome: 'valor', pagina: 2, paginas: '1-2', dica: 'O valor', obrigatorio: 'sim', somenteLeitura: 'nao', valorPadrao: '10',
      tamanhoMaximo: '12', formato: 'numero', padraoDoFormato: '2', calculo: 'soma', camposDoCalculo: 'a, b', alinhamento: 'direita', fonte: 'times',
      tamanhoDaFonte: '11', mudarCores: true, corDoTexto: '#003366', corDaBorda: '#8c8c8c', corDoFundo: '#ffffff', estiloDaBorda: 'tracejada', larguraDaBorda: '2',
    });
    const combo = valoresDoCampo({ nome: 'uf', tipo: 'combo', paginas: [], propriedades: { opcoes: ['SP', 'RJ'], editavel: true, formato: { tipo: 'especial', codigo: 1 } } }, {});
    expect(combo).toMatchObject({ tipoDoCampo: 'combo', opcoes: 'SP\nRJ', editavel: true, formato: 'especial', especial: '1', padraoDoFormato: '' });
    // Its special format stays as it is when another property changes.
    expect(montar('mudar-campo', { ...combo, alinhamento: 'centro' })).toEqual(pedido({ tipo: 'propriedades', nome: 'uf', alinhamento: 'centro' }));
    expect(valoresDoCampo({ nome: 'cor', tipo: 'radio', paginas: [1], propriedades: { valorDeExportacao: 'azul' } }, {})).toMatchObject({ grupo: 'cor', valorDeExportacao: 'azul' });
  });

  it('sends only the properties changed since the field was chosen', () => {
    const escolhido = valoresDoCampo(valor, {});
    const casos: [Record<string, unknown>, unknown][] = [
      [{}, { erro: 'tipo: diga que propriedades do campo mudar' }],
      [{ alinhamento: 'centro' }, pedido({ tipo: 'propriedades', nome: 'valor', alinhamento: 'centro' })],
      [{ corDaBorda: '#ff0000', obrigatorio: 'nao' }, pedido({ tipo: 'propriedades', nome: 'valor', obrigatorio: false, corDaBorda: '#ff0000' })],
      // New decimals keep the field's own separators, negatives and currency.
      [{ padraoDoFormato: '3' }, pedido({ tipo: 'propriedades', nome: 'valor', formato: { tipo: 'numero', casas: 3, separador: 0, negativo: 0, moeda: '', moedaAntes: true } })],
      [{ moeda: 'R$', moedaDepois: true }, pedido({ tipo: 'propriedades', nome: 'valor', formato: { tipo: 'numero', casas: 2, separador: 0, negativo: 0, moeda: 'R$', moedaAntes: false } })],
      [{ negativo: '9' }, { erro: 'formato.negativo: um número inteiro de 0 a 3' }],
      [{ multilinha: true, novoNome: 'total' }, pedido({ tipo: 'propriedades', nome: 'valor', multilinha: true, novoNome: 'total' })],
      // Emptied in the form: taken away.
      [{ valorPadrao: '', tamanhoMaximo: '', dica: '', calculo: '' }, pedido({ tipo: 'propriedades', nome: 'valor', dica: '', valorPadrao: null, tamanhoMaximo: null, calculo: null })],
      // Colours no longer changed are left as they are.
      [{ mudarCores: false }, { erro: 'tipo: diga que propriedades do campo mudar' }],
      // Another field named: what the form gives, as before a field was chosen.
      [{ nome: 'outro', mudarCores: false, formato: '', calculo: '', fonte: '', estiloDaBorda: '', alinhamento: '', obrigatorio: '', somenteLeitura: '', dica: '', valorPadrao: '', tamanhoMaximo: '', tamanhoDaFonte: '', larguraDaBorda: '' }, { erro: 'tipo: diga que propriedades do campo mudar' }],
      [{ nome: 'outro', alinhamento: 'centro' }, expect.objectContaining({ opcoes: expect.objectContaining({ acoes: [expect.objectContaining({ nome: 'outro', alinhamento: 'centro', dica: 'O valor', obrigatorio: true })] }) })],
    ];
    for (const [mudancas, esperado] of casos) expect(montar('mudar-campo', { ...escolhido, ...mudancas }), JSON.stringify(mudancas)).toEqual(esperado);
  });

  it('shows a chosen field again as the engine reads it after an edit', () => {
    const escolhido = { ...valoresDoCampo(valor, {}), alinhamento: 'centro', novoNome: 'total' };
    const depois = valoresDepoisDaEdicao([{ ...valor, nome: 'total', propriedades: { ...valor.propriedades, alinhamento: 'centro' } }], escolhido);
    expect(depois).toMatchObject({ nome: 'total', novoNome: '', alinhamento: 'centro' });
    expect(JSON.parse(String(depois?.[BASE_DO_CAMPO]))).toMatchObject({ nome: 'total', alinhamento: 'centro' });
    expect(valoresDepoisDaEdicao([], escolhido)).not.toHaveProperty(BASE_DO_CAMPO);
    expect(valoresDepoisDaEdicao([valor], { nome: 'valor' })).toBeNull();
  });
});
