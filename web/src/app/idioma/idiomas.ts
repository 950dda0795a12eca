// Languages of the front end and the helpers every page shares to translate
// and format its texts.

export const IDIOMAS = ['pt-BR', 'en-US', 'es-MX'] as const;
export type Idioma = (typeof IDIOMAS)[number];
export const IDIOMA_PADRAO: Idioma = 'pt-BR';
export const NOMES_DOS_IDIOMAS: Readonly<Record<Idioma, string>> = {
  'pt-BR': 'Português',
  'en-US': 'English',
  'es-MX': 'Español',
};

export function idiomaValido(codigo: unknown): codigo is Idioma {
  return typeof codigo === 'string' && (IDIOMAS as readonly string[]).includes(codigo);
}

/** Any language tag to one of the three codes, or null. */
export function normalizarIdioma(tag: unknown): Idioma | null {
  if (typeof tag !== 'string') return null;
  const t = tag.trim().replace('_', '-');
  if (t === '') return null;
  const exato = IDIOMAS.find((c) => c.toLowerCase() === t.toLowerCase());
  if (exato) return exato;
  const primario = t.split('-')[0].toLowerCase();
  if (primario === 'pt') return 'pt-BR';
  if (primario === 'en') return 'en-US';
  if (primario === 'es') return 'es-MX';
  return null;
}

export interface Plural {
  readonly one: string;
  readonly other: string;
}
export type Entrada = string | Plural;
export type Dicionario = Readonly<Partial<Record<Idioma, Readonly<Record<string, Entrada>>>>>;
export type Parametros = Readonly<Record<string, unknown>>;

function entradaDe(dicionario: Dicionario, idioma: string, chave: string): Entrada | undefined {
  const tabela = (dicionario as Record<string, Record<string, Entrada> | undefined>)[idioma];
  if (!tabela || !Object.hasOwn(tabela, chave)) return undefined;
  const e = tabela[chave];
  if (typeof e === 'string') return e;
  if (e && typeof e === 'object' && typeof e.one === 'string' && typeof e.other === 'string') return e;
  return undefined;
}

function idiomaDoIntl(idioma: string): string {
  return idiomaValido(idioma) ? idioma : IDIOMA_PADRAO;
}

export function traduzir(dicionario: Dicionario, idioma: string, chave: string, parametros: Parametros = {}): string {
  const entrada = entradaDe(dicionario, idioma, chave) ?? entradaDe(dicionario, IDIOMA_PADRAO, chave);
  if (entrada === undefined) return chave;
  let texto: string;
  if (typeof entrada === 'string') {
    texto = entrada;
  } else {
    const n = Object.hasOwn(parametros, 'n') ? Number(parametros['n']) : 0;
    texto = Math.abs(n) === 1 ? entrada.one : entrada.other;
  }
  return texto.replace(/\{([A-Za-z0-9_]+)\}/g, (todo, nome: string) => {
    if (!Object.hasOwn(parametros, nome) || parametros[nome] === undefined) return todo;
    const v = parametros[nome];
    return typeof v === 'number' ? formatarNumero(idioma, v) : String(v);
  });
}

export function mesclarDicionarios(base: Dicionario, extra: Dicionario): Dicionario {
  const out: Partial<Record<Idioma, Record<string, Entrada>>> = {};
  for (const c of IDIOMAS) out[c] = { ...(base[c] ?? {}), ...(extra[c] ?? {}) };
  return out;
}

export const FUSO_PADRAO = 'America/Sao_Paulo';

export interface OpcoesDeData {
  fuso?: string;
  comFuso?: boolean;
}

const SEM_DATA = '—';
const DIA_EXATO = /^(\d{4})-(\d{2})-(\d{2})$/;

function comoData(valor: unknown): Date | null {
  if (valor === null || valor === undefined || valor === '') return null;
  const d = valor instanceof Date ? new Date(valor.getTime()) : new Date(valor as string | number);
  return Number.isNaN(d.getTime()) ? null : d;
}

/** A YYYY-MM-DD text as that calendar day at midnight UTC, or null when it names no such day. */
export function diaDoCalendario(texto: string): Date | null {
  const m = DIA_EXATO.exec(texto);
  if (!m) return null;
  const [a, mes, dia] = [Number(m[1]), Number(m[2]), Number(m[3])];
  const d = new Date(Date.UTC(a, mes - 1, dia));
  d.setUTCFullYear(a);
  return d.getUTCFullYear() === a && d.getUTCMonth() === mes - 1 && d.getUTCDate() === dia ? d : null;
}

function formatarComFuso(idioma: string, data: Date, opcoes: Intl.DateTimeFormatOptions, fuso: string): string {
  try {
    return new Intl.DateTimeFormat(idiomaDoIntl(idioma), { ...opcoes, timeZone: fuso }).format(data);
  } catch {
    return new Intl.DateTimeFormat(idiomaDoIntl(idioma), { ...opcoes, timeZone: FUSO_PADRAO }).format(data);
  }
}

export function formatarDataHora(idioma: string, valor: unknown, opcoes: OpcoesDeData = {}): string {
  const d = comoData(valor);
  if (!d) return SEM_DATA;
  return formatarComFuso(
    idioma,
    d,
    {
      day: '2-digit',
      month: '2-digit',
      year: 'numeric',
      hour: '2-digit',
      minute: '2-digit',
      ...(opcoes.comFuso ? { timeZoneName: 'short' as const } : {}),
    },
    opcoes.fuso ?? FUSO_PADRAO,
  );
}

function formatarDia(idioma: string, valor: unknown, estilo: Intl.DateTimeFormatOptions, opcoes: OpcoesDeData): string {
  if (typeof valor === 'string' && DIA_EXATO.test(valor)) {
    const dia = diaDoCalendario(valor);
    return dia ? formatarComFuso(idioma, dia, estilo, 'UTC') : SEM_DATA;
  }
  const d = comoData(valor);
  return d ? formatarComFuso(idioma, d, estilo, opcoes.fuso ?? FUSO_PADRAO) : SEM_DATA;
}

export function formatarData(idioma: string, valor: unknown, opcoes: OpcoesDeData = {}): string {
  return formatarDia(idioma, valor, { day: '2-digit', month: '2-digit', year: 'numeric' }, opcoes);
}

export function formatarDataPorExtenso(idioma: string, valor: unknown, opcoes: OpcoesDeData = {}): string {
  return formatarDia(idioma, valor, { day: 'numeric', month: 'long', year: 'numeric' }, opcoes);
}

export function formatarNumero(idioma: string, valor: number, opcoes?: Intl.NumberFormatOptions): string {
  try {
    return new Intl.NumberFormat(idiomaDoIntl(idioma), opcoes).format(valor);
  } catch {
    return new Intl.NumberFormat(idiomaDoIntl(idioma)).format(valor);
  }
}

const UNIDADES = ['B', 'KB', 'MB', 'GB'] as const;

export function formatarTamanho(idioma: string, bytes: number): string {
  if (typeof bytes !== 'number' || !Number.isFinite(bytes)) return SEM_DATA;
  let valor = bytes;
  let u = 0;
  while (Math.abs(valor) >= 1024 && u < UNIDADES.length - 1) {
    valor /= 1024;
    u += 1;
  }
  return `${formatarNumero(idioma, valor, { maximumFractionDigits: u === 0 ? 0 : 1 })} ${UNIDADES[u]}`;
}

export function formatarLista(idioma: string, itens: readonly string[]): string {
  return new Intl.ListFormat(idiomaDoIntl(idioma), { style: 'long', type: 'conjunction' }).format(itens);
}
