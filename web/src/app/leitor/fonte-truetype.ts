// A TrueType face written into a PDF with pdf-lib's object layer: the whole
// file as FontFile2 under a Type0 font with Identity-H codes (two bytes, the
// glyph index), the advances of the glyphs used and a ToUnicode map, so
// that the text reads back as written. The face is read only as far as that
// needs: the character map (formats 4 and 12), advances, the em and the
// vertical metrics.
import type { PDFContext, PDFRef } from 'pdf-lib';

type PdfLib = typeof import('pdf-lib');

/** A face as far as writing text in it needs; null from `lerTrueType` when the file does not read. */
export interface FaceTrueType {
  readonly bytes: Uint8Array;
  readonly unidadesPorEm: number;
  /** Ascender and descender (negative) per em, from the horizontal header. */
  readonly ascendente: number;
  readonly descendente: number;
  readonly alturaMaiuscula: number;
  readonly caixa: readonly [number, number, number, number];
  readonly glifo: (codigo: number) => number;
  readonly avanco: (glifo: number) => number;
}

export function lerTrueType(bytes: Uint8Array): FaceTrueType | null {
  if (bytes.length < 12) return null;
  const d = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const dentro = (inicio: number, n: number) => inicio >= 0 && n >= 0 && inicio + n <= bytes.length;
  const tabelas = new Map<string, { inicio: number; tamanho: number }>();
  const n = d.getUint16(4);
  if (!dentro(12, 16 * n)) return null;
  for (let i = 0; i < n; i++) {
    const o = 12 + 16 * i;
    const tag = String.fromCharCode(bytes[o], bytes[o + 1], bytes[o + 2], bytes[o + 3]);
    const inicio = d.getUint32(o + 8);
    const tamanho = d.getUint32(o + 12);
    if (dentro(inicio, tamanho)) tabelas.set(tag, { inicio, tamanho });
  }
  const head = tabelas.get('head');
  const hhea = tabelas.get('hhea');
  const hmtx = tabelas.get('hmtx');
  const cmap = tabelas.get('cmap');
  if (!head || head.tamanho < 54 || !hhea || hhea.tamanho < 36 || !hmtx || !cmap || cmap.tamanho < 4) return null;
  const em = d.getUint16(head.inicio + 18);
  if (em === 0) return null;
  const caixa = [d.getInt16(head.inicio + 36), d.getInt16(head.inicio + 38), d.getInt16(head.inicio + 40), d.getInt16(head.inicio + 42)].map((v) => v / em) as [number, number, number, number];
  const ascendente = d.getInt16(hhea.inicio + 4) / em;
  const descendente = d.getInt16(hhea.inicio + 6) / em;
  const metricas = Math.min(d.getUint16(hhea.inicio + 34), Math.floor(hmtx.tamanho / 4));
  if (metricas === 0) return null;
  const avanco = (g: number) => d.getUint16(hmtx.inicio + 4 * Math.min(g, metricas - 1)) / em;
  const os2 = tabelas.get('OS/2');
  const alturaMaiuscula = os2 && os2.tamanho >= 90 && d.getUint16(os2.inicio) >= 2 ? d.getInt16(os2.inicio + 88) / em : ascendente;

  // The Unicode subtable: format 12 (full range) before format 4 (the basic plane).
  let melhor: { formato: number; inicio: number } | null = null;
  const subtabelas = d.getUint16(cmap.inicio + 2);
  for (let i = 0; i < subtabelas && dentro(cmap.inicio + 4 + 8 * i, 8); i++) {
    const o = cmap.inicio + 4 + 8 * i;
    const plataforma = d.getUint16(o);
    const codificacao = d.getUint16(o + 2);
    const inicio = cmap.inicio + d.getUint32(o + 4);
    if (!dentro(inicio, 8)) continue;
    const unicode = plataforma === 0 || (plataforma === 3 && (codificacao === 1 || codificacao === 10));
    const formato = d.getUint16(inicio);
    if (!unicode || (formato !== 4 && formato !== 12)) continue;
    if (!melhor || (formato === 12 && melhor.formato === 4)) melhor = { formato, inicio };
  }
  if (!melhor) return null;
  const { formato, inicio } = melhor;
  let glifo: (c: number) => number;
  if (formato === 12) {
    const grupos = d.getUint32(inicio + 12);
    if (!dentro(inicio + 16, 12 * grupos)) return null;
    glifo = (c) => {
      let lo = 0;
      let hi = grupos - 1;
      while (lo <= hi) {
        const m = (lo + hi) >> 1;
        const o = inicio + 16 + 12 * m;
        const de = d.getUint32(o);
        const ate = d.getUint32(o + 4);
        if (c < de) hi = m - 1;
        else if (c > ate) lo = m + 1;
        else return d.getUint32(o + 8) + (c - de);
      }
      return 0;
    };
  } else {
    const segmentos = d.getUint16(inicio + 6) / 2;
    const fins = inicio + 14;
    const comecos = fins + 2 * segmentos + 2;
    const deltas = comecos + 2 * segmentos;
    const desvios = deltas + 2 * segmentos;
    if (!dentro(inicio, 16 + 8 * segmentos)) return null;
    glifo = (c) => {
      if (c > 0xffff) return 0;
      for (let s = 0; s < segmentos; s++) {
        if (c > d.getUint16(fins + 2 * s)) continue;
        const comeco = d.getUint16(comecos + 2 * s);
        if (c < comeco) return 0;
        const delta = d.getInt16(deltas + 2 * s);
        const desvio = d.getUint16(desvios + 2 * s);
        if (desvio === 0) return (c + delta) & 0xffff;
        const o = desvios + 2 * s + desvio + 2 * (c - comeco);
        if (!dentro(o, 2)) return 0;
        const g = d.getUint16(o);
        return g === 0 ? 0 : (g + delta) & 0xffff;
      }
      return 0;
    };
  }
  return { bytes, unidadesPorEm: em, ascendente, descendente, alturaMaiuscula, caixa, glifo, avanco };
}

/** A face written into one document: the codes of a text, and the font object once every text is known. */
export class FonteEscrita {
  private readonly usados = new Map<number, number>();

  constructor(
    readonly face: FaceTrueType,
    readonly ref: PDFRef,
  ) {}

  /** The text as its glyph codes, two hex bytes each; the characters are remembered for the ToUnicode map. */
  codigos(texto: string): string {
    let hex = '';
    for (const ch of texto) {
      const c = ch.codePointAt(0)!;
      const g = this.face.glifo(c);
      if (!this.usados.has(g)) this.usados.set(g, c);
      hex += g.toString(16).padStart(4, '0');
    }
    return hex;
  }

  /** The text's advance in em. */
  largura(texto: string): number {
    let w = 0;
    for (const ch of texto) w += this.face.avanco(this.face.glifo(ch.codePointAt(0)!));
    return w;
  }

  /** Writes the font's objects under its reference. */
  escrever(lib: PdfLib, contexto: PDFContext, nome: string): void {
    const { PDFNumber, PDFArray, PDFHexString } = lib;
    const mil = (v: number) => Math.round(v * 1000);
    const f = this.face;
    const arquivo = contexto.flateStream(f.bytes, { Length1: f.bytes.length });
    const descritor = contexto.obj({
      Type: 'FontDescriptor',
      FontName: nome,
      Flags: 32,
      FontBBox: f.caixa.map(mil),
      ItalicAngle: 0,
      Ascent: mil(f.ascendente),
      Descent: mil(f.descendente),
      CapHeight: mil(f.alturaMaiuscula),
      StemV: 80,
      FontFile2: contexto.register(arquivo),
    });
    const glifos = [...this.usados.keys()].sort((a, b) => a - b);
    const w = PDFArray.withContext(contexto);
    for (const g of glifos) {
      w.push(PDFNumber.of(g));
      w.push(contexto.obj([mil(f.avanco(g))]));
    }
    const cid = contexto.obj({
      Type: 'Font',
      Subtype: 'CIDFontType2',
      BaseFont: nome,
      CIDSystemInfo: { Registry: PDFHexString.fromText('Adobe'), Ordering: PDFHexString.fromText('Identity'), Supplement: 0 },
      FontDescriptor: contexto.register(descritor),
      W: w,
      CIDToGIDMap: 'Identity',
    });
    const utf16 = (c: number) => {
      const s = String.fromCodePoint(c);
      let h = '';
      for (let i = 0; i < s.length; i++) h += s.charCodeAt(i).toString(16).padStart(4, '0');
      return h;
    };
    const linhas = glifos.map((g) => `<${g.toString(16).padStart(4, '0')}> <${utf16(this.usados.get(g)!)}>`);
    const blocos: string[] = [];
    for (let i = 0; i < linhas.length; i += 100) {
      const parte = linhas.slice(i, i + 100);
      blocos.push(`${parte.length} beginbfchar\n${parte.join('\n')}\nendbfchar`);
    }
    const cmap = [
      '/CIDInit /ProcSet findresource begin',
      '12 dict begin',
      'begincmap',
      '/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def',
      '/CMapName /Adobe-Identity-UCS def',
      '/CMapType 2 def',
      '1 begincodespacerange',
      '<0000> <FFFF>',
      'endcodespacerange',
      ...blocos,
      'endcmap',
      'CMapName currentdict /CMap defineresource pop',
      'end',
      'end',
    ].join('\n');
    const paraUnicode = contexto.flateStream(new TextEncoder().encode(cmap));
    const tipo0 = contexto.obj({
      Type: 'Font',
      Subtype: 'Type0',
      BaseFont: nome,
      Encoding: 'Identity-H',
      DescendantFonts: [contexto.register(cid)],
      ToUnicode: contexto.register(paraUnicode),
    });
    contexto.assign(this.ref, tipo0);
  }
}
