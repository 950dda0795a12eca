// The recognition pipeline: text detection over the whole image, a
// perspective cut of every box, recognition of the cuts, over ONNX Runtime
// Web's WebAssembly build. Models and runtime come from the page's own origin.
import { parseOcrPipelineConfigText, type OcrPipelineConfig } from './configuracao';
import { caixasDoMapa, type Caixa } from './deteccao';
import { cortarCaixa, redimensionar, type Raster } from './imagem';
import { decodificarCtc, tensorDeReconhecimento } from './reconhecimento';
import { acharMembro, lerTar } from './tar';

const RUNTIME = '/ort/ort.wasm.min.mjs';
const PRAZO_DA_SESSAO_MS = 60_000;

export const ERRO_DE_IMAGEM = 'Unsupported image source. Use a Blob, ImageBitmap, ImageData, canvas, or img.';

/** What a failure to load names, for a page to say it in its own words. */
export type DetalheDaCarga =
  | { tipo: 'runtime'; arquivo: string }
  | { tipo: 'download'; arquivo: string; status: number | null }
  | { tipo: 'arquivo'; arquivo: string; membro: string | null }
  | { tipo: 'modelo'; arquivo: string; achado: string | null; esperado: string };

/** A failure to load the runtime or a model archive: the English message, and what it names. */
export class OcrLoadError extends Error {
  override name = 'OcrLoadError';
  constructor(
    message: string,
    readonly detalhe: DetalheDaCarga,
  ) {
    super(message);
  }
}

/** A step of the pipeline, for a page that shows its progress: bytes of both archives, or boxes recognised. */
export type OcrProgress =
  | { etapa: 'carregando'; feito: number; total: number | null }
  | { etapa: 'detectando' }
  | { etapa: 'reconhecendo'; feito: number; total: number };

/* The parts of onnxruntime-web the pipeline calls. */
interface Tensor {
  readonly dims: readonly number[];
  readonly data: Float32Array;
}
interface Sessao {
  readonly inputNames: readonly string[];
  readonly outputNames: readonly string[];
  run(feeds: Record<string, unknown>): Promise<Record<string, Tensor>>;
  release(): Promise<void>;
}
interface Ort {
  env: { wasm: { numThreads?: number; simd?: boolean; proxy?: boolean; wasmPaths?: string } };
  Tensor: new (tipo: string, dados: Float32Array, dims: number[]) => unknown;
  InferenceSession: { create(modelo: Uint8Array, opcoes: Record<string, unknown>): Promise<Sessao> };
}

export interface ModelAsset {
  url: string;
}

export interface PaddleOCROptions {
  lang?: string;
  ocrVersion?: string;
  initialize?: boolean;
  textDetectionModelAsset?: ModelAsset;
  textRecognitionModelAsset?: ModelAsset;
  textDetLimitType?: 'max' | 'min';
  textDetLimitSideLen?: number;
  textDetMaxSideLimit?: number;
  textDetThresh?: number;
  textDetBoxThresh?: number;
  textDetUnclipRatio?: number;
  textRecScoreThresh?: number;
  textRecBatchSize?: number;
  ortOptions?: { backend?: 'auto' | 'wasm' | 'webgpu'; wasmPaths?: string; numThreads?: number; simd?: boolean; proxy?: boolean };
  worker?: boolean;
  fetch?: typeof fetch;
  /** Told of every step while the models load and the images are read. */
  onProgress?: (p: OcrProgress) => void;
}

export type PredictSettings = Pick<
  PaddleOCROptions,
  'textDetLimitType' | 'textDetLimitSideLen' | 'textDetMaxSideLimit' | 'textDetThresh' | 'textDetBoxThresh' | 'textDetUnclipRatio' | 'textRecScoreThresh'
>;

export interface OcrItem {
  poly: [number, number][];
  text: string;
  score: number;
  probs: number[];
}

export interface OcrResult {
  image: { width: number; height: number };
  items: OcrItem[];
  metrics: { detMs: number; recMs: number; totalMs: number; detectedBoxes: number; recognizedCount: number };
  runtime: { requestedBackend: string; detProvider: string; recProvider: string; webgpuAvailable: boolean };
}

export interface InitializeSummary {
  backend: string;
  webgpuAvailable: boolean;
  detProvider: string;
  recProvider: string;
  assets: { det: { url: string; bytes: number }; rec: { url: string; bytes: number } };
  elapsedMs: number;
  pipelineConfigWarnings: string[];
}

interface Modelo {
  sessao: Sessao;
  config: OcrPipelineConfig;
  url: string;
  bytes: number;
}

/**
 * The two archives the build ships under /ocr/ and the model each must
 * hold (its inference.yml's Global.model_name): the archives keep the file
 * names of the asset table, and hold the PP-OCRv4 mobile pair published on
 * npm in ONNX form, whose character list is Chinese, ASCII and a few Latin-1
 * letters (no ã, õ, ç, â, ê, ô).
 */
export const MODELOS = {
  det: { arquivo: '/ocr/PP-OCRv6_small_det_onnx_infer.tar', nome: 'PP-OCRv4_mobile_det' },
  rec: { arquivo: '/ocr/PP-OCRv6_small_rec_onnx_infer.tar', nome: 'PP-OCRv4_mobile_rec' },
} as const;

const LATIM = new Set(['en', 'pt', 'es', 'fr', 'de', 'it', 'latin', 'nl', 'ca', 'la', 'ro', 'sv', 'da', 'no', 'fi', 'pl', 'cs', 'sk', 'hr', 'sl', 'id', 'ms', 'tr', 'vi', 'ga', 'cy', 'eu', 'gl', 'et', 'lv', 'lt', 'hu', 'sq', 'is', 'mt', 'af', 'sw', 'tl']);

let runtime: Promise<Ort> | null = null;

function carregarRuntime(): Promise<Ort> {
  runtime ??= (import(/* @vite-ignore */ RUNTIME as string) as Promise<Ort>).catch((e) => {
    runtime = null;
    throw new OcrLoadError(`Failed to load the ONNX runtime ${RUNTIME}: ${(e as Error)?.message ?? e}`, { tipo: 'runtime', arquivo: RUNTIME });
  });
  return runtime;
}

function agora(): number {
  return performance.now();
}

export class PaddleOCR {
  private det: Modelo | null = null;
  private rec: Modelo | null = null;
  private ort: Ort | null = null;
  private webgpu = false;
  private readonly nomes: typeof MODELOS;

  private constructor(private readonly opcoes: PaddleOCROptions) {
    const versao = opcoes.ocrVersion ?? 'PP-OCRv6';
    const lang = (opcoes.lang ?? 'en').toLowerCase();
    if (versao !== 'PP-OCRv6' || !LATIM.has(lang)) throw new Error(`No models for ${versao} and language ${lang}.`);
    this.nomes = MODELOS;
  }

  static async create(opcoes: PaddleOCROptions = {}): Promise<PaddleOCR> {
    const p = new PaddleOCR(opcoes);
    if (opcoes.initialize !== false) await p.initialize();
    return p;
  }

  private progresso(p: OcrProgress): void {
    try {
      this.opcoes.onProgress?.(p);
    } catch {
      // A listener's fault is not the pipeline's.
    }
  }

  /** Told of a step between two inference runs: the page gets a turn to show it, as the runs hold its thread. */
  private async passo(p: OcrProgress): Promise<void> {
    this.progresso(p);
    if (this.opcoes.onProgress) await new Promise((ok) => setTimeout(ok, 0));
  }

  /** The archive's bytes; `aoLer` is told of every piece that arrives, with the announced size when there is one. */
  private async baixar(url: string, aoLer: (n: number, total: number | null) => void): Promise<Uint8Array> {
    const f = this.opcoes.fetch ?? globalThis.fetch.bind(globalThis);
    const falha = (motivo: string, status: number | null) => new OcrLoadError(`Failed to download ${url}: ${motivo}`, { tipo: 'download', arquivo: url, status });
    let r: Response;
    try {
      r = await f(url);
    } catch (e) {
      throw falha((e as Error).message, null);
    }
    if (!r.ok) throw falha(`HTTP ${r.status}`, r.status);
    const anunciado = Number(r.headers?.get?.('content-length') ?? NaN);
    const total = Number.isSafeInteger(anunciado) && anunciado > 0 ? anunciado : null;
    const leitor = r.body?.getReader?.();
    if (!leitor) {
      const b = new Uint8Array(await r.arrayBuffer());
      aoLer(b.length, total);
      return b;
    }
    const partes: Uint8Array[] = [];
    let n = 0;
    try {
      for (;;) {
        const { done, value } = await leitor.read();
        if (done) break;
        partes.push(value);
        n += value.length;
        aoLer(value.length, total);
      }
    } catch (e) {
      throw falha((e as Error).message, null);
    }
    const out = new Uint8Array(n);
    let pos = 0;
    for (const p of partes) {
      out.set(p, pos);
      pos += p.length;
    }
    return out;
  }

  private async modelo(ort: Ort, url: string, nome: string, aoLer: (n: number, total: number | null) => void): Promise<Modelo> {
    const arquivo = await this.baixar(url, aoLer);
    let membros: ReturnType<typeof lerTar>;
    try {
      membros = lerTar(arquivo);
    } catch (e) {
      throw new OcrLoadError(`Model archive ${url} does not read: ${(e as Error).message}`, { tipo: 'arquivo', arquivo: url, membro: null });
    }
    const onnx = acharMembro(membros, 'inference.onnx');
    if (!onnx) throw new OcrLoadError(`Model archive ${url} has no inference.onnx`, { tipo: 'arquivo', arquivo: url, membro: 'inference.onnx' });
    const yml = acharMembro(membros, 'inference.yml');
    if (!yml) throw new OcrLoadError(`Model archive ${url} has no inference.yml`, { tipo: 'arquivo', arquivo: url, membro: 'inference.yml' });
    const config = parseOcrPipelineConfigText(new TextDecoder('utf-8').decode(yml));
    if (config.modelName === null) {
      throw new OcrLoadError(`Model archive ${url} names no model (Global.model_name); expected ${nome}`, { tipo: 'modelo', arquivo: url, achado: null, esperado: nome });
    }
    if (config.modelName !== nome) {
      throw new OcrLoadError(`Model archive ${url} holds ${config.modelName}; expected ${nome}`, { tipo: 'modelo', arquivo: url, achado: config.modelName, esperado: nome });
    }
    let prazo: ReturnType<typeof setTimeout> | undefined;
    const tempo = new Promise<never>((_, nao) => {
      prazo = setTimeout(() => nao(new Error(`Timed out after 60 s creating the ONNX session for ${nome}`)), PRAZO_DA_SESSAO_MS);
    });
    let sessao: Sessao;
    try {
      sessao = await Promise.race([ort.InferenceSession.create(onnx.slice(), { executionProviders: ['wasm'], graphOptimizationLevel: 'all' }), tempo]);
    } catch (e) {
      const m = e instanceof Error && e.message ? e.message : 'Failed to create ONNX session.';
      throw new Error(m);
    } finally {
      clearTimeout(prazo);
    }
    return { sessao, config, url, bytes: arquivo.length };
  }

  async initialize(): Promise<InitializeSummary> {
    const inicio = agora();
    if (globalThis.location?.protocol === 'file:') throw new Error('PaddleOCR cannot load its models from a file: page; serve the page over http(s).');
    const ort = await carregarRuntime();
    const o = this.opcoes.ortOptions ?? {};
    // Pages are not cross-origin isolated: one thread, no proxy worker.
    ort.env.wasm.numThreads = o.numThreads ?? 1;
    ort.env.wasm.proxy = false;
    if (o.wasmPaths) ort.env.wasm.wasmPaths = o.wasmPaths;
    this.ort = ort;
    try {
      const gpu = (navigator as { gpu?: { requestAdapter(): Promise<unknown> } }).gpu;
      this.webgpu = !!(gpu && (await gpu.requestAdapter()));
    } catch {
      this.webgpu = false;
    }
    const urlDet = this.opcoes.textDetectionModelAsset?.url ?? this.nomes.det.arquivo;
    const urlRec = this.opcoes.textRecognitionModelAsset?.url ?? this.nomes.rec.arquivo;
    // Both archives arrive together: the progress counts their bytes as one.
    const lidos = { det: 0, rec: 0 };
    const totais: { det: number | null; rec: number | null } = { det: null, rec: null };
    const aoLer = (k: 'det' | 'rec') => (n: number, total: number | null) => {
      lidos[k] += n;
      totais[k] = total;
      const t = totais.det !== null && totais.rec !== null ? totais.det + totais.rec : null;
      this.progresso({ etapa: 'carregando', feito: lidos.det + lidos.rec, total: t });
    };
    this.progresso({ etapa: 'carregando', feito: 0, total: null });
    const [rDet, rRec] = await Promise.allSettled([
      this.modelo(ort, urlDet, this.nomes.det.nome, aoLer('det')),
      this.modelo(ort, urlRec, this.nomes.rec.nome, aoLer('rec')),
    ]);
    if (rDet.status === 'rejected' || rRec.status === 'rejected') {
      // The session that did come up is released; the old ones stay.
      for (const r of [rDet, rRec]) if (r.status === 'fulfilled') await r.value.sessao.release().catch(() => undefined);
      throw rDet.status === 'rejected' ? rDet.reason : (rRec as PromiseRejectedResult).reason;
    }
    const det = rDet.value;
    const rec = rRec.value;
    await this.dispose();
    this.det = det;
    this.rec = rec;
    return {
      backend: 'wasm',
      webgpuAvailable: this.webgpu,
      detProvider: 'wasm',
      recProvider: 'wasm',
      assets: { det: { url: det.url, bytes: det.bytes }, rec: { url: rec.url, bytes: rec.bytes } },
      elapsedMs: agora() - inicio,
      pipelineConfigWarnings: [...det.config.warnings, ...rec.config.warnings],
    };
  }

  async dispose(): Promise<void> {
    const s = [this.det?.sessao, this.rec?.sessao];
    this.det = null;
    this.rec = null;
    await Promise.all(s.map((x) => x?.release().catch(() => undefined)));
  }

  async predict(imagens: unknown, ajustes: PredictSettings = {}): Promise<OcrResult[]> {
    const lista = Array.isArray(imagens) ? imagens : [imagens];
    const rasters: Raster[] = [];
    for (const i of lista) rasters.push(await paraRaster(i));
    if (!this.det || !this.rec || !this.ort) await this.initialize();
    const soma = { det: 0, rec: 0, total: 0 };
    const parciais: Omit<OcrResult, 'metrics'>[] = [];
    const contagens: { detectedBoxes: number; recognizedCount: number }[] = [];
    for (const img of rasters) {
      const t0 = agora();
      await this.passo({ etapa: 'detectando' });
      const caixas = await this.detectar(img, ajustes);
      const t1 = agora();
      const items = await this.reconhecer(img, caixas, ajustes);
      const t2 = agora();
      soma.det += t1 - t0;
      soma.rec += t2 - t1;
      soma.total += t2 - t0;
      contagens.push({ detectedBoxes: caixas.length, recognizedCount: items.length });
      parciais.push({
        image: { width: img.width, height: img.height },
        items,
        runtime: { requestedBackend: this.opcoes.ortOptions?.backend ?? 'auto', detProvider: 'wasm', recProvider: 'wasm', webgpuAvailable: this.webgpu },
      });
    }
    return parciais.map((p, i) => ({ ...p, metrics: { detMs: soma.det, recMs: soma.rec, totalMs: soma.total, ...contagens[i] } }));
  }

  private async detectar(img: Raster, a: PredictSettings): Promise<Caixa[]> {
    const det = this.det as Modelo;
    const ort = this.ort as Ort;
    const c = det.config.det;
    const tipo = a.textDetLimitType ?? this.opcoes.textDetLimitType ?? c?.limitType ?? 'max';
    const lado = a.textDetLimitSideLen ?? this.opcoes.textDetLimitSideLen ?? c?.limitSideLen ?? 960;
    const maximo = a.textDetMaxSideLimit ?? this.opcoes.textDetMaxSideLimit ?? c?.maxSideLimit ?? 4000;
    const { width: w, height: h } = img;
    let razao = 1;
    // A configuration's resize_long scales the long side to it both ways,
    // so that the small text of a cut-out area is enlarged as the model was
    // trained to see it; settings given by the caller take its place.
    const explicitos = [a.textDetLimitType, a.textDetLimitSideLen, this.opcoes.textDetLimitType, this.opcoes.textDetLimitSideLen].some((v) => v !== undefined);
    if (c?.resizeLong && !explicitos) razao = c.resizeLong / Math.max(w, h);
    else if (tipo === 'max' ? Math.max(w, h) > lado : Math.min(w, h) < lado) razao = lado / (tipo === 'max' ? Math.max(w, h) : Math.min(w, h));
    let rh = h * razao;
    let rw = w * razao;
    if (Math.max(rh, rw) > maximo) {
      const r = maximo / Math.max(rh, rw);
      rh *= r;
      rw *= r;
    }
    const H = Math.max(Math.round(rh / 32) * 32, 32);
    const W = Math.max(Math.round(rw / 32) * 32, 32);
    const r = redimensionar(img, W, H);
    const mean = c?.mean ?? [0.485, 0.456, 0.406];
    const std = c?.std ?? [0.229, 0.224, 0.225];
    const escala = c?.scale ?? 1 / 255;
    const dados = new Float32Array(3 * H * W);
    for (let i = 0; i < H * W; i++) {
      for (let ch = 0; ch < 3; ch++) dados[ch * H * W + i] = (r.data[i * 4 + 2 - ch] * escala - mean[ch]) / std[ch];
    }
    const saida = await det.sessao.run({ [det.sessao.inputNames[0]]: new ort.Tensor('float32', dados, [1, 3, H, W]) });
    const t = saida[det.sessao.outputNames[0]];
    if (t.dims.length !== 4) throw new Error(`Unexpected detection output dimensions [${t.dims.join(', ')}]; expected [N, 1, H, W]`);
    const [, , mh, mw] = t.dims;
    const p = det.config.postProcess;
    return caixasDoMapa(t.data, mw, mh, w, h, {
      thresh: a.textDetThresh ?? this.opcoes.textDetThresh ?? p.thresh,
      boxThresh: a.textDetBoxThresh ?? this.opcoes.textDetBoxThresh ?? p.boxThresh,
      unclipRatio: a.textDetUnclipRatio ?? this.opcoes.textDetUnclipRatio ?? p.unclipRatio,
      maxCandidates: p.maxCandidates,
    });
  }

  private async reconhecer(img: Raster, caixas: Caixa[], a: PredictSettings): Promise<OcrItem[]> {
    const rec = this.rec as Modelo;
    const ort = this.ort as Ort;
    const forma = rec.config.rec?.imageShape ?? [3, 48, 320];
    const caracteres = [...(rec.config.postProcess.characterDict ?? []), ' '];
    const limiar = a.textRecScoreThresh ?? this.opcoes.textRecScoreThresh ?? 0;
    const lote = Math.max(1, Math.floor(this.opcoes.textRecBatchSize ?? 6));
    const cortes = caixas.map((c) => cortarCaixa(img, c));
    // Cuts of similar shape go together, as the library batches them.
    const ordem = cortes.map((_, i) => i).sort((x, y) => cortes[x].width / cortes[x].height - cortes[y].width / cortes[y].height);
    const textos = new Array<ReturnType<typeof decodificarCtc> | null>(cortes.length).fill(null);
    for (let i = 0; i < ordem.length; i += lote) {
      await this.passo({ etapa: 'reconhecendo', feito: i, total: ordem.length });
      const parte = ordem.slice(i, i + lote);
      const { dados, largura } = tensorDeReconhecimento(parte.map((k) => cortes[k]), forma);
      const entrada = new ort.Tensor('float32', dados, [parte.length, forma[0], forma[1], largura]);
      const saida = await rec.sessao.run({ [rec.sessao.inputNames[0]]: entrada });
      const t = saida[rec.sessao.outputNames[0]];
      if (t.dims.length !== 3) throw new Error(`Unexpected recognition output dimensions [${t.dims.join(', ')}]; expected [N, T, C]`);
      parte.forEach((k, n) => {
        textos[k] = decodificarCtc(t.data, t.dims[1], t.dims[2], n, caracteres);
      });
    }
    const items: OcrItem[] = [];
    caixas.forEach((c, i) => {
      const d = textos[i];
      if (!d || d.texto === '' || d.score < limiar) return;
      items.push({ poly: c.map(([x, y]) => [x, y]), text: d.texto, score: d.score, probs: d.probs });
    });
    return items;
  }
}

/** Pixels of any accepted image kind. */
export async function paraRaster(fonte: unknown): Promise<Raster> {
  const g = globalThis as Record<string, unknown>;
  const e = (nome: string) => typeof g[nome] === 'function' && fonte instanceof (g[nome] as new () => unknown);
  if (e('ImageData')) {
    const d = fonte as ImageData;
    return { width: d.width, height: d.height, data: d.data };
  }
  if (e('Blob')) {
    const b = await createImageBitmap(fonte as Blob);
    try {
      return desenhar(b, b.width, b.height);
    } finally {
      b.close();
    }
  }
  if (e('ImageBitmap')) return desenhar(fonte as ImageBitmap, (fonte as ImageBitmap).width, (fonte as ImageBitmap).height);
  if (e('HTMLCanvasElement') || e('OffscreenCanvas')) {
    const c = fonte as HTMLCanvasElement;
    return desenhar(c, c.width, c.height);
  }
  if (e('HTMLImageElement')) {
    const i = fonte as HTMLImageElement;
    if (!i.complete) await i.decode();
    return desenhar(i, i.naturalWidth, i.naturalHeight);
  }
  throw new Error(ERRO_DE_IMAGEM);
}

function desenhar(fonte: CanvasImageSource, w: number, h: number): Raster {
  if (!w || !h) throw new Error(ERRO_DE_IMAGEM);
  const c = new OffscreenCanvas(w, h);
  const ctx = c.getContext('2d', { willReadFrequently: true });
  if (!ctx) throw new Error(ERRO_DE_IMAGEM);
  ctx.drawImage(fonte, 0, 0);
  const d = ctx.getImageData(0, 0, w, h);
  return { width: w, height: h, data: d.data };
}
