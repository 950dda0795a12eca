// The document's comments as the page lists them, read from the viewer's
// comment layer: the markup annotations only (no links, pop-ups or fields), by
// page and then from the top of the page down, as the engine orders its own
// list; and the addresses a link of the document may open outside.

/** One annotation of the viewer's comment layer, as far as the list reads it. */
export interface AnotacaoDoVisor {
  readonly type: number;
  readonly pageIndex: number;
  readonly rect: { readonly origin: { readonly x: number; readonly y: number } };
  readonly contents?: string | null;
  readonly author?: string | null;
}

/** One line of the comments list (pages from 1). */
export interface ComentarioDaLista {
  readonly pagina: number;
  /** The PDF Subtype name. */
  readonly tipo: string;
  readonly conteudo: string | null;
  readonly autor: string | null;
}

// The viewer's annotation kinds by number, with their PDF Subtype names.
const SUBTIPOS: Readonly<Record<number, string>> = {
  1: 'Text', 2: 'Link', 3: 'FreeText', 4: 'Line', 5: 'Square', 6: 'Circle', 7: 'Polygon', 8: 'PolyLine',
  9: 'Highlight', 10: 'Underline', 11: 'Squiggly', 12: 'StrikeOut', 13: 'Stamp', 14: 'Caret', 15: 'Ink',
  16: 'Popup', 17: 'FileAttachment', 18: 'Sound', 19: 'Movie', 20: 'Widget', 21: 'Screen', 22: 'PrinterMark',
  23: 'TrapNet', 24: 'Watermark', 25: '3D', 26: 'RichMedia', 27: 'Widget', 28: 'Redact',
};

// The kinds that are not comments.
const NAO_SAO_COMENTARIOS = new Set(['3D', 'Link', 'Popup', 'Movie', 'Widget', 'Screen', 'TrapNet', 'RichMedia', 'Watermark', 'PrinterMark']);

/** The comments of the annotations given, in the list's order. */
export function listaDeComentarios(anotacoes: Iterable<AnotacaoDoVisor>): ComentarioDaLista[] {
  const lidas: { a: AnotacaoDoVisor; tipo: string }[] = [];
  for (const a of anotacoes) {
    const tipo = SUBTIPOS[a.type];
    if (tipo && !NAO_SAO_COMENTARIOS.has(tipo)) lidas.push({ a, tipo });
  }
  // The viewer's rectangles grow downwards from the page's top: the highest
  // comment has the smallest y. The sort is stable, so equal ones keep their order.
  lidas.sort((x, y) => x.a.pageIndex - y.a.pageIndex || x.a.rect.origin.y - y.a.rect.origin.y);
  return lidas.map(({ a, tipo }) => ({
    pagina: a.pageIndex + 1,
    tipo,
    conteudo: a.contents ? a.contents.replace(/\r\n?/g, '\n') : null,
    autor: a.author || null,
  }));
}

const ESQUEMAS_DE_FORA = new Set(['http:', 'https:', 'mailto:', 'tel:']);

/** The address a link opens outside, or null when it is not a web, e-mail or phone address. */
export function enderecoDoLink(uri: string): string | null {
  let u: URL;
  try {
    u = new URL(uri.trim());
  } catch {
    return null;
  }
  return ESQUEMAS_DE_FORA.has(u.protocol) ? u.href : null;
}

/**
 * The bytes with every reply written as a reply: a note that answers another
 * (/IRT) keeps its text and its place in the thread but shows nothing of its
 * own on the page (an empty appearance), as other editors write replies;
 * the viewer gives it the note's icon, which other readers then draw over
 * the text it answers. The bytes as they are when there is no reply, or
 * when they do not read.
 */
export async function respostasSemIcone(bytes: Uint8Array): Promise<Uint8Array> {
  // A file without the key has no reply: nothing to read.
  if (!contem(bytes, '/IRT')) return bytes;
  const lib = await import('pdf-lib');
  const { PDFArray, PDFDict, PDFName, PDFRef } = lib;
  let doc: import('pdf-lib').PDFDocument;
  try {
    doc = await lib.PDFDocument.load(bytes, { updateMetadata: false, throwOnInvalidObject: false });
  } catch {
    return bytes;
  }
  let vazio: import('pdf-lib').PDFRef | null = null;
  let mudou = false;
  for (const pagina of doc.getPages()) {
    const lista = pagina.node.lookup(PDFName.of('Annots'));
    if (!(lista instanceof PDFArray)) continue;
    for (let i = 0; i < lista.size(); i++) {
      const item = lista.get(i);
      const a = item instanceof PDFRef ? doc.context.lookup(item) : item;
      if (!(a instanceof PDFDict) || a.get(PDFName.of('Subtype'))?.toString() !== '/Text' || a.get(PDFName.of('IRT')) === undefined) continue;
      vazio ??= doc.context.register(doc.context.stream('', { Type: 'XObject', Subtype: 'Form', BBox: [0, 0, 0, 0], Resources: {} }));
      const ap = a.lookup(PDFName.of('AP'));
      const n = ap instanceof PDFDict ? ap.get(PDFName.of('N')) : undefined;
      if (n instanceof PDFRef && n.objectNumber === vazio.objectNumber) continue;
      a.set(PDFName.of('AP'), doc.context.obj({ N: vazio }));
      mudou = true;
    }
  }
  return mudou ? doc.save({ updateFieldAppearances: false, addDefaultPage: false }) : bytes;
}

/** Whether the bytes hold the text (Latin-1) anywhere. */
function contem(bytes: Uint8Array, texto: string): boolean {
  const alvo = Array.from(texto, (c) => c.charCodeAt(0));
  fora: for (let i = 0; i + alvo.length <= bytes.length; i++) {
    for (let j = 0; j < alvo.length; j++) if (bytes[i + j] !== alvo[j]) continue fora;
    return true;
  }
  return false;
}

/**
 * The comment kinds the engine draws again from their dictionary. Text
 * marks are not among them: the viewer moves one by its Rect alone, its
 * QuadPoints left where the text was, and drawn from those it would go back.
 */
export const REDESENHAVEIS: ReadonlySet<string> = new Set(['Text', 'FreeText', 'Line', 'Square', 'Circle', 'Polygon', 'PolyLine', 'Ink', 'Caret']);

/** A comment to draw again: its page (from 1) and its place in the page's annotations. */
export interface ComentarioParaRedesenhar {
  readonly pagina: number;
  readonly indice: number;
}

/**
 * The comments of the bytes whose unique name (NM) is one of `nomes`, of a
 * kind the engine draws, by page and place among the page's annotations:
 * those the viewer drew, to be drawn again by the engine. None when the
 * bytes do not read. Replies are left as they are: they show nothing of
 * their own.
 */
export async function comentariosParaRedesenhar(bytes: Uint8Array, nomes: ReadonlySet<string>): Promise<ComentarioParaRedesenhar[]> {
  if (nomes.size === 0) return [];
  // The viewer writes its names as plain text: a file that holds none of
  // them where it can be seen (no object streams) is not read.
  if (!contem(bytes, '/ObjStm') && (!contem(bytes, '/NM') || (nomes.size <= 50 && ![...nomes].some((n) => contem(bytes, n))))) return [];
  const lib = await import('pdf-lib');
  const { PDFArray, PDFDict, PDFName, PDFRef, PDFString, PDFHexString } = lib;
  let doc: import('pdf-lib').PDFDocument;
  try {
    doc = await lib.PDFDocument.load(bytes, { updateMetadata: false, throwOnInvalidObject: false, ignoreEncryption: true });
  } catch {
    return [];
  }
  const out: ComentarioParaRedesenhar[] = [];
  doc.getPages().forEach((pagina, p) => {
    const lista = pagina.node.lookup(PDFName.of('Annots'));
    if (!(lista instanceof PDFArray)) return;
    for (let i = 0; i < lista.size(); i++) {
      const item = lista.get(i);
      const a = item instanceof PDFRef ? doc.context.lookup(item) : item;
      if (!(a instanceof PDFDict)) continue;
      const nm = a.get(PDFName.of('NM'));
      const nome = nm instanceof PDFString || nm instanceof PDFHexString ? nm.decodeText() : null;
      const tipo = a.get(PDFName.of('Subtype'))?.toString().slice(1) ?? '';
      // A reply keeps the empty appearance it is written with (respostasSemIcone).
      const resposta = a.get(PDFName.of('IRT')) !== undefined;
      if (nome !== null && nomes.has(nome) && REDESENHAVEIS.has(tipo) && !resposta) out.push({ pagina: p + 1, indice: i });
    }
  });
  return out;
}

/** What this file asks of the engine: one operation over files, its report and its PDF. */
export type ChamarOMotorDosComentarios = (operacao: string, opcoes: unknown, arquivos: readonly Uint8Array[]) => Promise<{ relatorio: unknown; bytes: Uint8Array | null }>;

/**
 * The bytes with the comments the viewer drew (named by NM) drawn again by
 * the engine with its own appearances, so that every reader draws them as
 * the engine's own; the comments keep their kind, text and place. All in
 * one edit; when the engine refuses it (a text its fonts cannot draw, say),
 * each comment alone, those it refuses keeping the viewer's appearance.
 * The bytes as they are when there is nothing to draw. `criados`: the
 * comments (page from 1, place in its list) that the page made since the
 * usage rights of the document were read, as the worker found them: drawn
 * again as still being made, so that rights that grant making comments and
 * not changing them hold.
 */
export async function comAparenciasDoMotor(
  bytes: Uint8Array,
  nomes: ReadonlySet<string>,
  chamar: ChamarOMotorDosComentarios,
  nome: string,
  criados: readonly { readonly pagina: number; readonly indice: number }[] = [],
): Promise<Uint8Array> {
  const lista = await comentariosParaRedesenhar(bytes, nomes);
  if (lista.length === 0) return bytes;
  const criado = (c: ComentarioParaRedesenhar) => criados.some((x) => x.pagina === c.pagina && x.indice === c.indice);
  const redesenhar = async (b: Uint8Array, itens: readonly ComentarioParaRedesenhar[]) =>
    (await chamar('editar-comentarios', { nome, acoes: itens.map((c) => ({ tipo: 'redesenhar', pagina: c.pagina, indice: c.indice, ...(criado(c) ? { criado: true } : {}) })) }, [b]))
      .bytes;
  try {
    const feito = await redesenhar(bytes, lista);
    if (feito) return feito;
  } catch {
    // Each one alone below.
  }
  let atual = bytes;
  for (const c of lista) {
    try {
      atual = (await redesenhar(atual, [c])) ?? atual;
    } catch {
      // This one keeps the viewer's appearance.
    }
  }
  return atual;
}
