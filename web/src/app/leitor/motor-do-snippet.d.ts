// The snippet's module that starts PDFium in a worker (it ships no types for it).
declare module '@embedpdf/snippet/dist/worker-engine-BCCrxWYm.js' {
  export const createPdfiumEngine: unknown;
}
