// Page organising done in the page with pdf-lib: moving, deleting,
// duplicating and rotating pages, and inserting pages of another PDF. No
// native operation does these. Each step takes the document's bytes and
// answers new bytes, which the page keeps as a version of its own.
//
// The page tree is rewritten flat under its root, with the attributes pages
// inherited from the nodes above them written into each page first, so that
// a page keeps its size, resources and rotation wherever it goes. A deleted
// page leaves the file: what pointed at it (outline entries, links, the
// structure tree) points at nothing, its form fields leave the form, and
// whatever only it used is not written.
import type { PDFDict, PDFDocument, PDFObject, PDFPage, PDFRef } from 'pdf-lib';

type PdfLib = typeof import('pdf-lib');

let carregada: Promise<PdfLib> | null = null;

/** pdf-lib, loaded the first time a page is organised. */
function pdfLib(): Promise<PdfLib> {
  carregada ??= import('pdf-lib');
  return carregada;
}

/** Why a step was refused, in the page's words (a dictionary key and its values). */
export class RecusaDeOrganizar extends Error {
  constructor(
    readonly chave: string,
    readonly valores: Record<string, unknown> = {},
  ) {
    super(chave);
  }
}

/** One step of organising; page numbers count from 0 here. */
export type PassoDeOrganizar =
  /** The page at `de` ends at position `para` of the new order. */
  | { readonly tipo: 'mover'; readonly de: number; readonly para: number }
  | { readonly tipo: 'excluir'; readonly paginas: readonly number[] }
  /** A copy of each page right after it. */
  | { readonly tipo: 'duplicar'; readonly paginas: readonly number[] }
  /** Clockwise, in multiples of 90 degrees. */
  | { readonly tipo: 'girar'; readonly paginas: readonly number[]; readonly graus: number }
  /** Every page of another PDF (or those listed), put before position `em` (0 to the page count). */
  | { readonly tipo: 'inserir'; readonly outro: Uint8Array; readonly em: number; readonly paginas?: readonly number[] };

const OPCOES_DE_LEITURA = { updateMetadata: false } as const;

async function ler(lib: PdfLib, bytes: Uint8Array, doOutro: boolean): Promise<PDFDocument> {
  try {
    return await lib.PDFDocument.load(bytes, OPCOES_DE_LEITURA);
  } catch (e) {
    // pdf-lib's errors are built for old engines, where they lose their class.
    const texto = e instanceof Error ? e.message : String(e);
    if (e instanceof lib.EncryptedPDFError || /\bis encrypted\b/.test(texto)) throw new RecusaDeOrganizar(doOutro ? 'organizar.outroComSenha' : 'organizar.comSenha');
    throw new RecusaDeOrganizar(doOutro ? 'organizar.outroIlegivel' : 'organizar.ilegivel', { motivo: texto });
  }
}

function conferirPaginas(paginas: readonly number[], total: number): void {
  for (const p of paginas) {
    if (!Number.isInteger(p) || p < 0 || p >= total) throw new RecusaDeOrganizar('organizar.semPagina', { pagina: p + 1, total });
  }
}

/** Runs one step on the bytes; answers the new document's bytes. */
export async function organizar(bytes: Uint8Array, passo: PassoDeOrganizar): Promise<Uint8Array> {
  const lib = await pdfLib();
  const doc = await ler(lib, bytes, false);
  const paginas = doc.getPages();
  const total = paginas.length;
  let nova: PDFPage[];
  let removidas: PDFPage[] = [];
  switch (passo.tipo) {
    case 'mover': {
      conferirPaginas([passo.de, passo.para], total);
      nova = paginas.slice();
      const [p] = nova.splice(passo.de, 1);
      nova.splice(passo.para, 0, p);
      break;
    }
    case 'excluir': {
      conferirPaginas(passo.paginas, total);
      const fora = new Set(passo.paginas);
      if (fora.size >= total) throw new RecusaDeOrganizar('organizar.todas');
      nova = paginas.filter((_, i) => !fora.has(i));
      removidas = paginas.filter((_, i) => fora.has(i));
      break;
    }
    case 'duplicar': {
      conferirPaginas(passo.paginas, total);
      const dobrar = [...new Set(passo.paginas)].sort((a, b) => a - b);
      const copias = await doc.copyPages(doc, dobrar);
      const de = new Map(dobrar.map((p, k) => [p, copias[k]]));
      nova = paginas.flatMap((p, i) => (de.has(i) ? [p, de.get(i)!] : [p]));
      break;
    }
    case 'girar': {
      conferirPaginas(passo.paginas, total);
      if (!Number.isInteger(passo.graus / 90)) throw new RecusaDeOrganizar('organizar.graus');
      nova = paginas;
      for (const i of new Set(passo.paginas)) {
        const p = paginas[i];
        p.setRotation(lib.degrees((((p.getRotation().angle + passo.graus) % 360) + 360) % 360));
      }
      break;
    }
    case 'inserir': {
      if (!Number.isInteger(passo.em) || passo.em < 0 || passo.em > total) throw new RecusaDeOrganizar('organizar.semPagina', { pagina: passo.em, total });
      const outro = await ler(lib, passo.outro, true);
      const n = outro.getPageCount();
      const escolhidas = passo.paginas ?? Array.from({ length: n }, (_, i) => i);
      for (const p of escolhidas) {
        if (!Number.isInteger(p) || p < 0 || p >= n) throw new RecusaDeOrganizar('organizar.semPaginaNoOutro', { pagina: p + 1, total: n });
      }
      if (escolhidas.length === 0) throw new RecusaDeOrganizar('organizar.outroVazio');
      const copias = await doc.copyPages(outro, [...escolhidas]);
      nova = [...paginas.slice(0, passo.em), ...copias, ...paginas.slice(passo.em)];
      juntarCampos(lib, doc, outro, copias);
      break;
    }
  }
  arvorePlana(lib, doc, paginas, nova);
  if (removidas.length > 0) esquecer(lib, doc, removidas);
  recolher(lib, doc);
  return doc.save({ updateFieldAppearances: false, addDefaultPage: false });
}

/**
 * The form fields of inserted pages join the document's form: each widget's
 * top field goes into its field list (a field whose name the form already
 * has is renamed with a number, so that two fields never share a value),
 * and the other form's default resources and appearance come along where
 * this one has none.
 */
function juntarCampos(lib: PdfLib, doc: PDFDocument, outro: PDFDocument, copias: readonly PDFPage[]): void {
  const { PDFArray, PDFDict, PDFName, PDFRef, PDFString, PDFHexString } = lib;
  const raizes: PDFRef[] = [];
  const vistas = new Set<string>();
  for (const pagina of copias) {
    const anotacoes = pagina.node.lookup(PDFName.of('Annots'));
    if (!(anotacoes instanceof PDFArray)) continue;
    for (let i = 0; i < anotacoes.size(); i++) {
      const primeira = anotacoes.get(i);
      if (!(primeira instanceof PDFRef)) continue;
      let ref: PDFRef = primeira;
      const widget = doc.context.lookup(ref);
      if (!(widget instanceof PDFDict) || widget.get(PDFName.of('Subtype'))?.toString() !== '/Widget') continue;
      let d: PDFDict = widget;
      // Up to the top field, a bounded walk.
      for (let n = 0; n < 64; n++) {
        const pai: PDFObject | undefined = d.get(PDFName.of('Parent'));
        const acima: PDFObject | undefined = pai instanceof PDFRef ? doc.context.lookup(pai) : undefined;
        if (!(pai instanceof PDFRef) || !(acima instanceof PDFDict)) break;
        ref = pai;
        d = acima;
      }
      if (!vistas.has(ref.toString())) {
        vistas.add(ref.toString());
        raizes.push(ref);
      }
    }
  }
  if (raizes.length === 0) return;
  let form = doc.catalog.lookup(PDFName.of('AcroForm'));
  if (!(form instanceof PDFDict)) {
    form = doc.context.obj({});
    doc.catalog.set(PDFName.of('AcroForm'), doc.context.register(form as PDFDict));
  }
  const acro = form as PDFDict;
  let campos = acro.lookup(PDFName.of('Fields'));
  if (!(campos instanceof PDFArray)) {
    campos = doc.context.obj([]);
    acro.set(PDFName.of('Fields'), campos as import('pdf-lib').PDFArray);
  }
  const lista = campos as import('pdf-lib').PDFArray;
  const nomeDe = (r: PDFObject) => {
    const d = r instanceof PDFRef ? doc.context.lookup(r) : r;
    const t = d instanceof PDFDict ? d.get(PDFName.of('T')) : undefined;
    return t instanceof PDFString || t instanceof PDFHexString ? t.decodeText() : null;
  };
  const usados = new Set<string>();
  for (let i = 0; i < lista.size(); i++) {
    const n = nomeDe(lista.get(i));
    if (n !== null) usados.add(n);
  }
  for (const r of raizes) {
    const d = doc.context.lookup(r) as PDFDict;
    const nome = nomeDe(r);
    if (nome !== null && usados.has(nome)) {
      let k = 2;
      while (usados.has(`${nome} (${k})`)) k++;
      d.set(PDFName.of('T'), PDFHexString.fromText(`${nome} (${k})`));
      usados.add(`${nome} (${k})`);
    } else if (nome !== null) usados.add(nome);
    lista.push(r);
  }
  const dele = outro.catalog.lookup(PDFName.of('AcroForm'));
  if (dele instanceof PDFDict) {
    for (const chave of ['DA', 'NeedAppearances']) {
      const v = dele.get(PDFName.of(chave));
      if (v !== undefined && acro.get(PDFName.of(chave)) === undefined) acro.set(PDFName.of(chave), v);
    }
    // The other form's resources, copied into this document.
    const dr = dele.get(PDFName.of('DR'));
    if (dr !== undefined && acro.get(PDFName.of('DR')) === undefined) {
      const copiado = lib.PDFObjectCopier.for(outro.context, doc.context).copy(dr);
      acro.set(PDFName.of('DR'), copiado);
    }
  }
}

const HERDAVEIS = ['Resources', 'MediaBox', 'CropBox', 'Rotate'] as const;

/** The page tree as one node holding the pages in their new order. */
function arvorePlana(lib: PdfLib, doc: PDFDocument, antigas: readonly PDFPage[], nova: readonly PDFPage[]): void {
  const { PDFName, PDFNumber } = lib;
  // What each page inherits becomes its own before its parents change.
  for (const p of [...antigas, ...nova]) {
    for (const nome of HERDAVEIS) {
      const k = PDFName.of(nome);
      if (p.node.get(k) !== undefined) continue;
      const v = p.node.getInheritableAttribute(k);
      if (v !== undefined) p.node.set(k, v);
    }
  }
  const raizRef = doc.catalog.get(PDFName.of('Pages')) as PDFRef;
  const raiz = doc.catalog.Pages();
  for (const nome of HERDAVEIS) raiz.delete(PDFName.of(nome));
  raiz.delete(PDFName.of('Parent'));
  raiz.set(PDFName.of('Kids'), doc.context.obj(nova.map((p) => p.ref)));
  raiz.set(PDFName.of('Count'), PDFNumber.of(nova.length));
  for (const p of nova) p.node.setParent(raizRef);
}

// Arrays whose entries are a list of things (a reference to something gone
// leaves the list); in any other place such a reference becomes null.
const LISTAS = new Set(['/Kids', '/Fields', '/Annots', '/CO']);

/** Takes the deleted pages, and the annotations on them, out of what refers to them. */
function esquecer(lib: PdfLib, doc: PDFDocument, removidas: readonly PDFPage[]): void {
  const { PDFArray, PDFDict, PDFName, PDFNull, PDFRef, PDFStream } = lib;
  const fora = new Set<string>();
  for (const p of removidas) {
    fora.add(p.ref.toString());
    const anotacoes = p.node.lookup(PDFName.of('Annots'));
    if (anotacoes instanceof PDFArray) {
      for (let i = 0; i < anotacoes.size(); i++) {
        const a = anotacoes.get(i);
        if (a instanceof PDFRef) fora.add(a.toString());
      }
    }
  }
  const vistos = new Set<PDFObject>();
  const limpar = (o: PDFObject | undefined, chave: string | null): void => {
    if (o === undefined || vistos.has(o)) return;
    vistos.add(o);
    if (o instanceof PDFArray) {
      for (let i = o.size() - 1; i >= 0; i--) {
        const v = o.get(i);
        if (v instanceof PDFRef && fora.has(v.toString())) {
          if (chave !== null && LISTAS.has(chave)) o.remove(i);
          else o.set(i, PDFNull);
        } else {
          limpar(v, null);
        }
      }
      return;
    }
    const dict = o instanceof PDFStream ? o.dict : o instanceof PDFDict ? o : null;
    if (dict) {
      for (const [k, v] of dict.entries()) {
        if (v instanceof PDFRef && fora.has(v.toString())) dict.set(k, PDFNull);
        else limpar(v, k.toString());
      }
      return;
    }
    if (o instanceof PDFRef && !fora.has(o.toString())) limpar(doc.context.lookup(o), chave);
  };
  limpar(doc.context.trailerInfo.Root, null);
  limpar(doc.context.trailerInfo.Info, null);
}

/** Drops every object nothing reachable from the trailer refers to. */
function recolher(lib: PdfLib, doc: PDFDocument): void {
  const { PDFArray, PDFDict, PDFRef, PDFStream } = lib;
  const vivos = new Set<string>();
  const pilha: PDFObject[] = [];
  const { Root, Info, Encrypt } = doc.context.trailerInfo;
  for (const o of [Root, Info, Encrypt]) if (o) pilha.push(o);
  while (pilha.length > 0) {
    const o = pilha.pop()!;
    if (o instanceof PDFRef) {
      const k = o.toString();
      if (vivos.has(k)) continue;
      vivos.add(k);
      const alvo = doc.context.lookup(o);
      if (alvo) pilha.push(alvo);
    } else if (o instanceof PDFArray) {
      for (let i = 0; i < o.size(); i++) pilha.push(o.get(i));
    } else if (o instanceof PDFStream) {
      for (const [, v] of o.dict.entries()) pilha.push(v);
    } else if (o instanceof PDFDict) {
      for (const [, v] of o.entries()) pilha.push(v);
    }
  }
  for (const [ref] of doc.context.enumerateIndirectObjects()) {
    if (!vivos.has(ref.toString())) doc.context.delete(ref);
  }
}
