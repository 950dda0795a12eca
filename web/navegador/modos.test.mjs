// Run modes, local addresses, the tab state of the app bar, titles, the splash
// and broken storage, on the built pages.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { LOCAL, SITE, chamadas, encerrar, exigir, iniciar, pagina, pronta } from './ambiente.mjs';

const motivo = exigir();

const comBarra = (p) => p.evaluate(() => document.documentElement.classList.contains('com-barra-do-app'));
const barraDaDemonstracao = (p) => p.evaluate(() => !!document.querySelector('[data-testid=barra-da-demonstracao]'));

describe.skipIf(motivo)('run modes and addresses', () => {
  beforeAll(iniciar);
  afterAll(encerrar);

  it('a local page without the marker has no run mode; with it, run mode app', async () => {
    const sem = await pagina();
    await sem.p.goto(`${LOCAL}/editor`);
    await pronta(sem.p);
    expect(await sem.p.title()).toBe('Editor de PDF — Tolvanesk');
    expect(await comBarra(sem.p)).toBe(false);
    const com = await pagina({ desktop: true, respostas: { app_estado: { aba: 'editor', documento: null, enviado: false } } });
    await com.p.goto(`${LOCAL}/editor?origem=desktop`);
    await pronta(com.p);
    await com.p.waitForFunction(() => document.documentElement.classList.contains('com-barra-do-app'));
    expect(await com.p.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--tv-barra-do-app').trim())).toBe('0px');
    // Only the app bar asks the shell for the tab state.
    expect(await chamadas(com.p, 'app_estado')).toEqual([]);
    expect([...sem.erros, ...com.erros]).toEqual([]);
  });

  it('demonstration is asked with modo=app below the editor and kept for the tab; modo=site ends it', async () => {
    const { p } = await pagina();
    await p.goto(`${SITE}/editor?modo=app`);
    await pronta(p);
    await p.waitForFunction(() => !!document.querySelector('[data-testid=barra-da-demonstracao] nav'));
    expect(await p.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--tv-barra-do-app').trim())).toBe('44px');
    await p.goto(`${SITE}/leitor`);
    await pronta(p);
    expect(await barraDaDemonstracao(p)).toBe(true);
    await p.goto(`${SITE}/leitor?modo=site`);
    await pronta(p);
    expect(await barraDaDemonstracao(p)).toBe(false);
    await p.goto(`${SITE}/documentos/todos?modo=app`);
    await pronta(p);
    expect(await barraDaDemonstracao(p)).toBe(false);
  });

  it('inside a frame there is never a run mode', async () => {
    const { p } = await pagina();
    await p.goto(`${SITE}/404`);
    await pronta(p);
    await p.evaluate((site) => {
      const f = document.createElement('iframe');
      f.src = `${site}/editor?modo=app`;
      document.body.appendChild(f);
    }, SITE);
    const quadro = await (await p.waitForSelector('iframe')).contentFrame();
    await quadro.waitForFunction(() => document.title === 'Editor de PDF — Tolvanesk');
    expect(await quadro.evaluate(() => !!document.querySelector('[data-testid=barra-da-demonstracao]'))).toBe(false);
  });

  it('at the local origin "/" becomes /editor without a history entry, site paths go to the site with their query', async () => {
    const { p } = await pagina({ desktop: true });
    await p.goto(`${SITE}/antes`);
    await pronta(p);
    await p.goto(`${LOCAL}/`);
    await p.waitForURL(`${LOCAL}/editor`);
    await pronta(p);
    // "/" left no entry of its own: one step back is the page before it.
    await p.goBack();
    expect(p.url()).toBe(`${SITE}/antes`);
    await p.goto(`${LOCAL}/documentos/todos?x=1`);
    await p.waitForURL(`${SITE}/documentos/todos?x=1`);
    await p.goto(`${LOCAL}/leitor/abc?y=2`);
    await pronta(p);
    expect(p.url()).toBe(`${LOCAL}/leitor/abc?y=2`);
  });
});

describe.skipIf(motivo)('the app bar and the pages', () => {
  beforeAll(iniciar);
  afterAll(encerrar);

  it('tolvanesk:troca details of the wrong types change nothing', async () => {
    const { p } = await pagina({ desktop: true, respostas: { app_estado: { aba: 'assinaturas', documento: 'a.pdf', enviado: true } } });
    await p.goto(`${LOCAL}/barra-do-app`);
    await pronta(p);
    const estado = () =>
      p.evaluate(() => {
        const n = document.querySelector('tv-barra-tolvanesk');
        return [n.querySelector('nav').dataset.aba, n.dataset.documento ?? null, n.dataset.enviado];
      });
    await p.waitForFunction(() => document.querySelector('tv-barra-tolvanesk nav')?.dataset.aba === 'assinaturas');
    expect(await estado()).toEqual(['assinaturas', 'a.pdf', 'true']);
    expect(await chamadas(p, 'app_estado')).toHaveLength(1);
    const enviar = (detalhe) => p.evaluate((d) => window.dispatchEvent(new CustomEvent('tolvanesk:troca', { detail: d })), detalhe);
    await enviar({ aba: 'painel', documento: 7, enviado: 'sim' });
    await enviar('editor');
    await enviar(null);
    expect(await estado()).toEqual(['assinaturas', 'a.pdf', 'true']);
    await enviar({ documento: null });
    await p.waitForFunction(() => document.querySelector('tv-barra-tolvanesk').dataset.documento === undefined);
    expect(await estado()).toEqual(['assinaturas', null, 'true']);
    await p.click('text=Editor');
    expect((await chamadas(p, 'app_trocar')).map((c) => c.argumentos)).toEqual([{ aba: 'editor' }]);
  });

  it('the desktop routes keep their Portuguese titles in every language', async () => {
    for (const idioma of ['en-US', 'es-MX']) {
      const { p } = await pagina({ locale: idioma });
      await p.goto(`${LOCAL}/janela-do-token`);
      await pronta(p);
      expect(await p.evaluate(() => document.documentElement.lang)).toBe(idioma);
      expect(await p.title()).toBe('Tolvanesk · assinar com o token');
      for (const [caminho, titulo] of [
        ['/leitor', 'Leitor e editor de PDF grátis — Tolvanesk'],
        ['/editor', 'Editor de PDF — Tolvanesk'],
        ['/barra-do-app', 'Tolvanesk'],
      ]) {
        await p.goto(`${LOCAL}${caminho}`);
        await pronta(p);
        expect(await p.title()).toBe(titulo);
      }
      expect(await p.evaluate(() => document.querySelector('meta[name=robots]').content)).toBe('noindex, nofollow');
    }
  });

  it('the not-found page speaks Portuguese and the leitor route carries its search data', async () => {
    const { p } = await pagina({ locale: 'en-US' });
    await p.goto(`${SITE}/nao/existe`);
    await pronta(p);
    expect(await p.title()).toBe('Página não encontrada — Tolvanesk');
    expect(await p.evaluate(() => document.documentElement.lang)).toBe('pt-BR');
    await p.goto(`${SITE}/leitor`);
    await pronta(p);
    const meta = await p.evaluate(() => ({
      robots: document.querySelector('meta[name=robots]').content,
      canonico: document.querySelector('link[rel=canonical]')?.href ?? null,
      url: document.querySelector('meta[property="og:url"]').content,
      locale: document.querySelector('meta[property="og:locale"]').content,
    }));
    expect(meta).toEqual({ robots: 'index, follow', canonico: `${SITE}/leitor`, url: `${SITE}/leitor`, locale: 'en_US' });
  });

  it('the splash is hidden in a 44 px viewport, whose background is dark', async () => {
    const { p } = await pagina({ viewport: { width: 1000, height: 44 } });
    await p.route('**/main-*.js', (rota) => rota.abort());
    await p.goto(`${LOCAL}/barra-do-app`);
    const visto = await p.evaluate(() => {
      const a = document.getElementById('tv-abertura');
      return { display: getComputedStyle(a).display, fundo: getComputedStyle(document.body).backgroundColor };
    });
    expect(visto).toEqual({ display: 'none', fundo: 'rgb(29, 34, 44)' });
    const alta = await pagina({ viewport: { width: 1000, height: 600 } });
    await alta.p.route('**/main-*.js', (rota) => rota.abort());
    await alta.p.goto(`${LOCAL}/editor`);
    expect(await alta.p.evaluate(() => getComputedStyle(document.getElementById('tv-abertura')).display)).toBe('flex');
  });

  it('storage that throws gives the defaults and demonstration on the query alone', async () => {
    const { p, erros } = await pagina({
      locale: 'de-DE',
      antes: (pg) =>
        pg.addInitScript(() => {
          for (const nome of ['localStorage', 'sessionStorage']) {
            Object.defineProperty(window, nome, {
              get() {
                throw new DOMException('bloqueado', 'SecurityError');
              },
            });
          }
        }),
    });
    await p.goto(`${SITE}/editor?modo=app`);
    await pronta(p);
    expect(await p.evaluate(() => document.documentElement.lang)).toBe('pt-BR');
    expect(await barraDaDemonstracao(p)).toBe(true);
    await p.goto(`${SITE}/leitor`);
    await pronta(p);
    expect(await barraDaDemonstracao(p)).toBe(false);
    expect(erros).toEqual([]);
  });
});
