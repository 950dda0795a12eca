// The recognition module as the editor loads it: /ocr/motor.js and /ort/ of
// the served build under the local pages' policy, with model archives this
// test makes (two tiny graphs written with python3-onnx, packed with tar).
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { LOCAL, encerrar, exigir, iniciar, pagina, pronta } from './ambiente.mjs';

const aqui = dirname(fileURLToPath(import.meta.url));
const PY = '/usr/bin/python3';

function faltaDeFerramenta() {
  try {
    execFileSync(PY, ['-c', 'import onnx'], { stdio: 'ignore' });
    execFileSync('tar', ['--version'], { stdio: 'ignore' });
    return null;
  } catch {
    return 'python3-onnx or tar is missing (scripts/deps installs them)';
  }
}
const motivo = exigir() ?? (process.env.CI ? null : faltaDeFerramenta());

const DET = 'PP-OCRv6_small_det_onnx_infer';
const REC = 'PP-OCRv6_small_rec_onnx_infer';

/** Archives by name, made once. */
function fazerArquivos(tmp) {
  const arquivos = {};
  const modelos = (sub, ...nomes) => {
    const d = join(tmp, sub);
    execFileSync(PY, [join(aqui, 'ocr', 'modelos.py'), d, ...nomes]);
    return d;
  };
  const empacotar = (nome, pasta, tipo, membros, formato = 'gnu') => {
    const raiz = join(tmp, `raiz-${nome}`);
    execFileSync('mkdir', ['-p', join(raiz, tipo === 'det' ? DET : REC)]);
    for (const m of membros) execFileSync('cp', [join(pasta, tipo, m), join(raiz, tipo === 'det' ? DET : REC, m)]);
    const saida = join(tmp, `${nome}.tar`);
    execFileSync('tar', [`--format=${formato}`, '-cf', saida, '-C', raiz, tipo === 'det' ? DET : REC]);
    arquivos[nome] = readFileSync(saida);
  };
  const bons = modelos('bons');
  empacotar('det', bons, 'det', ['inference.onnx', 'inference.yml']);
  empacotar('rec', bons, 'rec', ['inference.onnx', 'inference.yml'], 'posix');
  empacotar('rec-sem-yml', bons, 'rec', ['inference.onnx']);
  const outro = modelos('outro', '--nome-det', 'PP-OCRv5_server_det');
  empacotar('det-outro-nome', outro, 'det', ['inference.onnx', 'inference.yml']);
  return arquivos;
}

describe.skipIf(motivo)('the text recognition module', () => {
  let tmp;
  let arquivos;
  beforeAll(async () => {
    tmp = mkdtempSync(join(tmpdir(), 'tolvanesk-ocr-'));
    arquivos = fazerArquivos(tmp);
    await iniciar();
  });
  afterAll(async () => {
    await encerrar();
    if (tmp) rmSync(tmp, { recursive: true, force: true });
  });

  /** A local page that serves the archives named in `servir` (det, rec) and 404 for the rest. */
  async function paginaComModelos(servir = { det: 'det', rec: 'rec' }) {
    const { p, erros } = await pagina();
    await p.route('**/ocr/*.tar', (rota) => {
      const nome = new URL(rota.request().url()).pathname.split('/').pop();
      const chave = nome === `${DET}.tar` ? servir.det : nome === `${REC}.tar` ? servir.rec : null;
      if (!chave || !arquivos[chave]) return rota.fulfill({ status: 404, body: '' });
      return rota.fulfill({ status: 200, body: arquivos[chave], contentType: 'application/x-tar' });
    });
    await p.goto(`${LOCAL}/editor`);
    await pronta(p);
    // The module as a page loads it (a module of the page's origin). The
    // page's policy runs no inline script, so the import is made from here,
    // as text, so that the test runner's own transform leaves it alone.
    await p.evaluate("import('/ocr/motor.js').then((m) => { window.__motor = m; })");
    await p.waitForFunction(() => !!window.__motor);
    return { p, erros };
  }

  it('is served with its runtime, and the test archives stay small', () => {
    const pasta = process.env.TOLVANESK_EDITOR_LOCAL;
    for (const f of ['ocr/motor.js', 'ort/ort.wasm.min.mjs', 'ort/ort-wasm-simd-threaded.mjs', 'ort/ort-wasm-simd-threaded.wasm']) {
      expect(existsSync(join(pasta, f)), f).toBe(true);
    }
    expect(statSync(join(pasta, 'ocr/motor.js')).size).toBeGreaterThan(10000);
    for (const [nome, a] of Object.entries(arquivos)) expect(a.length, nome).toBeLessThan(1 << 20);
  });

  it('reads two dark bars as two lines in reading order, and a blank raster as none', async () => {
    const { p, erros } = await paginaComModelos();
    const r = await p.evaluate(async () => {
      const m = window.__motor;
      const c = new OffscreenCanvas(400, 200);
      const g = c.getContext('2d');
      g.fillStyle = '#fff';
      g.fillRect(0, 0, 400, 200);
      g.fillStyle = '#000';
      // The lower bar first in drawing, three blocks; the upper one two.
      for (let i = 0; i < 3; i++) g.fillRect(60 + i * 72, 130, 60, 20);
      for (let i = 0; i < 2; i++) g.fillRect(40 + i * 72, 40, 60, 20);
      const cheia = g.getImageData(0, 0, 400, 200);
      const linhas = await m.lerArea(cheia);
      g.fillStyle = '#fff';
      g.fillRect(0, 0, 400, 200);
      const vazia = await m.lerArea(g.getImageData(0, 0, 400, 200));
      const ocr = await m.pipelineDoEditor();
      const [bruto] = await ocr.predict(cheia);
      return { linhas, vazia, bruto };
    });
    expect(erros).toEqual([]);
    expect(r.linhas.map((l) => l.texto)).toEqual(['II', 'III']);
    for (const l of r.linhas) {
      expect(l.cantos).toHaveLength(4);
      for (const c of l.cantos) {
        expect(c.u).toBeGreaterThanOrEqual(0);
        expect(c.u).toBeLessThanOrEqual(1);
        expect(c.v).toBeGreaterThanOrEqual(0);
        expect(c.v).toBeLessThanOrEqual(1);
      }
    }
    // The upper bar spans x 40..172, y 40..60 of 400 × 200: its corners lie around it.
    const [a, b] = r.linhas;
    const faixa = (l, k) => [Math.min(...l.cantos.map((c) => c[k])), Math.max(...l.cantos.map((c) => c[k]))];
    expect(faixa(a, 'u')[0]).toBeLessThan(40 / 400);
    expect(faixa(a, 'u')[1]).toBeGreaterThan(172 / 400);
    expect(faixa(a, 'v')[0]).toBeLessThan(40 / 200);
    expect(faixa(a, 'v')[1]).toBeGreaterThan(60 / 200);
    expect(faixa(a, 'v')[1]).toBeLessThan(faixa(b, 'v')[0]);
    expect(r.vazia).toEqual([]);
    // The raw result: integer corners within the image, clockwise from top-left, score from probs.
    expect(r.bruto.image).toEqual({ width: 400, height: 200 });
    expect(r.bruto.metrics.detectedBoxes).toBe(2);
    expect(r.bruto.metrics.recognizedCount).toBe(2);
    for (const it of r.bruto.items) {
      for (const [x, y] of it.poly) {
        expect(Number.isInteger(x) && Number.isInteger(y)).toBe(true);
        expect(x >= 0 && x <= 400 && y >= 0 && y <= 200).toBe(true);
      }
      expect(it.poly[0][0]).toBeLessThan(it.poly[1][0]);
      expect(it.poly[0][1]).toBeLessThan(it.poly[3][1]);
      expect(it.probs).toHaveLength(it.text.length);
      expect(it.score).toBeCloseTo(it.probs.reduce((s, v) => s + v, 0) / it.probs.length, 6);
    }
  });

  const erros = [
    ['a configuration naming another model', { det: 'det-outro-nome', rec: 'rec' }, /PP-OCRv5_server_det.*expected PP-OCRv4_mobile_det/],
    ['an archive without inference.yml', { det: 'det', rec: 'rec-sem-yml' }, /has no inference\.yml/],
    ['a download that fails', { det: 'det', rec: null }, /Failed to download \/ocr\/PP-OCRv6_small_rec_onnx_infer\.tar: HTTP 404/],
  ];
  it.each(erros)('refuses %s at loading', async (_n, servir, esperado) => {
    const { p } = await paginaComModelos(servir);
    const m = await p.evaluate(async () => {
      const { PaddleOCR } = window.__motor;
      try {
        await PaddleOCR.create({ lang: 'pt', ocrVersion: 'PP-OCRv6' });
        return null;
      } catch (e) {
        return String(e.message);
      }
    });
    expect(m).toMatch(esperado);
  });

  it('refuses an image of an unsupported kind', async () => {
    const { p } = await paginaComModelos();
    const m = await p.evaluate(async () => {
      const { PaddleOCR } = window.__motor;
      const ocr = await PaddleOCR.create({ initialize: false });
      return ocr.predict({ width: 2, height: 2 }).then(() => null, (e) => e.message);
    });
    expect(m).toBe('Unsupported image source. Use a Blob, ImageBitmap, ImageData, canvas, or img.');
  });
});
