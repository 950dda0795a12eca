// Post-processing of the differentiable-binarisation text map: the map is
// thresholded, each text region becomes its smallest rotated rectangle, kept
// when the map's mean inside it is high enough, grown by the unclip distance
// (area × ratio / perimeter, round joins) and fitted with a rectangle again;
// boxes come back in reading order, in source-image pixels.
import ClipperLib from 'clipper-lib';

export type Ponto = [number, number];
export type Caixa = [Ponto, Ponto, Ponto, Ponto];

export interface AjustesDaDeteccao {
  thresh: number;
  boxThresh: number;
  unclipRatio: number;
  maxCandidates: number;
}

const LADO_MINIMO = 3;

/** Connected regions (8-neighbour) of the map's pixels above the threshold, as their boundary pixels. */
function regioes(mapa: Float32Array, w: number, h: number, limiar: number, maximo: number): Ponto[][] {
  const marcado = new Uint8Array(w * h);
  const saida: Ponto[][] = [];
  const pilha: number[] = [];
  const acima = (i: number) => mapa[i] > limiar;
  for (let inicio = 0; inicio < w * h && saida.length < maximo; inicio++) {
    if (marcado[inicio] || !acima(inicio)) continue;
    const borda: Ponto[] = [];
    marcado[inicio] = 1;
    pilha.push(inicio);
    while (pilha.length) {
      const i = pilha.pop() as number;
      const x = i % w;
      const y = (i - x) / w;
      let naBorda = false;
      for (let dy = -1; dy <= 1; dy++) {
        for (let dx = -1; dx <= 1; dx++) {
          if (!dx && !dy) continue;
          const nx = x + dx;
          const ny = y + dy;
          if (nx < 0 || ny < 0 || nx >= w || ny >= h) {
            naBorda = true;
            continue;
          }
          const j = ny * w + nx;
          if (!acima(j)) {
            naBorda = true;
            continue;
          }
          if (!marcado[j]) {
            marcado[j] = 1;
            pilha.push(j);
          }
        }
      }
      if (naBorda) borda.push([x, y]);
    }
    saida.push(borda);
  }
  return saida;
}

/** Convex hull (monotone chain), counter-clockwise in image axes. */
export function envoltoria(pontos: Ponto[]): Ponto[] {
  const p = [...pontos].sort((a, b) => a[0] - b[0] || a[1] - b[1]);
  if (p.length < 3) return p;
  const cruz = (o: Ponto, a: Ponto, b: Ponto) => (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0]);
  const baixo: Ponto[] = [];
  for (const q of p) {
    while (baixo.length >= 2 && cruz(baixo[baixo.length - 2], baixo[baixo.length - 1], q) <= 0) baixo.pop();
    baixo.push(q);
  }
  const cima: Ponto[] = [];
  for (let i = p.length - 1; i >= 0; i--) {
    const q = p[i];
    while (cima.length >= 2 && cruz(cima[cima.length - 2], cima[cima.length - 1], q) <= 0) cima.pop();
    cima.push(q);
  }
  return baixo.slice(0, -1).concat(cima.slice(0, -1));
}

/** The rotated rectangle of least area around the points (rotating calipers over the hull's edges). */
export function retanguloMinimo(pontos: Ponto[]): { caixa: Ponto[]; lados: [number, number] } {
  const hull = envoltoria(pontos);
  if (hull.length === 1) return { caixa: [hull[0], hull[0], hull[0], hull[0]], lados: [0, 0] };
  let melhor: { area: number; caixa: Ponto[]; lados: [number, number] } | null = null;
  for (let i = 0; i < hull.length; i++) {
    const a = hull[i];
    const b = hull[(i + 1) % hull.length];
    const len = Math.hypot(b[0] - a[0], b[1] - a[1]);
    if (len === 0) continue;
    const ux = (b[0] - a[0]) / len;
    const uy = (b[1] - a[1]) / len;
    let minU = Infinity, maxU = -Infinity, minV = Infinity, maxV = -Infinity;
    for (const q of hull) {
      const u = (q[0] - a[0]) * ux + (q[1] - a[1]) * uy;
      const v = -(q[0] - a[0]) * uy + (q[1] - a[1]) * ux;
      minU = Math.min(minU, u); maxU = Math.max(maxU, u);
      minV = Math.min(minV, v); maxV = Math.max(maxV, v);
    }
    const area = (maxU - minU) * (maxV - minV);
    if (!melhor || area < melhor.area - 1e-9) {
      const canto = (u: number, v: number): Ponto => [a[0] + u * ux - v * uy, a[1] + u * uy + v * ux];
      melhor = {
        area,
        caixa: [canto(minU, minV), canto(maxU, minV), canto(maxU, maxV), canto(minU, maxV)],
        lados: [maxU - minU, maxV - minV],
      };
    }
  }
  return melhor ?? { caixa: [hull[0], hull[0], hull[0], hull[0]], lados: [0, 0] };
}

/** The rectangle's corners as top-left, top-right, bottom-right, bottom-left, and its shorter side. */
export function caixaOrdenada(pontos: Ponto[]): { caixa: Caixa; lado: number } {
  const { caixa, lados } = retanguloMinimo(pontos);
  const p = [...caixa].sort((a, b) => a[0] - b[0]);
  const [e1, e2] = p[1][1] > p[0][1] ? [p[0], p[1]] : [p[1], p[0]];
  const [d1, d2] = p[3][1] > p[2][1] ? [p[2], p[3]] : [p[3], p[2]];
  return { caixa: [e1, d1, d2, e2], lado: Math.min(lados[0], lados[1]) };
}

function dentro(poligono: Ponto[], x: number, y: number): boolean {
  let r = false;
  for (let i = 0, j = poligono.length - 1; i < poligono.length; j = i++) {
    const [xi, yi] = poligono[i];
    const [xj, yj] = poligono[j];
    if (yi > y !== yj > y && x < ((xj - xi) * (y - yi)) / (yj - yi) + xi) r = !r;
  }
  return r;
}

/** The map's mean over the pixels inside the box. */
function pontuacao(mapa: Float32Array, w: number, h: number, caixa: Caixa): number {
  const xs = caixa.map((p) => p[0]);
  const ys = caixa.map((p) => p[1]);
  const clamp = (v: number, max: number) => Math.min(Math.max(v, 0), max - 1);
  const x0 = clamp(Math.floor(Math.min(...xs)), w), x1 = clamp(Math.ceil(Math.max(...xs)), w);
  const y0 = clamp(Math.floor(Math.min(...ys)), h), y1 = clamp(Math.ceil(Math.max(...ys)), h);
  let soma = 0;
  let n = 0;
  for (let y = y0; y <= y1; y++) {
    for (let x = x0; x <= x1; x++) {
      if (!dentro(caixa, x, y) && !naAresta(caixa, x, y)) continue;
      soma += mapa[y * w + x];
      n++;
    }
  }
  return n ? soma / n : 0;
}

function naAresta(poligono: Ponto[], x: number, y: number): boolean {
  for (let i = 0, j = poligono.length - 1; i < poligono.length; j = i++) {
    const [ax, ay] = poligono[j];
    const [bx, by] = poligono[i];
    const len = Math.hypot(bx - ax, by - ay);
    if (len === 0) continue;
    const t = ((x - ax) * (bx - ax) + (y - ay) * (by - ay)) / (len * len);
    if (t < 0 || t > 1) continue;
    const d = Math.abs((x - ax) * (by - ay) - (y - ay) * (bx - ax)) / len;
    if (d <= 0.5) return true;
  }
  return false;
}

/** The box grown by area × ratio / perimeter with round joins, or null when the offset is not one polygon. */
export function expandir(caixa: Caixa, razao: number): Ponto[] | null {
  let area = 0;
  let perimetro = 0;
  for (let i = 0; i < 4; i++) {
    const [x1, y1] = caixa[i];
    const [x2, y2] = caixa[(i + 1) % 4];
    area += x1 * y2 - x2 * y1;
    perimetro += Math.hypot(x2 - x1, y2 - y1);
  }
  area = Math.abs(area) / 2;
  if (perimetro === 0) return null;
  const distancia = (area * razao) / perimetro;
  const off = new ClipperLib.ClipperOffset();
  off.AddPath(caixa.map(([x, y]) => ({ X: Math.round(x), Y: Math.round(y) })), ClipperLib.JoinType.jtRound, ClipperLib.EndType.etClosedPolygon);
  const solucao: { X: number; Y: number }[][] = [];
  off.Execute(solucao, distancia);
  if (solucao.length !== 1) return null;
  return solucao[0].map((p) => [p.X, p.Y]);
}

/** Reading order: top to bottom, and left to right within one line (tops within 10 pixels). */
export function ordemDeLeitura<T extends { caixa: Caixa }>(itens: T[]): T[] {
  const o = [...itens].sort((a, b) => a.caixa[0][1] - b.caixa[0][1] || a.caixa[0][0] - b.caixa[0][0]);
  for (let i = 0; i < o.length - 1; i++) {
    for (let j = i; j >= 0; j--) {
      if (Math.abs(o[j + 1].caixa[0][1] - o[j].caixa[0][1]) < 10 && o[j + 1].caixa[0][0] < o[j].caixa[0][0]) {
        [o[j], o[j + 1]] = [o[j + 1], o[j]];
      } else break;
    }
  }
  return o;
}

/**
 * Boxes of the map (w × h, probabilities) in source pixels (largura × altura):
 * integer corners clamped to the image, in reading order.
 */
export function caixasDoMapa(mapa: Float32Array, w: number, h: number, largura: number, altura: number, a: AjustesDaDeteccao): Caixa[] {
  const caixas: { caixa: Caixa }[] = [];
  for (const borda of regioes(mapa, w, h, a.thresh, a.maxCandidates)) {
    const { caixa, lado } = caixaOrdenada(borda);
    if (lado < LADO_MINIMO) continue;
    if (pontuacao(mapa, w, h, caixa) < a.boxThresh) continue;
    const grande = expandir(caixa, a.unclipRatio);
    if (!grande) continue;
    const final = caixaOrdenada(grande);
    if (final.lado < LADO_MINIMO + 2) continue;
    const escala = (p: Ponto): Ponto => [
      Math.min(Math.max(Math.round((p[0] * largura) / w), 0), largura),
      Math.min(Math.max(Math.round((p[1] * altura) / h), 0), altura),
    ];
    const c = final.caixa.map(escala) as Caixa;
    const larg = Math.round(Math.hypot(c[0][0] - c[1][0], c[0][1] - c[1][1]));
    const alt = Math.round(Math.hypot(c[0][0] - c[3][0], c[0][1] - c[3][1]));
    if (larg <= 3 || alt <= 3) continue;
    caixas.push({ caixa: c });
  }
  return ordemDeLeitura(caixas).map((c) => c.caixa);
}
