// The fonts of a page as the engine's font recognition takes them: each
// font's name, the characters it draws (through its ToUnicode map, or its
// encoding for a simple font) with their widths in em, its x-height and
// whether it is bold, italic or a symbol font, read from the PDF with
// pdf-lib's object layer. Type 3 fonts are drawn by the page itself and
// are left out. Beside each signature the page keeps what drawing its
// letters needs: the font's dictionary, the code that shows each letter and
// whether the file embeds the font's program.
import type { PDFArray, PDFDict, PDFDocument, PDFObject } from 'pdf-lib';

type PdfLib = typeof import('pdf-lib');

export interface Assinatura {
  readonly fonte: string;
  readonly larguras: [string, number][];
  readonly formas: string[];
  negrito?: boolean;
  italico?: boolean;
  angulo?: number;
  alturaX?: number;
  deSimbolos?: boolean;
}

/** The letters whose shapes tell faces apart, when the font has them. */
const FORMAS = 'aegnoRst';

/** Windows' code page 1252 where it differs from Latin-1. */
const WIN_ANSI: Record<number, string> = { 0x80: '\u20ac', 0x91: '\u2018', 0x92: '\u2019', 0x93: '\u201c', 0x94: '\u201d', 0x96: '\u2013', 0x97: '\u2014' };

/** The ToUnicode map: code → text; `digitos` gets each code's length in hex digits as the map writes it. */
function mapaUnicode(lib: PdfLib, fonte: PDFDict, digitos?: Map<number, number>): Map<number, string> {
  const out = new Map<number, string>();
  const fluxo = fonte.lookup(lib.PDFName.of('ToUnicode'));
  if (!(fluxo instanceof lib.PDFRawStream)) return out;
  let texto: string;
  try {
    texto = Array.from(lib.decodePDFRawStream(fluxo).decode(), (b) => String.fromCharCode(b)).join('');
  } catch {
    return out;
  }
  const utf16 = (hex: string) => {
    const u: number[] = [];
    for (let i = 0; i + 4 <= hex.length; i += 4) u.push(parseInt(hex.slice(i, i + 4), 16));
    return String.fromCharCode(...u);
  };
  for (const bloco of texto.matchAll(/beginbfchar([\s\S]*?)endbfchar/g)) {
    for (const m of bloco[1].matchAll(/<([0-9A-Fa-f]+)>\s*<([0-9A-Fa-f]*)>/g)) {
      out.set(parseInt(m[1], 16), utf16(m[2]));
      digitos?.set(parseInt(m[1], 16), m[1].length);
    }
  }
  for (const bloco of texto.matchAll(/beginbfrange([\s\S]*?)endbfrange/g)) {
    for (const m of bloco[1].matchAll(/<([0-9A-Fa-f]+)>\s*<([0-9A-Fa-f]+)>\s*<([0-9A-Fa-f]+)>/g)) {
      const [lo, hi, base] = [parseInt(m[1], 16), parseInt(m[2], 16), parseInt(m[3], 16)];
      // A range is at most one byte's span of codes.
      for (let c = lo; c <= Math.min(hi, lo + 0xff); c++) {
        out.set(c, base + c - lo < 0x110000 ? String.fromCodePoint(base + c - lo) : '\ufffd');
        digitos?.set(c, m[1].length);
      }
    }
  }
  return out;
}

function numero(lib: PdfLib, o: PDFObject | undefined): number | null {
  return o instanceof lib.PDFNumber ? o.asNumber() : null;
}

function caractereSimples(lib: PdfLib, codigo: number, fonte: PDFDict): string | null {
  const codificacao = fonte.lookup(lib.PDFName.of('Encoding'));
  if (codificacao instanceof lib.PDFDict) {
    const diferencas = codificacao.lookup(lib.PDFName.of('Differences'));
    if (diferencas instanceof lib.PDFArray) {
      let em = 0;
      let nome: string | null = null;
      for (let i = 0; i < diferencas.size(); i++) {
        const x = diferencas.lookup(i);
        if (x instanceof lib.PDFNumber) em = x.asNumber();
        else if (x instanceof lib.PDFName) {
          if (em === codigo) nome = x.decodeText();
          em++;
        }
      }
      if (nome !== null) return [...nome].length === 1 ? nome : null;
    }
  }
  if (WIN_ANSI[codigo]) return WIN_ANSI[codigo];
  return (codigo >= 32 && codigo < 127) || (codigo >= 160 && codigo < 256) ? String.fromCharCode(codigo) : null;
}

/** A font of a page: its signature, and what drawing its letters from the file's own program takes. */
export interface FonteDaPagina {
  readonly assinatura: Assinatura;
  readonly dicionario: PDFDict;
  /** The code that shows each letter of `formas`, as the hex digits of a string operand. */
  readonly codigos: ReadonlyMap<string, string>;
  /** The file embeds the font's program (FontFile, FontFile2 or FontFile3). */
  readonly embutida: boolean;
}

function fonteDaPagina(lib: PdfLib, fonte: PDFDict): FonteDaPagina {
  const { PDFName } = lib;
  const base = fonte.lookup(PDFName.of('BaseFont'));
  const nome = base instanceof lib.PDFName ? base.decodeText() : 'Sem nome';
  const digitos = new Map<number, number>();
  const unicode = mapaUnicode(lib, fonte, digitos);
  const tipo0 = fonte.lookup(PDFName.of('Subtype')) === PDFName.of('Type0');
  const larguras: [number, number][] = [];
  let descritor: PDFObject | undefined;
  if (tipo0) {
    const filhas = fonte.lookup(PDFName.of('DescendantFonts'));
    const filha = filhas instanceof lib.PDFArray ? filhas.lookup(0) : undefined;
    if (filha instanceof lib.PDFDict) {
      descritor = filha.lookup(PDFName.of('FontDescriptor'));
      const w = filha.lookup(PDFName.of('W'));
      const itens = w instanceof lib.PDFArray ? w : null;
      for (let k = 0; itens && k + 1 < itens.size(); ) {
        const primeiro = numero(lib, itens.lookup(k));
        const seguinte = itens.lookup(k + 1);
        if (primeiro === null) break;
        if (seguinte instanceof lib.PDFArray) {
          for (let j = 0; j < seguinte.size(); j++) larguras.push([primeiro + j, numero(lib, seguinte.lookup(j)) ?? 0]);
          k += 2;
        } else {
          const ultimo = numero(lib, seguinte);
          const valor = numero(lib, itens.lookup(k + 2));
          if (ultimo === null || valor === null) break;
          // A range of codes is at most the two-byte space.
          for (let c = primeiro; c <= Math.min(ultimo, primeiro + 0xffff); c++) larguras.push([c, valor]);
          k += 3;
        }
      }
    }
  } else {
    descritor = fonte.lookup(PDFName.of('FontDescriptor'));
    const primeiro = numero(lib, fonte.lookup(PDFName.of('FirstChar'))) ?? 0;
    const ws = fonte.lookup(PDFName.of('Widths'));
    if (ws instanceof lib.PDFArray) for (let j = 0; j < ws.size(); j++) larguras.push([primeiro + j, numero(lib, (ws as PDFArray).lookup(j)) ?? 0]);
  }
  const pares: [string, number][] = [];
  for (const [codigo, w] of larguras) {
    let c: string | null | undefined = unicode.size ? unicode.get(codigo) : null;
    if (!c && !tipo0) c = caractereSimples(lib, codigo, fonte);
    if (c && [...c].length === 1 && c >= ' ' && w > 0) pares.push([c, w / 1000]);
  }
  const s: Assinatura = { fonte: nome, larguras: pares, formas: [...FORMAS].filter((c) => pares.some((p) => p[0] === c)) };
  // The first code that shows each letter: the single-byte codes of a
  // simple font, the codes of a composite font's ToUnicode map in order.
  const codigos = new Map<string, string>();
  const candidatos = tipo0 ? [...unicode.keys()].sort((a, b) => a - b) : Array.from({ length: 256 }, (_, c) => c);
  for (const codigo of candidatos) {
    let c: string | null | undefined = unicode.size ? unicode.get(codigo) : null;
    if (!c && !tipo0) c = caractereSimples(lib, codigo, fonte);
    if (c && s.formas.includes(c) && !codigos.has(c)) codigos.set(c, codigo.toString(16).padStart(tipo0 ? (digitos.get(codigo) ?? 4) : 2, '0'));
  }
  const embutida =
    descritor instanceof lib.PDFDict && ['FontFile', 'FontFile2', 'FontFile3'].some((k) => descritor.lookup(PDFName.of(k)) instanceof lib.PDFRawStream);
  if (descritor instanceof lib.PDFDict) {
    const bandeiras = numero(lib, descritor.lookup(PDFName.of('Flags'))) ?? 0;
    const peso = numero(lib, descritor.lookup(PDFName.of('FontWeight'))) ?? 0;
    const nu = nome.replace(/^[A-Z]{6}\+/, '').toLowerCase();
    s.negrito = (bandeiras & (1 << 18)) !== 0 || peso >= 600 || nu.includes('bold');
    s.italico = (bandeiras & (1 << 6)) !== 0 || nu.includes('italic') || nu.includes('oblique');
    s.angulo = numero(lib, descritor.lookup(PDFName.of('ItalicAngle'))) ?? 0;
    const x = numero(lib, descritor.lookup(PDFName.of('XHeight')));
    if (x !== null && x > 0) s.alturaX = x / 1000;
    // Subset TrueType programs carry the symbolic flag whatever they draw: a symbol font is known by its name.
    s.deSimbolos = nu.includes('symbol') || nu.includes('dingbat');
  }
  return { assinatura: s, dicionario: fonte, codigos, embutida };
}

/** The fonts of page `indice` (from 0), each name once, in the document they were read from; fonts without widths are left out. */
export async function fontesDaPagina(bytes: Uint8Array, indice: number): Promise<{ doc: PDFDocument; fontes: FonteDaPagina[] }> {
  const lib = await import('pdf-lib');
  const doc = await lib.PDFDocument.load(bytes, { updateMetadata: false });
  const pagina = doc.getPage(indice);
  const recursos = pagina.node.Resources();
  const fontes = recursos?.lookup(lib.PDFName.of('Font'));
  const out: FonteDaPagina[] = [];
  if (!(fontes instanceof lib.PDFDict)) return { doc, fontes: out };
  for (const chave of fontes.keys()) {
    const f = fontes.lookup(chave);
    if (!(f instanceof lib.PDFDict) || f.lookup(lib.PDFName.of('Subtype')) === lib.PDFName.of('Type3')) continue;
    const d = fonteDaPagina(lib, f);
    if (d.assinatura.larguras.length && !out.some((o) => o.assinatura.fonte === d.assinatura.fonte)) out.push(d);
  }
  return { doc, fontes: out };
}

/** A font of the page and the catalogue family the engine named for it. */
export interface FonteReconhecida {
  readonly fonte: string;
  readonly familia: string;
  readonly mesmasMedidas: boolean;
  /** How much the letters' shapes look alike (from -1 to 1), when the engine compared them. */
  readonly forma?: number;
}

export function fontesReconhecidas(relatorio: unknown): FonteReconhecida[] {
  const fontes = typeof relatorio === 'object' && relatorio !== null ? (relatorio as Record<string, unknown>)['fontes'] : undefined;
  if (!Array.isArray(fontes)) return [];
  return fontes.flatMap((par) => {
    if (!Array.isArray(par) || typeof par[0] !== 'string' || typeof par[1] !== 'object' || par[1] === null) return [];
    const r = par[1] as Record<string, unknown>;
    if (typeof r['familia'] !== 'string') return [];
    const forma = r['forma'];
    return [{ fonte: par[0], familia: r['familia'], mesmasMedidas: r['mesmasMedidas'] === true, ...(typeof forma === 'number' ? { forma } : {}) }];
  });
}
