import { dirname, join } from 'node:path';

/** Where the window tests write their pictures: beside the built front end. */
export const CAPTURAS = join(dirname(process.env.TOLVANESK_EDITOR_LOCAL ?? '.'), 'capturas');

// A fake bridge whose answers the test changes while the page runs: each
// command answers window.__respostas[command] (a value, {erro}, {atraso}),
// or the result of a page-side function installed by the test. Calls land
// in window.__chamadas with their arguments and request headers.
export async function ponteViva(p, respostas = {}) {
  await p.addInitScript((inicial) => {
    Object.defineProperty(window, '__TOLVANESK_DESKTOP__', { value: true, writable: false });
    const chamadas = [];
    window.__chamadas = chamadas;
    window.__respostas = inicial;
    window.__funcoes = {};
    const invoke = (comando, argumentos, opcoes) => {
      const corpo = argumentos instanceof Uint8Array || argumentos instanceof ArrayBuffer;
      chamadas.push({
        comando,
        argumentos: corpo ? { bytes: new Uint8Array(argumentos).length } : argumentos === undefined ? null : JSON.parse(JSON.stringify(argumentos)),
        cabecalhos: opcoes?.headers ?? null,
        em: Date.now(),
      });
      if (corpo) window.__ultimoCorpo = new Uint8Array(argumentos).slice();
      const f = window.__funcoes[comando];
      if (f) return Promise.resolve().then(() => f(argumentos, opcoes));
      const r = Object.hasOwn(window.__respostas, comando) ? window.__respostas[comando] : null;
      const atraso = r && typeof r === 'object' && 'atraso' in r ? r.atraso : 0;
      const responde = (ok, nao) => (r && typeof r === 'object' && 'erro' in r ? nao(r.erro) : ok(r && typeof r === 'object' && 'valor' in r ? r.valor : r));
      return new Promise((ok, nao) => (atraso > 0 ? setTimeout(() => responde(ok, nao), atraso) : responde(ok, nao)));
    };
    Object.defineProperty(window, '__TOLVANESK_IPC__', { value: Object.freeze({ invoke }), writable: false });
  }, respostas);
}

export const responder = (p, comando, valor) => p.evaluate(([c, v]) => (window.__respostas[c] = v), [comando, valor]);
export const chamadasDe = (p, comando) => p.evaluate((c) => window.__chamadas.filter((x) => x.comando === c), comando);

/** The command answers these bytes (a fresh ArrayBuffer each time), as the shell's raw answers. */
export const responderBytes = (p, comando, bytes) =>
  p.evaluate(
    ([c, b64]) => {
      const bin = atob(b64);
      const u = new Uint8Array(bin.length);
      for (let i = 0; i < bin.length; i++) u[i] = bin.charCodeAt(i);
      window.__funcoes[c] = () => u.slice().buffer;
    },
    [comando, Buffer.from(bytes).toString('base64')],
  );

/** The last raw body the page sent, as a Buffer. */
export const ultimoCorpo = async (p) => Buffer.from(await p.evaluate(() => Array.from(window.__ultimoCorpo ?? [])));
