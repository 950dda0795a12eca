// The glyph drawings that the engine's font recognition compares: one letter
// as LARGURA × ALTURA grey bytes, 0 ink and 255 paper, EM pixels to the em,
// its ink centred across and its baseline on row LINHA_DE_BASE. The page
// makes them in answer to the engine's `precisa`: letters of the document's
// fonts from the file's own font programs (TrueType, CFF, Type 1), letters
// of catalogue faces from their files, both drawn by pdf.js, which fills
// each glyph's outline as a path.
import type { PDFDict, PDFDocument, PDFRef } from 'pdf-lib';

import { Pacote } from './escaneado';
import { FaceTrueType, FonteEscrita } from './fonte-truetype';

export const LARGURA = 67;
export const ALTURA = 62;
export const EM = 44;
export const LINHA_DE_BASE = 48;

/** The scratch picture a letter is drawn in before it is placed: wide enough for any letter, the pen well inside. */
export const LARGURA_DO_RASCUNHO = 4 * EM;
export const PENA = 1.5 * EM;

/** What the engine can ask in one answer: 1000 signatures of 64 letters, and every catalogue face's letters. */
const PEDIDOS_NO_MAXIMO = 1000 * 64;

/**
 * A letter drawn in the scratch picture (LARGURA_DO_RASCUNHO × ALTURA
 * coverages, 0 paper to 255 ink, baseline on LINHA_DE_BASE) as a drawing:
 * the columns from its first to its last inked one centred across,
 * rows as they are. Null when nothing is inked. (FreeType centres the
 * columns of the outline's control box, the same ones but for a glyph whose
 * off-curve points stand out past its ink, as in some italic capitals: those
 * come out a column apart.)
 */
export function colocarDesenho(cobertura: Uint8Array, largura: number): Uint8Array | null {
  const linhas = Math.min(ALTURA, Math.floor(cobertura.length / Math.max(1, largura)));
  let primeira = largura;
  let ultima = -1;
  for (let y = 0; y < linhas; y++) {
    for (let x = 0; x < largura; x++) {
      if (cobertura[y * largura + x] > 0) {
        primeira = Math.min(primeira, x);
        ultima = Math.max(ultima, x);
      }
    }
  }
  if (ultima < 0) return null;
  const desloca = Math.floor((LARGURA - (ultima - primeira + 1)) / 2) - primeira;
  const out = new Uint8Array(LARGURA * ALTURA).fill(255);
  for (let y = 0; y < linhas; y++) {
    for (let x = primeira; x <= ultima; x++) {
      const destino = x + desloca;
      if (destino >= 0 && destino < LARGURA) out[y * LARGURA + destino] = 255 - cobertura[y * largura + x];
    }
  }
  return out;
}

/** The drawings an answer asks for: of the document's fonts by signature index, of catalogue faces by key. */
export interface PedidosDeDesenho {
  readonly pdf: { assinatura: number; letra: string }[];
  readonly faces: { face: string; letra: string }[];
}

/**
 * The `precisa` of a `reconhecer-fontes` answer, or null when it names the
 * fonts. Each pair once; a signature index outside the `assinaturas` sent,
 * a letter that is not one character or a face that is no text is left out.
 */
export function pedidosDeDesenho(relatorio: unknown, assinaturas: number): PedidosDeDesenho | null {
  const r = typeof relatorio === 'object' && relatorio !== null ? (relatorio as Record<string, unknown>) : null;
  const precisa = r?.['precisa'];
  if (typeof precisa !== 'object' || precisa === null) return null;
  const lista = (k: string) => {
    const v = (precisa as Record<string, unknown>)[k];
    return (Array.isArray(v) ? v : []).slice(0, PEDIDOS_NO_MAXIMO) as unknown[];
  };
  const letra = (v: unknown): v is string => typeof v === 'string' && [...v].length === 1;
  const vistos = new Set<string>();
  const uma = (chave: string) => !vistos.has(chave) && !!vistos.add(chave);
  const pdf: PedidosDeDesenho['pdf'] = [];
  for (const e of lista('pdf')) {
    const { assinatura: a, letra: l } = (e ?? {}) as Record<string, unknown>;
    if (typeof a === 'number' && Number.isInteger(a) && a >= 0 && a < assinaturas && letra(l) && uma(JSON.stringify(['pdf', a, l]))) pdf.push({ assinatura: a, letra: l });
  }
  const faces: PedidosDeDesenho['faces'] = [];
  for (const e of lista('faces')) {
    const { face: f, letra: l } = (e ?? {}) as Record<string, unknown>;
    if (typeof f === 'string' && letra(l) && uma(JSON.stringify(['face', f, l]))) faces.push({ face: f, letra: l });
  }
  return { pdf, faces };
}

/**
 * The `desenhos` option and its byte part: each drawing's bytes one after
 * another, addressed by `dados`; a drawing the page could not make goes
 * without `dados`.
 */
export function opcaoDeDesenhos(
  pdf: readonly { assinatura: number; letra: string; bytes: Uint8Array | null }[],
  faces: readonly { face: string; letra: string; bytes: Uint8Array | null }[],
): { desenhos: { pdf: Record<string, unknown>[]; faces: Record<string, unknown>[] }; bytes: Uint8Array } {
  const pacote = new Pacote();
  const dados = (b: Uint8Array | null) => (b ? { dados: pacote.juntar(b) } : {});
  return {
    desenhos: {
      pdf: pdf.map((d) => ({ assinatura: d.assinatura, letra: d.letra, ...dados(d.bytes) })),
      faces: faces.map((d) => ({ face: d.face, letra: d.letra, ...dados(d.bytes) })),
    },
    bytes: pacote.bytes(),
  };
}

/** A font of the document as the drawing of its letters needs it (see `FonteDaPagina`). */
export interface FonteParaDesenhar {
  readonly dicionario: PDFDict;
  readonly codigos: ReadonlyMap<string, string>;
  readonly embutida: boolean;
}

/**
 * The letters asked, drawn by pdf.js: those of the document's fonts from
 * copies of the fonts (and nothing else of the document), those of the
 * catalogue faces from their files, written as composite fonts whose codes
 * are the glyphs. Each letter goes on a page of its own of one small PDF,
 * at EM points to the em on a page of LARGURA_DO_RASCUNHO × ALTURA points,
 * drawn at one pixel per point with the glyphs' outlines filled as paths,
 * unhinted. A font whose program is not in the file, a face that does not
 * read, a letter without a code or glyph, or one that draws no ink, gives
 * null.
 */
export async function desenharLetras(
  doc: PDFDocument,
  fontes: readonly FonteParaDesenhar[],
  pedidosDoDocumento: readonly { assinatura: number; letra: string }[],
  faces: ReadonlyMap<string, FaceTrueType | null>,
  pedidosDasFaces: readonly { face: string; letra: string }[],
): Promise<{ pdf: (Uint8Array | null)[]; faces: (Uint8Array | null)[] }> {
  const lib = await import('pdf-lib');
  const rascunho = await lib.PDFDocument.create({ updateMetadata: false });
  const contexto = rascunho.context;
  const pagina = (ref: PDFRef, codigo: string): number => {
    const p = rascunho.addPage([LARGURA_DO_RASCUNHO, ALTURA]);
    p.node.setFontDictionary(lib.PDFName.of('F0'), ref);
    p.node.set(lib.PDFName.of('Contents'), contexto.register(contexto.stream(`BT /F0 ${EM} Tf ${PENA} ${ALTURA - LINHA_DE_BASE} Td <${codigo}> Tj ET`)));
    return rascunho.getPageCount();
  };

  const copiador = lib.PDFObjectCopier.for(doc.context, contexto);
  const copiadas = new Map<number, PDFRef>();
  const paginasDoDocumento = pedidosDoDocumento.map((p) => {
    const f = fontes[p.assinatura];
    const codigo = f?.codigos.get(p.letra);
    if (!f?.embutida || !codigo) return 0;
    let ref = copiadas.get(p.assinatura);
    if (!ref) {
      try {
        ref = contexto.register(copiador.copy(f.dicionario));
      } catch {
        return 0;
      }
      copiadas.set(p.assinatura, ref);
    }
    return pagina(ref, codigo);
  });

  const escritas = new Map<string, FonteEscrita>();
  const paginasDasFaces = pedidosDasFaces.map((p) => {
    const face = faces.get(p.face);
    if (!face || !face.glifo(p.letra.codePointAt(0)!)) return 0;
    let f = escritas.get(p.face);
    if (!f) {
      f = new FonteEscrita(face, contexto.nextRef());
      escritas.set(p.face, f);
    }
    return pagina(f.ref, f.codigos(p.letra));
  });
  let n = 0;
  for (const f of escritas.values()) f.escrever(lib, contexto, `Face${++n}`);

  const desenhos = await desenharPaginas(await rascunho.save({ useObjectStreams: false }), rascunho.getPageCount());
  const de = (k: number) => (k > 0 ? desenhos[k - 1] : null);
  return { pdf: paginasDoDocumento.map(de), faces: paginasDasFaces.map(de) };
}

/**
 * Every page of a scratch PDF drawn by pdf.js and placed as a drawing. A
 * page whose font pdf.js could not read (it would draw a stand-in) or that
 * fails to draw gives null; so do all when the file does not open.
 */
async function desenharPaginas(bytes: Uint8Array, paginas: number): Promise<(Uint8Array | null)[]> {
  const out: (Uint8Array | null)[] = Array.from({ length: paginas }, () => null);
  if (paginas === 0) return out;
  const pdfjs = await import('pdfjs-dist');
  const base = document.baseURI;
  if (!pdfjs.GlobalWorkerOptions.workerSrc) pdfjs.GlobalWorkerOptions.workerSrc = new URL('pdf.worker.min.mjs', base).href;
  const tarefa = pdfjs.getDocument({
    data: bytes,
    disableFontFace: true,
    useSystemFonts: false,
    cMapUrl: new URL('cmaps/', base).href,
    cMapPacked: true,
    standardFontDataUrl: new URL('standard_fonts/', base).href,
    wasmUrl: new URL('wasm/', base).href,
  });
  try {
    const documento = await tarefa.promise;
    const tela = document.createElement('canvas');
    tela.width = LARGURA_DO_RASCUNHO;
    tela.height = ALTURA;
    const g = tela.getContext('2d', { willReadFrequently: true });
    if (!g) return out;
    for (let k = 1; k <= paginas; k++) {
      try {
        const pagina = await documento.getPage(k);
        g.setTransform(1, 0, 0, 1, 0, 0);
        g.clearRect(0, 0, LARGURA_DO_RASCUNHO, ALTURA);
        await pagina.render({ canvas: null, canvasContext: g, viewport: pagina.getViewport({ scale: 1 }), background: 'transparent' }).promise;
        const operacoes = await pagina.getOperatorList();
        const fontes = operacoes.fnArray.flatMap((fn, i) => (fn === pdfjs.OPS.setFont ? [String(operacoes.argsArray[i][0])] : []));
        const propria = (nome: string) => {
          const f = pagina.commonObjs.get(nome) as { missingFile?: boolean; isType3Font?: boolean } | null;
          return !!f && typeof f === 'object' && f.missingFile === false && !f.isType3Font;
        };
        if (fontes.length > 0 && fontes.every(propria)) {
          const rgba = g.getImageData(0, 0, LARGURA_DO_RASCUNHO, ALTURA).data;
          const cobertura = new Uint8Array(LARGURA_DO_RASCUNHO * ALTURA);
          for (let i = 0; i < cobertura.length; i++) cobertura[i] = rgba[4 * i + 3];
          out[k - 1] = colocarDesenho(cobertura, LARGURA_DO_RASCUNHO);
        }
        pagina.cleanup();
      } catch {
        out[k - 1] = null;
      }
    }
  } catch {
    // The scratch file does not open: nothing is drawn.
  } finally {
    await tarefa.destroy();
  }
  return out;
}
