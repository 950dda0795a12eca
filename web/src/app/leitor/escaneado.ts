// Editing a scanned page: an area of the page goes to the engine as pixels
// with the lines the page's text recognition finds in it (`ler-area`); the
// engine asks for the lines drawn again in the editor's faces and for the
// font files it matched, until it answers the lines with their boxes, sizes
// and colours. The person's new texts go back (`aplicar-texto`), the engine
// asking the page to measure what its tables lack; its answer, squares of
// paper over the old words and the new lines in their boxes, is painted
// into the page with pdf-lib.
import type { PDFPage } from 'pdf-lib';

import { FaceTrueType, FonteEscrita, lerTrueType } from './fonte-truetype';

type PdfLib = typeof import('pdf-lib');

/** What the engine answered to one request: its report and the byte part. */
export interface RespostaDaEtapa {
  readonly relatorio: unknown;
  readonly bytes: Uint8Array | null;
}

/** One call to the engine: the operation, its options and its files. */
export type ChamarOMotor = (operacao: string, opcoes: unknown, arquivos: readonly Uint8Array[]) => Promise<RespostaDaEtapa>;

/** A line as the page's text recognition gives it: corners as fractions of the area. */
export interface LinhaReconhecida {
  readonly texto: string;
  readonly cantos: readonly { readonly u: number; readonly v: number }[];
}

/**
 * The area: RGBA rows from the top of the area as the page is shown, its
 * pixels per point, its box on the unturned page in points (x, y from the
 * top left of the page's visible box, width, height) and the page's own
 * rotation in degrees, which turns that box into the picture.
 */
export interface AreaDaPagina {
  readonly rgba: Uint8Array;
  readonly largura: number;
  readonly altura: number;
  readonly escala: number;
  readonly caixa: readonly [number, number, number, number];
  readonly rotacao: number;
}

/** A page's unturned size in points and its own rotation in quarter turns clockwise. */
export interface FolhaGirada {
  readonly largura: number;
  readonly altura: number;
  readonly giro: number;
}

const quartos = (giro: number) => ((Math.trunc(giro) % 4) + 4) % 4;

/** A box x, y, width, height on the page as shown (turned by its rotation) on the unturned page. */
export function caixaSemGiro([x, y, w, h]: readonly [number, number, number, number], f: FolhaGirada): [number, number, number, number] {
  switch (quartos(f.giro)) {
    case 1:
      return [y, f.altura - x - w, h, w];
    case 2:
      return [f.largura - x - w, f.altura - y - h, w, h];
    case 3:
      return [f.largura - y - h, x, h, w];
    default:
      return [x, y, w, h];
  }
}

/** A box x, y, width, height on the unturned page on the page as shown. */
export function caixaComGiro([x, y, w, h]: readonly [number, number, number, number], f: FolhaGirada): [number, number, number, number] {
  switch (quartos(f.giro)) {
    case 1:
      return [f.altura - y - h, x, h, w];
    case 2:
      return [f.largura - x - w, f.altura - y - h, w, h];
    case 3:
      return [y, f.largura - x - w, h, w];
    default:
      return [x, y, w, h];
  }
}

/** RGBA rows of a picture of the unturned page turned clockwise by `giro` quarter turns, as the page is shown. */
export function girarRgba(rgba: Uint8Array, largura: number, altura: number, giro: number): { rgba: Uint8Array; largura: number; altura: number } {
  const q = quartos(giro);
  if (q === 0) return { rgba, largura, altura };
  const [l, a] = q === 2 ? [largura, altura] : [altura, largura];
  const out = new Uint8Array(rgba.length);
  const fonte = rgba.byteOffset % 4 === 0 ? rgba : rgba.slice();
  const p32 = new Uint32Array(fonte.buffer, fonte.byteOffset, largura * altura);
  const o32 = new Uint32Array(out.buffer, 0, l * a);
  for (let y = 0; y < altura; y++) {
    for (let x = 0; x < largura; x++) {
      const [nx, ny] = q === 1 ? [altura - 1 - y, x] : q === 2 ? [largura - 1 - x, altura - 1 - y] : [y, largura - 1 - x];
      o32[ny * l + nx] = p32[y * largura + x];
    }
  }
  return { rgba: out, largura: l, altura: a };
}

/** What the reading needs of the page besides the engine. */
export interface ApoioDaLeitura {
  reconhecer(rgba: Uint8Array, largura: number, altura: number): Promise<LinhaReconhecida[]>;
  /** The editor's font catalogue as its file. */
  catalogo(): Promise<Uint8Array>;
  /** A catalogue face's file, by key. */
  arquivoDaFonte(chave: string): Promise<Uint8Array>;
  /** The text drawn in a catalogue face at `corpo` pixels per em, pen at x 0, baseline at `base`: coverage bytes (0 paper, 255 ink). */
  desenhar(chave: string, texto: string, corpo: number, largura: number, altura: number, base: number): Promise<Uint8Array>;
}

/** The translator of the scanned-page texts, as the page binds it. */
export type TextosDoEscaneado = (chave: string, parametros?: Readonly<Record<string, unknown>>) => string;

const MB = 1024 * 1024;

/** A step the text recognition reports, in the page's words, with its share done when known; null for anything else. */
export function etapaDoReconhecimento(p: unknown, te: TextosDoEscaneado): { texto: string; fracao: number | null } | null {
  const e = objeto(p);
  const n = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) && v >= 0 ? v : null);
  switch (e?.['etapa']) {
    case 'carregando': {
      const feito = n(e['feito']) ?? 0;
      const total = n(e['total']);
      if (!total) return { texto: te('escaneado.carregando'), fracao: null };
      const mb = (v: number) => (Math.round((v / MB) * 10) / 10).toLocaleString('pt-BR');
      return { texto: te('escaneado.carregandoParte', { feito: mb(Math.min(feito, total)), total: mb(total) }), fracao: Math.min(feito / total, 1) };
    }
    case 'detectando':
      return { texto: te('escaneado.detectando'), fracao: null };
    case 'reconhecendo': {
      const total = n(e['total']) ?? 0;
      const feito = Math.min(n(e['feito']) ?? 0, total);
      return { texto: te('escaneado.reconhecendo', { feito, total }), fracao: total ? feito / total : null };
    }
    default:
      return null;
  }
}

/**
 * A failure of the text recognition in the page's words: what is missing
 * (the runtime, a model archive, a part of one) as the module's error names
 * it; another failure with the module's own text.
 */
export function falhaDoReconhecimento(erro: unknown, te: TextosDoEscaneado): string {
  const d = objeto(objeto(erro)?.['detalhe']);
  const arquivo = typeof d?.['arquivo'] === 'string' ? d['arquivo'] : '';
  const qual = /_det_/.test(arquivo) ? te('escaneado.modeloDeDeteccao') : te('escaneado.modeloDeReconhecimento');
  switch (d?.['tipo']) {
    case 'runtime':
      return te('escaneado.semExecucaoDoOcr', { arquivo });
    case 'download': {
      const status = d['status'];
      return typeof status === 'number'
        ? te('escaneado.semArquivoDoOcr', { qual, arquivo, status })
        : te('escaneado.arquivoDoOcrInacessivel', { qual, arquivo });
    }
    case 'arquivo':
      return typeof d['membro'] === 'string' ? te('escaneado.arquivoDoOcrIncompleto', { qual, arquivo, membro: d['membro'] }) : te('escaneado.arquivoDoOcrIlegivel', { qual, arquivo });
    case 'modelo':
      return te('escaneado.outroModeloDoOcr', { qual, arquivo, achado: typeof d['achado'] === 'string' ? d['achado'] : '—', esperado: String(d['esperado'] ?? '') });
    default: {
      const motivo = erro instanceof Error ? erro.message : typeof erro === 'string' ? erro : String(objeto(erro)?.['message'] ?? erro);
      return te('escaneado.ocrFalhou', { motivo });
    }
  }
}

/** The engine asks again only this many times before the page gives up. */
const CHAMADAS_DA_LEITURA = 6;
const CHAMADAS_DA_APLICACAO = 4;

/** A failure told in the page's words: the key of its text and the text's parameters. */
export class FalhaDoEscaneado extends Error {
  constructor(
    chave: string,
    readonly parametros?: Readonly<Record<string, unknown>>,
  ) {
    super(chave);
  }
}

const objeto = (v: unknown): Record<string, unknown> | null => (typeof v === 'object' && v !== null && !Array.isArray(v) ? (v as Record<string, unknown>) : null);

/** Pixels of light text on dark paper turned into dark on light, in place; alpha stays. */
export function inverterCores(rgba: Uint8Array): void {
  for (let i = 0; i + 3 < rgba.length; i += 4) {
    rgba[i] = 255 - rgba[i];
    rgba[i + 1] = 255 - rgba[i + 1];
    rgba[i + 2] = 255 - rgba[i + 2];
  }
}

/** Byte ranges into one package, the way the engine reads `dados`. */
export class Pacote {
  private partes: Uint8Array[] = [];
  private tamanho = 0;

  juntar(b: Uint8Array): [number, number] {
    const r: [number, number] = [this.tamanho, b.length];
    this.partes.push(b);
    this.tamanho += b.length;
    return r;
  }

  bytes(): Uint8Array {
    const out = new Uint8Array(this.tamanho);
    let pos = 0;
    for (const p of this.partes) {
      out.set(p, pos);
      pos += p.length;
    }
    return out;
  }
}

/**
 * Reads the area: the stage that tells light text on dark, the page's text
 * recognition, then `ler-area` until it answers `linhas`. Answers the final
 * report, the `lido` that `aplicar-texto` takes back.
 */
/** The engine's reading of an area: its report, and the package of the document fonts it built from the scan (`fontes` of the report). */
export interface LeituraDaArea {
  readonly lido: Record<string, unknown>;
  readonly fontes: Uint8Array;
}

export async function lerAreaEscaneada(chamar: ChamarOMotor, area: AreaDaPagina, apoio: ApoioDaLeitura): Promise<LeituraDaArea> {
  const rgba = area.rgba.slice();
  const fundo = objeto((await chamar('ler-area', { largura: area.largura, altura: area.altura, etapa: 'fundo' }, [rgba])).relatorio);
  const invertida = fundo?.['invertida'] === true;
  if (invertida) inverterCores(rgba);
  const linhas = await apoio.reconhecer(rgba, area.largura, area.altura);
  if (linhas.length === 0) throw new FalhaDoEscaneado('escaneado.semLinhas');
  const catalogo = await apoio.catalogo();
  const desenhos = new Pacote();
  const pedidosDeDesenho: Record<string, unknown>[] = [];
  const fontes = new Pacote();
  const pedidosDeFonte: Record<string, unknown>[] = [];
  const base = { largura: area.largura, altura: area.altura, escala: area.escala, caixa: area.caixa, linhas, rotacao: area.rotacao, invertida, catalogo: 1, pacoteDeDesenhos: 2, pacoteDeFontes: 3 };
  for (let vez = 0; vez < CHAMADAS_DA_LEITURA; vez++) {
    const opcoes = { ...base, desenhos: pedidosDeDesenho, fontes: pedidosDeFonte };
    const resposta = await chamar('ler-area', opcoes, [rgba, catalogo, desenhos.bytes(), fontes.bytes()]);
    const r = objeto(resposta.relatorio);
    if (!r) throw new FalhaDoEscaneado('escaneado.semResposta');
    const precisa = objeto(r['precisa']);
    if (!precisa) {
      if (!Array.isArray(r['linhas'])) throw new FalhaDoEscaneado('escaneado.semResposta');
      return { lido: r, fontes: resposta.bytes ?? new Uint8Array(0) };
    }
    for (const pedido of Array.isArray(precisa['desenhos']) ? precisa['desenhos'] : []) {
      const p = objeto(pedido);
      if (!p) continue;
      const [fonte, texto, corpo, largura, altura, b] = [p['fonte'], p['texto'], p['corpo'], p['largura'], p['altura'], p['base']];
      if (typeof fonte !== 'string' || typeof texto !== 'string' || ![corpo, largura, altura, b].every((v) => typeof v === 'number' && Number.isFinite(v))) continue;
      const dados = await apoio.desenhar(fonte, texto, corpo as number, largura as number, altura as number, b as number);
      pedidosDeDesenho.push({ ...p, dados: desenhos.juntar(dados) });
    }
    for (const chave of Array.isArray(precisa['fontes']) ? precisa['fontes'] : []) {
      if (typeof chave !== 'string') continue;
      pedidosDeFonte.push({ chave, dados: fontes.juntar(await apoio.arquivoDaFonte(chave)) });
    }
  }
  throw new FalhaDoEscaneado('escaneado.semFim');
}

/** A line of the answer as the page shows it for editing. */
export interface LinhaLida {
  readonly texto: string;
  /** x, y from the top left, width, height, in points of the page. */
  readonly caixa: readonly [number, number, number, number];
  readonly tamanho: number;
  readonly negrito: boolean;
}

export function linhasLidas(lido: unknown): LinhaLida[] {
  const linhas = objeto(lido)?.['linhas'];
  if (!Array.isArray(linhas)) return [];
  return linhas.map((l) => {
    const r = objeto(l) ?? {};
    const c = objeto(r['caixa']) ?? {};
    const n = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
    return { texto: typeof r['texto'] === 'string' ? r['texto'] : '', caixa: [n(c['x']), n(c['y']), n(c['width']), n(c['height'])] as const, tamanho: n(r['tamanho']), negrito: r['negrito'] === true };
  });
}

/** The family of the answer's matched catalogue face, for showing the lines in it. */
export function chaveDoCatalogo(lido: unknown, negrito: boolean): string | null {
  const c = objeto(objeto(lido)?.['catalogo']);
  const lado = objeto(c?.[negrito ? 'negrito' : 'comum']);
  return typeof lado?.['chave'] === 'string' ? lado['chave'] : null;
}

/** The read area with the new texts, line by line (a missing one keeps its text). */
export function comTextosNovos(lido: Record<string, unknown>, textos: readonly string[]): Record<string, unknown> {
  const linhas = Array.isArray(lido['linhas']) ? lido['linhas'] : [];
  return { ...lido, linhas: linhas.map((l, i) => (typeof textos[i] === 'string' ? { ...(objeto(l) ?? {}), texto: textos[i] } : l)) };
}

/** The answer of `aplicar-texto`: the records to paint and the variants' font files. */
export interface TextoAplicado {
  readonly rascunhos: readonly Record<string, unknown>[];
  /** For each record, the positions of the lines it paints; null where the answer does not say. */
  readonly linhasDosRascunhos?: readonly (readonly number[] | null)[];
  readonly variantes: readonly Record<string, unknown>[];
  readonly pacote: Uint8Array;
}

/**
 * The records to paint when only the lines `mudadas` (positions) changed:
 * those of a changed line, and all those of a paragraph that a changed line
 * is set in again (its record names all its lines). Lines nobody changed
 * keep their scanned pixels. A record that names no lines is painted.
 */
export function soOQueMudou(aplicado: TextoAplicado, mudadas: ReadonlySet<number>): TextoAplicado {
  const linhas = aplicado.linhasDosRascunhos;
  if (!linhas) return aplicado;
  const tocadas = new Set(mudadas);
  aplicado.rascunhos.forEach((r, i) => {
    const l = linhas[i];
    if (r['subtype'] === 'free-text' && l && l.some((k) => mudadas.has(k))) for (const k of l) tocadas.add(k);
  });
  const manter = aplicado.rascunhos.map((_, i) => {
    const l = linhas[i];
    return !l || l.some((k) => tocadas.has(k));
  });
  return {
    ...aplicado,
    rascunhos: aplicado.rascunhos.filter((_, i) => manter[i]),
    linhasDosRascunhos: linhas.filter((_, i) => manter[i]),
  };
}

/** Measures texts in a font named by the engine: widths in em, null for a font the page cannot draw. */
export type Medir = (fonte: string, textos: readonly string[], variantes: readonly Record<string, unknown>[], pacote: Uint8Array) => Promise<(number | null)[] | null>;

/**
 * `aplicar-texto` with the edited area, the package of its document fonts
 * and the rotation of its page in degrees (as `lerAreaEscaneada` read it),
 * answering the widths it asks for.
 */
export async function aplicarTextoEscaneado(chamar: ChamarOMotor, lido: Record<string, unknown>, fontes: Uint8Array, medir: Medir, rotacao = 0): Promise<TextoAplicado> {
  let medidas: Record<string, unknown>[] | undefined;
  const larguraPadrao = await largurasNaFontePadrao(lido);
  for (let vez = 0; vez < CHAMADAS_DA_APLICACAO; vez++) {
    const resposta = await chamar('aplicar-texto', { lido, ...(larguraPadrao ? { larguraPadrao } : {}), ...(medidas ? { medidas } : {}), ...(rotacao ? { rotacao } : {}) }, [fontes]);
    const r = objeto(resposta.relatorio);
    if (!r) throw new FalhaDoEscaneado('escaneado.semResposta');
    const variantes = (Array.isArray(r['variantes']) ? r['variantes'] : []).map((v) => objeto(v) ?? {});
    const pacote = resposta.bytes ?? new Uint8Array(0);
    const precisa = objeto(r['precisa']);
    if (!precisa) {
      const lista = Array.isArray(r['rascunhos']) ? r['rascunhos'] : [];
      const rascunhos = lista.map((d) => objeto(objeto(d)?.['rascunho']) ?? {});
      const linhasDosRascunhos = lista.map((d) => {
        const l = objeto(d)?.['linhas'];
        return Array.isArray(l) && l.every((k) => Number.isInteger(k)) ? (l as number[]) : null;
      });
      return { rascunhos, linhasDosRascunhos, variantes, pacote };
    }
    // Every width the page can give; an empty list still tells the engine to ask no more.
    medidas = [];
    for (const pedido of Array.isArray(precisa['medidas']) ? precisa['medidas'] : []) {
      const p = objeto(pedido);
      const fonte = p?.['fonte'];
      const textos = Array.isArray(p?.['textos']) ? (p!['textos'] as unknown[]).filter((t): t is string => typeof t === 'string') : [];
      if (typeof fonte !== 'string') continue;
      const larguras = await medir(fonte, textos, variantes, pacote);
      if (!larguras) continue;
      medidas.push({ fonte, larguras: textos.flatMap((t, i) => (larguras[i] === null ? [] : [[t, larguras[i]]])) });
    }
  }
  throw new FalhaDoEscaneado('escaneado.semFim');
}

/**
 * The width in points of each line's new text at its size in the standard
 * face the engine sets it in (the area's `familia`, bold or not), as
 * pdf-lib measures it when it paints the line; null for a line that face
 * cannot write. Only an area read without a catalogue face is set in those
 * faces, and the engine fits a line to its box only by a width it knows:
 * without these, a longer text was written past the end of its line.
 * Undefined when the area has a catalogue face or no lines.
 */
async function largurasNaFontePadrao(lido: Record<string, unknown>): Promise<(number | null)[] | undefined> {
  const linhas = linhasLidas(lido);
  if (linhas.length === 0 || objeto(lido['catalogo'])) return undefined;
  const lib = await import('pdf-lib');
  const doc = await lib.PDFDocument.create();
  const familia = lido['familia'] === 'courier' || lido['familia'] === 'times' ? lido['familia'] : 'helvetica';
  const nomes = { helvetica: ['helvetica', 'helvetica-bold'], times: ['times-roman', 'times-bold'], courier: ['courier', 'courier-bold'] }[familia];
  const [comum, negrito] = await Promise.all(nomes.map((n) => doc.embedFont(PADRAO[n])));
  return linhas.map((l) => {
    try {
      return (l.negrito ? negrito : comum).widthOfTextAtSize(l.texto, l.tamanho);
    } catch {
      return null;
    }
  });
}

/** The PDF's own names of the standard faces the engine may choose. */
const PADRAO: Record<string, string> = {
  helvetica: 'Helvetica',
  'helvetica-bold': 'Helvetica-Bold',
  'times-roman': 'Times-Roman',
  'times-bold': 'Times-Bold',
  courier: 'Courier',
  'courier-bold': 'Courier-Bold',
};

/** The bytes of a document font of the read area (its `fontes`), by key; null when it has none. */
export function bytesDaFonteLida(lido: Record<string, unknown>, pacote: Uint8Array, chave: string): Uint8Array | null {
  const fontes = Array.isArray(lido['fontes']) ? lido['fontes'].map((f) => objeto(f) ?? {}) : [];
  return bytesDaVariante(fontes, pacote, chave);
}

/** The bytes of a variant of the answer, by its key; null when the answer has none. */
export function bytesDaVariante(variantes: readonly Record<string, unknown>[], pacote: Uint8Array, chave: string): Uint8Array | null {
  const v = variantes.find((x) => x['chave'] === chave);
  const d = v?.['dados'];
  if (!Array.isArray(d) || d.length !== 2) return null;
  const [inicio, n] = d as unknown[];
  if (typeof inicio !== 'number' || typeof n !== 'number' || !Number.isInteger(inicio) || !Number.isInteger(n) || inicio < 0 || n <= 0 || inicio + n > pacote.length) return null;
  return pacote.subarray(inicio, inicio + n);
}

const cor = (lib: PdfLib, hex: unknown) => {
  const h = typeof hex === 'string' && /^[0-9a-f]{6}$/i.test(hex) ? hex : '000000';
  return lib.rgb(parseInt(h.slice(0, 2), 16) / 255, parseInt(h.slice(2, 4), 16) / 255, parseInt(h.slice(4, 6), 16) / 255);
};

/** A face to write in: a TrueType face of the answer or the editor, or a standard face. */
type Escrita = { tipo: 'truetype'; fonte: FonteEscrita; nome: string } | { tipo: 'padrao'; fonte: import('pdf-lib').PDFFont };

/**
 * Paints the answer into page `indice` (from 0) of the document: each
 * square filled with its paper colour, each text record written in its box
 * in its face and size, vertically in the middle or from the top as the
 * record says, turned by its rotation. Answers the new document's bytes.
 */
export async function pintarEscaneado(bytes: Uint8Array, indice: number, aplicado: TextoAplicado, arquivoDaFonte: (chave: string) => Promise<Uint8Array | null>): Promise<Uint8Array> {
  const lib = await import('pdf-lib');
  const doc = await lib.PDFDocument.load(bytes, { updateMetadata: false });
  const pagina = doc.getPage(indice);
  // The records' boxes lie on the page's visible box (its crop box within
  // its media box), from its top left, unturned: the viewer's frame.
  const m = pagina.getMediaBox();
  const c = pagina.getCropBox();
  const [x0, y0, x1, y1] = [Math.max(m.x, c.x), Math.max(m.y, c.y), Math.min(m.x + m.width, c.x + c.width), Math.min(m.y + m.height, c.y + c.height)];
  const [px, py, altura] = x1 > x0 && y1 > y0 ? [x0, y0, y1 - y0] : [m.x, m.y, m.height];
  // The page's content streams in an array of its own: pdf-lib adds the
  // painting to the array the page names, and another page may name the
  // same array (a scan whose pages repeat one content) and be painted too.
  const conteudo = pagina.node.get(lib.PDFName.of('Contents'));
  const lista = conteudo instanceof lib.PDFRef ? doc.context.lookup(conteudo) : null;
  if (lista instanceof lib.PDFArray) pagina.node.set(lib.PDFName.of('Contents'), doc.context.obj(lista.asArray()));
  // A name no font of the page holds: an earlier painting's face keeps its own.
  const usados = new Set(
    (() => {
      const recursos = pagina.node.Resources();
      const fontes = recursos?.lookup(lib.PDFName.of('Font'));
      return fontes instanceof lib.PDFDict ? fontes.keys().map((k) => k.decodeText()) : [];
    })(),
  );
  const nomeLivre = () => {
    let n = usados.size + 1;
    while (usados.has(`TVEscaneado${n}`)) n++;
    usados.add(`TVEscaneado${n}`);
    return `TVEscaneado${n}`;
  };
  const faces = new Map<string, Escrita | null>();
  const escritas: { fonte: FonteEscrita; nome: string }[] = [];
  const face = async (familia: string): Promise<Escrita | null> => {
    if (faces.has(familia)) return faces.get(familia)!;
    let e: Escrita | null = null;
    if (PADRAO[familia]) e = { tipo: 'padrao', fonte: await doc.embedFont(PADRAO[familia]) };
    else {
      const b = bytesDaVariante(aplicado.variantes, aplicado.pacote, familia) ?? (await arquivoDaFonte(familia));
      const tt: FaceTrueType | null = b ? lerTrueType(b.slice()) : null;
      if (tt) {
        const nome = nomeLivre();
        const fonte = new FonteEscrita(tt, doc.context.nextRef());
        escritas.push({ fonte, nome });
        e = { tipo: 'truetype', fonte, nome };
      }
    }
    faces.set(familia, e);
    return e;
  };
  for (const r of aplicado.rascunhos) {
    const caixa = objeto(r['box']);
    const [x, y, w, h] = ['x', 'y', 'width', 'height'].map((k) => caixa?.[k]);
    if (![x, y, w, h].every((v) => typeof v === 'number' && Number.isFinite(v))) continue;
    const [bx, by, bw, bh] = [x, y, w, h] as number[];
    if (r['subtype'] === 'square') {
      pagina.drawRectangle({ x: px + bx, y: py + altura - by - bh, width: bw, height: bh, color: cor(lib, r['interiorColor']), borderWidth: 0 });
      continue;
    }
    if (r['subtype'] !== 'free-text') continue;
    const tamanho = r['fontSize'];
    const familia = r['fontFamily'];
    if (typeof tamanho !== 'number' || !Number.isFinite(tamanho) || tamanho <= 0) continue;
    const e = await face(typeof familia === 'string' ? familia : 'helvetica');
    if (!e) throw new FalhaDoEscaneado('escaneado.semFonte');
    const rico = objeto(r['richText']);
    const largura = (t: string) => (e.tipo === 'truetype' ? e.fonte.largura(t) * tamanho : e.fonte.widthOfTextAtSize(t, tamanho));
    if (e.tipo === 'padrao') {
      // A standard face writes only the letters of its own encoding: a line
      // holding another is told in the page's words, and none of this
      // painting reaches the document.
      const conjunto = new Set(e.fonte.getCharacterSet());
      const textos = rico && Array.isArray(rico['paragraphs']) ? (rico['paragraphs'] as unknown[]).map((p) => String(objeto((objeto(p)?.['runs'] as unknown[] | undefined)?.[0])?.['text'] ?? '')) : [typeof r['contents'] === 'string' ? r['contents'] : ''];
      for (const t of textos) {
        const fora = [...t].find((ch) => !conjunto.has(ch.codePointAt(0)!));
        if (fora !== undefined) throw new FalhaDoEscaneado('escaneado.letraForaDaFonte', { letra: fora, fonte: e.fonte.name, linha: t });
      }
    }
    const linhas: Linha[] = rico && Array.isArray(rico['paragraphs'])
      ? (rico['paragraphs'] as unknown[]).flatMap((p) => {
          const texto = String(objeto((objeto(p)?.['runs'] as unknown[] | undefined)?.[0])?.['text'] ?? '');
          const alinhamento = objeto(p)?.['align'];
          const quebradas = quebrar(texto, bw, largura);
          return quebradas.map((t, k) => ({ texto: t, alinhamento: typeof alinhamento === 'string' ? alinhamento : 'left', ultima: k + 1 === quebradas.length }));
        })
      : [{ texto: typeof r['contents'] === 'string' ? r['contents'] : '', alinhamento: 'left', ultima: true }];
    escrever(lib, pagina, e, linhas, largura, tamanho, { x: px + bx, y: py + altura - by - bh, w: bw, h: bh }, r['verticalAlign'] === 'top', Number(r['rotation']) || 0, cor(lib, r['fontColor']));
  }
  for (const { fonte, nome } of escritas) fonte.escrever(lib, doc.context, nome);
  return doc.save({ useObjectStreams: false });
}

/** A row of a text record: its text, its paragraph's alignment, and whether it ends the paragraph. */
interface Linha {
  readonly texto: string;
  readonly alinhamento: string;
  readonly ultima: boolean;
}

/** The text broken at spaces into rows no wider than `caixa` (a word wider than it stands alone). */
export function quebrar(texto: string, caixa: number, largura: (t: string) => number): string[] {
  const linhas: string[] = [];
  let linha = '';
  for (const palavra of texto.split(' ')) {
    const tentativa = linha ? `${linha} ${palavra}` : palavra;
    if (linha && largura(tentativa) > caixa) {
      linhas.push(linha);
      linha = palavra;
    } else {
      linha = tentativa;
    }
  }
  linhas.push(linha);
  return linhas;
}

function escrever(
  lib: PdfLib,
  pagina: PDFPage,
  e: Escrita,
  linhas: readonly Linha[],
  largura: (t: string) => number,
  tamanho: number,
  caixa: { x: number; y: number; w: number; h: number },
  doTopo: boolean,
  rotacao: number,
  tinta: ReturnType<PdfLib['rgb']>,
): void {
  const { pushGraphicsState, popGraphicsState, concatTransformationMatrix, beginText, endText, setFontAndSize, moveText, showText, setFillingColor, PDFHexString, PDFName } = lib;
  let nome: string;
  let asc: number;
  let desc: number;
  let codigos: (t: string) => import('pdf-lib').PDFHexString;
  if (e.tipo === 'truetype') {
    nome = e.nome;
    pagina.node.setFontDictionary(PDFName.of(nome), e.fonte.ref);
    asc = e.fonte.face.ascendente * tamanho;
    desc = e.fonte.face.descendente * tamanho;
    codigos = (t) => PDFHexString.of(e.fonte.codigos(t));
  } else {
    const f = e.fonte;
    // The resource's key without its slash: written as a name again, the slash was part of it (/#2FHelvetica-…) and no reader found the face.
    nome = pagina.node.newFontDictionary(f.name, f.ref).decodeText();
    asc = f.heightAtSize(tamanho, { descender: false });
    desc = asc - f.heightAtSize(tamanho, { descender: true });
    codigos = (t) => f.encodeText(t);
  }
  // The box's middle is the origin; the text's baselines are found from it as the painter of a free-text box does.
  const entrelinha = asc - desc;
  const primeira = doTopo ? caixa.h / 2 - asc : -(asc + desc) / 2 + ((linhas.length - 1) * entrelinha) / 2;
  // The record's rotation turns clockwise, as the page's own is counted: a
  // line of a page turned a quarter right is written a quarter left, so that
  // it reads upright as the page is shown.
  const rad = (-rotacao * Math.PI) / 180;
  const ops = [
    pushGraphicsState(),
    concatTransformationMatrix(Math.cos(rad), Math.sin(rad), -Math.sin(rad), Math.cos(rad), caixa.x + caixa.w / 2, caixa.y + caixa.h / 2),
    setFillingColor(tinta),
  ];
  linhas.forEach((l, k) => {
    const usado = largura(l.texto);
    const espacos = l.texto.split(' ').length - 1;
    const x = l.alinhamento === 'center' ? (caixa.w - usado) / 2 : l.alinhamento === 'right' ? caixa.w - usado : 0;
    const y = primeira - k * entrelinha;
    if (l.alinhamento === 'justify' && !l.ultima && espacos > 0) {
      // A justified row but the paragraph's last spreads its spaces to the
      // box's width: each word is placed on its own, as word spacing does
      // not reach the two-byte codes of an embedded face.
      const extra = (caixa.w - usado) / espacos;
      let em = -caixa.w / 2;
      for (const palavra of l.texto.split(' ')) {
        if (palavra) ops.push(beginText(), setFontAndSize(nome, tamanho), moveText(em, y), showText(codigos(palavra)), endText());
        em += largura(palavra + ' ') + extra;
      }
      return;
    }
    ops.push(beginText(), setFontAndSize(nome, tamanho), moveText(-caixa.w / 2 + x, y), showText(codigos(l.texto)), endText());
  });
  ops.push(popGraphicsState());
  pagina.pushOperators(...ops);
}
