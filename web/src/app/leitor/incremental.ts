// Saving a document as an incremental update: the bytes it was opened from,
// untouched, and after them only the objects that the viewer's rewrite holds
// differently (a comment, a field value, the page that lists them), with a
// cross-reference section that points back at the one before. A signature
// covers the bytes it was made over, so the changes a signature permits
// leave it valid; a full rewrite would move every byte and break it.
//
// The viewer writes a document whole, keeping the objects' numbers: what the
// update holds is found by reading both with pdf-lib and comparing each
// object of the rewrite with the object of the same number in the base, by
// value (the rewrite orders a dictionary's keys and writes hex strings in
// other letters): an object written again unchanged stays out, since an
// update that repeats the signature's own dictionary, or a page's contents,
// reads as a change to them. So does the name (/NM) that the viewer gives
// every annotation it writes: an object that gained only that name is left
// as it was (a signature's own widget rewritten with one reads as a change
// to the signature).
import type { PDFDict as Dicionario, PDFObject, PDFRef } from 'pdf-lib';

type PdfLib = typeof import('pdf-lib');

let carregada: Promise<PdfLib> | null = null;

function pdfLib(): Promise<PdfLib> {
  carregada ??= import('pdf-lib');
  return carregada;
}

const latin1 = (s: string) => Uint8Array.from(s, (c) => c.charCodeAt(0) & 0xff);

/** The bytes of an object as pdf-lib writes it. */
function bytesDe(o: PDFObject): Uint8Array {
  const b = new Uint8Array(o.sizeInBytes());
  o.copyBytesInto(b, 0);
  return b;
}

function iguais(a: Uint8Array, b: Uint8Array): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

/**
 * Whether two objects hold the same value: dictionaries whatever the order
 * of their keys, strings by their bytes, numbers by value, references by
 * number, streams by their dictionary (less its length) and their bytes as
 * stored. Past 64 levels they count as different.
 */
export function mesmoValor(lib: PdfLib, a: PDFObject, b: PDFObject, nivel = 0, ignorar: readonly string[] = []): boolean {
  if (nivel > 64) return false;
  const { PDFDict, PDFArray, PDFRef, PDFName, PDFNumber, PDFString, PDFHexString, PDFStream } = lib;
  if (a instanceof PDFStream || b instanceof PDFStream) {
    if (!(a instanceof PDFStream && b instanceof PDFStream)) return false;
    const semTamanho = (d: Dicionario) => {
      const m = new Map<string, PDFObject>(d.entries().map(([k, v]) => [k.asString(), v] as const));
      m.delete('/Length');
      return m;
    };
    const da = semTamanho(a.dict);
    const db = semTamanho(b.dict);
    if (da.size !== db.size) return false;
    for (const [k, v] of da) {
      const w = db.get(k);
      if (w === undefined || !mesmoValor(lib, v, w, nivel + 1)) return false;
    }
    return iguais(a.getContents(), b.getContents());
  }
  if (a instanceof PDFDict && b instanceof PDFDict) {
    const ka = a.keys().filter((k) => !ignorar.includes(k.asString()));
    if (ka.length !== b.keys().filter((k) => !ignorar.includes(k.asString())).length) return false;
    for (const k of ka) {
      const w = b.get(k);
      const v = a.get(k);
      if (w === undefined || v === undefined || !mesmoValor(lib, v, w, nivel + 1)) return false;
    }
    return true;
  }
  if (a instanceof PDFArray && b instanceof PDFArray) {
    if (a.size() !== b.size()) return false;
    for (let i = 0; i < a.size(); i++) if (!mesmoValor(lib, a.get(i), b.get(i), nivel + 1)) return false;
    return true;
  }
  if (a instanceof PDFRef && b instanceof PDFRef) return a.objectNumber === b.objectNumber && a.generationNumber === b.generationNumber;
  if (a instanceof PDFName && b instanceof PDFName) return a.asString() === b.asString();
  if (a instanceof PDFNumber && b instanceof PDFNumber) return mesmoNumero(a.asNumber(), b.asNumber());
  if ((a instanceof PDFString || a instanceof PDFHexString) && (b instanceof PDFString || b instanceof PDFHexString)) return iguais(a.asBytes(), b.asBytes());
  return iguais(bytesDe(a), bytesDe(b));
}

/** The viewer writes real numbers in single precision: 595.28 comes back as 595.28003. */
function mesmoNumero(a: number, b: number): boolean {
  return a === b || Math.fround(a) === Math.fround(b);
}

/**
 * What the update writes for an object that changed: where both are
 * dictionaries, the base's own, with only the entries whose value changed
 * taken from the rewrite (and those it dropped dropped), so that what the
 * person did not change keeps its bytes' value exactly; anything else as
 * rewritten.
 */
function fundido(lib: PdfLib, velho: PDFObject | undefined, novo: PDFObject, ignorar: readonly string[]): PDFObject {
  const { PDFDict, PDFStream } = lib;
  if (!(velho instanceof PDFDict) || !(novo instanceof PDFDict) || velho instanceof PDFStream || novo instanceof PDFStream) return novo;
  const saida = velho.clone();
  for (const [k, v] of novo.entries()) {
    if (ignorar.includes(k.asString())) continue;
    const antes = velho.get(k);
    if (antes === undefined || !mesmoValor(lib, antes, v)) saida.set(k, v);
  }
  for (const k of velho.keys()) if (!novo.has(k)) saida.delete(k);
  return saida;
}

/** Where the base's last cross-reference section starts, and whether it is a stream; null when the end does not read. */
export function ultimaReferencia(bytes: Uint8Array): { inicio: number; fluxo: boolean } | null {
  const fim = new TextDecoder('latin1').decode(bytes.subarray(Math.max(0, bytes.length - 2048)));
  const m = /startxref\s+(\d+)\s+%%EOF\s*$/.exec(fim) ?? /startxref\s+(\d+)\s+%%EOF/.exec(fim.slice(fim.lastIndexOf('startxref')));
  if (!m) return null;
  const inicio = Number(m[1]);
  if (!Number.isSafeInteger(inicio) || inicio <= 0 || inicio >= bytes.length) return null;
  const aqui = new TextDecoder('latin1').decode(bytes.subarray(inicio, inicio + 32));
  if (aqui.startsWith('xref')) return { inicio, fluxo: false };
  if (/^\d+\s+\d+\s+obj/.test(aqui)) return { inicio, fluxo: true };
  return null;
}

/**
 * The base followed by an update that makes it read as `reescrito`; the
 * base when nothing differs; null when the two do not read, or the rewrite
 * changed what the update cannot carry (another root, objects renumbered).
 */
export async function atualizacaoIncremental(base: Uint8Array, reescrito: Uint8Array, semDireitosDeUso = false): Promise<Uint8Array | null> {
  const ultima = ultimaReferencia(base);
  if (!ultima) return null;
  const lib = await pdfLib();
  const lidos = await lerOsDois(lib, base, reescrito);
  if (!lidos) return null;
  const [antes, depois] = lidos;
  const raiz = depois.context.trailerInfo.Root as PDFRef | undefined;
  const raizAntes = antes.context.trailerInfo.Root as PDFRef | undefined;
  if (!raiz || !raizAntes || raiz.toString() !== raizAntes.toString()) return null;
  // Usage rights that the change voids leave the catalog with it, as the
  // engine's own saves take them out: a reader would otherwise find them
  // broken at every opening. The signatures of usage rights the rewrite no
  // longer names (taken out here or by an engine edit on the way) are freed
  // in the update: left in the object table, a later reading would take
  // one for the author's.
  if (semDireitosDeUso) tirarDireitosDeUso(lib, depois);
  const restam = new Set(concessoes(lib, depois).map((c) => c.assinatura.toString()));
  const livres = concessoes(lib, antes)
    .map((c) => c.assinatura)
    .filter((a) => !restam.has(a.toString()));
  const livre = (ref: PDFRef) => livres.some((l) => l.objectNumber === ref.objectNumber);

  const mudados: [PDFRef, Uint8Array][] = [];
  for (const [ref, obj] of depois.context.enumerateIndirectObjects()) {
    const velho = antes.context.lookup(ref);
    // The viewer's name for an annotation that had none is not a change of the person's.
    const ganhouNome = velho instanceof lib.PDFDict && obj instanceof lib.PDFDict && !velho.has(lib.PDFName.of('NM')) && obj.has(lib.PDFName.of('NM'));
    const ignorar = ganhouNome ? ['/NM'] : [];
    if ((velho && mesmoValor(lib, velho, obj, 0, ignorar)) || livre(ref)) continue;
    mudados.push([ref, bytesDe(fundido(lib, velho, obj, ignorar))]);
  }
  if (mudados.length === 0) return base;
  mudados.sort((a, b) => a[0].objectNumber - b[0].objectNumber);

  const partes: Uint8Array[] = [base];
  let pos = base.length;
  const por = (b: Uint8Array) => {
    partes.push(b);
    pos += b.length;
  };
  // The base may end without a line break after its %%EOF.
  const ultimoByte = base[base.length - 1];
  if (ultimoByte !== 0x0a && ultimoByte !== 0x0d) por(latin1('\n'));
  const lugares = new Map<number, { pos: number; geracao: number; livre?: true }>();
  // A freed object's entry: free, the next free number 0, the generation its number takes if used again.
  for (const ref of livres) lugares.set(ref.objectNumber, { pos: 0, geracao: Math.min(ref.generationNumber + 1, 65535), livre: true });
  for (const [ref, corpo] of mudados) {
    lugares.set(ref.objectNumber, { pos, geracao: ref.generationNumber });
    por(latin1(`${ref.objectNumber} ${ref.generationNumber} obj\n`));
    por(corpo);
    por(latin1('\nendobj\n'));
  }
  const tamanho = Math.max(antes.context.largestObjectNumber, depois.context.largestObjectNumber) + 1 + (ultima.fluxo ? 1 : 0);
  const info = depois.context.trailerInfo.Info ?? antes.context.trailerInfo.Info;
  const id = antes.context.trailerInfo.ID ?? depois.context.trailerInfo.ID;
  const extras = `${info ? ` /Info ${info.toString()}` : ''}${id ? ` /ID ${id.toString()}` : ''}`;
  const comeco = pos;
  if (!ultima.fluxo) {
    let tabela = 'xref\n';
    for (const [inicio, numeros] of trechos([...lugares.keys()])) {
      tabela += `${inicio} ${numeros.length}\n`;
      for (const n of numeros) {
        const l = lugares.get(n)!;
        tabela += `${String(l.pos).padStart(10, '0')} ${String(l.geracao).padStart(5, '0')} ${l.livre ? 'f' : 'n'}\r\n`;
      }
    }
    tabela += `trailer\n<< /Size ${tamanho} /Root ${raiz.toString()}${extras} /Prev ${ultima.inicio} >>\nstartxref\n${comeco}\n%%EOF\n`;
    por(latin1(tabela));
  } else {
    // A base whose sections are streams gets one too: its own object, the last number.
    const proprio = tamanho - 1;
    lugares.set(proprio, { pos: comeco, geracao: 0 });
    const numeros = [...lugares.keys()].sort((a, b) => a - b);
    const linhas = new Uint8Array(numeros.length * 7);
    numeros.forEach((n, i) => {
      const l = lugares.get(n)!;
      const o = i * 7;
      linhas[o] = l.livre ? 0 : 1;
      linhas[o + 1] = (l.pos >>> 24) & 0xff;
      linhas[o + 2] = (l.pos >>> 16) & 0xff;
      linhas[o + 3] = (l.pos >>> 8) & 0xff;
      linhas[o + 4] = l.pos & 0xff;
      linhas[o + 5] = (l.geracao >>> 8) & 0xff;
      linhas[o + 6] = l.geracao & 0xff;
    });
    const indice = trechos(numeros).flatMap(([inicio, ns]) => [inicio, ns.length]).join(' ');
    por(
      latin1(
        `${proprio} 0 obj\n<< /Type /XRef /Size ${tamanho} /Root ${raiz.toString()}${extras} /Prev ${ultima.inicio} /W [1 4 2] /Index [${indice}] /Length ${linhas.length} >>\nstream\n`,
      ),
    );
    por(linhas);
    por(latin1(`\nendstream\nendobj\nstartxref\n${comeco}\n%%EOF\n`));
  }
  const saida = new Uint8Array(pos);
  let k = 0;
  for (const p of partes) {
    saida.set(p, k);
    k += p.length;
  }
  return saida;
}

type Documento = Awaited<ReturnType<PdfLib['PDFDocument']['load']>>;

async function lerOsDois(lib: PdfLib, base: Uint8Array, reescrito: Uint8Array): Promise<[Documento, Documento] | null> {
  const opcoes = { updateMetadata: false, throwOnInvalidObject: false } as const;
  try {
    return [await lib.PDFDocument.load(base, opcoes), await lib.PDFDocument.load(reescrito, opcoes)];
  } catch {
    return null;
  }
}

// Usage rights (Reader's extended features on a form): a signature that the
// catalog's /Perms names under /UR3 (or the older /UR), whose references
// are all usage-rights transforms; their parameters list what each kind of
// change may do (/Annots [/Create /Delete /Modify ...], /Form [/FillIn
// /Add /Delete ...]). One that a signature field holds as its value is that
// signer's, not usage rights.
const CHAVES_DOS_DIREITOS = ['/UR3', '/UR'] as const;

function dicionarioDe(lib: PdfLib, doc: Documento, o: PDFObject | undefined): Dicionario | null {
  const d = o instanceof lib.PDFRef ? doc.context.lookup(o) : o;
  return d instanceof lib.PDFDict && !(d instanceof lib.PDFStream) ? d : null;
}

/** Each usage-rights signature of the document and what it grants (key → names); empty when it has none. */
function concessoes(lib: PdfLib, doc: Documento): { assinatura: PDFRef; concede: Map<string, Set<string>> }[] {
  const { PDFArray, PDFName, PDFRef } = lib;
  const perms = dicionarioDe(lib, doc, doc.catalog.get(PDFName.of('Perms')));
  if (!perms) return [];
  const deCampos = new Set<string>();
  for (const [, o] of doc.context.enumerateIndirectObjects()) {
    const d = dicionarioDe(lib, doc, o);
    const v = d?.get(PDFName.of('V'));
    if (d?.get(PDFName.of('FT'))?.toString() === '/Sig' && v instanceof PDFRef) deCampos.add(v.toString());
  }
  const out: { assinatura: PDFRef; concede: Map<string, Set<string>> }[] = [];
  for (const chave of CHAVES_DOS_DIREITOS) {
    const entrada = perms.get(PDFName.of(chave.slice(1)));
    if (!(entrada instanceof PDFRef) || deCampos.has(entrada.toString())) continue;
    const referencias = doc.context.lookup(dicionarioDe(lib, doc, entrada)?.get(PDFName.of('Reference')));
    if (!(referencias instanceof PDFArray) || referencias.size() === 0) continue;
    const concede = new Map<string, Set<string>>();
    let deDireitos = true;
    for (let i = 0; i < referencias.size(); i++) {
      const transformacao = dicionarioDe(lib, doc, referencias.get(i));
      const metodo = transformacao?.get(PDFName.of('TransformMethod'))?.toString();
      if (metodo !== '/UR3' && metodo !== '/UR') deDireitos = false;
      const parametros = transformacao ? dicionarioDe(lib, doc, transformacao.get(PDFName.of('TransformParams'))) : null;
      for (const [k, v] of parametros?.entries() ?? []) {
        const lista = doc.context.lookup(v);
        if (!(lista instanceof PDFArray)) continue;
        const nomes = concede.get(k.asString()) ?? new Set<string>();
        for (let j = 0; j < lista.size(); j++) nomes.add(lista.get(j).toString());
        concede.set(k.asString(), nomes);
      }
    }
    if (deDireitos) out.push({ assinatura: entrada, concede });
  }
  return out;
}

/** Takes the usage rights out of the catalog. */
function tirarDireitosDeUso(lib: PdfLib, doc: Documento): void {
  const { PDFName, PDFRef } = lib;
  const entrada = doc.catalog.get(PDFName.of('Perms'));
  const perms = dicionarioDe(lib, doc, entrada);
  const assinaturas = concessoes(lib, doc).map((c) => c.assinatura);
  if (!perms || assinaturas.length === 0) return;
  for (const chave of CHAVES_DOS_DIREITOS) {
    const ref = perms.get(PDFName.of(chave.slice(1)));
    if (ref instanceof PDFRef && assinaturas.some((a) => a.toString() === ref.toString())) perms.delete(PDFName.of(chave.slice(1)));
  }
  if (perms.keys().length > 0) {
    // A /Perms held directly changes the catalog; one of its own changes only itself.
    if (!(entrada instanceof PDFRef)) doc.catalog.set(PDFName.of('Perms'), perms);
  } else doc.catalog.delete(PDFName.of('Perms'));
}

/** Whether a document carries usage rights; false when it does not read. */
export async function temDireitosDeUso(bytes: Uint8Array): Promise<boolean> {
  const lib = await pdfLib();
  try {
    return concessoes(lib, await lib.PDFDocument.load(bytes, { updateMetadata: false, throwOnInvalidObject: false })).length > 0;
  } catch {
    return false;
  }
}

/** What the worker answers of a change made under usage rights (its operation direitos-de-uso). */
export interface DireitosDaMudanca {
  /** Whether every usage-rights signature of the document before grants all the change does. */
  readonly concedida: boolean;
  /** Whether the changed document still carries usage rights (an engine edit on the way takes out those it voids, and says so). */
  readonly restam: boolean;
  /** The comments the change adds, by page (from 1) and place in the page's list. */
  readonly criados: readonly { readonly pagina: number; readonly indice: number }[];
}

/**
 * The worker's answer to direitos-de-uso (the document before, the one
 * changed): null when the document before carries no usage rights. An
 * answer that does not read throws: it judged nothing.
 */
export function lerDireitosDaMudanca(relatorio: unknown): DireitosDaMudanca | null {
  const r = relatorio as { comDireitos?: unknown; concedida?: unknown; restam?: unknown; criados?: unknown } | null;
  if (r?.comDireitos === false) return null;
  const ilegivel = () => new Error('direitos-de-uso: resposta ilegível');
  if (r?.comDireitos !== true || typeof r.concedida !== 'boolean' || typeof r.restam !== 'boolean' || !Array.isArray(r.criados)) throw ilegivel();
  const criados: { pagina: number; indice: number }[] = [];
  for (const c of r.criados as { pagina?: unknown; indice?: unknown }[]) {
    if (!Number.isSafeInteger(c?.pagina) || !Number.isSafeInteger(c?.indice) || (c.pagina as number) < 1 || (c.indice as number) < 0) throw ilegivel();
    criados.push({ pagina: c.pagina as number, indice: c.indice as number });
  }
  return { concedida: r.concedida, restam: r.restam, criados };
}

/** Sorted numbers in runs of consecutive ones: [first, the run]. */
function trechos(numeros: number[]): [number, number[]][] {
  const ordenados = [...numeros].sort((a, b) => a - b);
  const out: [number, number[]][] = [];
  for (const n of ordenados) {
    const ultimo = out.at(-1);
    if (ultimo && ultimo[1].at(-1)! + 1 === n) ultimo[1].push(n);
    else out.push([n, [n]]);
  }
  return out;
}
