// The panel pages that meet the desktop program, on the stand-in site
// (127.0.0.2) with the stand-in API: the connect page, the sign-in page's
// browser login, the welcome page, the hand-over of a document to the
// new-document page and the report of the program's version.
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';

import { SITE, api, chamadas, encerrar, exigir, iniciar, pagina, pronta, token } from './ambiente.mjs';

const motivo = exigir();
const CHAVE = 'tolvanesk.sessao';
const agora = () => Math.floor(Date.now() / 1000);
const s = (n, c = 'a') => c.repeat(n);
const D = s(43, 'd');
const E = s(16, 'e');
const usuario = { id: 7, fullName: 'Maria <b>da</b> Silva', email: 'maria@exemplo.com.br', organizationName: 'Acme' };
const sessao = (claims = {}) => ({ accessToken: token({ exp: agora() + 3600, ...claims }), user: usuario });

/** A page whose local storage holds `registro` (and `extra` keys) before the application starts. */
async function abrir(endereco, { registro = null, extra = {}, ...opcoes } = {}) {
  const r = await pagina({
    ...opcoes,
    antes: async (p, c) => {
      await p.addInitScript(
        ([k, v, mais]) => {
          if (sessionStorage.getItem('semeado')) return;
          if (v) localStorage.setItem(k, JSON.stringify(v));
          for (const [a, b] of Object.entries(mais)) localStorage.setItem(a, b);
          sessionStorage.setItem('semeado', '1');
        },
        [CHAVE, registro, extra],
      );
      await opcoes.antes?.(p, c);
    },
  });
  await r.p.goto(endereco);
  await pronta(r.p);
  return r;
}
const texto = (p, sel) => p.textContent(sel).then((t) => (t ?? '').trim());
const esperar = (cond, ms = 3000) =>
  new Promise((ok, nao) => {
    const fim = Date.now() + ms;
    const olhar = () => (cond() ? ok() : Date.now() > fim ? nao(new Error('timed out')) : setTimeout(olhar, 25));
    olhar();
  });

describe.skipIf(motivo)('the connect page', () => {
  beforeAll(iniciar);
  afterAll(encerrar);
  afterEach(() => api.zerar());

  const pedidos = [
    ['a challenge of 42 characters', { desafio: s(42), estado: E }, false],
    ['a challenge of 44 characters', { desafio: s(44), estado: E }, false],
    ['a challenge with +', { desafio: s(42) + '+', estado: E }, false],
    ['a challenge with /', { desafio: s(42) + '/', estado: E }, false],
    ['a challenge with =', { desafio: s(42) + '=', estado: E }, false],
    ['a state of 15 characters', { desafio: D, estado: s(15) }, false],
    ['a state of 129 characters', { desafio: D, estado: s(129) }, false],
    ['no state', { desafio: D }, false],
    ['a state of 16 characters', { desafio: D, estado: s(16) }, true],
    ['a state of 128 characters', { desafio: D, estado: s(128) }, true],
  ];
  it.each(pedidos)('%s', async (_n, q, valido) => {
    const { p } = await abrir(`${SITE}/conectar-app?${new URLSearchParams(q)}`, { registro: sessao() });
    const titulo = await texto(p, 'h1');
    expect(titulo).toBe(valido ? 'Conectar o app Tolvanesk' : 'Este link de conexão não vale');
    expect(await p.locator('[data-testid=conectar]').count()).toBe(valido ? 1 : 0);
    expect(api.pedidos).toEqual([]);
  });

  it('shows the account as text and the device line, with capitals not counting as linux', async () => {
    const { p } = await abrir(`${SITE}/conectar-app?desafio=${D}&estado=${E}&aparelho=LINUX`, { registro: sessao() });
    expect(await texto(p, '[data-testid=nome]')).toBe('Maria <b>da</b> Silva');
    expect(await texto(p, '[data-testid=email]')).toBe('maria@exemplo.com.br');
    expect(await texto(p, '[data-testid=aparelho]')).toBe('App Tolvanesk, neste computador');
    const linux = await abrir(`${SITE}/conectar-app?desafio=${D}&estado=${E}&aparelho=linux`, { registro: sessao(), locale: 'en-US' });
    expect(await texto(linux.p, '[data-testid=aparelho]')).toBe('Tolvanesk for Linux, on this computer');
  });

  it('asks for a code once per press and hands the link to the program', async () => {
    const registro = sessao();
    api.codigo = () => [200, { codigo: s(43, 'k') }, 0];
    const { p } = await abrir(`${SITE}/conectar-app?desafio=${D}&estado=${E}&aparelho=linux`, { registro });
    // The request is held until the button has been looked at and pressed
    // again: the answer, however quick, comes after.
    let soltar;
    const segurado = new Promise((ok) => (soltar = ok));
    await p.route('**/api/auth/app/codigo', async (r) => {
      await segurado;
      await r.continue();
    });
    await p.click('[data-testid=conectar]');
    await expect.poll(() => p.isDisabled('[data-testid=conectar]'), { timeout: 10000 }).toBe(true);
    expect(await texto(p, '[data-testid=conectar]')).toBe('Conectando…');
    await p.locator('[data-testid=conectar]').click({ force: true, timeout: 500 }).catch(() => undefined);
    soltar();
    await p.waitForSelector('[data-testid=abrir-app]');
    expect(await texto(p, 'h1')).toBe('Pronto. Volte ao app.');
    expect(await p.getAttribute('[data-testid=abrir-app]', 'href')).toBe(`tolvanesk://conectar?codigo=${s(43, 'k')}&estado=${E}`);
    expect(api.pedidos).toHaveLength(1);
    expect(api.pedidos[0]).toEqual({
      rota: 'POST /api/auth/app/codigo',
      corpo: { desafio: D, estado: E, aparelho: 'linux' },
      autorizacao: `Bearer ${registro.accessToken}`,
    });
  });

  const falhas = [
    ['a code of 42 characters', 'pt-BR', () => [200, { codigo: s(42) }, 0], 'Não deu para conectar o app. Tente de novo.'],
    ['an answer without a code', 'pt-BR', () => [200, {}, 0], 'Não deu para conectar o app. Tente de novo.'],
    [
      'a refusal, translated',
      'en-US',
      () => [400, { message: 'Pedido de conexão inválido. Abra o app e clique em "Entrar pelo navegador" de novo.' }, 0],
      'Invalid connection request. Open the app and click "Sign in with your browser" again.',
    ],
    ['a refusal as a list', 'pt-BR', () => [400, { message: ['Primeira.', 'Segunda.'] }, 0], 'Primeira.'],
  ];
  it.each(falhas)('%s keeps the request view with the error', async (_n, locale, resposta, esperado) => {
    api.codigo = resposta;
    const { p } = await abrir(`${SITE}/conectar-app?desafio=${D}&estado=${E}`, { registro: sessao(), locale });
    await p.click('[data-testid=conectar]');
    await p.waitForSelector('[data-testid=erro]');
    expect(await texto(p, '[data-testid=erro]')).toBe(esperado);
    expect(await p.locator('[data-testid=abrir-app]').count()).toBe(0);
    expect(await p.isDisabled('[data-testid=conectar]')).toBe(false);
  });

  it('with the server unreachable says so', async () => {
    const { p } = await abrir(`${SITE}/conectar-app?desafio=${D}&estado=${E}`, { registro: sessao() });
    await p.route('**/api/auth/app/codigo', (r) => r.abort());
    await p.click('[data-testid=conectar]');
    await p.waitForSelector('[data-testid=erro]');
    expect(await texto(p, '[data-testid=erro]')).toBe('Sem conexão com o servidor. Tente de novo.');
  });

  const provedores = [
    ['google', 'google'],
    ['microsoft', 'microsoft'],
    ['facebook', null],
  ];
  it.each(provedores)('signed out with provedor=%s goes to sign in and back without provedor', async (provedor, levado) => {
    // A named provider is started at once by the sign-in page: its start address carries the way back.
    const { p } = await pagina({ antes: (pg) => pg.route('**/api/auth/oauth/**', (r) => r.fulfill({ status: 200, contentType: 'text/plain', body: 'oauth' })) });
    await p.goto(`${SITE}/conectar-app?desafio=${D}&provedor=${provedor}&estado=${E}`);
    await p.waitForURL(levado ? /\/api\/auth\/oauth\// : /\/entrar\?/);
    const u = new URL(p.url());
    expect(u.pathname).toBe(levado ? `/api/auth/oauth/${levado}/inicio` : '/entrar');
    expect(u.searchParams.get('destino')).toBe(`/conectar-app?desafio=${D}&estado=${E}`);
    expect(u.searchParams.get('provedor')).toBeNull();
  });

  it('inside the program panel tells the page is for the browser and sends nothing', async () => {
    const { p } = await abrir(`${SITE}/conectar-app?desafio=${D}&estado=${E}`, { registro: sessao(), desktop: true });
    expect(await texto(p, '[data-testid=texto]')).toBe(
      'Esta página é para o navegador. No app, use "Entrar pelo navegador" na tela de entrar.',
    );
    expect(await p.locator('[data-testid=conectar]').count()).toBe(0);
  });

  it('"use another account" ends a program session on the service and comes back here after sign-in', async () => {
    const registro = sessao({ sid: 'sessao-1' });
    const endereco = `/conectar-app?desafio=${D}&estado=${E}`;
    const { p } = await abrir(`${SITE}${endereco}`, { registro });
    await p.click('[data-testid=outra-conta]');
    await p.waitForURL(/\/entrar\?/);
    expect(new URL(p.url()).searchParams.get('destino')).toBe(endereco);
    expect(await p.evaluate((k) => localStorage.getItem(k), CHAVE)).toBeNull();
    await esperar(() => api.pedidos.some((x) => x.rota === 'POST /api/auth/app/sair'));
    expect(api.pedidos.find((x) => x.rota === 'POST /api/auth/app/sair').autorizacao).toBe(`Bearer ${registro.accessToken}`);
  });
});

describe.skipIf(motivo)('the panel inside the program', () => {
  beforeAll(iniciar);
  afterAll(encerrar);
  afterEach(() => api.zerar());

  const PDF = Array.from(Buffer.from('%PDF-1.4\n%%EOF\n'));

  it('the new-document page takes the document the editor handed over, with the banner', async () => {
    const { p } = await abrir(`${SITE}/documentos/novo?origem=desktop`, {
      registro: sessao(),
      desktop: true,
      respostas: { assinatura_pendente: { nome: 'Contrato final.PDF', tamanho: PDF.length }, assinatura_tomar: PDF, app_versao: '' },
    });
    await p.waitForSelector('[data-testid=passagem]');
    expect(await texto(p, '[data-testid=passagem-de]')).toBe('Editor de PDF · neste computador');
    expect(await texto(p, '[data-testid=passagem-para]')).toBe('Assinaturas · conta Acme');
    expect(await p.innerHTML('[data-testid=passagem-titulo] strong')).toBe('Contrato final.PDF');
    expect(await p.inputValue('[data-testid=nome]')).toBe('Contrato final');
    expect((await chamadas(p)).map((c) => c.comando).filter((c) => c.startsWith('assinatura_'))).toEqual(['assinatura_pendente', 'assinatura_tomar']);
  });

  it('with nothing pending (a hand-over over an hour old) the page starts without a file', async () => {
    const { p } = await abrir(`${SITE}/documentos/novo`, { registro: sessao(), desktop: true, respostas: { assinatura_pendente: null } });
    await esperar(() => true, 0);
    await p.waitForTimeout(300);
    expect(await p.locator('[data-testid=arquivo-escolhido]').count()).toBe(0);
    expect((await chamadas(p, 'assinatura_tomar')).length).toBe(0);
  });

  it('in a browser takes the site record once, and not when it is 61 minutes old', async () => {
    const guardar = (p, idadeMs) =>
      p.evaluate(async (idade) => {
        const db = await new Promise((ok, nao) => {
          const r = indexedDB.open('tolvanesk-site', 1);
          r.onupgradeneeded = () => r.result.createObjectStore('pendentes');
          r.onsuccess = () => ok(r.result);
          r.onerror = () => nao(r.error);
        });
        await new Promise((ok) => {
          const tx = db.transaction('pendentes', 'readwrite');
          tx.objectStore('pendentes').put({ nome: 'do-site.pdf', dados: new Blob(['%PDF-1.4'], { type: 'application/pdf' }), em: Date.now() - idade }, 'documento-do-site');
          tx.oncomplete = ok;
        });
        db.close();
      }, idadeMs);
    const { p, contexto } = await abrir(`${SITE}/entrar`, { registro: sessao() });
    await guardar(p, 60_000);
    const a = await contexto.newPage();
    await a.goto(`${SITE}/documentos/novo`);
    await a.waitForSelector('[data-testid=arquivo-escolhido]');
    expect(await texto(a, '[data-testid=arquivo-escolhido]')).toBe('Arquivo: do-site.pdf');
    expect(await a.locator('[data-testid=passagem]').count()).toBe(0);
    const b = await contexto.newPage();
    await b.goto(`${SITE}/documentos/novo`);
    await pronta(b);
    await b.waitForTimeout(300);
    expect(await b.locator('[data-testid=arquivo-escolhido]').count()).toBe(0);
    await guardar(p, 61 * 60_000);
    const c = await contexto.newPage();
    await c.goto(`${SITE}/documentos/novo`);
    await pronta(c);
    await c.waitForTimeout(300);
    expect(await c.locator('[data-testid=arquivo-escolhido]').count()).toBe(0);
  });

  const HORA = 3_600_000;
  const relatorios = [
    ['no report before', null, '26.12.16', 1],
    ['a report 23 hours old', 23 * HORA, '26.12.16', 0],
    ['a report 25 hours old', 25 * HORA, '26.12.16', 1],
    ['a version with a space', null, '26.12 beta', 0],
    ['a version of 21 characters', null, '1'.repeat(21), 0],
    ['a version with letters and hyphens', null, '26.12.16-rc1', 1],
  ];
  it.each(relatorios)('the version report with %s', async (_n, idade, versao, posts) => {
    const extra = idade === null ? {} : { 'tolvanesk:app-avisou-em:7': String(Date.now() - idade) };
    const { p } = await abrir(`${SITE}/documentos/novo`, {
      registro: sessao(),
      extra,
      desktop: true,
      respostas: { app_versao: ` ${versao} `, assinatura_pendente: null },
    });
    await p.waitForTimeout(400);
    const feitos = api.pedidos.filter((x) => x.rota === 'POST /api/profile/app-de-computador');
    expect(feitos).toHaveLength(posts);
    if (posts) {
      expect(feitos[0].corpo).toEqual({ versao });
      const guardado = Number(await p.evaluate(() => localStorage.getItem('tolvanesk:app-avisou-em:7')));
      expect(Date.now() - guardado).toBeLessThan(10_000);
    }
  });

  it('a failed report leaves the stored time as it was', async () => {
    api.avisoDoApp = () => [500, {}, 0];
    const antes = String(Date.now() - 25 * HORA);
    const { p } = await abrir(`${SITE}/documentos/novo`, {
      registro: sessao(),
      extra: { 'tolvanesk:app-avisou-em:7': antes },
      desktop: true,
      respostas: { app_versao: '26.12.16', assinatura_pendente: null },
    });
    await esperar(() => api.pedidos.length > 0);
    await p.waitForTimeout(200);
    expect(await p.evaluate(() => localStorage.getItem('tolvanesk:app-avisou-em:7'))).toBe(antes);
  });

  it('the sign-in page offers the browser login in the panel and starts it at once with navegador=1', async () => {
    const { p } = await abrir(`${SITE}/entrar?navegador=1&provedor=google`, { desktop: true, respostas: { app_sessao: null, app_entrar_pelo_navegador: null } });
    await p.waitForSelector('[data-testid=aguardando]');
    expect(await chamadas(p, 'app_entrar_pelo_navegador')).toEqual([{ comando: 'app_entrar_pelo_navegador', argumentos: { provedor: null } }]);
    expect(await texto(p, '[data-testid=entrar-pelo-navegador]')).toBe('Abrir o navegador de novo');
    expect(new URL(p.url()).pathname).toBe('/entrar');
    await p.click('[data-testid=google]');
    await esperar(() => true, 0);
    await p.waitForFunction(() => window.__chamadas.filter((c) => c.comando === 'app_entrar_pelo_navegador').length === 2);
    expect((await chamadas(p, 'app_entrar_pelo_navegador'))[1].argumentos).toEqual({ provedor: 'google' });
  });

  it('a browser that does not open is reported; a failed exchange shows its error', async () => {
    const { p } = await abrir(`${SITE}/entrar?conexao=falhou`, { desktop: true, respostas: { app_sessao: null, app_entrar_pelo_navegador: { erro: 'sem navegador' } } });
    expect(await texto(p, '[data-testid=erro]')).toBe(
      'Não deu para conectar o app à sua conta: o link pode ter vencido. Clique em "Entrar pelo navegador" de novo.',
    );
    await p.click('[data-testid=entrar-pelo-navegador]');
    await p.waitForFunction(() => document.querySelector('[data-testid=erro]')?.textContent?.includes('O navegador não abriu'));
  });

  it('in a browser there is no browser-login block, and provedor=facebook starts nothing', async () => {
    const { p } = await abrir(`${SITE}/entrar?provedor=facebook`);
    await p.waitForTimeout(200);
    expect(await p.locator('[data-testid=pelo-navegador]').count()).toBe(0);
    expect(new URL(p.url()).pathname).toBe('/entrar');
  });

  it('in a browser with the mark the panel offers the screen in the program; no answer in 2.5 s shows the notice', async () => {
    const { p } = await abrir(`${SITE}/documentos/novo`, { registro: sessao(), extra: { 'tolvanesk:a3-app-ja-atendeu': '1' } });
    await p.waitForSelector('[data-testid=abrir-no-app]');
    expect(await p.getAttribute('[data-testid=abrir-no-app]', 'href')).toBe('tolvanesk://abrir?tela=/documentos/novo');
    // The browser's own hand-over to the program is not followed here: only the page's handler runs.
    const clicar = () =>
      p.evaluate(() => {
        const a = document.querySelector('[data-testid=abrir-no-app]');
        a.addEventListener('click', (e) => e.preventDefault(), { once: true });
        a.click();
      });
    await clicar();
    await p.evaluate(() => window.dispatchEvent(new Event('blur')));
    await p.waitForTimeout(2700);
    expect(await p.locator('[data-testid=aviso]').count()).toBe(0);
    await clicar();
    await p.waitForSelector('[data-testid=aviso]', { timeout: 4000 });
    await p.click('[data-testid=nao-tenho]');
    expect(await p.evaluate(() => localStorage.getItem('tolvanesk:a3-app-ja-atendeu'))).toBeNull();
    await p.waitForFunction(() => !document.querySelector('[data-testid=abrir-no-app]'));
  });

  it('/app leads the program panel to the welcome page, whose button goes back to the editor', async () => {
    const { p } = await abrir(`${SITE}/app?origem=desktop`, { desktop: true, respostas: { app_trocar: null } });
    await p.waitForURL(/\/app\/boas-vindas/);
    expect(await p.getAttribute('[data-testid=entrar]', 'href')).toBe('/entrar?navegador=1');
    await p.click('[data-testid=voltar]');
    expect(await chamadas(p, 'app_trocar')).toEqual([{ comando: 'app_trocar', argumentos: { aba: 'editor' } }]);
    const fora = await abrir(`${SITE}/app`);
    await fora.p.waitForURL(/\/entrar/);
  });
});
