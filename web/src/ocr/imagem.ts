// The few image steps of the pipeline on RGBA rasters: resizing, and the
// perspective cut of a detected box.

export interface Raster {
  readonly width: number;
  readonly height: number;
  readonly data: Uint8ClampedArray | Uint8Array;
}

function amostra(img: Raster, x: number, y: number, c: number): number {
  // Bilinear, with the border repeated.
  const w = img.width;
  const h = img.height;
  const xc = Math.min(Math.max(x, 0), w - 1);
  const yc = Math.min(Math.max(y, 0), h - 1);
  const x0 = Math.floor(xc);
  const y0 = Math.floor(yc);
  const x1 = Math.min(x0 + 1, w - 1);
  const y1 = Math.min(y0 + 1, h - 1);
  const fx = xc - x0;
  const fy = yc - y0;
  const d = img.data;
  const a = d[(y0 * w + x0) * 4 + c];
  const b = d[(y0 * w + x1) * 4 + c];
  const e = d[(y1 * w + x0) * 4 + c];
  const f = d[(y1 * w + x1) * 4 + c];
  return (a * (1 - fx) + b * fx) * (1 - fy) + (e * (1 - fx) + f * fx) * fy;
}

/** The raster resized to w × h (pixel centres aligned, bilinear). */
export function redimensionar(img: Raster, w: number, h: number): Raster {
  const out = new Uint8ClampedArray(w * h * 4);
  const sx = img.width / w;
  const sy = img.height / h;
  for (let y = 0; y < h; y++) {
    const ys = (y + 0.5) * sy - 0.5;
    for (let x = 0; x < w; x++) {
      const xs = (x + 0.5) * sx - 0.5;
      const o = (y * w + x) * 4;
      for (let c = 0; c < 3; c++) out[o + c] = amostra(img, xs, ys, c);
      out[o + 3] = 255;
    }
  }
  return { width: w, height: h, data: out };
}

type Ponto = readonly [number, number];

/** The homography that takes the four points `de` to `para` (3 × 3, row-major). */
export function homografia(de: readonly Ponto[], para: readonly Ponto[]): number[] {
  const a: number[][] = [];
  for (let i = 0; i < 4; i++) {
    const [x, y] = de[i];
    const [u, v] = para[i];
    a.push([x, y, 1, 0, 0, 0, -u * x, -u * y, u]);
    a.push([0, 0, 0, x, y, 1, -v * x, -v * y, v]);
  }
  // Gaussian elimination with partial pivoting on the 8 × 9 system.
  for (let c = 0; c < 8; c++) {
    let p = c;
    for (let r = c + 1; r < 8; r++) if (Math.abs(a[r][c]) > Math.abs(a[p][c])) p = r;
    [a[c], a[p]] = [a[p], a[c]];
    const piv = a[c][c];
    if (Math.abs(piv) < 1e-12) throw new Error('degenerate box');
    for (let k = c; k < 9; k++) a[c][k] /= piv;
    for (let r = 0; r < 8; r++) {
      if (r === c) continue;
      const f = a[r][c];
      if (f !== 0) for (let k = c; k < 9; k++) a[r][k] -= f * a[c][k];
    }
  }
  return [a[0][8], a[1][8], a[2][8], a[3][8], a[4][8], a[5][8], a[6][8], a[7][8], 1];
}

function distancia(a: Ponto, b: Ponto): number {
  return Math.hypot(a[0] - b[0], a[1] - b[1]);
}

/**
 * The box (top-left, top-right, bottom-right, bottom-left) cut out and made
 * upright; a cut at least 1.5 times as tall as wide is turned a quarter.
 */
export function cortarCaixa(img: Raster, caixa: readonly Ponto[]): Raster {
  const w = Math.max(1, Math.round(Math.max(distancia(caixa[0], caixa[1]), distancia(caixa[2], caixa[3]))));
  const h = Math.max(1, Math.round(Math.max(distancia(caixa[0], caixa[3]), distancia(caixa[1], caixa[2]))));
  // Map each output pixel back into the source.
  const m = homografia([[0, 0], [w, 0], [w, h], [0, h]], caixa);
  const out = new Uint8ClampedArray(w * h * 4);
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      const z = m[6] * x + m[7] * y + m[8];
      const xs = (m[0] * x + m[1] * y + m[2]) / z;
      const ys = (m[3] * x + m[4] * y + m[5]) / z;
      const o = (y * w + x) * 4;
      for (let c = 0; c < 3; c++) out[o + c] = amostra(img, xs, ys, c);
      out[o + 3] = 255;
    }
  }
  const corte: Raster = { width: w, height: h, data: out };
  return h / w >= 1.5 ? girar(corte) : corte;
}

/** A quarter turn counter-clockwise (the cut's top goes to the left). */
function girar(img: Raster): Raster {
  const { width: w, height: h } = img;
  const out = new Uint8ClampedArray(w * h * 4);
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      const o = ((w - 1 - x) * h + y) * 4;
      const i = (y * w + x) * 4;
      for (let c = 0; c < 4; c++) out[o + c] = img.data[i + c];
    }
  }
  return { width: h, height: w, data: out };
}
