// Builds the front end: ng build with the build's settings, its files at the
// root of the output folder.
//   node ferramentas/construir.mjs [--saida PASTA] [--origem-local URL] [--origem-do-site URL]
// The build stamp is the HEAD commit's time and short hash, so that two
// builds of one commit are identical; outside git there is none.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

import { chaveDaConstrucao, guardarNaCache, tomarDaCache } from './cache-da-construcao.mjs';
import { construirOcr } from './ocr.mjs';

const raiz = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const args = process.argv.slice(2);
const opcao = (nome, padrao) => {
  const i = args.indexOf(nome);
  return i >= 0 && i + 1 < args.length ? args[i + 1] : padrao;
};
const saida = resolve(opcao('--saida', join(raiz, 'dist', 'editor-local')));
const origemLocal = opcao('--origem-local', 'tolvanesk-app://localhost');
const origemDoSite = opcao('--origem-do-site', 'https://tolvanesk.com.br');
for (const [nome, v] of [['--origem-local', origemLocal], ['--origem-do-site', origemDoSite]]) {
  let u;
  try {
    u = new URL(v);
  } catch {
    throw new Error(`${nome}: endereço inválido: ${v}`);
  }
  if (u.origin !== 'null' ? u.origin !== v : `${u.protocol}//${u.host}` !== v) throw new Error(`${nome}: só esquema e host: ${v}`);
}

function carimbo() {
  try {
    const t = execFileSync('git', ['-C', raiz, 'log', '-1', '--format=%cI %h'], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).trim();
    const [hora, commit] = t.split(' ');
    return hora && commit ? { hora: new Date(hora).toISOString(), commit } : null;
  } catch {
    return null;
  }
}

const defines = {
  TOLVANESK_ORIGEM_LOCAL: JSON.stringify(origemLocal),
  TOLVANESK_ORIGEM_DO_SITE: JSON.stringify(origemDoSite),
  TOLVANESK_CARIMBO: JSON.stringify(carimbo()),
};
// A build of the same inputs kept in the user's cache is copied instead.
const chave = chaveDaConstrucao(raiz, { origemLocal, origemDoSite, defines });
if (tomarDaCache(chave, saida)) process.exit(0);

// The recognition module first: the Angular build copies it as an asset.
await construirOcr();
const ng = join(raiz, 'node_modules', '@angular', 'cli', 'bin', 'ng.js');
execFileSync(
  process.execPath,
  [ng, 'build', '--output-path', saida, ...Object.entries(defines).flatMap(([k, v]) => ['--define', `${k}=${v}`])],
  { cwd: raiz, stdio: 'inherit', env: { ...process.env, NG_CLI_ANALYTICS: 'false' } },
);

// The application builder puts the page files in a "browser" folder: they go to the root.
const navegador = join(saida, 'browser');
if (existsSync(navegador)) {
  for (const nome of readdirSync(navegador)) {
    rmSync(join(saida, nome), { recursive: true, force: true });
    renameSync(join(navegador, nome), join(saida, nome));
  }
  rmSync(navegador, { recursive: true });
}
for (const sobra of ['prerendered-routes.json']) rmSync(join(saida, sobra), { force: true });

// The icon files of the editor's toolbar and tool catalogue, drawn from the
// same strokes as the pages' inline icons.
const { DESENHOS } = await import(pathToFileURL(join(raiz, 'src', 'app', 'comum', 'icones', 'desenhos.ts')).href);
const escapar = (t) => t.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
const VARIANTES = {
  barra: { tamanho: 24, largura: 1.75, base: 'currentColor', destaque: 'currentColor' },
  catalogo: { tamanho: 32, largura: 1.5, base: '#1D222C', destaque: '#3366FF' },
  'catalogo-escuro': { tamanho: 32, largura: 1.5, base: '#F1F3F6', destaque: '#3366FF' },
};
for (const [pasta, v] of Object.entries(VARIANTES)) {
  const destino = join(saida, 'icones-editor', pasta);
  mkdirSync(destino, { recursive: true });
  for (const d of DESENHOS) {
    const tracos = d.tracos
      .map((t) => {
        const cor = t.destaque ? v.destaque : v.base;
        return t.cheio ? `<path d="${t.d}" fill="${cor}" stroke="none"/>` : `<path d="${t.d}" stroke="${cor}"/>`;
      })
      .join('');
    writeFileSync(
      join(destino, `${d.nome}.svg`),
      `<svg xmlns="http://www.w3.org/2000/svg" width="${v.tamanho}" height="${v.tamanho}" viewBox="0 0 24 24" fill="none" ` +
        `stroke-width="${v.largura}" stroke-linecap="round" stroke-linejoin="round"><title>${escapar(d.rotulo)}</title>${tracos}</svg>\n`,
    );
  }
}

guardarNaCache(chave, saida);
