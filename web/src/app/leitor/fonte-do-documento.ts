// The request that rebuilds a page's typeface: the part of the page that
// holds its text, drawn at about 300 dpi, with the text lines the viewer's
// engine reads there; and the fonts of the engine's answer.

/** A run of text as the viewer's engine reads it: points from the top left of the unrotated page. */
export interface TextoNaPagina {
  readonly content: string;
  readonly rect: { readonly origin: { readonly x: number; readonly y: number }; readonly size: { readonly width: number; readonly height: number } };
  readonly font: { readonly family: string; readonly size: number };
}

/** The font family of the text rectangle that holds the middle of a run; empty when none does. */
export function familiaSob(
  retangulos: readonly { readonly rect: TextoNaPagina['rect']; readonly font: { readonly family: string } }[],
  r: { readonly x: number; readonly y: number; readonly width: number; readonly height: number },
): string {
  const x = r.x + r.width / 2;
  const y = r.y + r.height / 2;
  const sob = retangulos.find((q) => x >= q.rect.origin.x && x <= q.rect.origin.x + q.rect.size.width && y >= q.rect.origin.y && y <= q.rect.origin.y + q.rect.size.height);
  return sob?.font.family ?? '';
}

/** A line of the request: its box in pixels of the image sent. */
export interface LinhaDaAmostra {
  readonly texto: string;
  readonly caixa: readonly [number, number, number, number];
  readonly pxPorEm: number;
  readonly negrito: boolean;
}

/** x0, y0, x1, y1 in points. */
export type Recorte = readonly [number, number, number, number];

/** The pixels per point of the image: 300 dpi, less when a side would pass the engine's 16384 pixels. */
export function escalaDaAmostra(r: Recorte): number {
  const lado = Math.max(r[2] - r[0], r[3] - r[1], 1);
  return Math.min(300 / 72, Math.floor((16384 / lado) * 1000) / 1000);
}

const usavel = (t: TextoNaPagina) =>
  t.content.trim() !== '' && [t.rect.origin.x, t.rect.origin.y, t.rect.size.width, t.rect.size.height, t.font.size].every(Number.isFinite) && t.rect.size.width > 0 && t.rect.size.height > 0 && t.font.size > 0;

/** The part of the page the text takes, one em of its largest size around it, within the page; null without text. */
export function recorteDoTexto(textos: readonly TextoNaPagina[], largura: number, altura: number): Recorte | null {
  const ts = textos.filter(usavel);
  if (ts.length === 0) return null;
  const em = Math.max(...ts.map((t) => t.font.size));
  const x0 = Math.min(...ts.map((t) => t.rect.origin.x)) - em;
  const y0 = Math.min(...ts.map((t) => t.rect.origin.y)) - em;
  const x1 = Math.max(...ts.map((t) => t.rect.origin.x + t.rect.size.width)) + em;
  const y1 = Math.max(...ts.map((t) => t.rect.origin.y + t.rect.size.height)) + em;
  const r: Recorte = [Math.max(0, Math.floor(x0)), Math.max(0, Math.floor(y0)), Math.min(largura, Math.ceil(x1)), Math.min(altura, Math.ceil(y1))];
  return r[2] > r[0] && r[3] > r[1] ? r : null;
}

/**
 * The runs as text lines: runs of one size whose middles lie within half a
 * height of each other are one line, left to right, joined by a space where
 * they stand apart by more than a fifth of an em and neither side has one.
 * Boxes and sizes are scaled to the image, whose top left is the cut's.
 */
export function linhasDoTexto(textos: readonly TextoNaPagina[], recorte: Recorte, escala: number): LinhaDaAmostra[] {
  type Linha = { partes: TextoNaPagina[]; meio: number; altura: number; tamanho: number };
  const linhas: Linha[] = [];
  const ordem = textos.filter(usavel).slice().sort((a, b) => a.rect.origin.y - b.rect.origin.y || a.rect.origin.x - b.rect.origin.x);
  for (const t of ordem) {
    const meio = t.rect.origin.y + t.rect.size.height / 2;
    const l = linhas.find((x) => Math.abs(x.tamanho - t.font.size) < 0.01 * t.font.size && Math.abs(x.meio - meio) < Math.min(x.altura, t.rect.size.height) / 2);
    if (l) l.partes.push(t);
    else linhas.push({ partes: [t], meio, altura: t.rect.size.height, tamanho: t.font.size });
  }
  return linhas.map((l) => {
    const partes = l.partes.slice().sort((a, b) => a.rect.origin.x - b.rect.origin.x);
    let texto = '';
    let fim = -Infinity;
    for (const p of partes) {
      const longe = p.rect.origin.x - fim > 0.2 * l.tamanho;
      if (texto !== '' && longe && !/\s$/.test(texto) && !/^\s/.test(p.content)) texto += ' ';
      texto += p.content;
      fim = Math.max(fim, p.rect.origin.x + p.rect.size.width);
    }
    const x0 = Math.min(...partes.map((p) => p.rect.origin.x));
    const y0 = Math.min(...partes.map((p) => p.rect.origin.y));
    const y1 = Math.max(...partes.map((p) => p.rect.origin.y + p.rect.size.height));
    return {
      texto: texto.trim(),
      caixa: [(x0 - recorte[0]) * escala, (y0 - recorte[1]) * escala, (fim - x0) * escala, (y1 - y0) * escala] as const,
      pxPorEm: l.tamanho * escala,
      negrito: partes.some((p) => /bold|black|heavy/i.test(p.font.family)),
    };
  });
}

/** A face of the answer: its family name and its TrueType file. */
export interface FonteDaResposta {
  readonly familia: string;
  readonly negrito: boolean;
  /** Characters the page's own glyphs drew. */
  readonly doDocumento: number;
  readonly bytes: Uint8Array;
}

/** The regular and the bold face of the answer, each when built; null when the report does not read. */
export function fontesDaResposta(relatorio: unknown, bytes: Uint8Array | null): { comum: FonteDaResposta | null; negrito: FonteDaResposta | null } | null {
  if (typeof relatorio !== 'object' || relatorio === null) return null;
  const r = relatorio as Record<string, unknown>;
  const fontes = r['fontes'];
  if (!Array.isArray(fontes)) return null;
  const face = (k: string): FonteDaResposta | null | undefined => {
    const i = r[k];
    if (i === null || i === undefined) return null;
    const f = typeof i === 'number' && Number.isInteger(i) ? (fontes[i] as Record<string, unknown> | undefined) : undefined;
    const dados = f?.['dados'];
    if (!f || typeof f['familia'] !== 'string' || !Array.isArray(dados) || dados.length !== 2 || !bytes) return undefined;
    const [inicio, n] = dados as unknown[];
    if (typeof inicio !== 'number' || typeof n !== 'number' || !Number.isInteger(inicio) || !Number.isInteger(n) || inicio < 0 || n <= 0 || inicio + n > bytes.length) return undefined;
    return { familia: f['familia'], negrito: f['negrito'] === true, doDocumento: typeof f['doDocumento'] === 'number' ? f['doDocumento'] : 0, bytes: bytes.slice(inicio, inicio + n) };
  };
  const comum = face('comum');
  const negrito = face('negrito');
  return comum === undefined || negrito === undefined ? null : { comum, negrito };
}

/** An entry of the editor's font catalogue (fonts/editor/catalogo.json), as far as the request needs it. */
export interface FonteDoCatalogo {
  readonly chave: string;
  readonly familia: string;
  readonly parecidaCom?: string | null;
  /** "serif", "sans", "mono" and the catalogue's other classes. */
  readonly classe?: string;
  readonly peso: number;
  readonly italico: boolean;
  readonly arquivo: string;
  readonly alturaX: number;
  readonly alturaMaiuscula: number;
}

/**
 * A font name as a family key: without a subset tag ("BAAAAA+"), the style
 * after a hyphen or comma ("-Bold", ",Italic") and a trailing "MT" or
 * "PSMT", in lower-case letters and digits: "BAAAAA+DejaVuSans-Bold" and
 * "DejaVu Sans" both give "dejavusans".
 */
export function chaveDaFamilia(nome: string): string {
  const semEtiqueta = nome.replace(/^[A-Z]{6}\+/, '');
  const familia = semEtiqueta.split(/[-,]/)[0].replace(/(PS)?MT$/, '');
  return familia.toLowerCase().replace(/[^a-z0-9]/g, '');
}

/** The family the most characters of the page's regular runs and of its bold runs are in; empty where there are none. */
export function familiasDoTexto(textos: readonly TextoNaPagina[]): { comum: string; negrito: string } {
  const conta = [new Map<string, number>(), new Map<string, number>()];
  for (const t of textos.filter(usavel)) {
    const m = conta[/bold|black|heavy/i.test(t.font.family) ? 1 : 0];
    m.set(t.font.family, (m.get(t.font.family) ?? 0) + t.content.trim().length);
  }
  const maior = (m: Map<string, number>) => [...m].reduce((a, b) => (b[1] > a[1] ? b : a), ['', 0] as [string, number])[0];
  return { comum: maior(conta[0]), negrito: maior(conta[1]) };
}

/**
 * The class of a family by its name, for a fallback of its kind when the
 * catalogue has neither the family nor its stand-in; null for symbol and
 * mathematics fonts, whose glyphs no text face stands in for.
 */
export function classeDaFamilia(familia: string): 'serif' | 'sans' | 'mono' | null {
  const k = chaveDaFamilia(familia);
  if (k === '') return null;
  if (/wingding|webding|dingbat|symbol|zapf|marlett|math|^cm(sy|mi|ex)|^msam|^msbm|^rsfs|ornament|emoji/.test(k)) return null;
  if (/mono|courier|consol|typewriter|code|menlo|^cmtt|fixed/.test(k)) return 'mono';
  if (/sans|gothic|grotesk|helvet|arial|verdana|tahoma|calibri|segoe|roboto|inter|lato|opensans|^cmss/.test(k)) return 'sans';
  if (/serif|times|roman|georgia|garamond|cambria|minion|palatin|baskerville|caslon|century|bodoni|didot|book|^cm[rbt]|^lm|charter|utopia|constantia|sabon|goudy|antiqua|caladea|tinos|libre/.test(k)) return 'serif';
  return 'sans';
}

/** The faces a fallback of each class falls back to, in order of preference. */
const MAIS_PROXIMAS: Record<'serif' | 'sans' | 'mono', readonly string[]> = {
  serif: ['liberationserif'],
  sans: ['liberationsans'],
  mono: ['liberationmono'],
};

/**
 * The editor's face of the page's family as the fallback of a document
 * font: the family itself, else the one it stands in for, else the nearest
 * face of the catalogue, one of its class (serif, sans, mono) and weight.
 * Without a fallback the engine keeps only the letters it could trace, and
 * narrow ones (i, l, comma, full stop) at small sizes are lost.
 */
export function fonteDeApoio(catalogo: readonly FonteDoCatalogo[], familia: string, negrito: boolean): FonteDoCatalogo | null {
  const k = chaveDaFamilia(familia);
  if (k === '') return null;
  const peso = negrito ? 700 : 400;
  const candidatas = catalogo.filter((f) => !f.italico && f.peso === peso && f.arquivo.endsWith('.ttf'));
  const mesma = candidatas.find((f) => chaveDaFamilia(f.familia) === k) ?? candidatas.find((f) => typeof f.parecidaCom === 'string' && chaveDaFamilia(f.parecidaCom) === k);
  if (mesma) return mesma;
  const classe = classeDaFamilia(familia);
  if (!classe) return null;
  const daClasse = candidatas.filter((f) => f.classe === classe);
  for (const preferida of MAIS_PROXIMAS[classe]) {
    const f = daClasse.find((x) => chaveDaFamilia(x.familia) === preferida);
    if (f) return f;
  }
  return daClasse[0] ?? null;
}

/** The catalogue's entries that carry what the request needs; none when it does not read. */
export function lerCatalogo(json: unknown): FonteDoCatalogo[] {
  const fontes = typeof json === 'object' && json !== null ? (json as Record<string, unknown>)['fontes'] : undefined;
  if (!Array.isArray(fontes)) return [];
  return fontes.filter((f): f is FonteDoCatalogo => {
    if (typeof f !== 'object' || f === null) return false;
    const r = f as Record<string, unknown>;
    return (
      typeof r['chave'] === 'string' &&
      typeof r['familia'] === 'string' &&
      typeof r['peso'] === 'number' &&
      typeof r['italico'] === 'boolean' &&
      typeof r['arquivo'] === 'string' &&
      Number.isFinite(r['alturaX']) &&
      Number.isFinite(r['alturaMaiuscula'])
    );
  });
}
