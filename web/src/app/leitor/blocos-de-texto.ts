// The text blocks of one page as the engine lists them, placed over the
// page's picture, and the request that rewrites one of them.
import { deBase64, paraBase64 } from '../nucleo/base64';
import { lerTrueType } from './fonte-truetype';

export type Alinhamento = 'esquerda' | 'centro' | 'direita' | 'justificado';
export const ALINHAMENTOS: readonly Alinhamento[] = ['esquerda', 'centro', 'direita', 'justificado'];

/** One block of the listing, as far as the page needs it. */
export interface BlocoDaPagina {
  /** Its index in the page's list, from 0. */
  readonly indice: number;
  /** Its text as the page reads it now (what the engine compares `original` with). */
  readonly texto: string;
  /** x0, y0, x1, y1 in points from the top left of the unrotated page. */
  readonly caixa: readonly [number, number, number, number];
  /** The invisible text layer of a scan. */
  readonly invisivel: boolean;
  /** Drawn by a Type 3 font. */
  readonly desenhada: boolean;
  /** Its look: the font (without subset tag), bold and italic, size in points, colour "#rrggbb", alignment. */
  readonly fonte: string;
  readonly negrito: boolean;
  readonly italico: boolean;
  readonly tamanho: number | null;
  readonly cor: string | null;
  readonly alinhamento: Alinhamento | null;
  /** Its font among the listing's `fontes`, by position, or null. */
  readonly recurso: number | null;
}

/** A font of the page with its program, as the listing gives it with `fontes`. */
export interface FonteDaPagina {
  /** Its name in the page's resources: what `fonte.recurso` names. */
  readonly recurso: string;
  /** Its name, subset tag and all. */
  readonly face: string;
  /** False for a subset, which holds only some letters. */
  readonly completa: boolean;
  /** The font program in base64. */
  readonly dados: string;
}

/** The listing of one page. */
export interface BlocosDaPagina {
  /** From 1. */
  readonly pagina: number;
  /** The unrotated page's size in points. */
  readonly largura: number;
  readonly altura: number;
  /** Clockwise, 0, 90, 180 or 270. */
  readonly rotacao: number;
  readonly blocos: readonly BlocoDaPagina[];
  /** The page's fonts that carry their programs (none unless listed with `fontes`). */
  readonly fontes?: readonly FonteDaPagina[];
}

const finito = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const COR = /^#[0-9a-f]{6}$/i;

/** The report of `blocos-de-texto` as a listing; null when it is not one. */
export function lerBlocos(relatorio: unknown): BlocosDaPagina | null {
  if (typeof relatorio !== 'object' || relatorio === null) return null;
  const r = relatorio as Record<string, unknown>;
  const { pagina, largura, altura } = r;
  if (!finito(pagina) || !finito(largura) || !finito(altura) || largura <= 0 || altura <= 0 || !Array.isArray(r['blocos'])) return null;
  const rotacao = finito(r['rotacao']) ? ((Math.round(r['rotacao'] / 90) * 90) % 360 + 360) % 360 : 0;
  const blocos: BlocoDaPagina[] = [];
  r['blocos'].forEach((b: unknown, i: number) => {
    if (typeof b !== 'object' || b === null) return;
    const x = b as Record<string, unknown>;
    const c = x['caixa'];
    if (!Array.isArray(c) || c.length !== 4 || !c.every(finito)) return;
    const alinhamento = x['alinhamento'];
    blocos.push({
      indice: finito(x['indice']) ? x['indice'] : i,
      texto: typeof x['texto'] === 'string' ? x['texto'] : '',
      caixa: [Math.min(c[0], c[2]), Math.min(c[1], c[3]), Math.max(c[0], c[2]), Math.max(c[1], c[3])],
      invisivel: x['invisivel'] === true,
      desenhada: x['desenhada'] === true,
      fonte: typeof x['fonte'] === 'string' ? x['fonte'] : '',
      negrito: x['negrito'] === true,
      italico: x['italico'] === true,
      tamanho: finito(x['tamanho']) && x['tamanho'] > 0 ? x['tamanho'] : null,
      cor: typeof x['cor'] === 'string' && COR.test(x['cor']) ? x['cor'].toLowerCase() : null,
      alinhamento: ALINHAMENTOS.includes(alinhamento as Alinhamento) ? (alinhamento as Alinhamento) : null,
      recurso: finito(x['recurso']) && Number.isInteger(x['recurso']) && x['recurso'] >= 0 ? x['recurso'] : null,
    });
  });
  const fontes: FonteDaPagina[] = [];
  for (const f of Array.isArray(r['fontes']) ? r['fontes'] : []) {
    if (typeof f !== 'object' || f === null) continue;
    const y = f as Record<string, unknown>;
    if (typeof y['recurso'] !== 'string' || typeof y['face'] !== 'string' || typeof y['dados'] !== 'string') continue;
    fontes.push({ recurso: y['recurso'], face: y['face'], completa: y['completa'] === true, dados: y['dados'] });
  }
  return { pagina, largura, altura, rotacao, blocos, fontes };
}

/** A box over the page's picture, in fractions of the picture's width and height. */
export interface CaixaNaFigura {
  readonly esquerda: number;
  readonly topo: number;
  readonly largura: number;
  readonly altura: number;
}

/** Where a block stands on the page as shown, turned by the page's rotation. */
export function caixaNaFigura(caixa: BlocoDaPagina['caixa'], l: BlocosDaPagina): CaixaNaFigura {
  const [x0, t0, x1, t1] = caixa;
  const W = l.largura;
  const H = l.altura;
  switch (l.rotacao) {
    case 90:
      return { esquerda: (H - t1) / H, topo: x0 / W, largura: (t1 - t0) / H, altura: (x1 - x0) / W };
    case 180:
      return { esquerda: (W - x1) / W, topo: (H - t1) / H, largura: (x1 - x0) / W, altura: (t1 - t0) / H };
    case 270:
      return { esquerda: t0 / H, topo: (W - x1) / W, largura: (t1 - t0) / H, altura: (x1 - x0) / W };
    default:
      return { esquerda: x0 / W, topo: t0 / H, largura: (x1 - x0) / W, altura: (t1 - t0) / H };
  }
}

/**
 * The options of `editar-texto` for a block given a new text. The block's
 * text as listed goes as `original`, so that the engine finds the paragraph
 * again when the page changed under it, or says so; `empurrar` says whether
 * what stands below a paragraph that grows moves down out of its way.
 */
export function pedidoDeEdicao(
  l: BlocosDaPagina,
  b: BlocoDaPagina,
  texto: string,
  empurrar: boolean,
  letras: readonly EstiloDaLetra[] = [],
  opcoes: Record<string, unknown> = {},
): Record<string, unknown> {
  const pedido: Record<string, unknown> = { pagina: l.pagina, bloco: b.indice, original: b.texto, texto, empurrar, ...opcoes };
  const estilos = trechosComEstilo(texto, letras);
  if (estilos.length) pedido['estilos'] = estilos;
  return pedido;
}

/**
 * The font a rewrite draws the paragraph in: its own (the default), a font
 * of the document by its resource, its own completed with the typeface
 * `fonte-do-documento` rebuilt from the page for the letters it lacks, or
 * a standard font.
 */
export type EscolhaDeFonte =
  | { readonly tipo: 'manter' }
  | { readonly tipo: 'documento'; readonly recurso: string }
  | { readonly tipo: 'refeita' }
  | { readonly tipo: 'padrao'; readonly nome: 'helvetica' | 'times' | 'courier' };

/** What the paragraph editor's options set; what equals the paragraph's own look is not sent. */
export interface OpcoesDoParagrafo {
  readonly fonte: EscolhaDeFonte;
  /** Points. */
  readonly tamanho: number | null;
  readonly largura: number | null;
  /** Empty keeps the paragraph's. */
  readonly alinhamento: Alinhamento | '';
  /** Points right and down. */
  readonly deslocamento: readonly [number, number];
  /** "#rrggbb". */
  readonly cor: string | null;
}

export const OPCOES_DO_PROPRIO: OpcoesDoParagrafo = { fonte: { tipo: 'manter' }, tamanho: null, largura: null, alinhamento: '', deslocamento: [0, 0], cor: null };

/** A rebuilt face of the page's typeface, to complete a paragraph's font. */
export interface FaceRefeita {
  readonly familia: string;
  readonly negrito: boolean;
  readonly bytes: Uint8Array;
}

export const larguraDoBloco = (b: BlocoDaPagina) => b.caixa[2] - b.caixa[0];
const diferente = (a: number, b: number | null) => b === null || Math.abs(a - b) >= 0.01;

/**
 * The options of `editar-texto` for the editor's choices: only those that
 * change the paragraph's look. A rebuilt typeface goes as `completar`, its
 * face of the paragraph's weight first, each naming the paragraph's font.
 */
export function opcoesDaEdicao(b: BlocoDaPagina, o: OpcoesDoParagrafo, refeitas: readonly FaceRefeita[] = []): Record<string, unknown> {
  const pedido: Record<string, unknown> = {};
  if (o.tamanho !== null && Number.isFinite(o.tamanho) && o.tamanho > 0 && diferente(o.tamanho, b.tamanho)) pedido['tamanho'] = o.tamanho;
  if (o.largura !== null && Number.isFinite(o.largura) && o.largura > 0 && diferente(o.largura, larguraDoBloco(b))) pedido['largura'] = o.largura;
  if (o.alinhamento !== '' && o.alinhamento !== b.alinhamento) pedido['alinhamento'] = o.alinhamento;
  const [dx, dy] = o.deslocamento;
  if ((Number.isFinite(dx) && dx !== 0) || (Number.isFinite(dy) && dy !== 0)) pedido['deslocamento'] = [Number.isFinite(dx) ? dx : 0, Number.isFinite(dy) ? dy : 0];
  if (o.cor !== null && COR.test(o.cor) && o.cor.toLowerCase() !== (b.cor ?? '#000000')) pedido['cor'] = o.cor.toLowerCase();
  const f = o.fonte;
  if (f.tipo === 'documento') pedido['fonte'] = { recurso: f.recurso };
  else if (f.tipo === 'padrao') pedido['fonte'] = { padrao: f.nome, negrito: b.negrito, italico: b.italico };
  else if (f.tipo === 'refeita' && refeitas.length) {
    const ordem = [...refeitas].sort((x, y) => Number(y.negrito === b.negrito) - Number(x.negrito === b.negrito));
    pedido['completar'] = ordem.map((r) => ({ dados: paraBase64(r.bytes), nome: r.familia, para: b.fonte, negrito: r.negrito, italico: false }));
  }
  return pedido;
}

/** A font name without its subset tag ("ABCDEF+"). */
export const semEtiqueta = (nome: string) => nome.replace(/^[A-Z]{6}\+/, '');

/**
 * The letters of `texto` that a font's own program has no glyph for, read
 * from its character map, each once, in order; null when the program is
 * not one the page reads (TrueType or OpenType with TrueType outlines).
 */
export function letrasSemDesenho(texto: string, dados: string): string | null {
  let face;
  try {
    face = lerTrueType(deBase64(dados));
  } catch {
    return null;
  }
  if (!face) return null;
  const faltam = new Set<string>();
  for (const c of texto) {
    if (/\s/u.test(c)) continue;
    if (face.glifo(c.codePointAt(0)!) === 0) faltam.add(c);
  }
  return [...faltam].join('');
}

/** How one letter of the new text stands apart from the paragraph: bold, or in a colour "#rrggbb". */
export interface EstiloDaLetra {
  readonly negrito?: boolean;
  readonly cor?: string;
}

const mesmoEstilo = (a: EstiloDaLetra | undefined, b: EstiloDaLetra | undefined) => (a?.negrito ?? false) === (b?.negrito ?? false) && (a?.cor ?? null) === (b?.cor ?? null);
const semEstilo = (e: EstiloDaLetra | undefined) => !e?.negrito && !e?.cor;

/**
 * The letters' styles after the text changed from `antes` to `depois`: the
 * letters before and after the changed stretch keep theirs, and what was
 * typed takes the style of the letter before it. Positions are the text's
 * own (UTF-16), one style per position.
 */
export function estilosAposMudanca(antes: string, depois: string, letras: readonly EstiloDaLetra[]): EstiloDaLetra[] {
  let p = 0;
  while (p < antes.length && p < depois.length && antes[p] === depois[p]) p++;
  let s = 0;
  while (s < antes.length - p && s < depois.length - p && antes[antes.length - 1 - s] === depois[depois.length - 1 - s]) s++;
  const herdado = p > 0 ? letras[p - 1] ?? {} : {};
  return [...letras.slice(0, p), ...Array.from({ length: depois.length - p - s }, () => herdado), ...letras.slice(antes.length - s, antes.length)];
}

/**
 * The styles of the letters of `texto` with `mudanca` laid over positions
 * `inicio` to `fim` (end exclusive): bold true or false, a colour, or null to
 * take the colour away.
 */
export function comEstilo(texto: string, letras: readonly EstiloDaLetra[], inicio: number, fim: number, mudanca: { negrito?: boolean; cor?: string | null }): EstiloDaLetra[] {
  const tamanho = texto.length;
  const fora = Array.from({ length: tamanho }, (_, i) => letras[i] ?? {});
  // A character of two UTF-16 units is styled whole.
  const segunda = (i: number) => i > 0 && i < tamanho && /[\uDC00-\uDFFF]/.test(texto[i]) && /[\uD800-\uDBFF]/.test(texto[i - 1]);
  if (segunda(inicio)) inicio--;
  if (segunda(fim)) fim++;
  for (let i = Math.max(0, inicio); i < Math.min(tamanho, fim); i++) {
    const e: { negrito?: boolean; cor?: string } = { ...fora[i] };
    if (mudanca.negrito !== undefined) {
      if (mudanca.negrito) e.negrito = true;
      else delete e.negrito;
    }
    if (mudanca.cor !== undefined) {
      if (mudanca.cor) e.cor = mudanca.cor;
      else delete e.cor;
    }
    fora[i] = e;
  }
  return fora;
}

/** The text cut into stretches of one style each, in order, with their positions (UTF-16). */
export function pedacosComEstilo(texto: string, letras: readonly EstiloDaLetra[]): { inicio: number; fim: number; texto: string; estilo: EstiloDaLetra }[] {
  const pedacos: { inicio: number; fim: number; texto: string; estilo: EstiloDaLetra }[] = [];
  for (let i = 0; i < texto.length; ) {
    let j = i + 1;
    while (j < texto.length && mesmoEstilo(letras[j], letras[i])) j++;
    pedacos.push({ inicio: i, fim: j, texto: texto.slice(i, j), estilo: letras[i] ?? {} });
    i = j;
  }
  return pedacos;
}

/**
 * The `estilos` of `editar-texto`: each stretch that stands apart, from
 * `inicio` to `fim` counted in characters (code points) of the text sent,
 * with `negrito` and `cor` as it has them.
 */
export function trechosComEstilo(texto: string, letras: readonly EstiloDaLetra[]): { inicio: number; fim: number; negrito?: true; cor?: string }[] {
  const caracteres = (ate: number) => [...texto.slice(0, ate)].length;
  return pedacosComEstilo(texto, letras)
    .filter((p) => !semEstilo(p.estilo))
    .map((p) => ({ inicio: caracteres(p.inicio), fim: caracteres(p.fim), ...(p.estilo.negrito ? { negrito: true as const } : {}), ...(p.estilo.cor ? { cor: p.estilo.cor } : {}) }));
}

/**
 * What a rewrite did, from its report, as the keys of the paragraph editor's
 * sentences with their values: the font it was drawn in, the letters no font
 * drew, and what the push below the paragraph moved or why nothing moved
 * while the new text reaches it.
 */
export function frasesDaReescrita(relatorio: unknown): [string, Record<string, unknown>?][] {
  const r = (typeof relatorio === 'object' && relatorio !== null ? relatorio : {}) as Record<string, unknown>;
  const rotulo = ['mesma', 'completada', 'trocada', 'substituida'].includes(String(r['fonte'])) ? String(r['fonte']) : 'mesma';
  const frases: [string, Record<string, unknown>?][] = [['editarTexto.feito.' + rotulo]];
  const letras = typeof r['letrasSemFonte'] === 'string' ? r['letrasSemFonte'] : '';
  if (letras) frases.push(['editarTexto.semLetras', { letras }]);
  const descidos = r['empurrados'];
  if (finito(descidos) && descidos > 0) frases.push(['editarTexto.desceu', { n: descidos }]);
  else if (r['naoDesceu'] === true) frases.push([r['motivo'] === 'pagina' || r['motivo'] === 'desenho' ? 'editarTexto.naoDesceu.' + r['motivo'] : 'editarTexto.naoDesceu']);
  return frases;
}
