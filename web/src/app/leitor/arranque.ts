// What the reader's first page waits for, started as soon as the route is
// taken: the viewer's script and the PDFium WebAssembly file download side by
// side instead of one after the other (the viewer's worker would fetch the
// wasm only once the script ran and the worker started).

type Snippet = typeof import('@embedpdf/snippet');

// The snippet's own module that starts PDFium's worker: the snippet imports it
// only once its viewer is drawn, and the worker fetches and compiles the wasm
// only after that. Asked for here, beside the snippet, it is there by then.
// The same file the snippet imports, so the same module: a release of the
// snippet that renames it fails the build here instead of loading it twice.
const MOTOR_DO_SNIPPET = () => import('@embedpdf/snippet/dist/worker-engine-BCCrxWYm.js');

/** Where the page's files are served from: the page's own origin. */
function origemDaPagina(): string {
  return typeof location !== 'undefined' ? location.origin : 'http://localhost';
}

export const CAMINHO_DO_PDFIUM = '/embedpdf/pdfium.wasm';

let snippet: Promise<Snippet> | null = null;
let motor: Promise<unknown> | null = null;
let pdfium: { readonly origem: string; readonly url: Promise<string> } | null = null;

/** The viewer's script, loaded once. */
export function carregarSnippet(): Promise<Snippet> {
  if (!snippet) {
    const p = import('@embedpdf/snippet');
    snippet = p;
    p.catch(() => {
      if (snippet === p) snippet = null;
    });
  }
  return snippet;
}

/**
 * The URL the viewer's worker reads PDFium from: a blob of the bytes already
 * fetched, or the file's own address when the early fetch failed (the worker
 * then fetches it itself and says why it could not).
 */
export function urlDoPdfium(origem: string = origemDaPagina()): Promise<string> {
  if (pdfium?.origem !== origem) {
    const direto = new URL(CAMINHO_DO_PDFIUM, origem).href;
    const url =
      typeof fetch === 'function' && typeof URL.createObjectURL === 'function'
        ? fetch(direto)
            .then((r) => (r.ok ? r.blob() : Promise.reject(new Error(String(r.status)))))
            .then((b) => URL.createObjectURL(b))
            .catch(() => direto)
        : Promise.resolve(direto);
    pdfium = { origem, url };
  }
  return pdfium.url;
}

/** Lets the early copy go once the engine compiled it; the next viewer fetches again. */
export function soltarPdfium(): void {
  const p = pdfium;
  pdfium = null;
  void p?.url.then((u) => {
    if (u.startsWith('blob:')) URL.revokeObjectURL(u);
  });
}

/** The snippet's worker engine module, loaded once (a failure is the snippet's to tell). */
function carregarMotorDoSnippet(): void {
  if (motor) return;
  const p = MOTOR_DO_SNIPPET();
  motor = p;
  p.catch(() => {
    if (motor === p) motor = null;
  });
}

/** Starts the downloads; the route calls it before the page's own script arrives. */
export function adiantarOLeitor(): void {
  void carregarSnippet().catch(() => undefined);
  carregarMotorDoSnippet();
  void urlDoPdfium();
}
