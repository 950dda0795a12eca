// pdf.js for the reader: the worker, its WebAssembly decoders, CMaps and
// standard fonts from the embedded files, no XFA and no document scripts.
import type { PDFDocumentProxy } from 'pdfjs-dist';

import { instalarIteracaoDeFluxos } from './fluxos';

type Pdfjs = typeof import('pdfjs-dist');

let carregando: Promise<Pdfjs> | null = null;

export function carregarPdfjs(): Promise<Pdfjs> {
  carregando ??= (async () => {
    instalarIteracaoDeFluxos();
    const pdfjs = await import('pdfjs-dist');
    pdfjs.GlobalWorkerOptions.workerSrc = '/pdf.worker.min.mjs';
    return pdfjs;
  })();
  carregando.catch(() => (carregando = null));
  return carregando;
}

/** Opens a copy of the bytes: the worker takes ownership of what it is given. */
export async function abrirPdf(bytes: Uint8Array): Promise<PDFDocumentProxy> {
  const pdfjs = await carregarPdfjs();
  return pdfjs.getDocument({
    data: bytes.slice(),
    enableXfa: false,
    wasmUrl: '/wasm/',
    cMapUrl: '/cmaps/',
    cMapPacked: true,
    standardFontDataUrl: '/standard_fonts/',
    stopAtErrors: false,
  }).promise;
}

/** The document's /Title, trimmed, or null. */
export async function tituloDoPdf(pdf: PDFDocumentProxy): Promise<string | null> {
  try {
    const { info } = await pdf.getMetadata();
    const t = (info as Record<string, unknown> | null)?.['Title'];
    return typeof t === 'string' && t.trim() !== '' ? t.trim() : null;
  } catch {
    return null;
  }
}

/** A page's text as getTextContent gives it, white space collapsed. */
export async function textoDaPagina(pdf: PDFDocumentProxy, numero: number): Promise<string> {
  const pagina = await pdf.getPage(numero);
  const conteudo = await pagina.getTextContent();
  return conteudo.items
    .map((i) => ('str' in i ? i.str + (i.hasEOL ? '\n' : '') : ''))
    .join(' ')
    .replace(/\s+/g, ' ')
    .trim();
}
