// Module-load failures on the built pages: reload once, then ask.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { LOCAL, SITE, encerrar, exigir, iniciar, pagina, pronta } from './ambiente.mjs';

const motivo = exigir();
const CHAVE = 'tv-recarregou-por-versao-nova';
const aviso = (p) => p.evaluate(() => !!document.querySelector('[data-testid=aviso-de-versao-nova]'));
const falhar = (p) =>
  p.evaluate(() =>
    window.dispatchEvent(
      new CustomEvent('tv:falha-de-modulo', { detail: new TypeError('Failed to fetch dynamically imported module: /chunk-X.js') }),
    ),
  );

describe.skipIf(motivo)('a module that fails to load', () => {
  beforeAll(iniciar);
  afterAll(encerrar);

  it('reloads the page once and marks the reload', async () => {
    const { p } = await pagina();
    await p.goto(`${LOCAL}/editor`);
    await pronta(p);
    await p.evaluate(() => (window.__antes = true));
    await Promise.all([p.waitForEvent('load'), falhar(p)]);
    await pronta(p);
    expect(await p.evaluate(() => window.__antes ?? false)).toBe(false);
    const marca = Number(await p.evaluate((k) => sessionStorage.getItem(k), CHAVE));
    expect(Date.now() - marca).toBeLessThan(60000);
    expect(await aviso(p)).toBe(false);
  });

  it('right after an automatic reload shows the notice instead', async () => {
    const { p } = await pagina({ locale: 'en-US' });
    await p.goto(`${LOCAL}/editor`);
    await pronta(p);
    await p.evaluate((k) => sessionStorage.setItem(k, String(Date.now() - 1000)), CHAVE);
    await p.evaluate(() => (window.__antes = true));
    await falhar(p);
    await p.waitForSelector('[data-testid=aviso-de-versao-nova]');
    expect(await p.evaluate(() => window.__antes)).toBe(true);
    expect(await p.textContent('[data-testid=aviso-de-versao-nova] strong')).toBe('A new version of Tolvanesk is out. Reload to continue.');
    expect(await p.evaluate(() => !!document.querySelector('[data-testid=aviso-perde-dados]'))).toBe(false);
    await p.click('text=Not now');
    // The notice leaves on the next render, not within the click.
    await p.waitForSelector('[data-testid=aviso-de-versao-nova]', { state: 'detached', timeout: 5000 }).catch(() => {});
    expect(await aviso(p)).toBe(false);
  });

  it('a route whose module does not load goes through the same road', async () => {
    const { p } = await pagina();
    await p.goto(`${SITE}/editor`);
    await pronta(p);
    await p.evaluate((k) => sessionStorage.setItem(k, String(Date.now())), CHAVE);
    await p.route('**/chunk-*.js', (rota) => rota.abort());
    // The router follows the history: a popstate to a page whose module is not loaded yet.
    await p.evaluate(() => {
      history.pushState({}, '', '/nao-existe');
      window.dispatchEvent(new PopStateEvent('popstate', { state: {} }));
    });
    await p.waitForSelector('[data-testid=aviso-de-versao-nova]');
    await p.unroute('**/chunk-*.js');
    await Promise.all([p.waitForURL(`${SITE}/nao-existe`), p.waitForEvent('load'), p.click('text=Recarregar')]);
    await pronta(p);
    expect(await p.title()).toBe('Página não encontrada — Tolvanesk');
  });
});
