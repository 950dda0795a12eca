// The "Preparar formulário" tool: fields made over the text selected in the
// viewer (or a rectangle typed) and moved there, their properties changed,
// fields deleted and copied to other pages, the tab order of pages, a field
// moved in it and the calculation order, each a request of the engine's
// preparar-formulario checked here with the engine's rules and texts. The
// page's viewer fills the fields it makes like any other.

import { Dicionario, Parametros, traduzir } from '../idioma/idiomas';
import type { AcaoNativa, Campo, ContextoDoPainel, PedidoDaFerramenta, RecusaDoFormulario, Valor, Valores } from './catalogo-de-ferramentas';

type Lido<T> = T | RecusaDoFormulario;
const recusa = (x: unknown): x is RecusaDoFormulario => typeof x === 'object' && x !== null && 'erro' in x;
const json = (v: unknown) => JSON.stringify(v);
const texto = (v: Valores, id: string) => (typeof v[id] === 'string' ? (v[id] as string) : typeof v[id] === 'number' ? String(v[id]) : '');

export const TIPOS_DE_CAMPO = ['texto', 'data', 'caixa', 'radio', 'combo', 'lista', 'botao', 'assinatura'] as const;
const FORMATOS = ['', 'nenhum', 'numero', 'porcentagem', 'data', 'hora', 'especial', 'mascara'] as const;
// The special formats by the engine's code: a zip code, a zip code + 4, a
// phone number, a social security number.
const ESPECIAIS = ['0', '1', '2', '3'] as const;
const FONTES = ['', 'helvetica', 'times', 'courier'] as const;
const ESTILOS = ['', 'solida', 'tracejada', 'chanfrada', 'embutida', 'sublinhada'] as const;
const ALINHAMENTOS = ['', 'esquerda', 'centro', 'direita'] as const;
const SIM_NAO = ['', 'sim', 'nao'] as const;
const CALCULOS = ['', 'nenhum', 'soma', 'produto', 'media', 'minimo', 'maximo'] as const;
// How a number shows its thousands and decimals, by the engine's number:
// 1,234.56 · 1234.56 · 1.234,56 · 1234,56 · 1'234.56.
const SEPARADORES = ['0', '1', '2', '3', '4'] as const;
// How a negative number shows: a minus sign, red, in parentheses, red in parentheses.
const NEGATIVOS = ['0', '1', '2', '3'] as const;
const ORDENS = ['linhas', 'colunas', 'estrutura', 'nenhuma'] as const;

const tipo = (v: Valores) => texto(v, 'tipoDoCampo') || 'texto';
const escolhas = (id: string, padrao: string, lista: readonly string[], quando?: (v: Valores) => boolean): Campo => ({
  tipo: 'escolha',
  id,
  rotulo: 'ferr.form.' + id,
  padrao,
  opcoes: lista.map((x) => [x, `ferr.form.${id}.${x || 'manter'}`] as const),
  ...(quando ? { quando } : {}),
});
const textoDe = (id: string, quando?: (v: Valores) => boolean, linhas?: number): Campo => ({ tipo: 'texto', id, rotulo: 'ferr.form.' + id, ...(linhas ? { linhas } : {}), ...(quando ? { quando } : {}) });
const marca = (id: string, quando: (v: Valores) => boolean): Campo => ({ tipo: 'marca', id, rotulo: 'ferr.form.' + id, padrao: false, quando });
const comFormato = (v: Valores) => ['data', 'hora', 'mascara', 'numero', 'porcentagem'].includes(texto(v, 'formato'));
const numerico = (v: Valores) => ['numero', 'porcentagem'].includes(texto(v, 'formato'));
const comMoeda = (v: Valores) => texto(v, 'formato') === 'numero';

/** The form of the tool: what makes a field, then its properties, then the orders. */
export const CAMPOS_DO_FORMULARIO: readonly Campo[] = [
  escolhas('tipoDoCampo', 'texto', TIPOS_DE_CAMPO),
  textoDe('nome'),
  marca('multilinha', (v) => tipo(v) === 'texto'),
  textoDe('opcoes', (v) => tipo(v) === 'combo' || tipo(v) === 'lista', 3),
  marca('editavel', (v) => tipo(v) === 'combo'),
  marca('multipla', (v) => tipo(v) === 'lista'),
  textoDe('grupo', (v) => tipo(v) === 'radio'),
  textoDe('valorDeExportacao', (v) => tipo(v) === 'radio'),
  textoDe('rotulo', (v) => tipo(v) === 'botao'),
  { tipo: 'numero', id: 'pagina', rotulo: 'ferr.form.pagina', padrao: 1, min: 1, max: 1e9 },
  textoDe('retangulo'),
  textoDe('novoNome'),
  textoDe('dica'),
  escolhas('obrigatorio', '', SIM_NAO),
  escolhas('somenteLeitura', '', SIM_NAO),
  textoDe('valorPadrao'),
  textoDe('tamanhoMaximo'),
  escolhas('formato', '', FORMATOS),
  textoDe('padraoDoFormato', comFormato),
  escolhas('especial', '0', ESPECIAIS, (v) => texto(v, 'formato') === 'especial'),
  escolhas('separador', '2', SEPARADORES, numerico),
  escolhas('negativo', '0', NEGATIVOS, comMoeda),
  textoDe('moeda', comMoeda),
  marca('moedaDepois', comMoeda),
  escolhas('fonte', '', FONTES),
  textoDe('tamanhoDaFonte'),
  marca('mudarCores', () => true),
  { tipo: 'cor', id: 'corDoTexto', rotulo: 'ferr.form.corDoTexto', padrao: '#000000', quando: (v) => v['mudarCores'] === true },
  { tipo: 'cor', id: 'corDaBorda', rotulo: 'ferr.form.corDaBorda', padrao: '#8c8c8c', quando: (v) => v['mudarCores'] === true },
  { tipo: 'cor', id: 'corDoFundo', rotulo: 'ferr.form.corDoFundo', padrao: '#ffffff', quando: (v) => v['mudarCores'] === true },
  escolhas('estiloDaBorda', '', ESTILOS),
  textoDe('larguraDaBorda'),
  escolhas('alinhamento', '', ALINHAMENTOS),
  escolhas('calculo', '', CALCULOS),
  textoDe('camposDoCalculo'),
  { tipo: 'paginas', id: 'paginas', rotulo: 'ferr.form.paginas' },
  escolhas('ordemDeTabulacao', 'linhas', ORDENS),
];

/** A number typed in a text of the form: empty is none. */
function numeroOpcional(v: Valores, id: string, min: number, max: number, inteiro: boolean): Lido<number | null> {
  const t = texto(v, id).trim().replace(',', '.');
  if (t === '') return null;
  const n = Number(t);
  if (!Number.isFinite(n) || n < min || n > max || (inteiro && !Number.isInteger(n))) {
    return { erro: `${id}: ${inteiro ? 'um número inteiro' : 'um número'} de ${min} a ${max}` };
  }
  return n;
}

/** Names of fields typed one a line or separated by commas. */
const nomes = (t: string) =>
  t
    .split(/[\n,;]/)
    .map((x) => x.trim())
    .filter((x) => x !== '');

/** The options of a list, one a line. */
const linhas = (t: string) =>
  t
    .split('\n')
    .map((x) => x.trim())
    .filter((x) => x !== '');

/** The format of the form's choice: the picture a date, time or mask needs, the decimals of a number. */
function formato(v: Valores): Lido<Record<string, unknown> | null> {
  const f = texto(v, 'formato');
  if (f === '') return null;
  const padrao = texto(v, 'padraoDoFormato').trim();
  if (f === 'numero' || f === 'porcentagem') {
    const casas = padrao === '' ? (f === 'numero' ? 2 : 0) : Number(padrao);
    if (!Number.isInteger(casas) || casas < 0 || casas > 10) return { erro: 'formato.casas: um número inteiro de 0 a 10' };
    // By default the Brazilian way: thousands with a point, decimals with a comma.
    const separador = Number(texto(v, 'separador') || '2');
    if (!(SEPARADORES as readonly string[]).includes(String(separador))) return { erro: 'formato.separador: um número inteiro de 0 a 4' };
    if (f === 'porcentagem') return { tipo: f, casas, separador };
    const negativo = Number(texto(v, 'negativo') || '0');
    if (!(NEGATIVOS as readonly string[]).includes(String(negativo))) return { erro: 'formato.negativo: um número inteiro de 0 a 3' };
    return { tipo: f, casas, separador, negativo, moeda: texto(v, 'moeda'), moedaAntes: v['moedaDepois'] !== true };
  }
  if (f === 'especial') {
    const codigo = texto(v, 'especial') || '0';
    if (!(ESPECIAIS as readonly string[]).includes(codigo)) return { erro: 'formato.codigo: um número inteiro de 0 a 3' };
    return { tipo: f, codigo: Number(codigo) };
  }
  if (f === 'data' || f === 'hora' || f === 'mascara') {
    const chave = f === 'mascara' ? 'mascara' : 'padrao';
    if (padrao === '') return { erro: `formato.${chave}: ${f === 'data' ? 'o modelo da data, como dd/mm/yyyy' : f === 'hora' ? 'o modelo da hora, como HH:MM' : 'a máscara, como 99999-999'}` };
    return { tipo: f, [chave]: padrao };
  }
  return { tipo: 'nenhum' };
}

/** The properties the form gives, as the engine reads them; empty when none is. */
export function propriedades(v: Valores): Lido<Record<string, unknown>> {
  const p: Record<string, unknown> = {};
  const dica = texto(v, 'dica');
  if (dica !== '') p['dica'] = dica;
  for (const k of ['obrigatorio', 'somenteLeitura']) {
    if (texto(v, k) !== '') p[k] = texto(v, k) === 'sim';
  }
  if (texto(v, 'valorPadrao') !== '') p['valorPadrao'] = texto(v, 'valorPadrao');
  const maximo = numeroOpcional(v, 'tamanhoMaximo', 1, 1000000, true);
  if (recusa(maximo)) return maximo;
  if (maximo !== null) p['tamanhoMaximo'] = maximo;
  const f = formato(v);
  if (recusa(f)) return f;
  if (f) p['formato'] = f;
  if (texto(v, 'fonte') !== '') p['fonte'] = texto(v, 'fonte');
  const tamanho = numeroOpcional(v, 'tamanhoDaFonte', 0, 100, false);
  if (recusa(tamanho)) return tamanho;
  if (tamanho !== null) p['tamanhoDaFonte'] = tamanho;
  if (v['mudarCores'] === true) {
    for (const k of ['corDoTexto', 'corDaBorda', 'corDoFundo']) {
      const c = texto(v, k).trim();
      if (!/^#?([0-9a-fA-F]{3}|[0-9a-fA-F]{6})$/.test(c)) return { erro: `${k}: ${json(c)} não é uma cor #RRGGBB` };
      p[k] = c;
    }
  }
  if (texto(v, 'estiloDaBorda') !== '') p['estiloDaBorda'] = texto(v, 'estiloDaBorda');
  const largura = numeroOpcional(v, 'larguraDaBorda', 0, 12, false);
  if (recusa(largura)) return largura;
  if (largura !== null) p['larguraDaBorda'] = largura;
  if (texto(v, 'alinhamento') !== '') p['alinhamento'] = texto(v, 'alinhamento');
  const calculo = texto(v, 'calculo');
  if (calculo === 'nenhum') p['calculo'] = null;
  else if (calculo !== '') {
    const campos = nomes(texto(v, 'camposDoCalculo'));
    if (campos.length === 0) return { erro: 'calculo.campos: os nomes dos campos do cálculo' };
    p['calculo'] = { operacao: calculo, campos };
  }
  return p;
}

/** Where a new field goes: the text selected in the viewer, else the page and rectangle typed. */
function lugar(v: Valores, c: ContextoDoPainel): Lido<{ pagina: number; retangulo: number[] }> {
  if (c.selecao) return { pagina: c.selecao.pagina, retangulo: [...c.selecao.retangulo] };
  const partes = texto(v, 'retangulo')
    .split(/[\s;]+|,\s+/)
    .map((x) => x.trim().replace(',', '.'))
    .filter((x) => x !== '');
  const r = partes.map(Number);
  if (r.length !== 4 || r.some((x) => !Number.isFinite(x))) return { erro: 'retangulo: selecione na página o texto onde o campo vai ficar, ou escreva x0 y0 x1 y1 em pontos' };
  const pagina = typeof v['pagina'] === 'number' ? v['pagina'] : Number(texto(v, 'pagina'));
  if (!Number.isInteger(pagina) || pagina < 1) return { erro: 'pagina: o número da página, de 1 em diante' };
  if (pagina > c.paginas) return { erro: `pagina: a página ${pagina} não existe (o documento tem ${c.paginas})` };
  return { pagina, retangulo: r };
}

const pedido = (acao: Record<string, unknown>, c: ContextoDoPainel): PedidoDaFerramenta => ({ opcoes: { nome: c.nome, acoes: [acao] }, entradas: ['documento'] });
const nomeDoCampo = (v: Valores): Lido<string> => (texto(v, 'nome').trim() === '' ? { erro: 'nome: o nome do campo' } : texto(v, 'nome').trim());

function criar(v: Valores, c: ContextoDoPainel): PedidoDaFerramenta | RecusaDoFormulario {
  const onde = lugar(v, c);
  if (recusa(onde)) return onde;
  const t = tipo(v);
  const acao: Record<string, unknown> = { tipo: 'criar', campo: t, ...onde };
  const nome = texto(v, 'nome').trim();
  if (nome !== '') acao['nome'] = nome;
  if (t === 'texto' && v['multilinha'] === true) acao['multilinha'] = true;
  if (t === 'combo' || t === 'lista') {
    const opcoes = linhas(texto(v, 'opcoes'));
    if (opcoes.length === 0) return { erro: 'opcoes: uma lista precisa de ao menos uma opção' };
    acao['opcoes'] = opcoes;
    if (t === 'combo' && v['editavel'] === true) acao['editavel'] = true;
    if (t === 'lista' && v['multipla'] === true) acao['multipla'] = true;
  }
  if (t === 'radio') {
    const valor = texto(v, 'valorDeExportacao').trim();
    if (valor === '' || valor === 'Off') return { erro: 'valorDeExportacao: o valor do botão quando marcado, que não pode ser Off' };
    acao['valorDeExportacao'] = valor;
    // A radio button is named by its group, which the name typed makes
    // when no group is.
    const grupo = texto(v, 'grupo').trim() || nome;
    delete acao['nome'];
    if (grupo !== '') acao['grupo'] = grupo;
  }
  if (t === 'botao') acao['rotulo'] = texto(v, 'rotulo');
  const p = propriedades(v);
  if (recusa(p)) return p;
  if (Object.keys(p).length > 0 && nome === '' && !(t === 'radio' && acao['grupo'])) {
    return { erro: 'nome: dê um nome ao campo para escolher as suas propriedades ao criá-lo' };
  }
  return pedido({ ...acao, ...p }, c);
}

/** The key under which the form keeps the values a field chosen in the list was shown with. */
export const BASE_DO_CAMPO = 'campoEscolhido';

/** What the form gives beside the properties: the options of a list, a button's text, several lines when a field was chosen. */
function alemDasPropriedades(v: Valores, escolhido: boolean): Record<string, unknown> {
  const p: Record<string, unknown> = {};
  if (texto(v, 'opcoes').trim() !== '' && (tipo(v) === 'combo' || tipo(v) === 'lista')) p['opcoes'] = linhas(texto(v, 'opcoes'));
  if (tipo(v) === 'botao' && texto(v, 'rotulo') !== '') p['rotulo'] = texto(v, 'rotulo');
  if (escolhido && tipo(v) === 'texto') p['multilinha'] = v['multilinha'] === true;
  return p;
}

// What a property emptied in the form becomes: the engine's way of taking it away.
const SEM: Readonly<Record<string, unknown>> = { dica: '', valorPadrao: null, tamanhoMaximo: null, calculo: null, formato: { tipo: 'nenhum' } };

/** The values the chosen field was shown with, when the form still names that field. */
function baseDe(v: Valores, nome: string): Valores | null {
  const t = texto(v, BASE_DO_CAMPO);
  if (t === '') return null;
  try {
    const base = JSON.parse(t) as Valores;
    return typeof base === 'object' && base !== null && texto(base, 'nome').trim() === nome ? base : null;
  } catch {
    return null;
  }
}

function mudar(v: Valores, c: ContextoDoPainel): PedidoDaFerramenta | RecusaDoFormulario {
  const nome = nomeDoCampo(v);
  if (recusa(nome)) return nome;
  const base = baseDe(v, nome);
  const lidas = propriedades(v);
  if (recusa(lidas)) return lidas;
  let p: Record<string, unknown> = { ...lidas, ...alemDasPropriedades(v, base !== null) };
  if (base) {
    // The field was chosen in the list and shown with its properties: only
    // what the person changed since goes to the engine.
    const antes = propriedades(base);
    const eram: Record<string, unknown> = recusa(antes) ? {} : { ...antes, ...alemDasPropriedades(base, true) };
    const mudou: Record<string, unknown> = {};
    for (const [k, x] of Object.entries(p)) if (json(x) !== json(eram[k])) mudou[k] = x;
    for (const k of Object.keys(eram)) if (!(k in p) && k in SEM) mudou[k] = SEM[k];
    p = mudou;
  }
  if (texto(v, 'novoNome').trim() !== '') p['novoNome'] = texto(v, 'novoNome').trim();
  if (Object.keys(p).length === 0) return { erro: 'tipo: diga que propriedades do campo mudar' };
  return pedido({ tipo: 'propriedades', nome, ...p }, c);
}

/** The page numbers typed, checked against the document. */
function paginasDe(v: Valores, c: ContextoDoPainel, lerPaginas: (t: string, k: string, n: number) => number[] | null | RecusaDoFormulario): Lido<number[] | null> {
  return lerPaginas(texto(v, 'paginas'), 'paginas', c.paginas);
}

/** The tool's actions; `lerPaginas` is the catalogue's reader of page lists. */
export function acoesDoFormulario(lerPaginas: (t: string, k: string, n: number) => number[] | null | RecusaDoFormulario): AcaoNativa[] {
  return [
    { operacao: 'preparar-formulario', id: 'criar-campo', rotulo: 'ferr.form.criar', montar: criar },
    { operacao: 'preparar-formulario', id: 'mudar-campo', rotulo: 'ferr.form.mudar', montar: mudar },
    {
      operacao: 'preparar-formulario',
      id: 'mover-campo',
      rotulo: 'ferr.form.mover',
      montar: (v, c) => {
        const nome = nomeDoCampo(v);
        if (recusa(nome)) return nome;
        const onde = lugar(v, c);
        return recusa(onde) ? onde : pedido({ tipo: 'propriedades', nome, ...onde }, c);
      },
    },
    {
      operacao: 'preparar-formulario',
      id: 'excluir-campo',
      rotulo: 'ferr.form.excluir',
      montar: (v, c) => {
        const nome = nomeDoCampo(v);
        return recusa(nome) ? nome : pedido({ tipo: 'excluir', nome }, c);
      },
    },
    {
      operacao: 'preparar-formulario',
      id: 'copiar-campo',
      rotulo: 'ferr.form.copiar',
      montar: (v, c) => {
        const nome = nomeDoCampo(v);
        if (recusa(nome)) return nome;
        const paginas = paginasDe(v, c, lerPaginas);
        if (recusa(paginas)) return paginas;
        if (!paginas) return { erro: 'paginas: as páginas que recebem a cópia' };
        return pedido({ tipo: 'copiar', nome, paginas }, c);
      },
    },
    {
      operacao: 'preparar-formulario',
      id: 'ordem-de-tabulacao',
      rotulo: 'ferr.form.tabulacao',
      montar: (v, c) => {
        const paginas = paginasDe(v, c, lerPaginas);
        if (recusa(paginas)) return paginas;
        return pedido({ tipo: 'ordem-de-tabulacao', ordem: texto(v, 'ordemDeTabulacao') || 'linhas', ...(paginas ? { paginas } : {}) }, c);
      },
    },
    ...([true, false] as const).map(
      (antes): AcaoNativa => ({
        operacao: 'preparar-formulario',
        id: antes ? 'tabulacao-antes' : 'tabulacao-depois',
        rotulo: antes ? 'ferr.form.tabulacaoAntes' : 'ferr.form.tabulacaoDepois',
        montar: (v, c) => {
          const nome = nomeDoCampo(v);
          return recusa(nome) ? nome : pedido({ tipo: 'mover-na-tabulacao', nome, antes }, c);
        },
      }),
    ),
    {
      operacao: 'preparar-formulario',
      id: 'ordem-de-calculo',
      rotulo: 'ferr.form.ordemDeCalculo',
      montar: (v, c) => {
        const campos = nomes(texto(v, 'camposDoCalculo'));
        if (campos.length === 0) return { erro: 'campos: os campos calculados, na ordem do cálculo' };
        return pedido({ tipo: 'ordem-de-calculo', campos }, c);
      },
    },
    // The fields as they stand, with no edit: the list to choose from.
    { operacao: 'preparar-formulario', id: 'listar-campos', rotulo: 'ferr.form.listar', montar: (_v, c) => ({ opcoes: { nome: c.nome, listar: true }, entradas: ['documento'] }) },
  ];
}

export const DICIONARIO_DO_FORMULARIO: Dicionario = {
  'pt-BR': {
    'ferr.form.tipoDoCampo': 'Tipo do campo',
    'ferr.form.tipoDoCampo.texto': 'Texto',
    'ferr.form.tipoDoCampo.data': 'Data',
    'ferr.form.tipoDoCampo.caixa': 'Caixa de seleção',
    'ferr.form.tipoDoCampo.radio': 'Botão de opção',
    'ferr.form.tipoDoCampo.combo': 'Caixa de combinação',
    'ferr.form.tipoDoCampo.lista': 'Lista',
    'ferr.form.tipoDoCampo.botao': 'Botão',
    'ferr.form.tipoDoCampo.assinatura': 'Assinatura',
    'ferr.form.nome': 'Nome do campo',
    'ferr.form.multilinha': 'Várias linhas',
    'ferr.form.opcoes': 'Opções, uma por linha',
    'ferr.form.editavel': 'Aceita outro texto',
    'ferr.form.multipla': 'Aceita várias escolhas',
    'ferr.form.grupo': 'Grupo dos botões de opção',
    'ferr.form.valorDeExportacao': 'Valor quando marcado',
    'ferr.form.rotulo': 'Texto do botão',
    'ferr.form.pagina': 'Página (sem texto selecionado)',
    'ferr.form.retangulo': 'Retângulo x0 y0 x1 y1 em pontos (sem texto selecionado)',
    'ferr.form.novoNome': 'Novo nome',
    'ferr.form.dica': 'Dica',
    'ferr.form.obrigatorio': 'Obrigatório',
    'ferr.form.somenteLeitura': 'Somente leitura',
    'ferr.form.obrigatorio.manter': 'Não mudar',
    'ferr.form.obrigatorio.sim': 'Sim',
    'ferr.form.obrigatorio.nao': 'Não',
    'ferr.form.somenteLeitura.manter': 'Não mudar',
    'ferr.form.somenteLeitura.sim': 'Sim',
    'ferr.form.somenteLeitura.nao': 'Não',
    'ferr.form.valorPadrao': 'Valor padrão',
    'ferr.form.tamanhoMaximo': 'Máximo de caracteres',
    'ferr.form.formato': 'Formato',
    'ferr.form.formato.manter': 'Não mudar',
    'ferr.form.formato.nenhum': 'Nenhum',
    'ferr.form.formato.numero': 'Número',
    'ferr.form.formato.porcentagem': 'Porcentagem',
    'ferr.form.formato.data': 'Data',
    'ferr.form.formato.hora': 'Hora',
    'ferr.form.formato.mascara': 'Máscara',
    'ferr.form.formato.especial': 'Especial',
    'ferr.form.especial': 'Formato especial',
    'ferr.form.especial.0': 'Código postal dos EUA (99999)',
    'ferr.form.especial.1': 'Código postal dos EUA + 4 (99999-9999)',
    'ferr.form.especial.2': 'Telefone dos EUA ((999) 999-9999)',
    'ferr.form.especial.3': 'Seguro social dos EUA (999-99-9999)',
    'ferr.form.padraoDoFormato': 'Casas decimais, modelo da data ou hora, ou máscara',
    'ferr.form.separador': 'Separadores do número',
    'ferr.form.separador.0': '1,234.56',
    'ferr.form.separador.1': '1234.56',
    'ferr.form.separador.2': '1.234,56',
    'ferr.form.separador.3': '1234,56',
    'ferr.form.separador.4': "1'234.56",
    'ferr.form.negativo': 'Números negativos',
    'ferr.form.negativo.0': 'Com o sinal de menos',
    'ferr.form.negativo.1': 'Em vermelho',
    'ferr.form.negativo.2': 'Entre parênteses',
    'ferr.form.negativo.3': 'Em vermelho e entre parênteses',
    'ferr.form.moeda': 'Símbolo da moeda (como R$)',
    'ferr.form.moedaDepois': 'O símbolo depois do número',
    'ferr.form.fonte': 'Fonte',
    'ferr.form.fonte.manter': 'Não mudar',
    'ferr.form.fonte.helvetica': 'Helvetica',
    'ferr.form.fonte.times': 'Times',
    'ferr.form.fonte.courier': 'Courier',
    'ferr.form.tamanhoDaFonte': 'Tamanho da fonte (0: automático)',
    'ferr.form.mudarCores': 'Mudar as cores',
    'ferr.form.corDoTexto': 'Cor do texto',
    'ferr.form.corDaBorda': 'Cor da borda',
    'ferr.form.corDoFundo': 'Cor do fundo',
    'ferr.form.estiloDaBorda': 'Estilo da borda',
    'ferr.form.estiloDaBorda.manter': 'Não mudar',
    'ferr.form.estiloDaBorda.solida': 'Sólida',
    'ferr.form.estiloDaBorda.tracejada': 'Tracejada',
    'ferr.form.estiloDaBorda.chanfrada': 'Chanfrada',
    'ferr.form.estiloDaBorda.embutida': 'Embutida',
    'ferr.form.estiloDaBorda.sublinhada': 'Sublinhada',
    'ferr.form.larguraDaBorda': 'Largura da borda (0 a 12 pontos)',
    'ferr.form.alinhamento': 'Alinhamento',
    'ferr.form.alinhamento.manter': 'Não mudar',
    'ferr.form.alinhamento.esquerda': 'À esquerda',
    'ferr.form.alinhamento.centro': 'No centro',
    'ferr.form.alinhamento.direita': 'À direita',
    'ferr.form.calculo': 'Cálculo',
    'ferr.form.calculo.manter': 'Não mudar',
    'ferr.form.calculo.nenhum': 'Nenhum',
    'ferr.form.calculo.soma': 'Soma',
    'ferr.form.calculo.produto': 'Produto',
    'ferr.form.calculo.media': 'Média',
    'ferr.form.calculo.minimo': 'Mínimo',
    'ferr.form.calculo.maximo': 'Máximo',
    'ferr.form.camposDoCalculo': 'Campos do cálculo, ou a ordem de cálculo',
    'ferr.form.paginas': 'Páginas (cópia e tabulação)',
    'ferr.form.ordemDeTabulacao': 'Ordem de tabulação',
    'ferr.form.ordemDeTabulacao.linhas': 'Por linhas',
    'ferr.form.ordemDeTabulacao.colunas': 'Por colunas',
    'ferr.form.ordemDeTabulacao.estrutura': 'Pela estrutura',
    'ferr.form.ordemDeTabulacao.nenhuma': 'A dos campos',
    'ferr.form.listar': 'Listar os campos',
    'ferr.form.criar': 'Criar o campo',
    'ferr.form.mudar': 'Mudar as propriedades',
    'ferr.form.mover': 'Mover o campo para a seleção',
    'ferr.form.excluir': 'Excluir o campo',
    'ferr.form.copiar': 'Copiar para as páginas',
    'ferr.form.tabulacao': 'Definir a ordem de tabulação',
    'ferr.form.tabulacaoAntes': 'Passar o campo para antes na tabulação',
    'ferr.form.tabulacaoDepois': 'Passar o campo para depois na tabulação',
    'ferr.form.ordemDeCalculo': 'Definir a ordem de cálculo',
    'relatorio.prepararFormulario': { one: '{n} mudança no formulário. {campos}', other: '{n} mudanças no formulário. {campos}' },
    'relatorio.prepararFormulario.campos': { one: 'O formulário tem {n} campo: {nomes}.', other: 'O formulário tem {n} campos: {nomes}.' },
    'relatorio.prepararFormulario.nenhum': 'O formulário não tem campos.',
    'painel.form.titulo': 'Campos do formulário',
    'painel.form.campo': '{nome} · {tipo} · página {paginas}',
    'painel.form.naTabulacao': ' · {n}º na tabulação',
    'painel.form.escolher': 'Escolher',
    'painel.form.excluir': 'Excluir',
  },
  'en-US': {
    'ferr.form.tipoDoCampo': 'Field type',
    'ferr.form.tipoDoCampo.texto': 'Text',
    'ferr.form.tipoDoCampo.data': 'Date',
    'ferr.form.tipoDoCampo.caixa': 'Check box',
    'ferr.form.tipoDoCampo.radio': 'Radio button',
    'ferr.form.tipoDoCampo.combo': 'Combo box',
    'ferr.form.tipoDoCampo.lista': 'List',
    'ferr.form.tipoDoCampo.botao': 'Button',
    'ferr.form.tipoDoCampo.assinatura': 'Signature',
    'ferr.form.nome': 'Field name',
    'ferr.form.multilinha': 'Several lines',
    'ferr.form.opcoes': 'Options, one a line',
    'ferr.form.editavel': 'Takes other text',
    'ferr.form.multipla': 'Takes several choices',
    'ferr.form.grupo': 'Radio button group',
    'ferr.form.valorDeExportacao': 'Value when on',
    'ferr.form.rotulo': 'Button text',
    'ferr.form.pagina': 'Page (with no text selected)',
    'ferr.form.retangulo': 'Rectangle x0 y0 x1 y1 in points (with no text selected)',
    'ferr.form.novoNome': 'New name',
    'ferr.form.dica': 'Tooltip',
    'ferr.form.obrigatorio': 'Required',
    'ferr.form.somenteLeitura': 'Read-only',
    'ferr.form.obrigatorio.manter': 'Keep',
    'ferr.form.obrigatorio.sim': 'Yes',
    'ferr.form.obrigatorio.nao': 'No',
    'ferr.form.somenteLeitura.manter': 'Keep',
    'ferr.form.somenteLeitura.sim': 'Yes',
    'ferr.form.somenteLeitura.nao': 'No',
    'ferr.form.valorPadrao': 'Default value',
    'ferr.form.tamanhoMaximo': 'Maximum length',
    'ferr.form.formato': 'Format',
    'ferr.form.formato.manter': 'Keep',
    'ferr.form.formato.nenhum': 'None',
    'ferr.form.formato.numero': 'Number',
    'ferr.form.formato.porcentagem': 'Percentage',
    'ferr.form.formato.data': 'Date',
    'ferr.form.formato.hora': 'Time',
    'ferr.form.formato.mascara': 'Mask',
    'ferr.form.formato.especial': 'Special',
    'ferr.form.especial': 'Special format',
    'ferr.form.especial.0': 'Zip code (99999)',
    'ferr.form.especial.1': 'Zip code + 4 (99999-9999)',
    'ferr.form.especial.2': 'Phone number ((999) 999-9999)',
    'ferr.form.especial.3': 'Social security number (999-99-9999)',
    'ferr.form.padraoDoFormato': 'Decimals, date or time picture, or mask',
    'ferr.form.separador': 'Number separators',
    'ferr.form.separador.0': '1,234.56',
    'ferr.form.separador.1': '1234.56',
    'ferr.form.separador.2': '1.234,56',
    'ferr.form.separador.3': '1234,56',
    'ferr.form.separador.4': "1'234.56",
    'ferr.form.negativo': 'Negative numbers',
    'ferr.form.negativo.0': 'With a minus sign',
    'ferr.form.negativo.1': 'In red',
    'ferr.form.negativo.2': 'In parentheses',
    'ferr.form.negativo.3': 'In red and in parentheses',
    'ferr.form.moeda': 'Currency symbol (such as $)',
    'ferr.form.moedaDepois': 'The symbol after the number',
    'ferr.form.fonte': 'Font',
    'ferr.form.fonte.manter': 'Keep',
    'ferr.form.fonte.helvetica': 'Helvetica',
    'ferr.form.fonte.times': 'Times',
    'ferr.form.fonte.courier': 'Courier',
    'ferr.form.tamanhoDaFonte': 'Font size (0: automatic)',
    'ferr.form.mudarCores': 'Change the colours',
    'ferr.form.corDoTexto': 'Text colour',
    'ferr.form.corDaBorda': 'Border colour',
    'ferr.form.corDoFundo': 'Background colour',
    'ferr.form.estiloDaBorda': 'Border style',
    'ferr.form.estiloDaBorda.manter': 'Keep',
    'ferr.form.estiloDaBorda.solida': 'Solid',
    'ferr.form.estiloDaBorda.tracejada': 'Dashed',
    'ferr.form.estiloDaBorda.chanfrada': 'Beveled',
    'ferr.form.estiloDaBorda.embutida': 'Inset',
    'ferr.form.estiloDaBorda.sublinhada': 'Underline',
    'ferr.form.larguraDaBorda': 'Border width (0 to 12 points)',
    'ferr.form.alinhamento': 'Alignment',
    'ferr.form.alinhamento.manter': 'Keep',
    'ferr.form.alinhamento.esquerda': 'Left',
    'ferr.form.alinhamento.centro': 'Centre',
    'ferr.form.alinhamento.direita': 'Right',
    'ferr.form.calculo': 'Calculation',
    'ferr.form.calculo.manter': 'Keep',
    'ferr.form.calculo.nenhum': 'None',
    'ferr.form.calculo.soma': 'Sum',
    'ferr.form.calculo.produto': 'Product',
    'ferr.form.calculo.media': 'Average',
    'ferr.form.calculo.minimo': 'Minimum',
    'ferr.form.calculo.maximo': 'Maximum',
    'ferr.form.camposDoCalculo': 'Fields of the calculation, or the calculation order',
    'ferr.form.paginas': 'Pages (copy and tab order)',
    'ferr.form.ordemDeTabulacao': 'Tab order',
    'ferr.form.ordemDeTabulacao.linhas': 'By rows',
    'ferr.form.ordemDeTabulacao.colunas': 'By columns',
    'ferr.form.ordemDeTabulacao.estrutura': 'By structure',
    'ferr.form.ordemDeTabulacao.nenhuma': 'As the fields are',
    'ferr.form.listar': 'List the fields',
    'ferr.form.criar': 'Create the field',
    'ferr.form.mudar': 'Change the properties',
    'ferr.form.mover': 'Move the field to the selection',
    'ferr.form.excluir': 'Delete the field',
    'ferr.form.copiar': 'Copy to the pages',
    'ferr.form.tabulacao': 'Set the tab order',
    'ferr.form.tabulacaoAntes': 'Move the field earlier in the tab order',
    'ferr.form.tabulacaoDepois': 'Move the field later in the tab order',
    'ferr.form.ordemDeCalculo': 'Set the calculation order',
    'relatorio.prepararFormulario': { one: '{n} change to the form. {campos}', other: '{n} changes to the form. {campos}' },
    'relatorio.prepararFormulario.campos': { one: 'The form has {n} field: {nomes}.', other: 'The form has {n} fields: {nomes}.' },
    'relatorio.prepararFormulario.nenhum': 'The form has no fields.',
    'painel.form.titulo': 'Fields of the form',
    'painel.form.campo': '{nome} · {tipo} · page {paginas}',
    'painel.form.naTabulacao': ' · number {n} in the tab order',
    'painel.form.escolher': 'Choose',
    'painel.form.excluir': 'Delete',
  },
  'es-MX': {
    'ferr.form.tipoDoCampo': 'Tipo de campo',
    'ferr.form.tipoDoCampo.texto': 'Texto',
    'ferr.form.tipoDoCampo.data': 'Fecha',
    'ferr.form.tipoDoCampo.caixa': 'Casilla de verificación',
    'ferr.form.tipoDoCampo.radio': 'Botón de opción',
    'ferr.form.tipoDoCampo.combo': 'Cuadro combinado',
    'ferr.form.tipoDoCampo.lista': 'Lista',
    'ferr.form.tipoDoCampo.botao': 'Botón',
    'ferr.form.tipoDoCampo.assinatura': 'Firma',
    'ferr.form.nome': 'Nombre del campo',
    'ferr.form.multilinha': 'Varias líneas',
    'ferr.form.opcoes': 'Opciones, una por línea',
    'ferr.form.editavel': 'Acepta otro texto',
    'ferr.form.multipla': 'Acepta varias opciones',
    'ferr.form.grupo': 'Grupo de botones de opción',
    'ferr.form.valorDeExportacao': 'Valor al marcar',
    'ferr.form.rotulo': 'Texto del botón',
    'ferr.form.pagina': 'Página (sin texto seleccionado)',
    'ferr.form.retangulo': 'Rectángulo x0 y0 x1 y1 en puntos (sin texto seleccionado)',
    'ferr.form.novoNome': 'Nuevo nombre',
    'ferr.form.dica': 'Sugerencia',
    'ferr.form.obrigatorio': 'Obligatorio',
    'ferr.form.somenteLeitura': 'Solo lectura',
    'ferr.form.obrigatorio.manter': 'No cambiar',
    'ferr.form.obrigatorio.sim': 'Sí',
    'ferr.form.obrigatorio.nao': 'No',
    'ferr.form.somenteLeitura.manter': 'No cambiar',
    'ferr.form.somenteLeitura.sim': 'Sí',
    'ferr.form.somenteLeitura.nao': 'No',
    'ferr.form.valorPadrao': 'Valor predeterminado',
    'ferr.form.tamanhoMaximo': 'Máximo de caracteres',
    'ferr.form.formato': 'Formato',
    'ferr.form.formato.manter': 'No cambiar',
    'ferr.form.formato.nenhum': 'Ninguno',
    'ferr.form.formato.numero': 'Número',
    'ferr.form.formato.porcentagem': 'Porcentaje',
    'ferr.form.formato.data': 'Fecha',
    'ferr.form.formato.hora': 'Hora',
    'ferr.form.formato.mascara': 'Máscara',
    'ferr.form.formato.especial': 'Especial',
    'ferr.form.especial': 'Formato especial',
    'ferr.form.especial.0': 'Código postal de EE. UU. (99999)',
    'ferr.form.especial.1': 'Código postal de EE. UU. + 4 (99999-9999)',
    'ferr.form.especial.2': 'Teléfono de EE. UU. ((999) 999-9999)',
    'ferr.form.especial.3': 'Seguro social de EE. UU. (999-99-9999)',
    'ferr.form.padraoDoFormato': 'Decimales, modelo de fecha u hora, o máscara',
    'ferr.form.separador': 'Separadores del número',
    'ferr.form.separador.0': '1,234.56',
    'ferr.form.separador.1': '1234.56',
    'ferr.form.separador.2': '1.234,56',
    'ferr.form.separador.3': '1234,56',
    'ferr.form.separador.4': "1'234.56",
    'ferr.form.negativo': 'Números negativos',
    'ferr.form.negativo.0': 'Con el signo de menos',
    'ferr.form.negativo.1': 'En rojo',
    'ferr.form.negativo.2': 'Entre paréntesis',
    'ferr.form.negativo.3': 'En rojo y entre paréntesis',
    'ferr.form.moeda': 'Símbolo de la moneda (como $)',
    'ferr.form.moedaDepois': 'El símbolo después del número',
    'ferr.form.fonte': 'Fuente',
    'ferr.form.fonte.manter': 'No cambiar',
    'ferr.form.fonte.helvetica': 'Helvetica',
    'ferr.form.fonte.times': 'Times',
    'ferr.form.fonte.courier': 'Courier',
    'ferr.form.tamanhoDaFonte': 'Tamaño de fuente (0: automático)',
    'ferr.form.mudarCores': 'Cambiar los colores',
    'ferr.form.corDoTexto': 'Color del texto',
    'ferr.form.corDaBorda': 'Color del borde',
    'ferr.form.corDoFundo': 'Color de fondo',
    'ferr.form.estiloDaBorda': 'Estilo del borde',
    'ferr.form.estiloDaBorda.manter': 'No cambiar',
    'ferr.form.estiloDaBorda.solida': 'Sólido',
    'ferr.form.estiloDaBorda.tracejada': 'Discontinuo',
    'ferr.form.estiloDaBorda.chanfrada': 'Biselado',
    'ferr.form.estiloDaBorda.embutida': 'Insertado',
    'ferr.form.estiloDaBorda.sublinhada': 'Subrayado',
    'ferr.form.larguraDaBorda': 'Ancho del borde (0 a 12 puntos)',
    'ferr.form.alinhamento': 'Alineación',
    'ferr.form.alinhamento.manter': 'No cambiar',
    'ferr.form.alinhamento.esquerda': 'A la izquierda',
    'ferr.form.alinhamento.centro': 'Al centro',
    'ferr.form.alinhamento.direita': 'A la derecha',
    'ferr.form.calculo': 'Cálculo',
    'ferr.form.calculo.manter': 'No cambiar',
    'ferr.form.calculo.nenhum': 'Ninguno',
    'ferr.form.calculo.soma': 'Suma',
    'ferr.form.calculo.produto': 'Producto',
    'ferr.form.calculo.media': 'Promedio',
    'ferr.form.calculo.minimo': 'Mínimo',
    'ferr.form.calculo.maximo': 'Máximo',
    'ferr.form.camposDoCalculo': 'Campos del cálculo, o el orden de cálculo',
    'ferr.form.paginas': 'Páginas (copia y tabulación)',
    'ferr.form.ordemDeTabulacao': 'Orden de tabulación',
    'ferr.form.ordemDeTabulacao.linhas': 'Por filas',
    'ferr.form.ordemDeTabulacao.colunas': 'Por columnas',
    'ferr.form.ordemDeTabulacao.estrutura': 'Por la estructura',
    'ferr.form.ordemDeTabulacao.nenhuma': 'La de los campos',
    'ferr.form.listar': 'Listar los campos',
    'ferr.form.criar': 'Crear el campo',
    'ferr.form.mudar': 'Cambiar las propiedades',
    'ferr.form.mover': 'Mover el campo a la selección',
    'ferr.form.excluir': 'Eliminar el campo',
    'ferr.form.copiar': 'Copiar a las páginas',
    'ferr.form.tabulacao': 'Definir el orden de tabulación',
    'ferr.form.tabulacaoAntes': 'Pasar el campo antes en la tabulación',
    'ferr.form.tabulacaoDepois': 'Pasar el campo después en la tabulación',
    'ferr.form.ordemDeCalculo': 'Definir el orden de cálculo',
    'relatorio.prepararFormulario': { one: '{n} cambio en el formulario. {campos}', other: '{n} cambios en el formulario. {campos}' },
    'relatorio.prepararFormulario.campos': { one: 'El formulario tiene {n} campo: {nomes}.', other: 'El formulario tiene {n} campos: {nomes}.' },
    'relatorio.prepararFormulario.nenhum': 'El formulario no tiene campos.',
    'painel.form.titulo': 'Campos del formulario',
    'painel.form.campo': '{nome} · {tipo} · página {paginas}',
    'painel.form.naTabulacao': ' · {n}º en la tabulación',
    'painel.form.escolher': 'Elegir',
    'painel.form.excluir': 'Eliminar',
  },
};

/** One field of the form as preparar-formulario lists it. */
export interface CampoDaLista {
  readonly nome: string;
  readonly tipo: string;
  /** The pages (from 1) its widgets are on. */
  readonly paginas: readonly number[];
  /** Its properties as the engine read them, under the keys of the property patch. */
  readonly propriedades: Readonly<Record<string, unknown>>;
}

/** The fields of a report of preparar-formulario, leaving out what does not read. */
export function camposDoRelatorio(relatorio: unknown): CampoDaLista[] {
  const r = relatorio as { campos?: unknown } | null;
  if (!r || !Array.isArray(r.campos)) return [];
  return r.campos
    .filter((c): c is Record<string, unknown> => typeof c === 'object' && c !== null && typeof c['nome'] === 'string' && c['nome'] !== '')
    .map((c) => ({
      nome: c['nome'] as string,
      tipo: typeof c['tipo'] === 'string' ? c['tipo'] : '',
      paginas: Array.isArray(c['paginas']) ? (c['paginas'] as unknown[]).filter((n): n is number => Number.isInteger(n)) : [],
      propriedades: typeof c['propriedades'] === 'object' && c['propriedades'] !== null && !Array.isArray(c['propriedades']) ? (c['propriedades'] as Record<string, unknown>) : {},
    }));
}

/** A field's place in its page's tab order (from 1), when the engine gave one. */
export const lugarNaTabulacao = (c: CampoDaLista): number | null => (Number.isInteger(c.propriedades['tabulacao']) ? (c.propriedades['tabulacao'] as number) : null);

const palavra = (x: unknown, lista: readonly string[]) => (typeof x === 'string' && lista.includes(x) ? x : '');
const numeroEscrito = (x: unknown) => (typeof x === 'number' && Number.isFinite(x) ? String(x) : '');
const simNao = (x: unknown) => (x === true ? 'sim' : x === false ? 'nao' : '');
const cor = (x: unknown, padrao: string) => (typeof x === 'string' && /^#[0-9a-fA-F]{6}$/.test(x) ? x.toLowerCase() : padrao);

/** The format's choice and its picture, decimals or mask, as the form writes them (a number's separators, negatives and currency apart). */
function formatoDoCampo(f: unknown): [string, string] {
  const r = (typeof f === 'object' && f !== null ? f : {}) as Record<string, unknown>;
  switch (r['tipo']) {
    case 'numero':
    case 'porcentagem':
      return [r['tipo'], numeroEscrito(r['casas'])];
    case 'data':
    case 'hora':
      return [r['tipo'], typeof r['padrao'] === 'string' ? r['padrao'] : ''];
    case 'mascara':
      return ['mascara', typeof r['mascara'] === 'string' ? r['mascara'] : ''];
    case 'especial':
      return ['especial', ''];
    default:
      return ['', ''];
  }
}

/**
 * The tool's form filled from a field chosen in the list: every property
 * the engine read, and those values kept under BASE_DO_CAMPO so that a
 * change of properties sends only what the person changed afterwards.
 */
export function valoresDoCampo(c: CampoDaLista, atuais: Valores): Record<string, Valor> {
  const p = c.propriedades;
  const [formato, padraoDoFormato] = formatoDoCampo(p['formato']);
  const numeros = (typeof p['formato'] === 'object' && p['formato'] !== null ? p['formato'] : {}) as Record<string, unknown>;
  const calculo = (typeof p['calculo'] === 'object' && p['calculo'] !== null ? p['calculo'] : {}) as Record<string, unknown>;
  const padroes = Object.fromEntries(CAMPOS_DO_FORMULARIO.filter((x) => x.tipo === 'cor').map((x) => [x.id, x.tipo === 'cor' ? x.padrao : '']));
  const lidos: Record<string, Valor> = {
    tipoDoCampo: palavra(c.tipo, TIPOS_DE_CAMPO) || 'texto',
    nome: c.nome,
    novoNome: '',
    multilinha: p['multilinha'] === true,
    opcoes: Array.isArray(p['opcoes']) ? p['opcoes'].filter((x) => typeof x === 'string').join('\n') : '',
    editavel: p['editavel'] === true,
    multipla: p['multipla'] === true,
    grupo: c.tipo === 'radio' ? c.nome : '',
    valorDeExportacao: typeof p['valorDeExportacao'] === 'string' ? p['valorDeExportacao'] : '',
    rotulo: typeof p['rotulo'] === 'string' ? p['rotulo'] : '',
    dica: typeof p['dica'] === 'string' ? p['dica'] : '',
    obrigatorio: simNao(p['obrigatorio']),
    somenteLeitura: simNao(p['somenteLeitura']),
    valorPadrao: typeof p['valorPadrao'] === 'string' ? p['valorPadrao'] : '',
    tamanhoMaximo: numeroEscrito(p['tamanhoMaximo']),
    formato,
    padraoDoFormato,
    separador: palavra(numeroEscrito(numeros['separador']), SEPARADORES) || '2',
    negativo: palavra(numeroEscrito(numeros['negativo']), NEGATIVOS) || '0',
    especial: palavra(numeroEscrito(numeros['codigo']), ESPECIAIS) || '0',
    moeda: typeof numeros['moeda'] === 'string' ? numeros['moeda'] : '',
    moedaDepois: numeros['moedaAntes'] === false,
    fonte: palavra(p['fonte'], FONTES),
    tamanhoDaFonte: numeroEscrito(p['tamanhoDaFonte']),
    mudarCores: true,
    corDoTexto: cor(p['corDoTexto'], padroes['corDoTexto'] ?? '#000000'),
    corDaBorda: cor(p['corDaBorda'], padroes['corDaBorda'] ?? '#8c8c8c'),
    corDoFundo: cor(p['corDoFundo'], padroes['corDoFundo'] ?? '#ffffff'),
    estiloDaBorda: palavra(p['estiloDaBorda'], ESTILOS),
    larguraDaBorda: numeroEscrito(p['larguraDaBorda']),
    alinhamento: palavra(p['alinhamento'], ALINHAMENTOS),
    calculo: palavra(calculo['operacao'], CALCULOS),
    camposDoCalculo: Array.isArray(calculo['campos']) ? calculo['campos'].filter((x) => typeof x === 'string').join(', ') : '',
  };
  if (c.paginas.length > 0) lidos['pagina'] = c.paginas[0];
  return { ...atuais, ...lidos, [BASE_DO_CAMPO]: json(lidos) };
}

/**
 * The form after an edit answered with this list: a field that was chosen
 * is shown again as the engine now reads it (by its new name after a
 * rename); one no longer listed is no longer chosen.
 */
export function valoresDepoisDaEdicao(campos: readonly CampoDaLista[], atuais: Valores): Record<string, Valor> | null {
  if (texto(atuais, BASE_DO_CAMPO) === '') return null;
  const nome = texto(atuais, 'novoNome').trim() || texto(atuais, 'nome').trim();
  const c = campos.find((x) => x.nome === nome);
  if (c) return valoresDoCampo(c, atuais);
  const { [BASE_DO_CAMPO]: _, ...resto } = atuais;
  return resto;
}

/** The request that deletes a field chosen in the list. */
export const excluirDaLista = (nome: string, c: ContextoDoPainel): PedidoDaFerramenta => pedido({ tipo: 'excluir', nome }, c);

/** What preparar-formulario did, in a sentence; null for another operation. */
export function palavrasDoFormulario(operacao: string, relatorio: unknown, idioma: string): string | null {
  if (operacao !== 'preparar-formulario') return null;
  const r = (typeof relatorio === 'object' && relatorio !== null ? relatorio : {}) as Record<string, unknown>;
  const t = (chave: string, p: Parametros = {}) => traduzir(DICIONARIO_DO_FORMULARIO, idioma, 'relatorio.' + chave, p);
  const campos = Array.isArray(r['campos']) ? (r['campos'] as unknown[]).map((c) => String((c as Record<string, unknown> | null)?.['nome'] ?? '')).filter((x) => x !== '') : [];
  const feitas = typeof r['feitas'] === 'number' ? r['feitas'] : 0;
  const lista = campos.length === 0 ? t('prepararFormulario.nenhum') : t('prepararFormulario.campos', { n: campos.length, nomes: campos.join(', ') });
  // A listing changed nothing: it says only what the form holds.
  return feitas === 0 ? lista : t('prepararFormulario', { n: feitas, campos: lista });
}

