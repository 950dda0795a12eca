// The recognition module served as /ocr/motor.js: the pipeline, and the
// editor's driver that turns the raster of an area into the recognised lines
// the scanned-page operation takes.
import { PaddleOCR, type OcrProgress, type OcrResult, type PaddleOCROptions } from './paddle';
import type { Raster } from './imagem';

export { MODELOS, OcrLoadError, PaddleOCR, type DetalheDaCarga, type OcrProgress } from './paddle';
export { normalizeOcrPipelineConfig, parseOcrPipelineConfigText } from './configuracao';
export { TarError, lerTar } from './tar';

/** One corner of a line, as fractions of the raster's width (u) and height (v). */
export interface Canto {
  u: number;
  v: number;
}

export interface LinhaDoOcr {
  texto: string;
  cantos: Canto[];
}

export const LIMITES_DAS_LINHAS = { linhas: 2000, caracteres: 4000, cantos: 16 } as const;

/** The lines of one recognition result, within the operation's limits, corners in 0..1 of the raster. */
export function linhasDoResultado(r: OcrResult): LinhaDoOcr[] {
  const { width, height } = r.image;
  const fracao = (v: number, total: number) => (total > 0 ? Math.min(Math.max(v / total, 0), 1) : 0);
  return r.items.slice(0, LIMITES_DAS_LINHAS.linhas).map((item) => ({
    texto: Array.from(item.text).slice(0, LIMITES_DAS_LINHAS.caracteres).join(''),
    cantos: item.poly.slice(0, LIMITES_DAS_LINHAS.cantos).map(([x, y]) => ({ u: fracao(x, width), v: fracao(y, height) })),
  }));
}

const OPCOES_DO_EDITOR: PaddleOCROptions = {
  lang: 'pt',
  ocrVersion: 'PP-OCRv6',
  // The areas the editor cuts out are drawn at 200 dpi: with the model's own
  // 1.5 the boxes of small body text come out tighter than its ink, and the
  // recognition runs its words together. 1.8 keeps whole lines (word
  // agreement with pdftotext on 300 dpi pages stays at 0.96 to 1).
  textDetUnclipRatio: 1.8,
  ortOptions: { backend: 'wasm', numThreads: 1, proxy: false },
  worker: false,
};

let pipeline: Promise<PaddleOCR> | null = null;
// The listener of the call in progress: the one pipeline serves one call at a time.
let ouvinte: ((p: OcrProgress) => void) | null = null;

/** The page's one pipeline, created on first use; a failed start is tried again on the next call. */
export function pipelineDoEditor(opcoes: PaddleOCROptions = {}): Promise<PaddleOCR> {
  pipeline ??= PaddleOCR.create({ ...OPCOES_DO_EDITOR, onProgress: (p) => ouvinte?.(p), ...opcoes }).catch((e) => {
    pipeline = null;
    throw e;
  });
  return pipeline;
}

/**
 * Recognises the raster of an area (the one sent with the request) into its
 * lines; `aoProgresso` hears the archives arrive (on first use) and the
 * boxes being read.
 */
export async function lerArea(raster: ImageData | Raster, opcoes: PaddleOCROptions = {}, aoProgresso?: (p: OcrProgress) => void): Promise<LinhaDoOcr[]> {
  ouvinte = aoProgresso ?? null;
  try {
    const ocr = await pipelineDoEditor(opcoes);
    const imagem = typeof ImageData === 'function' && raster instanceof ImageData ? raster : new ImageData(new Uint8ClampedArray(raster.data), raster.width, raster.height);
    const [r] = await ocr.predict(imagem);
    return linhasDoResultado(r);
  } finally {
    ouvinte = null;
  }
}
