// The editor's tools panel: every tool of the editor, grouped as a person
// looks for them. A native tool is a form of the operation's options with the
// defaults the engine applies, checked here with the engine's own rules and
// texts, so that a request the engine would refuse for its options never
// leaves the page. A tool that nothing in this build serves stays listed and
// says so.

import { IDIOMA_PADRAO, Parametros, formatarLista, traduzir } from '../idioma/idiomas';
import { DICIONARIO_DAS_FERRAMENTAS } from './dicionario-das-ferramentas';
import { NIVEIS, palavrasDoMotor } from './ferramentas-do-motor';
import { CAMPOS_DO_FORMULARIO, acoesDoFormulario, palavrasDoFormulario } from './formulario';
import { CAMPOS_DE_ANOTAR, CAMPOS_DE_CARIMBO, CAMPOS_DE_FORMAS, LISTAR_COMENTARIOS, ferramentasDeComentar } from './comentarios-do-motor';
import { palavrasDosComentarios } from './dicionario-dos-comentarios';
import { idsIgnorados, palavrasDaPrivacidade } from './privacidade';
import { LetraDaCaixa, lerLetra, palavrasDosObjetos } from './dicionario-dos-objetos';

/** A file the person chose for a tool. */
export interface ArquivoDaFerramenta {
  readonly nome: string;
  readonly bytes: Uint8Array;
}

export type Valor = string | number | boolean | readonly ArquivoDaFerramenta[];
export type Valores = Readonly<Record<string, Valor>>;

interface CampoBase {
  /** The value's key in the form. */
  readonly id: string;
  /** Dictionary key of its label. */
  readonly rotulo: string;
  /** Shown only when this holds of the form's values (and of the document shown). */
  readonly quando?: (v: Valores, c?: ContextoDoPainel) => boolean;
}

export type Campo =
  | (CampoBase & { readonly tipo: 'paginas' })
  | (CampoBase & { readonly tipo: 'numero'; readonly padrao: number | 'total'; readonly min: number; readonly max: number; readonly passo?: number })
  | (CampoBase & { readonly tipo: 'texto'; readonly padrao?: string; readonly linhas?: number })
  /** A password: typed unseen, never kept beyond the form. */
  | (CampoBase & { readonly tipo: 'senha' })
  | (CampoBase & { readonly tipo: 'escolha'; readonly padrao: string; readonly opcoes: readonly (readonly [string, string])[] })
  | (CampoBase & { readonly tipo: 'marca'; readonly padrao: boolean })
  | (CampoBase & { readonly tipo: 'cor'; readonly padrao: string })
  | (CampoBase & { readonly tipo: 'arquivo'; readonly aceitar: string; readonly varios?: boolean });

/** What a form may read of the document shown. */
export interface ContextoDoPainel {
  readonly nome: string;
  /** Its page count. */
  readonly paginas: number;
  /**
   * The text selected in the viewer: its page (from 1) and the rectangle
   * around it, x0 y0 x1 y1 in points from the top left of the page as shown.
   */
  readonly selecao?: { readonly pagina: number; readonly retangulo: readonly [number, number, number, number] } | null;
  /** The place the person showed on a page for the comment tools: its page (from 1) and the gesture's points. */
  readonly lugar?: { readonly pagina: number; readonly pontos: readonly (readonly [number, number])[] } | null;
  /** The version shown, as a token that is another one for every other version or document. */
  readonly versao?: unknown;
}

/** An input of a request: the document shown, or a file the person chose. */
export type Entrada = 'documento' | ArquivoDaFerramenta;

export interface PedidoDaFerramenta {
  readonly opcoes: Record<string, unknown>;
  /** The inputs in the order the operation takes them. */
  readonly entradas: readonly Entrada[];
  /**
   * When set, the operation runs once for each part (each making a PDF of
   * its own) and the result is their PDFs joined in this order.
   */
  readonly partes?: readonly PedidoDaFerramenta[];
}

/** A refusal of the form, in the engine's words. */
export interface RecusaDoFormulario {
  readonly erro: string;
}

export interface AcaoNativa {
  /** The dispatcher's operation. */
  readonly operacao: string;
  /** The action's name in the form, where two actions of a tool share an operation. */
  readonly id?: string;
  /** Dictionary key of its button; the version it makes is named after it. */
  readonly rotulo: string;
  /**
   * Its PDF is a new document (made from files, or from several PDFs), not a
   * version of the one shown: it opens apart, unsaved, and the one shown
   * stays as it is.
   */
  readonly novoDocumento?: boolean;
  /**
   * Otherwise how the page takes the answer: `partes`, new documents that
   * the person saves apart, the one shown staying as it is; `protecao`, a
   * change of the document's passwords, sent as it stands, protected or not.
   */
  readonly via?: 'partes' | 'protecao';
  montar(v: Valores, c: ContextoDoPainel): PedidoDaFerramenta | RecusaDoFormulario;
}

export type Servico =
  | { readonly tipo: 'nativa'; readonly campos: readonly Campo[]; readonly acoes: readonly AcaoNativa[] }
  /** `motor_exportar`; without a format the form asks for one. */
  | { readonly tipo: 'exportar'; readonly formato?: string }
  /** A command the page already has. */
  | { readonly tipo: 'pagina'; readonly comando: 'enviar' | 'comentarios' | 'preencher' | 'organizar' | 'escaneado' }
  | { readonly tipo: 'indisponivel' };

export type Grupo = 'organizar' | 'marcas' | 'privacidade' | 'texto' | 'criar' | 'comentar' | 'assinar' | 'exportar';

export interface FerramentaDoPainel {
  /** Its icon, and the key of its label ("ferramenta.<id>"). */
  readonly id: string;
  /** An icon of the set for a tool that has none of its own. */
  readonly icone?: string;
  readonly grupo: Grupo;
  readonly servico: Servico;
}

export const GRUPOS: readonly Grupo[] = ['organizar', 'marcas', 'privacidade', 'texto', 'criar', 'comentar', 'assinar', 'exportar'];

// ---- the engine's option rules ----

const json = (v: unknown) => JSON.stringify(v);

/**
 * A page list as typed ("1-3, 5", "7-" or empty for every page) as the
 * engine's page numbers, checked as the engine checks them. Without a page
 * count (another file's, which the engine checks) a range needs its end.
 */
export function lerPaginas(texto: string, chave: string, total: number | null): number[] | null | RecusaDoFormulario {
  const t = texto.trim();
  if (t === '') return null;
  const paginas: number[] = [];
  const vistas = new Set<number>();
  for (const bruto of t.split(/[,;]/)) {
    const parte = bruto.trim();
    if (parte === '') continue;
    const m = /^(\d+)?\s*-\s*(\d+)?$/.exec(parte);
    const um = /^\d+$/.test(parte);
    if (!um && (!m || (m[1] === undefined && m[2] === undefined))) return { erro: `${chave}: ${json(parte)} não é um número de página` };
    const de = um ? Number(parte) : m![1] === undefined ? 1 : Number(m![1]);
    if (!um && m![2] === undefined && total === null) return { erro: `${chave}: ${json(parte)} não é um número de página` };
    const ate = um ? de : m![2] === undefined ? total! : Number(m![2]);
    for (const p of [de, ate]) {
      if (p < 1 || !Number.isSafeInteger(p)) return { erro: `${chave}: ${p} não é um número de página` };
      if (total !== null && p > total) return { erro: `${chave}: a página ${p} não existe (o documento tem ${total})` };
    }
    // Without a page count a range is bounded here, so that a slip of the keyboard cannot build a huge list.
    if (Math.abs(ate - de) > 100000) return { erro: `${chave}: ${json(parte)} não é um número de página` };
    for (let p = Math.min(de, ate); p <= Math.max(de, ate); p++) {
      if (vistas.has(p)) continue;
      vistas.add(p);
      paginas.push(p);
    }
  }
  if (paginas.length === 0) return { erro: `${chave}: nenhuma página` };
  return paginas;
}

/** A number option: what is not a number is refused, the rest clamped as the engine does. */
export function lerNumero(v: Valor | undefined, chave: string, padrao: number, min: number, max: number): number | RecusaDoFormulario {
  if (v === undefined || v === '') return padrao;
  const n = typeof v === 'number' ? v : typeof v === 'string' ? Number(v.trim().replace(',', '.')) : NaN;
  if (!Number.isFinite(n)) return { erro: `${chave}: ${json(v)} não é um número` };
  return Math.min(max, Math.max(min, n));
}

export function lerCor(v: Valor | undefined, chave = 'cor'): string | RecusaDoFormulario {
  const t = typeof v === 'string' ? v.trim() : '';
  const d = t.startsWith('#') ? t.slice(1) : t;
  if (!/^([0-9a-fA-F]{3}|[0-9a-fA-F]{6})$/.test(d)) return { erro: `${chave}: ${json(v ?? '')} não é uma cor #RRGGBB` };
  return '#' + d;
}

/** A typed text as the engine takes it: at most 500 characters. */
export function lerTexto(v: Valor | undefined): string | RecusaDoFormulario {
  const t = typeof v === 'string' ? v : '';
  if ([...t].length > 500) return { erro: 'texto com mais de 500 caracteres' };
  return t;
}

export const recusou = (x: unknown): x is RecusaDoFormulario => typeof x === 'object' && x !== null && 'erro' in x;

const texto = (v: Valores, id: string) => (typeof v[id] === 'string' ? (v[id] as string) : '');
const marcado = (v: Valores, id: string) => v[id] === true;
const arquivos = (v: Valores, id: string): readonly ArquivoDaFerramenta[] => (Array.isArray(v[id]) ? (v[id] as readonly ArquivoDaFerramenta[]) : []);

/** The value of a field as the form starts. */
export function valorInicial(c: Campo, ctx: ContextoDoPainel): Valor {
  switch (c.tipo) {
    case 'numero':
      return c.padrao === 'total' ? Math.max(1, ctx.paginas) : c.padrao;
    case 'texto':
      return c.padrao ?? '';
    case 'senha':
      return '';
    case 'escolha':
    case 'cor':
      return c.padrao;
    case 'marca':
      return c.padrao;
    case 'arquivo':
      return [];
    case 'paginas':
      return '';
  }
}

export function valoresIniciais(campos: readonly Campo[], ctx: ContextoDoPainel): Record<string, Valor> {
  const out: Record<string, Valor> = {};
  for (const c of campos) out[c.id] = valorInicial(c, ctx);
  return out;
}

/** Runs the readers in order; the first refusal wins. */
function montarCom(f: (pegar: <T>(x: T | RecusaDoFormulario) => T) => PedidoDaFerramenta): PedidoDaFerramenta | RecusaDoFormulario {
  const RECUSA = Symbol();
  let recusa: RecusaDoFormulario | null = null;
  const pegar = <T>(x: T | RecusaDoFormulario): T => {
    if (recusou(x)) {
      recusa = x;
      throw RECUSA;
    }
    return x;
  };
  try {
    return f(pegar);
  } catch (e) {
    if (e === RECUSA && recusa) return recusa;
    throw e;
  }
}

const comPaginas = (o: Record<string, unknown>, chave: string, lista: number[] | null) => {
  if (lista) o[chave] = lista;
  return o;
};

// ---- the forms ----

const PAGINAS: Campo = { tipo: 'paginas', id: 'paginas', rotulo: 'ferr.paginas' };

const inverter: AcaoNativa = {
  operacao: 'inverter',
  rotulo: 'ferramenta.inverter',
  montar: (v, c) => montarCom((pegar) => ({ opcoes: comPaginas({ nome: c.nome }, 'paginas', pegar(lerPaginas(texto(v, 'paginas'), 'paginas', c.paginas))), entradas: ['documento'] })),
};

const substituir: AcaoNativa = {
  operacao: 'substituir',
  rotulo: 'ferramenta.substituir',
  montar: (v, c) =>
    montarCom((pegar) => {
      const outro = arquivos(v, 'outro')[0];
      if (!outro) return pegar<never>({ erro: 'escolha o outro PDF' });
      const paginas = pegar(lerPaginas(texto(v, 'paginas'), 'paginas', c.paginas));
      if (!paginas) return pegar<never>({ erro: 'paginas: diga quais páginas trocar' });
      const de = texto(v, 'de').trim();
      const opcoes: Record<string, unknown> = { nome: c.nome, paginas, nome_do_outro: outro.nome };
      if (de !== '') {
        // The other file's page count, and so whether the lists match, is the engine's to check.
        opcoes['de'] = pegar(lerPaginas(de, 'de', null));
      }
      return { opcoes, entradas: ['documento', outro] };
    }),
};

export const ESTILOS_DE_ROTULO = ['1', 'I', 'i', 'A', 'a', 'nenhum'] as const;

const rotulos: AcaoNativa = {
  operacao: 'rotulos',
  rotulo: 'ferramenta.rotulos',
  montar: (v, c) =>
    montarCom((pegar) => {
      const topo = Math.max(1, c.paginas);
      const de = Math.trunc(pegar(lerNumero(v['de'], 'de', 1, 1, topo)));
      const ate = Math.trunc(pegar(lerNumero(v['ate'], 'ate', c.paginas, 1, topo)));
      if (ate < de) return pegar<never>({ erro: 'a última página vem antes da primeira' });
      const estilo = texto(v, 'estilo') || '1';
      if (!(ESTILOS_DE_ROTULO as readonly string[]).includes(estilo)) return pegar<never>({ erro: `estilo: ${json(estilo)} (1, I, i, A, a ou nenhum)` });
      const inicio = Math.trunc(pegar(lerNumero(v['inicio'], 'inicio', 1, 1, 1000000)));
      return { opcoes: { nome: c.nome, de, ate, estilo, prefixo: texto(v, 'prefixo'), inicio }, entradas: ['documento'] };
    }),
};

export const CAIXAS = ['corte', 'midia', 'sangria', 'refile', 'arte'] as const;

const caixa: AcaoNativa = {
  operacao: 'caixa',
  rotulo: 'ferramenta.cortar',
  montar: (v, c) =>
    montarCom((pegar) => {
      const opcoes: Record<string, unknown> = comPaginas({ nome: c.nome, caixa: texto(v, 'caixa') || 'corte' }, 'paginas', pegar(lerPaginas(texto(v, 'paginas'), 'paginas', c.paginas)));
      if (marcado(v, 'remover')) return { opcoes: { ...opcoes, remover: true }, entradas: ['documento'] };
      const margens = ['esquerda', 'baixo', 'direita', 'cima'].map((k) => {
        const n = typeof v[k] === 'number' ? (v[k] as number) : Number(String(v[k] ?? '').trim().replace(',', '.'));
        return String(v[k] ?? '').trim() === '' ? 0 : n;
      });
      if (!margens.every((n) => Number.isFinite(n) && n >= 0)) return pegar<never>({ erro: 'margens: 4 números, em pontos (esquerda, baixo, direita, cima)' });
      if (margens.every((n) => n === 0)) return pegar<never>({ erro: 'as quatro margens estão em zero: não há o que cortar' });
      return { opcoes: { ...opcoes, margens }, entradas: ['documento'] };
    }),
};

/** The files of a merge in the chosen order, the document shown among them. */
export interface ParteDaJuncao {
  readonly entrada: Entrada;
  readonly intervalo: string;
}

export function pedidoDeJuncao(partes: readonly ParteDaJuncao[], c: ContextoDoPainel): PedidoDaFerramenta | RecusaDoFormulario {
  if (partes.length < 2) return { erro: 'escolha ao menos mais um PDF para juntar' };
  if (partes.length > 100) return { erro: 'no máximo 100 arquivos' };
  return {
    opcoes: {
      nomes: partes.map((p) => (p.entrada === 'documento' ? c.nome : p.entrada.nome)),
      intervalos: partes.map((p) => p.intervalo.trim()),
    },
    entradas: partes.map((p) => p.entrada),
  };
}

const juntar: AcaoNativa = {
  operacao: 'juntar',
  rotulo: 'ferramenta.combinar',
  novoDocumento: true,
  montar: (v, c) => {
    // The form keeps the order as a list of indexes: 0 is the document shown, n the n-th file chosen.
    const outros = arquivos(v, 'arquivos');
    const ordem = typeof v['ordem'] === 'string' && v['ordem'] !== '' ? (v['ordem'] as string).split(',').map(Number) : [0, ...outros.map((_, i) => i + 1)];
    const intervalos = typeof v['intervalos'] === 'string' ? (v['intervalos'] as string).split('\n') : [];
    const partes = ordem
      .filter((i) => i === 0 || (i >= 1 && i <= outros.length))
      .map((i, k) => ({ entrada: i === 0 ? ('documento' as const) : outros[i - 1], intervalo: intervalos[k] ?? '' }));
    return pedidoDeJuncao(partes, c);
  },
};

export const FONTES = ['Helvetica', 'Times', 'Courier'] as const;
export const POSICOES = ['centro', 'cima', 'baixo', 'esquerda', 'direita', 'cima-esquerda', 'cima-direita', 'baixo-esquerda', 'baixo-direita'] as const;

const marcas: AcaoNativa = {
  operacao: 'marcas',
  rotulo: 'ferramenta.cabecalho-rodape',
  montar: (v, c) =>
    montarCom((pegar) => {
      const opcoes: Record<string, unknown> = comPaginas({ nome: c.nome, substituir: v['substituir'] !== false }, 'paginas', pegar(lerPaginas(texto(v, 'paginas'), 'paginas', c.paginas)));
      const entradas: Entrada[] = ['documento'];
      const cabecalho = ['cab-esq', 'cab-centro', 'cab-dir'].map((k) => pegar(lerTexto(v[k])));
      const rodape = ['rod-esq', 'rod-centro', 'rod-dir'].map((k) => pegar(lerTexto(v[k])));
      const temTexto = [...cabecalho, ...rodape].some((t) => t.trim() !== '');
      if (temTexto) {
        opcoes['cabecalho'] = cabecalho;
        opcoes['rodape'] = rodape;
        opcoes['fonte'] = texto(v, 'fonte') || 'Helvetica';
        opcoes['tamanho'] = pegar(lerNumero(v['tamanho'], 'tamanho', 9, 4, 72));
        opcoes['cor'] = pegar(lerCor(v['cor']));
        opcoes['margens'] = ['m-cima', 'm-baixo', 'm-esq', 'm-dir'].map((k, i) => pegar(lerNumero(v[k], 'margens', [36, 36, 72, 72][i], 0, 300)));
        opcoes['inicio'] = Math.trunc(pegar(lerNumero(v['inicio'], 'inicio', 1, 1, 4294967295)));
        opcoes['encolher'] = marcado(v, 'encolher');
        if ([...cabecalho, ...rodape].some((t) => t.includes('{bates}'))) {
          opcoes['bates'] = {
            inicio: Math.trunc(pegar(lerNumero(v['bates-inicio'], 'inicio', 1, 0, 999999999999999))),
            digitos: Math.trunc(pegar(lerNumero(v['bates-digitos'], 'digitos', 6, 1, 15))),
            prefixo: texto(v, 'bates-prefixo'),
            sufixo: texto(v, 'bates-sufixo'),
          };
        }
        if ([...cabecalho, ...rodape].some((t) => t.includes('{data}'))) opcoes['data'] = pegar(lerTexto(v['data']));
      }
      const imagem = arquivos(v, 'md-imagem')[0];
      const textoDaMarca = pegar(lerTexto(v['md-texto']));
      if (imagem || textoDaMarca.trim() !== '') {
        const md: Record<string, unknown> = imagem
          ? { rotacao: pegar(lerNumero(v['mi-rotacao'], 'rotacao', 0, -360, 360)), atras: marcado(v, 'md-atras') }
          : { rotacao: pegar(lerNumero(v['md-rotacao'], 'rotacao', 45, -360, 360)), atras: marcado(v, 'md-atras') };
        if (imagem) {
          entradas.push(imagem);
          Object.assign(md, {
            imagem: entradas.length - 1,
            nome_da_imagem: imagem.nome,
            opacidade: pegar(lerNumero(v['mi-opacidade'], 'opacidade', 0.5, 0.02, 1)),
            posicao: texto(v, 'mi-posicao') || 'centro',
            escala: pegar(lerNumero(v['mi-escala'], 'escala', 0.5, 0.02, 1)),
            margem: pegar(lerNumero(v['mi-margem'], 'margem', 24, 0, 300)),
          });
        } else {
          Object.assign(md, {
            texto: textoDaMarca,
            tamanho: pegar(lerNumero(v['md-tamanho'], 'tamanho', 0, 0, 400)),
            cor: pegar(lerCor(v['md-cor'])),
            opacidade: pegar(lerNumero(v['md-opacidade'], 'opacidade', 0.3, 0.02, 1)),
          });
        }
        opcoes['marca_dagua'] = md;
      }
      if (marcado(v, 'fundo')) {
        const fundo: Record<string, unknown> = { cor: pegar(lerCor(v['fundo-cor'])), opacidade: pegar(lerNumero(v['fundo-opacidade'], 'opacidade', 1, 0.02, 1)) };
        const figura = arquivos(v, 'fundo-imagem')[0];
        if (figura) {
          entradas.push(figura);
          Object.assign(fundo, {
            imagem: entradas.length - 1,
            nome_da_imagem: figura.nome,
            posicao: texto(v, 'fundo-posicao') || 'centro',
            escala: pegar(lerNumero(v['fundo-escala'], 'escala', 0.5, 0.02, 1)),
            margem: pegar(lerNumero(v['fundo-margem'], 'margem', 24, 0, 300)),
          });
        }
        opcoes['fundo'] = fundo;
      }
      if (!temTexto && !opcoes['marca_dagua'] && !opcoes['fundo']) {
        return pegar<never>({ erro: "nada para pôr: escreva um cabeçalho, um rodapé, uma marca d'água ou escolha um fundo" });
      }
      return { opcoes, entradas };
    }),
};

export const TIPOS_DE_MARCA = ['cabecalho-rodape', 'marca-dagua', 'fundo'] as const;

const tirarMarcas: AcaoNativa = {
  operacao: 'tirar-marcas',
  rotulo: 'ferr.marcas.tirar',
  montar: (v, c) => {
    const tipos = TIPOS_DE_MARCA.filter((t) => v['tirar-' + t] !== false);
    if (tipos.length === 0) return { erro: 'escolha o que tirar' };
    return { opcoes: { nome: c.nome, tipos }, entradas: ['documento'] };
  },
};

export const PADROES = ['cpf', 'cnpj', 'email', 'telefone', 'rg', 'cep'] as const;

/** The search of `localizar` and of a redaction from its results. */
function busca(v: Valores, c: ContextoDoPainel): Record<string, unknown> | RecusaDoFormulario {
  const padroes = PADROES.filter((p) => marcado(v, 'padrao-' + p));
  const termos = texto(v, 'termos')
    .split('\n')
    .map((t) => t.trim())
    .filter((t) => t !== '');
  if (termos.length > 500 || termos.some((t) => [...t].length > 200)) return { erro: 'termos: até 500, de até 200 caracteres' };
  if (padroes.length === 0 && termos.length === 0) return { erro: 'escolha um padrão ou escreva um termo' };
  const paginas = lerPaginas(texto(v, 'paginas'), 'paginas', c.paginas);
  if (recusou(paginas)) return paginas;
  return comPaginas({ nome: c.nome, padroes, termos }, 'paginas', paginas);
}

const localizar: AcaoNativa = {
  operacao: 'localizar',
  rotulo: 'ferr.ocultar.localizar',
  montar: (v, c) => {
    const o = busca(v, c);
    return recusou(o) ? o : { opcoes: o, entradas: ['documento'] };
  },
};

const tarjar: AcaoNativa = {
  operacao: 'tarjar',
  rotulo: 'ferramenta.ocultar',
  montar: (v, c) => {
    // Pages redacted whole, beside the occurrences of the search or alone.
    const inteiras = lerPaginas(texto(v, 'paginasInteiras'), 'paginas_inteiras', c.paginas);
    if (recusou(inteiras)) return inteiras;
    const semBusca = inteiras !== null && !PADROES.some((p) => marcado(v, 'padrao-' + p)) && texto(v, 'termos').trim() === '';
    const o = semBusca ? { nome: c.nome } : busca(v, c);
    if (recusou(o)) return o;
    // The occurrences unticked in the list of the search before.
    const ignorar = idsIgnorados(v['ignorar']);
    const opcoes: Record<string, unknown> = ignorar.length > 0 ? { ...o, ignorar } : { ...o };
    if (inteiras) opcoes['paginas_inteiras'] = inteiras;
    return { opcoes, entradas: ['documento'] };
  },
};

export const CATEGORIAS_OCULTAS = ['metadata', 'attachments', 'comments', 'form-fields', 'hidden-text', 'hidden-layers', 'bookmarks', 'links-actions-scripts', 'private-data'] as const;

const oculto: AcaoNativa = { operacao: 'oculto', rotulo: 'ferr.sanitizar.oculto', montar: (_v, c) => ({ opcoes: { nome: c.nome }, entradas: ['documento'] }) };

const sanitizar: AcaoNativa = {
  operacao: 'sanitizar',
  rotulo: 'ferramenta.sanitizar',
  montar: (v, c) => {
    const categorias = CATEGORIAS_OCULTAS.filter((k) => v['cat-' + k] !== false);
    if (categorias.length === 0) return { erro: 'categorias: nenhuma' };
    return { opcoes: { nome: c.nome, categorias }, entradas: ['documento'] };
  },
};

const auditar: AcaoNativa = { operacao: 'auditar', rotulo: 'ferramenta.auditar', montar: (_v, c) => ({ opcoes: { nome: c.nome }, entradas: ['documento'] }) };

const pagina = (v: Valores, c: ContextoDoPainel): number | RecusaDoFormulario => {
  const n = Number(v['pagina']);
  if (v['pagina'] === '' || !Number.isInteger(n) || n < 0) return { erro: 'pagina: falta o número da página' };
  if (n === 0 || n > c.paginas) return { erro: `pagina: a página ${n} não existe (o documento tem ${c.paginas})` };
  return n;
};

const blocosDeTexto: AcaoNativa = {
  operacao: 'blocos-de-texto',
  rotulo: 'ferr.editar.blocos',
  montar: (v, c) => {
    const p = pagina(v, c);
    // With the page's fonts, which the paragraph editor offers.
    return recusou(p) ? p : { opcoes: { nome: c.nome, pagina: p, fontes: true }, entradas: ['documento'] };
  },
};

const fonteDoDocumento: AcaoNativa = {
  operacao: 'fonte-do-documento',
  rotulo: 'ferr.editar.fonte',
  // The page sends the chosen page's picture and lines itself; the form only names the page.
  montar: (v, c) => {
    const p = pagina(v, c);
    return recusou(p) ? p : { opcoes: { pagina: p }, entradas: [] };
  },
};

const reconhecerFontes: AcaoNativa = {
  operacao: 'reconhecer-fontes',
  rotulo: 'ferr.editar.reconhecer',
  // The page reads the chosen page's fonts itself; the form only names the page.
  montar: (v, c) => {
    const p = pagina(v, c);
    return recusou(p) ? p : { opcoes: { pagina: p }, entradas: [] };
  },
};

/** The most images one PDF is made of: the PDFs joined, one of each. */
export const MAXIMO_DE_IMAGENS = 100;

/** `criar` on each image chosen, one page each, joined in the order chosen. */
const criarDeImagens: AcaoNativa = {
  operacao: 'criar',
  rotulo: 'ferramenta.criar',
  novoDocumento: true,
  montar: (v) => {
    const imagens = arquivos(v, 'arquivos');
    if (imagens.length === 0) return { erro: 'escolha as imagens que viram PDF' };
    if (imagens.length > MAXIMO_DE_IMAGENS) return { erro: `no máximo ${MAXIMO_DE_IMAGENS} imagens` };
    const parte = (a: ArquivoDaFerramenta): PedidoDaFerramenta => ({ opcoes: { nome: a.nome }, entradas: [a] });
    return imagens.length === 1 ? parte(imagens[0]) : { ...parte(imagens[0]), partes: imagens.map(parte) };
  },
};

const criar: AcaoNativa = {
  operacao: 'criar',
  rotulo: 'ferramenta.criar',
  novoDocumento: true,
  montar: (v) => {
    const a = arquivos(v, 'arquivo')[0];
    if (!a) return { erro: 'escolha o arquivo que vira PDF' };
    return { opcoes: { nome: a.nome }, entradas: [a] };
  },
};

const recursos: AcaoNativa = { operacao: 'recursos', rotulo: 'ferr.criar.recursos', montar: () => ({ opcoes: {}, entradas: [] }) };

/** The PDF/A levels the form offers; the engine makes and checks 2b, 2u and 3b. */
export const NIVEIS_PDFA = ['1b', '2b', '2u', '3b'] as const;
const NIVEIS_FEITOS: readonly string[] = ['2b', '2u', '3b'];

/** The level chosen, or the refusal of one this build lacks. */
function nivelPdfa(v: Valores): string | RecusaDoFormulario {
  const nivel = texto(v, 'nivel') || '2b';
  if (!(NIVEIS_PDFA as readonly string[]).includes(nivel)) return { erro: `nivel: ${json(nivel)} (1b, 2b, 2u ou 3b)` };
  if (!NIVEIS_FEITOS.includes(nivel)) return { erro: `PDF/A-${nivel} não está disponível nesta versão` };
  return nivel;
}

const acaoPdfa = (operacao: string, rotulo: string): AcaoNativa => ({
  operacao,
  rotulo,
  montar: (v, c) => {
    const nivel = nivelPdfa(v);
    return recusou(nivel) ? nivel : { opcoes: { nome: c.nome, nivel }, entradas: ['documento'] };
  },
});

const converterPdfa = acaoPdfa('converter-pdfa', 'ferramenta.converter-pdfa');
const verificarPdfa = acaoPdfa('verificar-pdfa', 'ferramenta.verificar-pdfa');
const NIVEL_PDFA: Campo = { tipo: 'escolha', id: 'nivel', rotulo: 'ferr.pdfa.nivel', padrao: '2b', opcoes: NIVEIS_PDFA.map((n) => [n, 'ferr.pdfa.nivel.' + n] as const) };

const comImagem = (v: Valores) => arquivos(v, 'md-imagem').length > 0;
const semImagem = (v: Valores) => !comImagem(v);
const comFundo = (v: Valores) => marcado(v, 'fundo');
const comFiguraDeFundo = (v: Valores) => comFundo(v) && arquivos(v, 'fundo-imagem').length > 0;

const CAMPOS_DE_MARCAS: readonly Campo[] = [
  { tipo: 'texto', id: 'cab-esq', rotulo: 'ferr.marcas.cabEsq' },
  { tipo: 'texto', id: 'cab-centro', rotulo: 'ferr.marcas.cabCentro' },
  { tipo: 'texto', id: 'cab-dir', rotulo: 'ferr.marcas.cabDir' },
  { tipo: 'texto', id: 'rod-esq', rotulo: 'ferr.marcas.rodEsq' },
  { tipo: 'texto', id: 'rod-centro', rotulo: 'ferr.marcas.rodCentro' },
  { tipo: 'texto', id: 'rod-dir', rotulo: 'ferr.marcas.rodDir' },
  { tipo: 'escolha', id: 'fonte', rotulo: 'ferr.marcas.fonte', padrao: 'Helvetica', opcoes: FONTES.map((f) => [f, f] as const) },
  { tipo: 'numero', id: 'tamanho', rotulo: 'ferr.marcas.tamanho', padrao: 9, min: 4, max: 72 },
  { tipo: 'cor', id: 'cor', rotulo: 'ferr.marcas.cor', padrao: '#000000' },
  { tipo: 'numero', id: 'm-cima', rotulo: 'ferr.marcas.mCima', padrao: 36, min: 0, max: 300 },
  { tipo: 'numero', id: 'm-baixo', rotulo: 'ferr.marcas.mBaixo', padrao: 36, min: 0, max: 300 },
  { tipo: 'numero', id: 'm-esq', rotulo: 'ferr.marcas.mEsq', padrao: 72, min: 0, max: 300 },
  { tipo: 'numero', id: 'm-dir', rotulo: 'ferr.marcas.mDir', padrao: 72, min: 0, max: 300 },
  { tipo: 'numero', id: 'inicio', rotulo: 'ferr.marcas.inicio', padrao: 1, min: 1, max: 4294967295 },
  { tipo: 'marca', id: 'encolher', rotulo: 'ferr.marcas.encolher', padrao: false },
  { tipo: 'numero', id: 'bates-inicio', rotulo: 'ferr.marcas.batesInicio', padrao: 1, min: 0, max: 999999999999999 },
  { tipo: 'numero', id: 'bates-digitos', rotulo: 'ferr.marcas.batesDigitos', padrao: 6, min: 1, max: 15 },
  { tipo: 'texto', id: 'bates-prefixo', rotulo: 'ferr.marcas.batesPrefixo' },
  { tipo: 'texto', id: 'bates-sufixo', rotulo: 'ferr.marcas.batesSufixo' },
  { tipo: 'texto', id: 'data', rotulo: 'ferr.marcas.data' },
  { tipo: 'texto', id: 'md-texto', rotulo: 'ferr.marcas.mdTexto' },
  { tipo: 'arquivo', id: 'md-imagem', rotulo: 'ferr.marcas.mdImagem', aceitar: 'image/png,image/jpeg,image/tiff,application/pdf,.pdf' },
  { tipo: 'numero', id: 'md-tamanho', rotulo: 'ferr.marcas.mdTamanho', padrao: 0, min: 0, max: 400, quando: semImagem },
  { tipo: 'cor', id: 'md-cor', rotulo: 'ferr.marcas.mdCor', padrao: '#999999', quando: semImagem },
  { tipo: 'numero', id: 'md-opacidade', rotulo: 'ferr.marcas.mdOpacidade', padrao: 0.3, min: 0.02, max: 1, passo: 0.05, quando: semImagem },
  { tipo: 'numero', id: 'md-rotacao', rotulo: 'ferr.marcas.mdRotacao', padrao: 45, min: -360, max: 360, quando: semImagem },
  { tipo: 'numero', id: 'mi-opacidade', rotulo: 'ferr.marcas.mdOpacidade', padrao: 0.5, min: 0.02, max: 1, passo: 0.05, quando: comImagem },
  { tipo: 'numero', id: 'mi-rotacao', rotulo: 'ferr.marcas.mdRotacao', padrao: 0, min: -360, max: 360, quando: comImagem },
  { tipo: 'escolha', id: 'mi-posicao', rotulo: 'ferr.marcas.mdPosicao', padrao: 'centro', opcoes: POSICOES.map((p) => [p, 'ferr.posicao.' + p] as const), quando: comImagem },
  { tipo: 'numero', id: 'mi-escala', rotulo: 'ferr.marcas.mdEscala', padrao: 0.5, min: 0.02, max: 1, passo: 0.05, quando: comImagem },
  { tipo: 'numero', id: 'mi-margem', rotulo: 'ferr.marcas.mdMargem', padrao: 24, min: 0, max: 300, quando: comImagem },
  { tipo: 'marca', id: 'md-atras', rotulo: 'ferr.marcas.mdAtras', padrao: false },
  { tipo: 'marca', id: 'fundo', rotulo: 'ferr.marcas.fundo', padrao: false },
  { tipo: 'cor', id: 'fundo-cor', rotulo: 'ferr.marcas.fundoCor', padrao: '#FFF2B3', quando: comFundo },
  { tipo: 'numero', id: 'fundo-opacidade', rotulo: 'ferr.marcas.fundoOpacidade', padrao: 1, min: 0.02, max: 1, passo: 0.05, quando: comFundo },
  { tipo: 'arquivo', id: 'fundo-imagem', rotulo: 'ferr.marcas.fundoImagem', aceitar: 'image/png,image/jpeg,image/tiff,application/pdf,.pdf', quando: comFundo },
  { tipo: 'escolha', id: 'fundo-posicao', rotulo: 'ferr.marcas.fundoPosicao', padrao: 'centro', opcoes: POSICOES.map((p) => [p, 'ferr.posicao.' + p] as const), quando: comFiguraDeFundo },
  { tipo: 'numero', id: 'fundo-escala', rotulo: 'ferr.marcas.fundoEscala', padrao: 0.5, min: 0.02, max: 1, passo: 0.05, quando: comFiguraDeFundo },
  { tipo: 'numero', id: 'fundo-margem', rotulo: 'ferr.marcas.fundoMargem', padrao: 24, min: 0, max: 300, quando: comFiguraDeFundo },
  PAGINAS,
  { tipo: 'marca', id: 'substituir', rotulo: 'ferr.marcas.substituir', padrao: true },
  ...TIPOS_DE_MARCA.map((t): Campo => ({ tipo: 'marca', id: 'tirar-' + t, rotulo: 'ferr.marcas.tirar.' + t, padrao: true })),
];

// ---- the tools after the twenty ----

const extrairPaginas: AcaoNativa = {
  operacao: 'extrair-paginas',
  rotulo: 'ferr.extrair.acao',
  via: 'partes',
  montar: (v, c) =>
    montarCom((pegar) => {
      const paginas = pegar(lerPaginas(texto(v, 'paginas'), 'paginas', c.paginas));
      if (!paginas) return pegar<never>({ erro: 'paginas: diga quais páginas extrair' });
      return { opcoes: { nome: c.nome, paginas }, entradas: ['documento'] };
    }),
};

export const MODOS_DE_DIVIDIR = ['intervalos', 'a-cada', 'marcadores'] as const;

const dividirPdf: AcaoNativa = {
  operacao: 'dividir-pdf',
  rotulo: 'ferr.dividir.acao',
  via: 'partes',
  montar: (v, c) =>
    montarCom((pegar) => {
      const modo = texto(v, 'modo') || 'intervalos';
      if (modo === 'a-cada') {
        const n = Math.trunc(pegar(lerNumero(v['aCada'], 'aCada', 1, 1, 1e9)));
        return { opcoes: { nome: c.nome, modo, aCada: n }, entradas: ['documento'] };
      }
      if (modo === 'marcadores') return { opcoes: { nome: c.nome, modo }, entradas: ['documento'] };
      const linhas = texto(v, 'intervalos').split('\n').filter((l) => l.trim() !== '');
      if (linhas.length === 0) return pegar<never>({ erro: 'intervalos: escreva ao menos um intervalo de páginas' });
      const intervalos = linhas.map((l, i) => pegar(lerPaginas(l, `intervalos[${i}]`, c.paginas)) ?? []);
      return { opcoes: { nome: c.nome, modo: 'intervalos', intervalos }, entradas: ['documento'] };
    }),
};

export const IMPRESSAO = ['alta', 'baixa', 'nao'] as const;
export const MUDANCAS = ['tudo', 'comentarios', 'campos', 'paginas', 'nenhuma'] as const;

const protegerComSenha: AcaoNativa = {
  operacao: 'proteger-com-senha',
  rotulo: 'ferramenta.proteger',
  via: 'protecao',
  montar: (v, c) => {
    const senha = texto(v, 'senha');
    const dono = texto(v, 'senhaDoDono');
    if (senha === '' && dono === '') return { erro: 'senha: escreva a senha de abrir, a senha do dono ou as duas' };
    const opcoes: Record<string, unknown> = {
      nome: c.nome,
      imprimir: texto(v, 'imprimir') || 'alta',
      mudancas: texto(v, 'mudancas') || 'tudo',
      copiar: v['copiar'] !== false,
      leitorDeTela: v['leitorDeTela'] !== false,
      nivel: texto(v, 'nivel') || 'aes-256',
      metadados: v['metadados'] !== false,
    };
    if (senha !== '') opcoes['senha'] = senha;
    if (dono !== '') opcoes['senhaDoDono'] = dono;
    // The owner's password of a document protected already: the page adds the one it was opened with.
    if (texto(v, 'senhaAtual') !== '') opcoes['senhaAtual'] = texto(v, 'senhaAtual');
    return { opcoes, entradas: ['documento'] };
  },
};

const tirarSenha: AcaoNativa = {
  operacao: 'tirar-senha',
  rotulo: 'ferr.proteger.tirar',
  via: 'protecao',
  montar: (v, c) => {
    const opcoes: Record<string, unknown> = { nome: c.nome };
    if (texto(v, 'senhaAtual') !== '') opcoes['senha'] = texto(v, 'senhaAtual');
    return { opcoes, entradas: ['documento'] };
  },
};

const compactar: AcaoNativa = { operacao: 'compactar', rotulo: 'ferr.compactar.acao', montar: (_v, c) => ({ opcoes: { nome: c.nome }, entradas: ['documento'] }) };

const listarLinks: AcaoNativa = {
  operacao: 'links',
  rotulo: 'ferr.links.listar',
  montar: (v, c) => montarCom((pegar) => ({ opcoes: comPaginas({ nome: c.nome }, 'paginas', pegar(lerPaginas(texto(v, 'paginas'), 'paginas', c.paginas))), entradas: ['documento'] })),
};

/** Where a link leads, from the form: a web address, or a page from 1. */
export function destinoDoLink(v: Valores, c: ContextoDoPainel): Record<string, unknown> | RecusaDoFormulario {
  const endereco = texto(v, 'endereco').trim();
  const pagina = texto(v, 'paraPagina').trim() || (typeof v['paraPagina'] === 'number' ? String(v['paraPagina']) : '');
  if (endereco !== '' && pagina !== '') return { erro: 'endereco: um link leva a um endereço ou a uma página, não aos dois' };
  if (endereco !== '') return { endereco };
  if (pagina !== '') {
    const p = lerPaginas(pagina, 'paraPagina', c.paginas);
    if (recusou(p)) return p;
    if (!p || p.length !== 1) return { erro: 'paraPagina: uma página só' };
    return { paraPagina: p[0] };
  }
  return { erro: 'endereco: escolha um endereço da web ou uma página' };
}

/** The frame of the links form: a visible frame in the colour chosen, or none. */
export function molduraDoLink(v: Valores): { borda: boolean; cor?: string } | RecusaDoFormulario {
  if (!marcado(v, 'borda')) return { borda: false };
  const cor = lerCor(v['corDoLink'], 'cor');
  return recusou(cor) ? cor : { borda: true, cor };
}

/** A request of editar-links with one edit. */
export function pedidoDeLinks(acao: Record<string, unknown>, c: ContextoDoPainel): PedidoDaFerramenta {
  return { opcoes: { nome: c.nome, acoes: [acao] }, entradas: ['documento'] };
}

export const editarLinks = (rotulo: string): AcaoNativa => ({
  operacao: 'editar-links',
  rotulo,
  montar: () => ({ erro: 'escolha o link' }),
});

const adicionarLink: AcaoNativa = {
  operacao: 'editar-links',
  id: 'adicionar-link',
  rotulo: 'ferr.links.adicionar',
  montar: (v, c) => {
    const s = c.selecao;
    if (!s) return { erro: 'selecione na página o texto onde o link vai ficar' };
    const destino = destinoDoLink(v, c);
    if (recusou(destino)) return destino;
    const moldura = molduraDoLink(v);
    if (recusou(moldura)) return moldura;
    return pedidoDeLinks({ tipo: 'adicionar', pagina: s.pagina, retangulo: [...s.retangulo], ...destino, ...moldura }, c);
  },
};

const linksDaWeb: AcaoNativa = {
  operacao: 'editar-links',
  id: 'links-da-web',
  rotulo: 'ferr.links.daWeb',
  montar: (v, c) =>
    montarCom((pegar) => {
      const paginas = pegar(lerPaginas(texto(v, 'paginas'), 'paginas', c.paginas));
      return pedidoDeLinks(comPaginas({ tipo: 'da-web' }, 'paginas', paginas), c);
    }),
};

const removerTodosOsLinks: AcaoNativa = {
  operacao: 'editar-links',
  id: 'remover-links',
  rotulo: 'ferr.links.removerTodos',
  montar: (v, c) =>
    montarCom((pegar) => {
      const paginas = pegar(lerPaginas(texto(v, 'paginas'), 'paginas', c.paginas));
      return pedidoDeLinks(comPaginas({ tipo: 'remover-todos' }, 'paginas', paginas), c);
    }),
};

const achatar: AcaoNativa = {
  operacao: 'achatar',
  rotulo: 'ferramenta.achatar',
  montar: (v, c) => {
    const comentarios = v['comentarios'] !== false;
    const campos = v['campos'] !== false;
    if (!comentarios && !campos) return { erro: 'comentarios: escolha achatar os comentários, os campos ou os dois' };
    return { opcoes: { nome: c.nome, comentarios, campos }, entradas: ['documento'] };
  },
};

const importarDados: AcaoNativa = {
  operacao: 'importar-dados',
  rotulo: 'ferramenta.importar-dados',
  montar: (v) => {
    const dados = arquivos(v, 'dados')[0];
    if (!dados) return { erro: 'escolha o arquivo de dados ou o PDF dos comentários' };
    // Which kind of file it is, and whether anything in it matches the form, is the engine's to tell.
    return { opcoes: { nome: dados.nome }, entradas: ['documento', dados] };
  },
};

const corrigirLinhasFinas: AcaoNativa = {
  operacao: 'corrigir-linhas-finas',
  rotulo: 'ferramenta.linhas-finas',
  montar: (v, c) =>
    montarCom((pegar) => {
      const opcoes: Record<string, unknown> = {
        nome: c.nome,
        limite: pegar(lerNumero(v['limite'], 'limite', 0.25, 0, 10)),
        largura: pegar(lerNumero(v['largura'], 'largura', 0.25, 0.01, 10)),
        tipo3: marcado(v, 'tipo3'),
        padroes: marcado(v, 'padroes'),
      };
      return { opcoes: comPaginas(opcoes, 'paginas', pegar(lerPaginas(texto(v, 'paginas'), 'paginas', c.paginas))), entradas: ['documento'] };
    }),
};

const relatorioDeAcessibilidade: AcaoNativa = {
  operacao: 'acessibilidade',
  rotulo: 'ferr.a11y.relatorio',
  montar: (_v, c) => ({ opcoes: { nome: c.nome }, entradas: ['documento'] }),
};

/** A request of marcar-acessibilidade with one edit. */
export function pedidoDeMarcas(acao: Record<string, unknown>, c: ContextoDoPainel): PedidoDaFerramenta {
  return { opcoes: { nome: c.nome, acoes: [acao] }, entradas: ['documento'] };
}

export const marcarAcessibilidade = (rotulo: string): AcaoNativa => ({
  operacao: 'marcar-acessibilidade',
  rotulo,
  montar: () => ({ erro: 'escolha a marca' }),
});

const marcarAutomatico: AcaoNativa = { operacao: 'marcar-acessibilidade', id: 'marcar-automatico', rotulo: 'ferr.a11y.automatico', montar: (_v, c) => pedidoDeMarcas({ tipo: 'automatico' }, c) };
const marcarCampos: AcaoNativa = { operacao: 'marcar-acessibilidade', id: 'marcar-campos', rotulo: 'ferr.a11y.campos', montar: (_v, c) => pedidoDeMarcas({ tipo: 'campos' }, c) };

/** The comment tools, over these readers; and the edits of a comment the engine listed. */
const { ANOTAR, FORMAS, CARIMBO, ESCALA_DA_PAGINA, pedidoNoComentario } = ferramentasDeComentar({ lerCor, lerNumero, lerTexto, recusou });
export { pedidoNoComentario };

const nativa = (campos: readonly Campo[], ...acoes: AcaoNativa[]): Servico => ({ tipo: 'nativa', campos, acoes });
const INDISPONIVEL: Servico = { tipo: 'indisponivel' };

// ---- text boxes and pictures, a page's objects, colours ----

/** The rectangle of the form, in points from the top left of the page as shown. */
function retanguloDoFormulario(v: Valores): [number, number, number, number] | RecusaDoFormulario {
  const x = lerNumero(v['x'], 'x', 72, -1e7, 1e7);
  const y = lerNumero(v['y'], 'y', 72, -1e7, 1e7);
  const largura = lerNumero(v['largura'], 'largura', 200, 0, 1e7);
  const altura = lerNumero(v['altura'], 'altura', 50, 0, 1e7);
  for (const n of [x, y, largura, altura]) if (recusou(n)) return n;
  if ((largura as number) < 1 || (altura as number) < 1) return { erro: 'largura: ao menos 1 ponto de largura e de altura' };
  return [x as number, y as number, (x as number) + (largura as number), (y as number) + (altura as number)];
}

/** The objects chosen in the list of the page's objects (the form's `selecao`, as JSON). */
export function objetosEscolhidos(v: Valores): { tipo: string; indice: number }[] {
  return escolhidosComLetra(v).map(({ tipo, indice }) => ({ tipo, indice }));
}

function escolhidosComLetra(v: Valores): { tipo: string; indice: number; letra: LetraDaCaixa | null }[] {
  try {
    const lidos = JSON.parse(texto(v, 'selecao') || '[]') as unknown;
    return Array.isArray(lidos)
      ? lidos.filter((o) => typeof o?.tipo === 'string' && Number.isInteger(o?.indice)).map((o) => ({ tipo: o.tipo as string, indice: o.indice as number, letra: lerLetra(o.letra) }))
      : [];
  } catch {
    return [];
  }
}

/**
 * The form's lettering fields as the one text box chosen has them, for the
 * form to show on choosing it; nothing when the choice is not one text box.
 */
export function letraDaEscolha(selecao: string): Record<string, Valor> {
  const escolhidos = escolhidosComLetra({ selecao });
  const l = escolhidos.length === 1 ? escolhidos[0].letra : null;
  if (!l) return {};
  return { tamanho: String(l.tamanho), fonte: l.fonte, cor: l.cor, negrito: l.negrito, italico: l.italico, alinhamento: l.alinhamento };
}

/** A request of editar-objetos with the given edits, and the files they name after the document. */
export function pedidoDeObjetos(acoes: Record<string, unknown>[], c: ContextoDoPainel, arquivosDasAcoes: readonly ArquivoDaFerramenta[] = []): PedidoDaFerramenta {
  return { opcoes: { nome: c.nome, acoes }, entradas: ['documento', ...arquivosDasAcoes] };
}

export const editarObjetos = (rotulo: string): AcaoNativa => ({
  operacao: 'editar-objetos',
  rotulo,
  montar: () => ({ erro: 'escolha o objeto' }),
});

/** The lettering of a text box from the form: its size, font, colour, weight, slant and alignment. */
function letraDaCaixa(v: Valores, pegar: <T>(x: T | RecusaDoFormulario) => T): Record<string, unknown> {
  return {
    tamanho: pegar(lerNumero(v['tamanho'], 'tamanho', 12, 1, 500)),
    fonte: texto(v, 'fonte') || 'helvetica',
    cor: pegar(lerCor(v['cor'])),
    negrito: marcado(v, 'negrito'),
    italico: marcado(v, 'italico'),
    alinhamento: texto(v, 'alinhamento') || 'esquerda',
  };
}

const adicionarCaixa: AcaoNativa = {
  operacao: 'editar-objetos',
  id: 'adicionar-texto',
  rotulo: 'ferr.obj.adicionarTexto',
  montar: (v, c) =>
    montarCom((pegar) => {
      const p = pegar(pagina(v, c));
      const retangulo = pegar(retanguloDoFormulario(v));
      const t = texto(v, 'texto');
      if (t.trim() === '') return pegar<never>({ erro: 'texto: escreva o texto da caixa' });
      return pedidoDeObjetos([{ tipo: 'adicionar-texto', pagina: p, retangulo, texto: t, ...letraDaCaixa(v, pegar) }], c);
    }),
};

const adicionarImagem: AcaoNativa = {
  operacao: 'editar-objetos',
  id: 'adicionar-imagem',
  rotulo: 'ferr.obj.adicionarImagem',
  montar: (v, c) =>
    montarCom((pegar) => {
      const p = pegar(pagina(v, c));
      const imagem = arquivos(v, 'imagem')[0];
      if (!imagem) return pegar<never>({ erro: 'imagem: escolha o arquivo da imagem' });
      const retangulo = pegar(retanguloDoFormulario(v));
      return pedidoDeObjetos([{ tipo: 'adicionar-imagem', pagina: p, arquivo: 1, nomeDoArquivo: imagem.nome, retangulo }], c, [imagem]);
    }),
};

const listarObjetos: AcaoNativa = {
  operacao: 'objetos',
  rotulo: 'ferr.obj.listar',
  montar: (v, c) =>
    montarCom((pegar) => ({ opcoes: { nome: c.nome, pagina: pegar(pagina(v, c)) }, entradas: ['documento'] })),
};

/** An edit of the chosen objects: `monta` makes it from the page, the chosen objects and the form. */
function comEscolhidos(
  id: string,
  rotulo: string,
  monta: (p: number, escolhidos: { tipo: string; indice: number }[], v: Valores, pegar: <T>(x: T | RecusaDoFormulario) => T) => [Record<string, unknown>[], ArquivoDaFerramenta[]],
): AcaoNativa {
  return {
    operacao: 'editar-objetos',
    id,
    rotulo,
    montar: (v, c) =>
      montarCom((pegar) => {
        const p = pegar(pagina(v, c));
        const escolhidos = objetosEscolhidos(v);
        if (escolhidos.length === 0) return pegar<never>({ erro: 'objetos: escolha na lista os objetos da página' });
        const [acoes, anexos] = monta(p, escolhidos, v, pegar);
        return pedidoDeObjetos(acoes, c, anexos);
      }),
  };
}

const deslocamento = (v: Valores, pegar: <T>(x: T | RecusaDoFormulario) => T): [number, number] => {
  const d: [number, number] = [pegar(lerNumero(v['dx'], 'dx', 0, -1e7, 1e7)), pegar(lerNumero(v['dy'], 'dy', 0, -1e7, 1e7))];
  if (d[0] === 0 && d[1] === 0) pegar<never>({ erro: 'deslocamento: diga quanto deslocar, para a direita ou para baixo' });
  return d;
};

/** One image chosen: an image of the page's content, or a picture added. */
function umaImagem(escolhidos: { tipo: string; indice: number }[], pegar: <T>(x: T | RecusaDoFormulario) => T): { tipo: string; indice: number } {
  const imagens = escolhidos.filter((o) => o.tipo === 'imagem' || o.tipo === 'item');
  if (imagens.length !== 1 || escolhidos.length !== 1) return pegar<never>({ erro: 'objetos: escolha uma imagem só' });
  return imagens[0];
}

const moverObjetos = comEscolhidos('mover-objetos', 'ferr.obj.mover', (p, objetos, v, pegar) => [[{ tipo: 'mover', pagina: p, objetos, deslocamento: deslocamento(v, pegar) }], []]);
const apagarObjetos = comEscolhidos('apagar-objetos', 'ferr.obj.apagar', (p, objetos) => [[{ tipo: 'apagar', pagina: p, objetos }], []]);
const colarObjetos = comEscolhidos('colar-objetos', 'ferr.obj.colar', (p, objetos, v, pegar) => [[{ tipo: 'colar', pagina: p, objetos, deslocamento: deslocamento(v, pegar) }], []]);
/** The objects copied in the list of a page's objects (the form's `copia`), or null. */
export function objetosCopiados(v: Valores): { pagina: number; objetos: { tipo: string; indice: number }[] } | null {
  try {
    const lida = JSON.parse(texto(v, 'copia') || 'null') as { pagina?: unknown; objetos?: unknown } | null;
    if (!lida || !Number.isInteger(lida.pagina) || !Array.isArray(lida.objetos)) return null;
    const objetos = lida.objetos.filter((o) => typeof o?.tipo === 'string' && Number.isInteger(o?.indice)).map((o) => ({ tipo: o.tipo as string, indice: o.indice as number }));
    return objetos.length > 0 ? { pagina: lida.pagina as number, objetos } : null;
  } catch {
    return null;
  }
}
/** The copied objects pasted on the page of the form, moved by dx and dy (on another page they may stay where they were). */
const colarCopiados: AcaoNativa = {
  operacao: 'editar-objetos',
  id: 'colar-copiados',
  rotulo: 'ferr.obj.colarCopiados',
  montar: (v, c) =>
    montarCom((pegar) => {
      const p = pegar(pagina(v, c));
      const copia = objetosCopiados(v);
      if (!copia) return pegar<never>({ erro: 'objetos: copie antes os objetos escolhidos na lista' });
      const dx = pegar(lerNumero(v['dx'], 'dx', 0, -1e7, 1e7));
      const dy = pegar(lerNumero(v['dy'], 'dy', 0, -1e7, 1e7));
      const acao: Record<string, unknown> = { tipo: 'colar', pagina: copia.pagina, pagina_destino: p, objetos: copia.objetos };
      if (dx !== 0 || dy !== 0) acao['deslocamento'] = [dx, dy];
      else if (p === copia.pagina) return pegar<never>({ erro: 'deslocamento: diga quanto deslocar, para a direita ou para baixo' });
      return pedidoDeObjetos([acao], c);
    }),
};
/**
 * The whole content of another page of the document (`dePagina`) pasted on
 * the page of the form, moved by dx and dy; on its own page it must move.
 */
const colarPagina: AcaoNativa = {
  operacao: 'editar-objetos',
  id: 'colar-pagina',
  rotulo: 'ferr.obj.colarPagina',
  montar: (v, c) =>
    montarCom((pegar) => {
      const p = pegar(pagina(v, c));
      const de = Number(v['dePagina']);
      if (v['dePagina'] === '' || !Number.isInteger(de) || de < 1 || de > c.paginas) return pegar<never>({ erro: `dePagina: o número da página copiada, de 1 a ${c.paginas}` });
      const dx = pegar(lerNumero(v['dx'], 'dx', 0, -1e7, 1e7));
      const dy = pegar(lerNumero(v['dy'], 'dy', 0, -1e7, 1e7));
      const acao: Record<string, unknown> = { tipo: 'colar-pagina', pagina: p, dePagina: de };
      if (dx !== 0 || dy !== 0) acao['deslocamento'] = [dx, dy];
      else if (p === de) return pegar<never>({ erro: 'deslocamento: diga quanto deslocar, para a direita ou para baixo' });
      return pedidoDeObjetos([acao], c);
    }),
};
const levarImagem = comEscolhidos('levar-imagem', 'ferr.obj.levar', (p, escolhidos, v, pegar) => {
  const o = umaImagem(escolhidos, pegar);
  const retangulo = pegar(retanguloDoFormulario(v));
  return [[o.tipo === 'item' ? { tipo: 'mudar-item', pagina: p, item: o.indice, retangulo } : { tipo: 'imagem', pagina: p, imagem: o.indice, modo: 'mover', retangulo }], []];
});
const modoDeImagem = (id: string, rotulo: string, modo: Record<string, unknown>, comRetangulo = false) =>
  comEscolhidos(id, rotulo, (p, escolhidos, v, pegar) => {
    const o = umaImagem(escolhidos, pegar);
    if (o.tipo !== 'imagem') return pegar<never>({ erro: 'objetos: escolha uma imagem do conteúdo da página' });
    return [[{ tipo: 'imagem', pagina: p, imagem: o.indice, ...modo, ...(comRetangulo ? { retangulo: pegar(retanguloDoFormulario(v)) } : {}) }], []];
  });
const girarImagem = modoDeImagem('girar-imagem', 'ferr.obj.girar', { modo: 'girar', voltas: 1 });
const girarImagemAntes = modoDeImagem('girar-imagem-antes', 'ferr.obj.girarAntes', { modo: 'girar', voltas: -1 });
const espelharImagem = modoDeImagem('espelhar-imagem', 'ferr.obj.espelhar', { modo: 'espelhar', horizontal: true });
const virarImagem = modoDeImagem('virar-imagem', 'ferr.obj.virar', { modo: 'espelhar', horizontal: false });
const cortarImagem = modoDeImagem('cortar-imagem', 'ferr.obj.cortar', { modo: 'cortar' }, true);
const tirarCorteDaImagem = modoDeImagem('tirar-corte-imagem', 'ferr.obj.tirarCorte', { modo: 'tirar-corte' });
const substituirImagem = comEscolhidos('substituir-imagem', 'ferr.obj.substituir', (p, escolhidos, v, pegar) => {
  const o = umaImagem(escolhidos, pegar);
  if (o.tipo !== 'imagem') return pegar<never>({ erro: 'objetos: escolha uma imagem do conteúdo da página' });
  const imagem = arquivos(v, 'imagem')[0];
  if (!imagem) return pegar<never>({ erro: 'imagem: escolha o arquivo da imagem nova' });
  return [[{ tipo: 'imagem', pagina: p, imagem: o.indice, modo: 'substituir', arquivo: 1, nomeDoArquivo: imagem.nome }], [imagem]];
});
const mudarCaixa = comEscolhidos('mudar-caixa', 'ferr.obj.mudarCaixa', (p, escolhidos, v, pegar) => {
  if (escolhidos.length !== 1 || escolhidos[0].tipo !== 'item') return pegar<never>({ erro: 'objetos: escolha uma caixa de texto ou imagem acrescentada' });
  const acao: Record<string, unknown> = { tipo: 'mudar-item', pagina: p, item: escolhidos[0].indice, retangulo: pegar(retanguloDoFormulario(v)) };
  if (texto(v, 'texto').trim() !== '') acao['texto'] = texto(v, 'texto');
  return [[acao], []];
});
/** A text box added before given the lettering of the form; where it stands and what it says stay. */
const letraNaCaixa = comEscolhidos('letra-da-caixa', 'ferr.obj.letraDaCaixa', (p, escolhidos, v, pegar) => {
  if (escolhidos.length !== 1 || escolhidos[0].tipo !== 'item') return pegar<never>({ erro: 'objetos: escolha uma caixa de texto acrescentada' });
  const letra = letraDaCaixa(v, pegar);
  // Only what differs from the box as listed is sent: what the person left keeps the box's own
  // (a colour chosen as gray or CMYK stays so unless the colour is changed).
  const antes = escolhidosComLetra(v)[0].letra as Record<string, unknown> | null;
  const mudada = antes ? Object.fromEntries(Object.entries(letra).filter(([k, x]) => (k === 'cor' ? String(x).toLowerCase() !== String(antes[k]).toLowerCase() : x !== antes[k]))) : letra;
  if (Object.keys(mudada).length === 0) return pegar<never>({ erro: 'letra: mude o tamanho, a fonte, a cor ou o alinhamento da caixa' });
  return [[{ tipo: 'mudar-item', pagina: p, item: escolhidos[0].indice, ...mudada }], []];
});

const converterCores: AcaoNativa = {
  operacao: 'converter-cores',
  rotulo: 'ferr.cores.acao',
  montar: (v, c) =>
    montarCom((pegar) => {
      const opcoes: Record<string, unknown> = {
        nome: c.nome,
        para: texto(v, 'para') || 'cinza',
        pretoPuro: marcado(v, 'pretoPuro'),
        imagens: v['imagens'] !== false,
        comentarios: marcado(v, 'comentarios'),
      };
      return { opcoes: comPaginas(opcoes, 'paginas', pegar(lerPaginas(texto(v, 'paginas'), 'paginas', c.paginas))), entradas: ['documento'] };
    }),
};

const CAMPOS_DO_RETANGULO: readonly Campo[] = [
  { tipo: 'numero', id: 'x', rotulo: 'ferr.obj.x', padrao: 72, min: -1e7, max: 1e7 },
  { tipo: 'numero', id: 'y', rotulo: 'ferr.obj.y', padrao: 72, min: -1e7, max: 1e7 },
  { tipo: 'numero', id: 'largura', rotulo: 'ferr.obj.largura', padrao: 200, min: 1, max: 1e7 },
  { tipo: 'numero', id: 'altura', rotulo: 'ferr.obj.altura', padrao: 50, min: 1, max: 1e7 },
];
const PAGINA_DO_OBJETO: Campo = { tipo: 'numero', id: 'pagina', rotulo: 'ferr.obj.pagina', padrao: 1, min: 1, max: 1e9 };
const CAMPOS_DA_LETRA: readonly Campo[] = [
  { tipo: 'numero', id: 'tamanho', rotulo: 'ferr.obj.tamanho', padrao: 12, min: 1, max: 500 },
  { tipo: 'escolha', id: 'fonte', rotulo: 'ferr.obj.fonte', padrao: 'helvetica', opcoes: ['helvetica', 'times', 'courier'].map((f) => [f, 'ferr.obj.fonte.' + f] as const) },
  { tipo: 'cor', id: 'cor', rotulo: 'ferr.obj.cor', padrao: '#000000' },
  { tipo: 'marca', id: 'negrito', rotulo: 'ferr.obj.negrito', padrao: false },
  { tipo: 'marca', id: 'italico', rotulo: 'ferr.obj.italico', padrao: false },
  { tipo: 'escolha', id: 'alinhamento', rotulo: 'ferr.obj.alinhamento', padrao: 'esquerda', opcoes: ['esquerda', 'centro', 'direita', 'justificado'].map((a) => [a, 'ferr.obj.alinhamento.' + a] as const) },
];
const IMAGEM_DO_OBJETO: Campo = { tipo: 'arquivo', id: 'imagem', rotulo: 'ferr.obj.imagem', aceitar: 'image/*,.tif,.tiff,.webp,.jp2,.j2k,.bmp,.gif' };

const FERRAMENTAS_DE_OBJETOS: readonly FerramentaDoPainel[] = [
  {
    id: 'caixa-de-texto',
    icone: 'texto',
    grupo: 'texto',
    servico: nativa(
      [
        PAGINA_DO_OBJETO,
        ...CAMPOS_DO_RETANGULO,
        { tipo: 'texto', id: 'texto', rotulo: 'ferr.obj.texto', linhas: 3 },
        ...CAMPOS_DA_LETRA,
        IMAGEM_DO_OBJETO,
      ],
      adicionarCaixa,
      adicionarImagem,
    ),
  },
  {
    id: 'objetos',
    icone: 'selecionar',
    grupo: 'texto',
    servico: nativa(
      [
        PAGINA_DO_OBJETO,
        // The page whose whole content is pasted: of one page, that page (the default).
        { tipo: 'numero', id: 'dePagina', rotulo: 'ferr.obj.dePagina', padrao: 1, min: 1, max: 1e9, quando: (_v, c) => (c?.paginas ?? 2) > 1 },
        { tipo: 'numero', id: 'dx', rotulo: 'ferr.obj.dx', padrao: 0, min: -1e7, max: 1e7 },
        { tipo: 'numero', id: 'dy', rotulo: 'ferr.obj.dy', padrao: 0, min: -1e7, max: 1e7 },
        ...CAMPOS_DO_RETANGULO,
        { tipo: 'texto', id: 'texto', rotulo: 'ferr.obj.texto', linhas: 2 },
        IMAGEM_DO_OBJETO,
        ...CAMPOS_DA_LETRA,
      ],
      listarObjetos,
      moverObjetos,
      apagarObjetos,
      colarObjetos,
      colarCopiados,
      colarPagina,
      levarImagem,
      girarImagem,
      girarImagemAntes,
      espelharImagem,
      virarImagem,
      cortarImagem,
      tirarCorteDaImagem,
      substituirImagem,
      mudarCaixa,
      letraNaCaixa,
    ),
  },
  {
    id: 'cores',
    icone: 'camadas',
    grupo: 'criar',
    servico: nativa(
      [
        { tipo: 'escolha', id: 'para', rotulo: 'ferr.cores.para', padrao: 'cinza', opcoes: ['cinza', 'rgb', 'cmyk'].map((x) => [x, 'ferr.cores.para.' + x] as const) },
        PAGINAS,
        { tipo: 'marca', id: 'pretoPuro', rotulo: 'ferr.cores.pretoPuro', padrao: false },
        { tipo: 'marca', id: 'imagens', rotulo: 'ferr.cores.imagens', padrao: true },
        { tipo: 'marca', id: 'comentarios', rotulo: 'ferr.cores.comentarios', padrao: false },
      ],
      converterCores,
    ),
  },
];

export const FERRAMENTAS_DO_PAINEL: readonly FerramentaDoPainel[] = [
  { id: 'combinar', grupo: 'organizar', servico: nativa([{ tipo: 'arquivo', id: 'arquivos', rotulo: 'ferr.combinar.arquivos', aceitar: 'application/pdf,.pdf', varios: true }], juntar) },
  { id: 'inverter', grupo: 'organizar', servico: nativa([PAGINAS], inverter) },
  {
    id: 'substituir',
    grupo: 'organizar',
    servico: nativa(
      [
        { tipo: 'arquivo', id: 'outro', rotulo: 'ferr.substituir.outro', aceitar: 'application/pdf,.pdf' },
        { tipo: 'paginas', id: 'paginas', rotulo: 'ferr.substituir.paginas' },
        { tipo: 'texto', id: 'de', rotulo: 'ferr.substituir.de' },
      ],
      substituir,
    ),
  },
  {
    id: 'rotulos',
    grupo: 'organizar',
    servico: nativa(
      [
        { tipo: 'numero', id: 'de', rotulo: 'ferr.rotulos.de', padrao: 1, min: 1, max: 1e9 },
        { tipo: 'numero', id: 'ate', rotulo: 'ferr.rotulos.ate', padrao: 'total', min: 1, max: 1e9 },
        { tipo: 'escolha', id: 'estilo', rotulo: 'ferr.rotulos.estilo', padrao: '1', opcoes: ESTILOS_DE_ROTULO.map((e) => [e, 'ferr.rotulos.estilo.' + e] as const) },
        { tipo: 'texto', id: 'prefixo', rotulo: 'ferr.rotulos.prefixo' },
        { tipo: 'numero', id: 'inicio', rotulo: 'ferr.rotulos.inicio', padrao: 1, min: 1, max: 1000000 },
      ],
      rotulos,
    ),
  },
  {
    id: 'cortar',
    grupo: 'organizar',
    servico: nativa(
      [
        { tipo: 'escolha', id: 'caixa', rotulo: 'ferr.cortar.caixa', padrao: 'corte', opcoes: CAIXAS.map((c) => [c, 'ferr.cortar.caixa.' + c] as const) },
        ...['esquerda', 'baixo', 'direita', 'cima'].map((k): Campo => ({ tipo: 'numero', id: k, rotulo: 'ferr.cortar.' + k, padrao: 0, min: 0, max: 14400 })),
        { tipo: 'marca', id: 'remover', rotulo: 'ferr.cortar.remover', padrao: false },
        PAGINAS,
      ],
      caixa,
    ),
  },
  // Done in the page with pdf-lib: the pages in a grid over the document.
  // One entry for the page grid: moving, turning, duplicating, deleting and
  // inserting pages are all done there.
  { id: 'organizar', grupo: 'organizar', servico: { tipo: 'pagina', comando: 'organizar' } },
  { id: 'extrair', grupo: 'organizar', servico: nativa([{ tipo: 'paginas', id: 'paginas', rotulo: 'ferr.extrair.paginas' }], extrairPaginas) },
  {
    id: 'dividir',
    grupo: 'organizar',
    servico: nativa(
      [
        { tipo: 'escolha', id: 'modo', rotulo: 'ferr.dividir.modo', padrao: 'intervalos', opcoes: MODOS_DE_DIVIDIR.map((m) => [m, 'ferr.dividir.modo.' + m] as const) },
        { tipo: 'texto', id: 'intervalos', rotulo: 'ferr.dividir.intervalos', linhas: 3, quando: (v) => (v['modo'] ?? 'intervalos') === 'intervalos' },
        { tipo: 'numero', id: 'aCada', rotulo: 'ferr.dividir.aCada', padrao: 1, min: 1, max: 1e9, quando: (v) => v['modo'] === 'a-cada' },
      ],
      dividirPdf,
    ),
  },
  { id: 'cabecalho-rodape', grupo: 'marcas', servico: nativa(CAMPOS_DE_MARCAS, marcas, tirarMarcas) },
  { id: 'carimbo', grupo: 'marcas', servico: nativa(CAMPOS_DE_CARIMBO, CARIMBO) },
  {
    id: 'ocultar',
    grupo: 'privacidade',
    servico: nativa(
      [...PADROES.map((p): Campo => ({ tipo: 'marca', id: 'padrao-' + p, rotulo: 'ferr.padrao.' + p, padrao: p !== 'rg' && p !== 'cep' })), { tipo: 'texto', id: 'termos', rotulo: 'ferr.ocultar.termos', linhas: 3 }, PAGINAS, { tipo: 'paginas', id: 'paginasInteiras', rotulo: 'ferr.ocultar.paginasInteiras' }],
      localizar,
      tarjar,
    ),
  },
  { id: 'sanitizar', grupo: 'privacidade', servico: nativa(CATEGORIAS_OCULTAS.map((k): Campo => ({ tipo: 'marca', id: 'cat-' + k, rotulo: 'ferr.categoria.' + k, padrao: true })), oculto, sanitizar) },
  { id: 'auditar', grupo: 'privacidade', servico: nativa([], auditar) },
  {
    id: 'proteger',
    grupo: 'privacidade',
    servico: nativa(
      [
        { tipo: 'senha', id: 'senha', rotulo: 'ferr.proteger.senha' },
        { tipo: 'senha', id: 'senhaDoDono', rotulo: 'ferr.proteger.senhaDoDono' },
        { tipo: 'escolha', id: 'imprimir', rotulo: 'ferr.proteger.imprimir', padrao: 'alta', opcoes: IMPRESSAO.map((x) => [x, 'ferr.proteger.imprimir.' + x] as const) },
        { tipo: 'escolha', id: 'mudancas', rotulo: 'ferr.proteger.mudancas', padrao: 'tudo', opcoes: MUDANCAS.map((x) => [x, 'ferr.proteger.mudancas.' + x] as const) },
        { tipo: 'marca', id: 'copiar', rotulo: 'ferr.proteger.copiar', padrao: true },
        { tipo: 'marca', id: 'leitorDeTela', rotulo: 'ferr.proteger.leitorDeTela', padrao: true },
        { tipo: 'escolha', id: 'nivel', rotulo: 'ferr.proteger.nivel', padrao: 'aes-256', opcoes: NIVEIS.map((x) => [x, 'ferr.proteger.nivel.' + x] as const) },
        { tipo: 'marca', id: 'metadados', rotulo: 'ferr.proteger.metadados', padrao: true },
        { tipo: 'senha', id: 'senhaAtual', rotulo: 'ferr.proteger.senhaAtual' },
      ],
      protegerComSenha,
      tirarSenha,
    ),
  },
  { id: 'editar', grupo: 'texto', servico: nativa([{ tipo: 'numero', id: 'pagina', rotulo: 'ferr.editar.pagina', padrao: 1, min: 1, max: 1e9 }], blocosDeTexto, fonteDoDocumento, reconhecerFontes) },
  { id: 'ocr', grupo: 'texto', servico: INDISPONIVEL },
  // Read, rewritten and painted in the page, with the engine's ler-area and aplicar-texto.
  { id: 'editar-escaneado', grupo: 'texto', servico: { tipo: 'pagina', comando: 'escaneado' } },
  { id: 'ler', grupo: 'texto', servico: INDISPONIVEL },
  { id: 'comparar', grupo: 'texto', servico: INDISPONIVEL },
  { id: 'acessibilidade', icone: 'pessoa', grupo: 'texto', servico: nativa([], relatorioDeAcessibilidade, marcarAutomatico, marcarCampos) },
  { id: 'criar', grupo: 'criar', servico: nativa([{ tipo: 'arquivo', id: 'arquivo', rotulo: 'ferr.criar.arquivo', aceitar: 'image/*,text/plain,.txt,.md,.doc,.docx,.odt,.rtf,.xls,.xlsx,.ods,.ppt,.pptx,.odp,application/pdf' }], criar, recursos) },
  { id: 'imagens-pdf', grupo: 'criar', servico: nativa([{ tipo: 'arquivo', id: 'arquivos', rotulo: 'ferr.criar.imagens', aceitar: 'image/*', varios: true }], criarDeImagens) },
  { id: 'compactar', grupo: 'criar', servico: nativa([], compactar) },
  {
    id: 'linhas-finas',
    icone: 'desenhar',
    grupo: 'criar',
    servico: nativa(
      [
        { tipo: 'numero', id: 'limite', rotulo: 'ferr.linhas.limite', padrao: 0.25, min: 0, max: 10, passo: 0.05 },
        { tipo: 'numero', id: 'largura', rotulo: 'ferr.linhas.largura', padrao: 0.25, min: 0.01, max: 10, passo: 0.05 },
        { tipo: 'marca', id: 'tipo3', rotulo: 'ferr.linhas.tipo3', padrao: false },
        { tipo: 'marca', id: 'padroes', rotulo: 'ferr.linhas.padroes', padrao: false },
        PAGINAS,
      ],
      corrigirLinhasFinas,
    ),
  },
  { id: 'formulario', grupo: 'criar', servico: nativa(CAMPOS_DO_FORMULARIO, ...acoesDoFormulario(lerPaginas)) },
  {
    id: 'importar-dados',
    icone: 'formulario',
    grupo: 'criar',
    servico: nativa(
      [{ tipo: 'arquivo', id: 'dados', rotulo: 'ferr.importar.dados', aceitar: '.fdf,.xfdf,.xml,.csv,.tsv,.txt,text/csv,text/xml,application/vnd.fdf,application/pdf,.pdf' }],
      importarDados,
    ),
  },
  { id: 'comentarios', grupo: 'comentar', servico: { tipo: 'pagina', comando: 'comentarios' } },
  { id: 'anotar', grupo: 'comentar', servico: nativa(CAMPOS_DE_ANOTAR, ANOTAR, LISTAR_COMENTARIOS) },
  { id: 'formas', grupo: 'comentar', servico: nativa(CAMPOS_DE_FORMAS, FORMAS, ESCALA_DA_PAGINA) },
  {
    id: 'links',
    icone: 'link-externo',
    grupo: 'comentar',
    servico: nativa(
      [
        { tipo: 'texto', id: 'endereco', rotulo: 'ferr.links.endereco' },
        { tipo: 'texto', id: 'paraPagina', rotulo: 'ferr.links.paraPagina' },
        { tipo: 'marca', id: 'borda', rotulo: 'ferr.links.borda', padrao: false },
        { tipo: 'cor', id: 'corDoLink', rotulo: 'ferr.links.cor', padrao: '#0000ff', quando: (v) => v['borda'] === true },
        PAGINAS,
      ],
      listarLinks,
      adicionarLink,
      linksDaWeb,
      removerTodosOsLinks,
    ),
  },
  {
    id: 'achatar',
    icone: 'camadas',
    grupo: 'comentar',
    servico: nativa(
      [
        { tipo: 'marca', id: 'comentarios', rotulo: 'ferr.achatar.comentarios', padrao: true },
        { tipo: 'marca', id: 'campos', rotulo: 'ferr.achatar.campos', padrao: true },
      ],
      achatar,
    ),
  },
  { id: 'preencher-assinar', grupo: 'assinar', servico: { tipo: 'pagina', comando: 'preencher' } },
  { id: 'enviar-assinatura', grupo: 'assinar', servico: { tipo: 'pagina', comando: 'enviar' } },
  { id: 'assinar-tolvanesk', grupo: 'assinar', servico: INDISPONIVEL },
  { id: 'certificado', grupo: 'assinar', servico: INDISPONIVEL },
  { id: 'exportar', grupo: 'exportar', servico: { tipo: 'exportar' } },
  { id: 'word', grupo: 'exportar', servico: { tipo: 'exportar', formato: 'docx' } },
  { id: 'powerpoint', grupo: 'exportar', servico: { tipo: 'exportar', formato: 'pptx' } },
  { id: 'html', grupo: 'exportar', servico: { tipo: 'exportar', formato: 'html' } },
  { id: 'rtf', grupo: 'exportar', servico: { tipo: 'exportar', formato: 'rtf' } },
  { id: 'markdown', grupo: 'exportar', servico: { tipo: 'exportar', formato: 'md' } },
  { id: 'converter-pdfa', grupo: 'exportar', servico: nativa([NIVEL_PDFA], converterPdfa) },
  { id: 'verificar-pdfa', grupo: 'exportar', servico: nativa([NIVEL_PDFA], verificarPdfa) },
  ...FERRAMENTAS_DE_OBJETOS,
];

/** The formats of the export form: the shell's names. */
export const FORMATOS = ['docx', 'pptx', 'xlsx', 'html', 'rtf', 'md'] as const;

// ---- the report in words ----

const numero = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : null);

/** One found place of `localizar`. */
export interface Ocorrencia {
  readonly id?: string;
  readonly pagina: number;
  readonly tipo: string;
  readonly texto: string;
}

export function ocorrencias(relatorio: unknown): Ocorrencia[] {
  const r = relatorio as { ocorrencias?: unknown } | null;
  if (!r || !Array.isArray(r.ocorrencias)) return [];
  return r.ocorrencias
    .filter((o): o is Record<string, unknown> => typeof o === 'object' && o !== null)
    .map((o) => ({ id: String(o['id'] ?? ''), pagina: numero(o['pagina']) ?? 0, tipo: String(o['tipo'] ?? ''), texto: String(o['texto'] ?? '') }));
}

/** What an operation did, in a sentence of the language given; never the raw report. */
export function relatorioEmPalavras(operacao: string, relatorio: unknown, idioma: string = IDIOMA_PADRAO): string {
  const r = (typeof relatorio === 'object' && relatorio !== null ? relatorio : {}) as Record<string, unknown>;
  const n = (k: string) => numero(r[k]);
  const t = (chave: string, p: Parametros = {}) => traduzir(DICIONARIO_DAS_FERRAMENTAS, idioma, 'relatorio.' + chave, p);
  const paginas = (k: number) => t('paginas', { n: k });
  const marcas = (k: string) => (Array.isArray(r[k]) ? (r[k] as unknown[]).map((x) => (['cabecalho-rodape', 'marca-dagua', 'fundo'].includes(String(x)) ? t('marca.' + String(x)) : String(x))) : []);
  switch (operacao) {
    case 'inverter':
      return t('inverter', { n: n('paginas') ?? 0 });
    case 'juntar': {
      const renomeados = Array.isArray(r['campos_renomeados']) ? (r['campos_renomeados'] as unknown[]).length : 0;
      const base = t('juntar', { n: n('arquivos') ?? 0, paginas: paginas(n('paginas') ?? 0) });
      return renomeados > 0 ? `${base} ${t('juntar.renomeados', { n: renomeados })}` : base;
    }
    case 'substituir':
      return t('substituir', { n: n('trocadas') ?? 0 });
    case 'rotulos':
      return t('rotulos', { de: n('de') ?? 1, ate: n('ate') ?? 1 });
    case 'caixa':
      return t('caixa', { paginas: paginas(n('paginas') ?? 0) });
    case 'marcas': {
      const feitas = formatarLista(idioma, marcas('feitas'));
      return t('marcas', { feitas: feitas.charAt(0).toUpperCase() + feitas.slice(1), n: n('paginas') ?? 0, paginas: paginas(n('total') ?? 0) });
    }
    case 'tirar-marcas':
      return t('tirarMarcas', { tiradas: formatarLista(idioma, marcas('tiradas')) });
    case 'localizar': {
      const achadas = ocorrencias(r);
      const semTexto = Array.isArray(r['paginas_sem_texto']) ? (r['paginas_sem_texto'] as unknown[]).length : 0;
      const base = achadas.length === 0 ? t('localizar.nada') : t('localizar', { n: achadas.length, paginas: paginas(new Set(achadas.map((o) => o.pagina)).size) });
      return semTexto > 0 ? `${base} ${t('localizar.semTexto', { n: semTexto })}` : base;
    }
    case 'criar': {
      const tipo = String(r['tipo']);
      return ['pdf', 'imagem', 'texto', 'office'].includes(tipo)
        ? t('criar', { de: t('criar.' + tipo), paginas: paginas(n('paginas') ?? 0) })
        : t('criar.sem', { paginas: paginas(n('paginas') ?? 0) });
    }
    case 'recursos':
      return t(r['office'] === true ? 'recursos.sim' : 'recursos.nao');
    case 'converter-pdfa':
      return t('converterPdfa', { nivel: 'PDF/A-' + String(r['nivel'] ?? '2b') });
    case 'verificar-pdfa': {
      const nivel = 'PDF/A-' + String(r['nivel'] ?? '2b');
      if (r['conforme'] === true) return t('verificarPdfa.conforme', { nivel });
      const total = n('total') ?? 0;
      const achados = Array.isArray(r['achados']) ? (r['achados'] as unknown[]) : [];
      const ficam = achados.filter((a) => typeof a === 'object' && a !== null && (a as Record<string, unknown>)['corrigivel'] !== true).length;
      const base = t('verificarPdfa', { n: total, nivel });
      // What stays is either findings the conversion can't mend or what it would add (`apos_conversao`).
      const resto = r['convertivel'] === true ? t('verificarPdfa.convertivel') : ficam > 0 ? t('verificarPdfa.ficam', { n: ficam }) : t('verificarPdfa.depois');
      return `${base} ${resto}`;
    }
    default:
      return palavrasDoMotor(operacao, r, idioma) ?? palavrasDoFormulario(operacao, r, idioma) ?? palavrasDaPrivacidade(operacao, r, idioma) ?? palavrasDosObjetos(operacao, r, idioma) ?? palavrasDosComentarios(operacao, r, idioma) ?? t('feito');
  }
}
