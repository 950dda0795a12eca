// Recognition steps around the model: the cut made 48 pixels high and
// normalised into the batch tensor, and greedy CTC decoding of the output.
import { redimensionar, type Raster } from './imagem';

/** One batch tensor [N, 3, H, W] (BGR, (v / 255 − 0.5) / 0.5, zero padding on the right). */
export function tensorDeReconhecimento(cortes: readonly Raster[], forma: [number, number, number]): { dados: Float32Array; largura: number } {
  const [, alt, largBase] = forma;
  let razao = largBase / alt;
  for (const c of cortes) razao = Math.max(razao, c.width / c.height);
  const largura = Math.max(1, Math.floor(alt * razao));
  const dados = new Float32Array(cortes.length * 3 * alt * largura);
  cortes.forEach((c, n) => {
    const w = Math.min(largura, Math.max(1, Math.ceil((alt * c.width) / c.height)));
    const r = redimensionar(c, w, alt);
    const base = n * 3 * alt * largura;
    for (let y = 0; y < alt; y++) {
      for (let x = 0; x < w; x++) {
        const i = (y * w + x) * 4;
        for (let ch = 0; ch < 3; ch++) {
          // Channel order B, G, R as the models were trained.
          dados[base + ch * alt * largura + y * largura + x] = (r.data[i + 2 - ch] / 255 - 0.5) / 0.5;
        }
      }
    }
  });
  return { dados, largura };
}

export interface Decodificado {
  texto: string;
  probs: number[];
  score: number;
}

/** Greedy CTC: the best class per step, repeats merged, blanks (class 0) dropped; class i is caracteres[i − 1]. */
export function decodificarCtc(saida: Float32Array, passos: number, classes: number, n: number, caracteres: readonly string[]): Decodificado {
  let texto = '';
  const probs: number[] = [];
  let anterior = -1;
  const base = n * passos * classes;
  for (let t = 0; t < passos; t++) {
    let melhor = 0;
    let p = -Infinity;
    for (let c = 0; c < classes; c++) {
      const v = saida[base + t * classes + c];
      if (v > p) {
        p = v;
        melhor = c;
      }
    }
    if (melhor !== 0 && melhor !== anterior && melhor - 1 < caracteres.length) {
      texto += caracteres[melhor - 1];
      probs.push(p);
    }
    anterior = melhor;
  }
  const score = probs.length ? probs.reduce((a, b) => a + b, 0) / probs.length : 0;
  return { texto, probs, score };
}
