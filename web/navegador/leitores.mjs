// What the browser files share to judge a saved file: whether the outside
// tools they read it with are here, a pikepdf reader and the notes it finds.
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync } from 'node:fs';

import { exigir } from './ambiente.mjs';

export const PY = '/usr/bin/python3';

/**
 * Why a browser file cannot run here, or null: the environment's own reason
 * (ambiente.mjs), else the `programas` missing from the PATH and the Python
 * `modulos` that do not import, else the first of `arquivos` (each a path
 * and what to say when it is not there) that is missing. Under CI a missing
 * tool is a failure, not a skip: it throws.
 */
export function semFerramenta({ programas = [], modulos = [], arquivos = [] } = {}) {
  const base = exigir();
  if (base) return base;
  const falta = programas.filter((p) => spawnSync('which', [p]).status !== 0);
  if (modulos.length > 0 && spawnSync(PY, ['-c', `import ${modulos.join(', ')}`]).status !== 0) falta.push(modulos.map((m) => `python3-${m}`).join(', '));
  const motivo = falta.length > 0 ? `missing ${falta.join(', ')}` : (arquivos.find(([caminho]) => !existsSync(caminho))?.[1] ?? null);
  if (motivo && process.env.CI) throw new Error(motivo);
  return motivo;
}

/** A Python expression over the file opened as `pdf` by pikepdf, printed as JSON. */
export const pikepdf = (caminho, expressao) => JSON.parse(execFileSync(PY, ['-c', `import json,pikepdf,sys\npdf=pikepdf.open(sys.argv[1])\nprint(json.dumps(${expressao}))`, caminho], { encoding: 'utf8' }));

/** The texts of the notes (/Text) of every page, sorted. */
export const notas = (caminho) => pikepdf(caminho, "sorted(str(a.get('/Contents', '')) for pg in pdf.pages for a in pg.get('/Annots', []) if a.get('/Subtype') == '/Text')");

/** Each comment of page 1 but the popups, as [subtype, contents]. */
export const comentariosDaPrimeira = (caminho) =>
  pikepdf(caminho, "[[str(a.Subtype), str(a.get('/Contents', ''))] for a in pdf.pages[0].obj.get('/Annots', []) if str(a.get('/Subtype')) != '/Popup']");
