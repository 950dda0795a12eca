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
export function pedidoDeEdicao(l: BlocosDaPagina, b: BlocoDaPagina, texto: string, empurrar: boolean): Record<string, unknown> {
  return { pagina: l.pagina, bloco: b.indice, original: b.texto, texto, empurrar };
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
