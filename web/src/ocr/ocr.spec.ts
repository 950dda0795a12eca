import fc from 'fast-check';

import { normalizeOcrPipelineConfig, parseOcrPipelineConfigText } from './configuracao';
import { caixaOrdenada, caixasDoMapa, expandir, ordemDeLeitura, type Caixa, type Ponto } from './deteccao';
import { cortarCaixa, homografia } from './imagem';
import { linhasDoResultado } from './motor';
import { decodificarCtc, tensorDeReconhecimento } from './reconhecimento';
import { acharMembro, ERROS_DO_TAR, lerTar, TarError } from './tar';

// Thousands of generated cases: on a loaded machine they take longer than
// the runner's 5 s default, while the cases themselves stay the same.
const PROPRIEDADE_MS = 60_000;

/** One tar header block (ustar fields the reader looks at) followed by the data. */
function membro(nome: string, dados: Uint8Array, tipo = '0', tamanho?: string): Uint8Array {
  const h = new Uint8Array(512);
  h.set(new TextEncoder().encode(nome).subarray(0, 100), 0);
  h.set(new TextEncoder().encode(tamanho ?? dados.length.toString(8).padStart(11, '0') + '\0'), 124);
  h[156] = tipo.charCodeAt(0);
  const corpo = new Uint8Array(Math.ceil(dados.length / 512) * 512);
  corpo.set(dados);
  const out = new Uint8Array(512 + corpo.length);
  out.set(h);
  out.set(corpo, 512);
  return out;
}
const juntar = (...partes: Uint8Array[]) => {
  const out = new Uint8Array(partes.reduce((s, p) => s + p.length, 0));
  let o = 0;
  for (const p of partes) {
    out.set(p, o);
    o += p.length;
  }
  return out;
};
const bytes = (t: string) => new TextEncoder().encode(t);

describe('model archive reader', () => {
  const fim = new Uint8Array(1024);
  it('skips directories, extended headers and archiver metadata, and finds members by name', () => {
    const a = juntar(
      membro('modelo/', new Uint8Array(), '5'),
      membro('./PaxHeaders.1/inference.onnx', bytes('path=x\n'), 'x'),
      membro('modelo/._inference.yml', bytes('lixo')),
      membro('__MACOSX/modelo/inference.yml', bytes('lixo')),
      membro('modelo/inference.yml', bytes('Global: {}\n')),
      membro('./inference.onnx', bytes('ONNX'.repeat(200))),
      fim,
      membro('depois.txt', bytes('nunca lido')),
    );
    const m = lerTar(a);
    expect(m.map((x) => x.nome)).toEqual(['modelo/inference.yml', './inference.onnx']);
    expect(new TextDecoder().decode(acharMembro(m, 'inference.yml') ?? new Uint8Array())).toBe('Global: {}\n');
    expect(acharMembro(m, 'inference.onnx')?.length).toBe(800);
    expect(acharMembro(m, 'yml')).toBeNull();
  });

  it.each([
    ['a header cut short', juntar(membro('a', bytes('x')), new Uint8Array(100)), ERROS_DO_TAR.cabecalhoCortado],
    ['a member past the end', membro('a', bytes('x'), '0', '00000001000\0').subarray(0, 600), ERROS_DO_TAR.membroCortado],
    ['a size that is not octal', membro('a', bytes('x'), '0', '0000000009x\0'), ERROS_DO_TAR.tamanhoInvalido],
  ])('refuses %s', (_n, a, texto) => {
    expect(() => lerTar(a)).toThrow(new TarError(texto));
  });

  it('on random bytes fails only with its own errors and never reads past the buffer', () => {
    const nomes = new Set<string>(Object.values(ERROS_DO_TAR));
    const base = juntar(membro('m/inference.yml', bytes('Global:\n  model_name: X\n')), membro('m/inference.onnx', bytes('abc')), fim);
    const arbitrario = fc.oneof(
      fc.uint8Array({ maxLength: 3000 }),
      // Mutations of a valid archive reach deeper than noise.
      fc.tuple(fc.array(fc.tuple(fc.nat(base.length - 1), fc.integer({ min: 0, max: 255 })), { maxLength: 12 }), fc.nat(base.length)).map(([trocas, corte]) => {
        const a = base.slice(0, corte || base.length);
        for (const [i, v] of trocas) if (i < a.length) a[i] = v;
        return a;
      }),
    );
    fc.assert(
      fc.property(arbitrario, (a) => {
        try {
          for (const m of lerTar(a)) {
            const inicio = m.dados.byteOffset - a.byteOffset;
            expect(inicio).toBeGreaterThanOrEqual(0);
            expect(inicio + m.dados.length).toBeLessThanOrEqual(a.length);
            expect(m.dados.buffer).toBe(a.buffer);
          }
        } catch (e) {
          expect(e).toBeInstanceOf(TarError);
          expect(nomes.has((e as Error).message)).toBe(true);
        }
      }),
      { numRuns: 3000 },
    );
  }, PROPRIEDADE_MS);
});

describe('pipeline configuration', () => {
  it('reads the detection and recognition settings as the archives write them', () => {
    const det = parseOcrPipelineConfigText(`Global:
  model_name: PP-OCRv6_small_det
PreProcess:
  transform_ops:
  - DecodeImage: {channel_first: false, img_mode: BGR}
  - DetResizeForTest: null
  - NormalizeImage: {mean: [0.485, 0.456, 0.406], order: hwc, scale: 1./255., std: [0.229, 0.224, 0.225]}
PostProcess: {name: DBPostProcess, thresh: 0.2, box_thresh: 0.45, max_candidates: 3000, unclip_ratio: 1.4}
`);
    expect(det.modelName).toBe('PP-OCRv6_small_det');
    expect(det.det).toMatchObject({ limitSideLen: 960, limitType: 'max', maxSideLimit: 4000, mean: [0.485, 0.456, 0.406] });
    expect(det.det?.scale).toBeCloseTo(1 / 255, 12);
    expect(det.postProcess).toMatchObject({ thresh: 0.2, boxThresh: 0.45, unclipRatio: 1.4, maxCandidates: 3000 });
    expect(det.rec).toBeNull();
    const rec = parseOcrPipelineConfigText(`Global: {model_name: PP-OCRv6_small_rec}
PreProcess: {transform_ops: [{RecResizeImg: {image_shape: [3, 48, 320]}}]}
PostProcess:
  name: CTCLabelDecode
  character_dict: ['!', '"', '#', 0, 'é']
`);
    expect(rec.rec).toEqual({ imageShape: [3, 48, 320] });
    expect(rec.postProcess.characterDict).toEqual(['!', '"', '#', '0', 'é']);
  });

  it.each([
    ['no model name', 'Global: {}\n', (c: ReturnType<typeof normalizeOcrPipelineConfig>) => expect(c.modelName).toBeNull()],
    ['a bad mean', 'PreProcess: {transform_ops: [{NormalizeImage: {mean: [1, 2]}}]}\n', (c: ReturnType<typeof normalizeOcrPipelineConfig>) => {
      expect(c.det?.mean).toEqual([0.485, 0.456, 0.406]);
      expect(c.warnings).toContain('NormalizeImage.mean ignored');
    }],
    ['a bad image shape', 'PreProcess: {transform_ops: [{RecResizeImg: {image_shape: [3, -1, 320]}}]}\n', (c: ReturnType<typeof normalizeOcrPipelineConfig>) => {
      expect(c.rec?.imageShape).toEqual([3, 48, 320]);
      expect(c.warnings).toContain('RecResizeImg.image_shape ignored');
    }],
  ])('%s', (_n, texto, conferir) => conferir(parseOcrPipelineConfigText(texto)));

  it('refuses YAML that does not parse and tags beyond plain data', () => {
    expect(() => parseOcrPipelineConfigText('a: [')).toThrow(/inference\.yml does not parse/);
    expect(() => parseOcrPipelineConfigText('a: !!js/function "function () {}"')).toThrow(/inference\.yml does not parse/);
    expect(normalizeOcrPipelineConfig(null).modelName).toBeNull();
  });
});

describe('detection post-processing', () => {
  it('fits a rotated rectangle and orders its corners from the top-left, clockwise', () => {
    // A rectangle of 40 × 10 turned 30 degrees around (50, 50).
    const pontos: Ponto[] = [];
    const a = Math.PI / 6;
    for (let u = -20; u <= 20; u += 1) {
      for (const v of [-5, 5]) pontos.push([50 + u * Math.cos(a) - v * Math.sin(a), 50 + u * Math.sin(a) + v * Math.cos(a)]);
    }
    const { caixa, lado } = caixaOrdenada(pontos);
    expect(lado).toBeCloseTo(10, 5);
    const [tl, tr, br, bl] = caixa;
    expect(Math.hypot(tr[0] - tl[0], tr[1] - tl[1])).toBeCloseTo(40, 5);
    expect(tl[0]).toBeLessThan(tr[0]);
    expect(bl[1]).toBeGreaterThan(tl[1]);
    expect(br[0]).toBeGreaterThan(bl[0]);
  });

  it('grows a box by area × ratio / perimeter', () => {
    const c: Caixa = [[10, 10], [110, 10], [110, 30], [10, 30]];
    const g = expandir(c, 1.5) ?? [];
    const xs = g.map((p) => p[0]);
    const ys = g.map((p) => p[1]);
    const d = (100 * 20 * 1.5) / 240;
    // Clipper works on integers: within one unit.
    expect(Math.abs(Math.min(...xs) - (10 - d))).toBeLessThanOrEqual(1);
    expect(Math.abs(Math.max(...ys) - (30 + d))).toBeLessThanOrEqual(1);
  });

  it('puts boxes in reading order: lines top to bottom, left to right within 10 pixels', () => {
    const caixa = (x: number, y: number): { caixa: Caixa; id: string } => ({ caixa: [[x, y], [x + 5, y], [x + 5, y + 5], [x, y + 5]], id: `${x},${y}` });
    const o = ordemDeLeitura([caixa(100, 52), caixa(10, 50), caixa(50, 58), caixa(10, 80), caixa(5, 200)]);
    expect(o.map((c) => c.id)).toEqual(['10,50', '50,58', '100,52', '10,80', '5,200']);
  });

  it('finds two regions of a map, scaled to the source and clamped to it; a weak region is dropped', () => {
    const w = 64, h = 32;
    const mapa = new Float32Array(w * h);
    const pintar = (x0: number, y0: number, x1: number, y1: number, v: number) => {
      for (let y = y0; y < y1; y++) for (let x = x0; x < x1; x++) mapa[y * w + x] = v;
    };
    pintar(0, 2, 30, 10, 0.9); // touches the left edge
    pintar(10, 20, 50, 28, 0.9);
    pintar(55, 2, 62, 12, 0.3); // above thresh, below box_thresh
    const caixas = caixasDoMapa(mapa, w, h, 128, 64, { thresh: 0.2, boxThresh: 0.45, unclipRatio: 1.5, maxCandidates: 100 });
    expect(caixas).toHaveLength(2);
    for (const c of caixas) for (const [x, y] of c) expect(x >= 0 && x <= 128 && y >= 0 && y <= 64 && Number.isInteger(x)).toBe(true);
    expect(caixas[0][0][0]).toBe(0);
    expect(caixas[0][0][1]).toBeLessThan(caixas[1][0][1]);
    expect(caixasDoMapa(new Float32Array(w * h), w, h, 128, 64, { thresh: 0.2, boxThresh: 0.45, unclipRatio: 1.5, maxCandidates: 100 })).toEqual([]);
  });

  it('cuts a box upright through the homography, and turns tall cuts a quarter', () => {
    const m = homografia([[0, 0], [10, 0], [10, 5], [0, 5]], [[2, 3], [22, 3], [22, 13], [2, 13]]);
    const ponto = (x: number, y: number) => [(m[0] * x + m[1] * y + m[2]) / (m[6] * x + m[7] * y + m[8]), (m[3] * x + m[4] * y + m[5]) / (m[6] * x + m[7] * y + m[8])];
    expect(ponto(10, 5)[0]).toBeCloseTo(22, 9);
    expect(ponto(5, 0)[1]).toBeCloseTo(3, 9);
    // A 4 × 12 image, left half black: the tall cut becomes 12 × 4 with black at the bottom.
    const data = new Uint8ClampedArray(4 * 12 * 4).fill(255);
    for (let y = 0; y < 12; y++) for (let x = 0; x < 2; x++) data.fill(0, (y * 4 + x) * 4, (y * 4 + x) * 4 + 3);
    const c = cortarCaixa({ width: 4, height: 12, data }, [[0, 0], [4, 0], [4, 12], [0, 12]]);
    expect([c.width, c.height]).toEqual([12, 4]);
    expect(c.data[(3 * 12 + 5) * 4]).toBe(0);
    expect(c.data[(0 * 12 + 5) * 4]).toBe(255);
  });
});

describe('recognition', () => {
  it('decodes greedy CTC: repeats merged, blanks dropped, the space last', () => {
    const caracteres = ['a', 'b', ' '];
    const passos = [1, 1, 0, 1, 2, 3, 3, 0];
    const saida = new Float32Array(passos.length * 4);
    passos.forEach((c, t) => {
      saida.fill(0.1, t * 4, t * 4 + 4);
      saida[t * 4 + c] = 0.7 + t * 0.01;
    });
    const d = decodificarCtc(saida, passos.length, 4, 0, caracteres);
    expect(d.texto).toBe('aab ');
    expect(d.probs.map((p) => +p.toFixed(2))).toEqual([0.7, 0.73, 0.74, 0.75]);
    expect(d.score).toBeCloseTo((0.7 + 0.73 + 0.74 + 0.75) / 4, 5);
    expect(decodificarCtc(new Float32Array(8), 2, 4, 0, caracteres)).toEqual({ texto: '', probs: [], score: 0 });
  });

  it('fills the batch at 48 px high, in B, G, R order, zero past a cut', () => {
    const px = new Uint8ClampedArray([255, 0, 0, 255]);
    const largo = { width: 200, height: 10, data: new Uint8ClampedArray(200 * 10 * 4).map((_, i) => px[i % 4]) };
    const curto = { width: 10, height: 10, data: new Uint8ClampedArray(10 * 10 * 4).map((_, i) => px[i % 4]) };
    const { dados, largura } = tensorDeReconhecimento([largo, curto], [3, 48, 320]);
    expect(largura).toBe(960);
    const plano = 48 * largura;
    expect(dados[0]).toBe(-1); // blue
    expect(dados[2 * plano]).toBe(1); // red
    const segundo = 3 * plano;
    expect(dados[segundo + 2 * plano + 47]).toBe(1);
    expect(dados[segundo + 2 * plano + 48]).toBe(0);
  });
});

describe('lines for the scanned-page operation', () => {
  const resultado = (items: { poly: [number, number][]; text: string }[]) => ({
    image: { width: 200, height: 100 },
    items: items.map((i) => ({ ...i, score: 1, probs: [] })),
    metrics: { detMs: 0, recMs: 0, totalMs: 0, detectedBoxes: items.length, recognizedCount: items.length },
    runtime: { requestedBackend: 'wasm', detProvider: 'wasm', recProvider: 'wasm', webgpuAvailable: false },
  });

  it('gives corners as fractions of the raster, clamped to 0..1', () => {
    const l = linhasDoResultado(resultado([{ poly: [[0, 0], [200, 0], [250, 100], [-5, 50]], text: 'Olá' }]));
    expect(l).toEqual([{ texto: 'Olá', cantos: [{ u: 0, v: 0 }, { u: 1, v: 0 }, { u: 1, v: 1 }, { u: 0, v: 0.5 }] }]);
  });

  it('keeps within 2000 lines of at most 4000 characters', () => {
    const longo = '😀'.repeat(4100);
    const l = linhasDoResultado(resultado(Array.from({ length: 2100 }, (_, i) => ({ poly: [[0, 0], [1, 0], [1, 1], [0, 1]], text: i === 0 ? longo : 'x' }))));
    expect(l).toHaveLength(2000);
    expect(Array.from(l[0].texto)).toHaveLength(4000);
  });
});
