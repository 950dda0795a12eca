// The built pages under the shell's content security policy.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { LOCAL, SITE, encerrar, exigir, iniciar, pagina, pronta } from './ambiente.mjs';

const motivo = exigir();

// A script file of the page's own origin, which the policy admits.
const SONDA = `(async () => {
  const r = {};
  try { eval('1'); r.eval = 'rodou'; } catch (e) { r.eval = e.name; }
  try { new Function('return 1')(); r.funcao = 'rodou'; } catch (e) { r.funcao = e.name; }
  try {
    const wasm = new Uint8Array([0,97,115,109,1,0,0,0,1,5,1,96,0,1,127,3,2,1,0,7,7,1,3,100,111,105,0,0,10,6,1,4,0,65,42,11]);
    const { instance } = await WebAssembly.instantiate(wasm);
    r.wasm = instance.exports.doi();
  } catch (e) { r.wasm = e.name; }
  try { await fetch('${SITE}/api/x'); r.fetch = 'buscou'; } catch (e) { r.fetch = e.name; }
  window.__linha = 'bloqueado';
  const linha = document.createElement('script');
  linha.textContent = "window.__linha = 'rodou'";
  document.body.appendChild(linha);
  const botao = document.createElement('button');
  botao.setAttribute('onclick', "window.__linha = 'rodou pelo atributo'");
  document.body.appendChild(botao);
  botao.click();
  botao.remove();
  r.linha = window.__linha;
  const trabalho = (url) => new Promise((ok) => {
    try {
      const w = new Worker(url);
      w.onmessage = (m) => ok(m.data);
      w.onerror = () => ok('falhou');
      setTimeout(() => ok('calado'), 3000);
    } catch (e) { ok(e.name); }
  });
  const codigo = 'postMessage("rodou")';
  r.blob = await trabalho(URL.createObjectURL(new Blob([codigo], { type: 'text/javascript' })));
  r.data = await trabalho('data:text/javascript,' + encodeURIComponent(codigo));
  window.__sonda = r;
})();`;

describe.skipIf(motivo)('the local pages under the shell policy', () => {
  beforeAll(iniciar);
  afterAll(encerrar);

  it('a script of the page runs WebAssembly and blob workers, but no code from strings, no inline script, no outside fetch and no data: worker', async () => {
    const { p, erros } = await pagina();
    // Whatever the policy blocks while the page starts is written down.
    await p.addInitScript(() => {
      window.__violacoes = [];
      document.addEventListener('securitypolicyviolation', (e) => window.__violacoes.push(`${e.violatedDirective} ${e.blockedURI}`));
    });
    const resposta = await p.goto(`${LOCAL}/editor`);
    const politica = resposta.headers()['content-security-policy'];
    expect(politica).toContain("script-src 'self' 'wasm-unsafe-eval' blob:");
    expect(politica.split(';').find((d) => d.trim().startsWith('script-src'))).not.toContain("'unsafe-inline'");
    // The built page starts under it: the opening screen goes, the styles apply.
    await pronta(p);
    expect(await p.evaluate(() => window.__violacoes)).toEqual([]);
    expect(await p.evaluate(() => [...document.querySelectorAll('script:not([src])')].length)).toBe(0);
    expect(await p.evaluate(() => [...document.styleSheets].some((f) => f.href && f.href.includes('/styles-') && f.media.mediaText !== 'print'))).toBe(true);
    await p.route('**/__sonda.js', (rota) => rota.fulfill({ contentType: 'text/javascript', body: SONDA }));
    // The test's own evaluate is exempt from the policy: it only adds the probe and reads back.
    await p.evaluate(() => {
      const s = document.createElement('script');
      s.src = '/__sonda.js';
      document.body.appendChild(s);
    });
    const r = await p.waitForFunction(() => window.__sonda).then((h) => h.jsonValue());
    expect(r.eval).toBe('EvalError');
    expect(r.funcao).toBe('EvalError');
    expect(r.wasm).toBe(42);
    expect(r.fetch).toBe('TypeError');
    expect(r.linha).toBe('bloqueado');
    expect(r.blob).toBe('rodou');
    expect(r.data).not.toBe('rodou');
    expect(erros).toEqual([]);
  });
});
