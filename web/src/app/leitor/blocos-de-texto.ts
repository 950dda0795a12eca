// The text blocks of one page as the engine lists them, placed over the
// page's picture, and the request that rewrites one of them.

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
}

const finito = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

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
    blocos.push({
      indice: finito(x['indice']) ? x['indice'] : i,
      texto: typeof x['texto'] === 'string' ? x['texto'] : '',
      caixa: [Math.min(c[0], c[2]), Math.min(c[1], c[3]), Math.max(c[0], c[2]), Math.max(c[1], c[3])],
      invisivel: x['invisivel'] === true,
      desenhada: x['desenhada'] === true,
    });
  });
  return { pagina, largura, altura, rotacao, blocos };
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
export function pedidoDeEdicao(l: BlocosDaPagina, b: BlocoDaPagina, texto: string, empurrar: boolean, letras: readonly EstiloDaLetra[] = []): Record<string, unknown> {
  const pedido: Record<string, unknown> = { pagina: l.pagina, bloco: b.indice, original: b.texto, texto, empurrar };
  const estilos = trechosComEstilo(texto, letras);
  if (estilos.length) pedido['estilos'] = estilos;
  return pedido;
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
