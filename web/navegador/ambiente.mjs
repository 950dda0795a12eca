// The harness of the browser tests: the build served at a local and a site
// origin on loopback (with the shell's content security policy on the local
// pages and its path fallbacks), a stand-in API, and Chromium driven by
// playwright-core. The build's two origins are swapped for the test hosts in
// the scripts it serves, so that the one build of the tree is what runs.
import { execFileSync } from 'node:child_process';
import { createReadStream, existsSync, readFileSync, readdirSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { extname, join, normalize } from 'node:path';

import { chromium } from 'playwright-core';

// TOLVANESK_PORTA_DE_TESTE moves both ports, so that two checkouts can run
// their browser tests at once on one machine; TOLVANESK_PARTE_DE_TESTE (the
// part of the files CTest runs, from 0) moves them by a hundred more, so that
// the parts of one checkout run at once beside each other.
const numero = (nome) => Number.parseInt(process.env[nome] ?? '0', 10) || 0;
const desvio = numero('TOLVANESK_PORTA_DE_TESTE') + 100 * numero('TOLVANESK_PARTE_DE_TESTE');
export const LOCAL = `http://127.0.0.3:${47310 + desvio}`;
export const SITE = `http://127.0.0.2:${47320 + desvio}`;
const CHROMIUM = '/usr/bin/chromium';

const pasta = process.env.TOLVANESK_EDITOR_LOCAL ?? '';
const politicaBin = process.env.TOLVANESK_POLITICA ?? '';
const origemLocal = process.env.TOLVANESK_ORIGEM_LOCAL ?? 'tolvanesk-app://localhost';
const origemDoSite = process.env.TOLVANESK_ORIGEM_DO_SITE ?? 'https://tolvanesk.com.br';

/** Why the browser tests cannot run here, or null. In CI a missing piece is a failure. */
export function falta() {
  if (!existsSync(join(pasta, 'index.html'))) return `no built front end in TOLVANESK_EDITOR_LOCAL (${pasta || 'unset'})`;
  if (!existsSync(politicaBin)) return `no policy tool in TOLVANESK_POLITICA (${politicaBin || 'unset'})`;
  if (!existsSync(CHROMIUM)) return `${CHROMIUM} is missing (Debian package chromium)`;
  return null;
}

export function exigir() {
  const f = falta();
  if (f && process.env.CI) throw new Error(f);
  return f;
}

const TIPOS = { '.html': 'text/html', '.js': 'text/javascript', '.mjs': 'text/javascript', '.css': 'text/css', '.json': 'application/json', '.svg': 'image/svg+xml', '.png': 'image/png', '.ico': 'image/x-icon', '.txt': 'text/plain', '.webmanifest': 'application/manifest+json', '.wasm': 'application/wasm' };

function arquivo(caminho) {
  const p = normalize(join(pasta, caminho));
  if (!p.startsWith(normalize(pasta))) return null;
  try {
    return statSync(p).isFile() ? p : null;
  } catch {
    return null;
  }
}

// The extensions of the kinds of file the build carries: a path ending in
// one names a file, which is never answered by the entry page.
const DE_ARQUIVO = new Set(['.js', '.mjs', '.css', '.map', '.json', '.webmanifest', '.wasm', '.tar', '.onnx', '.yml', '.txt', '.png', '.jpg', '.jpeg', '.gif', '.webp', '.svg', '.ico', '.ttf', '.otf', '.woff', '.woff2', '.pdf', '.html']);

/** Whether a folder of the build holds files and no page ("/ocr/", "/ort/", "/fonts/"). */
function pastaDeArquivos(pastaDoPedido) {
  const p = join(pasta, pastaDoPedido);
  let achou = false;
  const andar = (d) => {
    for (const e of readdirSync(d, { withFileTypes: true })) {
      if (e.isDirectory()) {
        if (andar(join(d, e.name))) return true;
      } else if (e.name.endsWith('.html')) return true;
      else achou = true;
    }
    return false;
  };
  try {
    if (!statSync(p).isDirectory()) return false;
    return !andar(p) && achou;
  } catch {
    return false;
  }
}

// The shell's lookup: the path, then ".html", then "/index.html", then the
// entry page for a path that may be a route (not a file name, not inside a
// folder of files only).
function servido(caminho) {
  let c = decodeURIComponent(caminho.replace(/\/$/, '')) || '/index.html';
  if (!c.startsWith('/')) c = '/' + c;
  for (const tentativa of [c, c + '.html', c + '/index.html']) if (arquivo(tentativa)) return tentativa;
  const ext = extname(c.slice(c.lastIndexOf('/') + 1));
  const segunda = c.indexOf('/', 1);
  if (DE_ARQUIVO.has(ext) || (segunda > 0 && pastaDeArquivos(c.slice(0, segunda)))) return null;
  return arquivo('/index.html') ? '/index.html' : null;
}

/** The longest request body the stand-in API reads. */
const MAIOR_CORPO = 1 << 20;

const CODIGO_PADRAO = 'c'.repeat(43);
const padroes = () => ({
  /** (req) => [status, body, delay ms] */
  renovar: () => [200, { accessToken: 'novo.e30.x', user: { id: 1 } }, 0],
  /** (req, body) => [status, body, delay ms] for each answered path */
  codigo: () => [200, { codigo: CODIGO_PADRAO }, 0],
  entrar: () => [401, { message: 'E-mail ou senha incorretos.' }, 0],
  avisoDoApp: () => [200, {}, 0],
  /** Every path under /api/assinar/ (the signing link's service): (req, body, "METHOD path") */
  assinar: () => [404, { message: 'Não encontrado.' }, 0],
});

/** What the stand-in API does; tests change it. Every request it read lands in `pedidos`. */
export const api = {
  renovacoes: 0,
  pedidos: [],
  ...padroes(),
  zerar() {
    this.renovacoes = 0;
    this.pedidos = [];
    Object.assign(this, padroes());
  },
};

const ROTAS_DA_API = {
  'POST /api/auth/app/codigo': 'codigo',
  'POST /api/auth/entrar': 'entrar',
  'POST /api/profile/app-de-computador': 'avisoDoApp',
  'POST /api/auth/app/sair': null,
};

/** Reads a JSON body of at most MAIOR_CORPO bytes; null when it is not JSON. */
function lerCorpo(req) {
  return new Promise((ok) => {
    const partes = [];
    let tamanho = 0;
    req.on('data', (p) => {
      tamanho += p.length;
      if (tamanho > MAIOR_CORPO) {
        ok({ grande: true });
        req.destroy();
        return;
      }
      partes.push(p);
    });
    req.on('end', () => {
      const t = Buffer.concat(partes).toString('utf8');
      try {
        ok({ corpo: t ? JSON.parse(t) : null });
      } catch {
        ok({ corpo: null });
      }
    });
    req.on('error', () => ok({ corpo: null }));
  });
}

async function responderApi(req, res, url) {
  const rota = `${req.method} ${url.pathname}`;
  const doLink = url.pathname.startsWith('/api/assinar/');
  if (!Object.hasOwn(ROTAS_DA_API, rota) && !doLink) return false;
  const lido = await lerCorpo(req);
  if (lido.grande) {
    res.writeHead(413, { 'content-type': 'application/json' });
    res.end('{"message":"Pedido grande demais."}');
    return true;
  }
  api.pedidos.push({ rota, corpo: lido.corpo, autorizacao: req.headers.authorization ?? null });
  const nome = doLink ? 'assinar' : ROTAS_DA_API[rota];
  const [status, corpo, espera] = nome ? api[nome](req, lido.corpo, rota) : [204, null, 0];
  setTimeout(() => {
    res.writeHead(status, { 'content-type': 'application/json' });
    res.end(corpo === null ? '' : JSON.stringify(corpo));
  }, espera);
  return true;
}

/** Files of the disk a test serves at a path of both origins (large PDFs the test wrote). */
export const arquivosDoTeste = new Map();

function servidor(origem, comPolitica) {
  const politica = comPolitica ? execFileSync(politicaBin, { encoding: 'utf8' }) : null;
  return createServer(async (req, res) => {
    const url = new URL(req.url, origem);
    if (await responderApi(req, res, url)) return;
    if (url.pathname === '/api/auth/app/renovar' && req.method === 'POST') {
      api.renovacoes += 1;
      const [status, corpo, espera] = api.renovar(req);
      setTimeout(() => {
        res.writeHead(status, { 'content-type': 'application/json' });
        res.end(JSON.stringify(corpo));
      }, espera);
      return;
    }
    if (url.pathname.startsWith('/api/')) {
      res.writeHead(404, { 'content-type': 'application/json' });
      res.end('{"message":"Não encontrado."}');
      return;
    }
    const doTeste = arquivosDoTeste.get(url.pathname);
    if (doTeste) {
      res.writeHead(200, { 'content-type': 'application/pdf', 'cache-control': 'no-store' });
      createReadStream(doTeste).pipe(res);
      return;
    }
    const c = servido(url.pathname);
    if (!c) {
      res.writeHead(404);
      res.end();
      return;
    }
    let corpo = readFileSync(join(pasta, c));
    const tipo = TIPOS[extname(c)] ?? 'application/octet-stream';
    if (tipo === 'text/javascript') {
      corpo = Buffer.from(corpo.toString('utf8').replaceAll(origemLocal, LOCAL).replaceAll(origemDoSite, SITE));
    }
    const cabecalhos = { 'content-type': tipo, 'cache-control': 'no-store' };
    if (politica && tipo === 'text/html') cabecalhos['content-security-policy'] = politica;
    res.writeHead(200, cabecalhos);
    res.end(corpo);
  });
}

function ouvir(s, origem) {
  const u = new URL(origem);
  return new Promise((ok, erro) => {
    s.once('error', erro);
    s.listen(Number(u.port), u.hostname, ok);
  });
}

let servidores = [];
let navegador = null;

export async function iniciar() {
  servidores = [servidor(LOCAL, true), servidor(SITE, false)];
  await ouvir(servidores[0], LOCAL);
  await ouvir(servidores[1], SITE);
  navegador = await chromium.launch({
    executablePath: CHROMIUM,
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run'],
  });
  return navegador;
}

export async function encerrar() {
  await navegador?.close();
  await Promise.all(
    servidores.map((s) => {
      s.closeAllConnections();
      return new Promise((ok) => s.close(ok));
    }),
  );
  navegador = null;
  servidores = [];
}

/**
 * A page in a context of its own. `desktop`: the shell's marker and a fake
 * bridge whose answers come from `respostas` (command → value, or
 * {erro} to refuse, {atraso} ms to wait); its calls land in window.__chamadas.
 */
export async function pagina({ desktop = false, respostas = {}, locale = 'pt-BR', viewport, antes } = {}) {
  const contexto = await navegador.newContext({ locale, viewport: viewport ?? { width: 1000, height: 700 } });
  const p = await contexto.newPage();
  const erros = [];
  p.on('pageerror', (e) => erros.push(String(e)));
  if (antes) await antes(p, contexto);
  if (desktop) {
    await p.addInitScript((tabela) => {
      Object.defineProperty(window, '__TOLVANESK_DESKTOP__', { value: true, writable: false });
      const chamadas = [];
      Object.defineProperty(window, '__chamadas', { value: chamadas });
      const invoke = (comando, argumentos) => {
        chamadas.push({ comando, argumentos: argumentos === undefined ? null : JSON.parse(JSON.stringify(argumentos)) });
        const r = Object.hasOwn(tabela, comando) ? tabela[comando] : null;
        const atraso = r && typeof r === 'object' && 'atraso' in r ? r.atraso : 0;
        return new Promise((ok, nao) =>
          setTimeout(() => (r && typeof r === 'object' && 'erro' in r ? nao(r.erro) : ok(r && typeof r === 'object' && 'valor' in r ? r.valor : r)), atraso),
        );
      };
      Object.defineProperty(window, '__TOLVANESK_IPC__', { value: Object.freeze({ invoke }), writable: false });
    }, respostas);
  }
  return { p, contexto, erros };
}

/** Waits for the first routed page (the splash leaves then). */
export async function pronta(p) {
  await p.waitForFunction(() => !document.getElementById('tv-abertura') && document.querySelector('app-root > router-outlet + *'));
}

export async function chamadas(p, comando) {
  const todas = await p.evaluate(() => window.__chamadas ?? []);
  return comando ? todas.filter((c) => c.comando === comando) : todas;
}

export function token(claims) {
  const b = Buffer.from(JSON.stringify(claims)).toString('base64url');
  return `e30.${b}.assinatura`;
}
