// The pipeline settings read from a model archive's inference.yml.
import { load, JSON_SCHEMA } from 'js-yaml';

export interface OcrPipelineConfig {
  modelName: string | null;
  det: {
    mean: [number, number, number];
    std: [number, number, number];
    scale: number;
    limitSideLen: number;
    limitType: 'max' | 'min';
    maxSideLimit: number;
    /** DetResizeForTest's resize_long: the long side made this long, larger or smaller; null without it. */
    resizeLong: number | null;
  } | null;
  rec: { imageShape: [number, number, number] } | null;
  postProcess: {
    name: string | null;
    thresh: number;
    boxThresh: number;
    unclipRatio: number;
    maxCandidates: number;
    characterDict: string[] | null;
  };
  warnings: string[];
}

type Registro = Record<string, unknown>;
const registro = (v: unknown): v is Registro => typeof v === 'object' && v !== null && !Array.isArray(v);

function numero(v: unknown): number | null {
  if (typeof v === 'number' && Number.isFinite(v)) return v;
  if (typeof v === 'string') {
    // "1./255." as the configurations write the scale.
    const m = /^\s*([0-9.]+)\s*\/\s*([0-9.]+)\s*$/.exec(v);
    if (m) {
      const r = Number(m[1]) / Number(m[2]);
      return Number.isFinite(r) ? r : null;
    }
    const n = Number(v);
    return v.trim() !== '' && Number.isFinite(n) ? n : null;
  }
  return null;
}

function trio(v: unknown, padrao: [number, number, number], aviso: string, avisos: string[]): [number, number, number] {
  if (v === undefined) return padrao;
  if (Array.isArray(v) && v.length === 3) {
    const ns = v.map(numero);
    if (ns.every((n): n is number => n !== null)) return [ns[0], ns[1], ns[2]];
  }
  avisos.push(aviso);
  return padrao;
}

/** Parses the YAML text of inference.yml (plain data only: no custom tags). */
export function parseOcrPipelineConfigText(texto: string): OcrPipelineConfig {
  let dado: unknown;
  try {
    dado = load(texto, { schema: JSON_SCHEMA });
  } catch (e) {
    throw new Error(`inference.yml does not parse: ${(e as Error).message}`);
  }
  return normalizeOcrPipelineConfig(dado);
}

/** The settings the pipeline uses, from a parsed configuration; odd values fall back with a warning. */
export function normalizeOcrPipelineConfig(dado: unknown): OcrPipelineConfig {
  const avisos: string[] = [];
  const raiz = registro(dado) ? dado : {};
  const global = registro(raiz['Global']) ? raiz['Global'] : {};
  const nome = typeof global['model_name'] === 'string' && global['model_name'].trim() ? global['model_name'].trim() : null;
  const pre = registro(raiz['PreProcess']) ? raiz['PreProcess'] : {};
  const ops = Array.isArray(pre['transform_ops']) ? pre['transform_ops'] : [];
  const op = (chave: string): Registro | null | undefined => {
    for (const o of ops) if (registro(o) && chave in o) return registro(o[chave]) ? o[chave] : null;
    return undefined;
  };
  const normalize = op('NormalizeImage');
  const detResize = op('DetResizeForTest');
  const recResize = op('RecResizeImg');
  let det: OcrPipelineConfig['det'] = null;
  if (detResize !== undefined || normalize !== undefined) {
    const n = normalize ?? {};
    const r = detResize ?? {};
    const limite = numero(r['limit_side_len']);
    const tipo = r['limit_type'];
    det = {
      mean: trio(n['mean'], [0.485, 0.456, 0.406], 'NormalizeImage.mean ignored', avisos),
      std: trio(n['std'], [0.229, 0.224, 0.225], 'NormalizeImage.std ignored', avisos),
      scale: numero(n['scale']) ?? 1 / 255,
      limitSideLen: limite && limite > 0 ? limite : 960,
      limitType: tipo === 'min' ? 'min' : 'max',
      maxSideLimit: numero(r['max_side_limit']) ?? 4000,
      resizeLong: (() => {
        const v = numero(r['resize_long']);
        return v !== null && v > 0 ? v : null;
      })(),
    };
  }
  let rec: OcrPipelineConfig['rec'] = null;
  if (recResize !== undefined) {
    const forma = recResize?.['image_shape'];
    let s: [number, number, number] = [3, 48, 320];
    if (Array.isArray(forma) && forma.length === 3 && forma.every((x) => numero(x) !== null && (numero(x) as number) > 0)) {
      s = [numero(forma[0]) as number, numero(forma[1]) as number, numero(forma[2]) as number];
    } else avisos.push('RecResizeImg.image_shape ignored');
    rec = { imageShape: s };
  }
  const post = registro(raiz['PostProcess']) ? raiz['PostProcess'] : {};
  const dic = post['character_dict'];
  let characterDict: string[] | null = null;
  if (Array.isArray(dic)) {
    characterDict = dic.map((c) => (typeof c === 'string' ? c : String(c)));
  } else if (dic !== undefined) avisos.push('PostProcess.character_dict ignored');
  const pos = (chave: string, padrao: number) => {
    const v = numero(post[chave]);
    return v !== null && v >= 0 ? v : padrao;
  };
  return {
    modelName: nome,
    det,
    rec,
    postProcess: {
      name: typeof post['name'] === 'string' ? post['name'] : null,
      thresh: pos('thresh', 0.3),
      boxThresh: pos('box_thresh', 0.6),
      unclipRatio: pos('unclip_ratio', 1.5),
      maxCandidates: Math.floor(pos('max_candidates', 1000)),
      characterDict,
    },
    warnings: avisos,
  };
}
