// The built front end kept in the user's cache, keyed by everything it is
// built from: every file of web/ that git knows or would add (the lock and
// the package list among them, which fix node_modules), the build's settings
// and Node's version. A clone of the same commit at any path, CI's fresh
// clone among them, then copies the build instead of running ng build again.
// The browser tests (navegador/) do not go into the pages, so they are left
// out of the key. Outside git there is no key and no cache.
//
// TOLVANESK_CACHE_DA_FRENTE names the cache folder (default
// $XDG_CACHE_HOME/tolvanesk/frente, or ~/.cache/tolvanesk/frente); set to
// "0" it turns the cache off.
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { cpSync, existsSync, mkdirSync, readFileSync, readdirSync, renameSync, rmSync, statSync, utimesSync, writeFileSync } from 'node:fs';
import { homedir } from 'node:os';
import { join } from 'node:path';

// How many builds the cache keeps (the most recently used).
const GUARDADAS = 4;

function pastaDoCache() {
  const pedida = process.env.TOLVANESK_CACHE_DA_FRENTE;
  if (pedida === '0') return null;
  if (pedida) return pedida;
  return join(process.env.XDG_CACHE_HOME || join(homedir(), '.cache'), 'tolvanesk', 'frente');
}

// The key of a build of `raiz` with `ajustes` (a JSON value), or null.
export function chaveDaConstrucao(raiz, ajustes) {
  if (!pastaDoCache()) return null;
  let arquivos;
  try {
    arquivos = execFileSync('git', ['-C', raiz, 'ls-files', '-z', '--cached', '--others', '--exclude-standard', '--', '.'], {
      encoding: 'utf8',
      stdio: ['ignore', 'pipe', 'ignore'],
      maxBuffer: 256 * 1024 * 1024,
    })
      .split('\0')
      .filter((nome) => nome && !nome.startsWith('navegador/'));
  } catch {
    return null;
  }
  const hash = createHash('sha256');
  hash.update(JSON.stringify({ node: process.version, ajustes }));
  for (const nome of [...new Set(arquivos)].sort()) {
    hash.update(`\0${nome}\0`);
    // A file git still lists but that is gone from the tree counts as gone.
    if (existsSync(join(raiz, nome))) hash.update(readFileSync(join(raiz, nome)));
    else hash.update('\0apagado');
  }
  return hash.digest('hex').slice(0, 32);
}

// Copies the cached build of `chave` into `saida`; false when there is none.
export function tomarDaCache(chave, saida) {
  const pasta = pastaDoCache();
  if (!chave || !pasta) return false;
  const guardada = join(pasta, chave);
  if (!existsSync(join(guardada, 'pronta'))) return false;
  rmSync(saida, { recursive: true, force: true });
  cpSync(join(guardada, 'editor-local'), saida, { recursive: true });
  const agora = new Date();
  utimesSync(join(guardada, 'pronta'), agora, agora);
  return true;
}

// Keeps the build in `saida` as the cache's build of `chave`. A failure to
// write the cache leaves the build as it is.
export function guardarNaCache(chave, saida) {
  const pasta = pastaDoCache();
  if (!chave || !pasta) return;
  try {
    mkdirSync(pasta, { recursive: true });
    const temporaria = join(pasta, `${chave}.${process.pid}.parcial`);
    rmSync(temporaria, { recursive: true, force: true });
    cpSync(saida, join(temporaria, 'editor-local'), { recursive: true });
    writeFileSync(join(temporaria, 'pronta'), '');
    rmSync(join(pasta, chave), { recursive: true, force: true });
    renameSync(temporaria, join(pasta, chave));
    const antigas = readdirSync(pasta)
      .filter((nome) => existsSync(join(pasta, nome, 'pronta')))
      .map((nome) => ({ nome, uso: statSync(join(pasta, nome, 'pronta')).mtimeMs }))
      .sort((a, b) => b.uso - a.uso)
      .slice(GUARDADAS);
    for (const { nome } of antigas) rmSync(join(pasta, nome), { recursive: true, force: true });
  } catch (erro) {
    console.warn(`construir: a cache da frente não foi gravada: ${erro.message}`);
  }
}
