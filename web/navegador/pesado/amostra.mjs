// The corpus files the heavy sweeps of the editor page run over.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

export const CORPUS = join(process.env.TOLVANESK_SHARED_DIR ?? new URL('../../../../shared', import.meta.url).pathname, 'corpus');

/** Every tenth clean, unencrypted file of 2 to 40 pages under 3 MB, by path: twenty of them. */
export function amostra() {
  const linhas = readFileSync(join(CORPUS, 'MANIFEST.tsv'), 'utf8').trim().split('\n').slice(1).map((l) => l.split('\t'));
  const limpos = linhas
    .filter(([, check, paginas, cifrado, senha, bytes]) => check === '0' && cifrado === '0' && senha === '0' && +paginas >= 2 && +paginas <= 40 && +bytes < 3e6)
    .map(([caminho, , paginas]) => ({ caminho: join(CORPUS, caminho), paginas: +paginas }))
    .sort((a, b) => (a.caminho < b.caminho ? -1 : 1));
  const passo = Math.max(1, Math.floor(limpos.length / 20));
  return limpos.filter((_, i) => i % passo === 0).slice(0, 20);
}
