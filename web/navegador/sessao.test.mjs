// The session store on the built pages: storage, the timer, the start-up pull
// in the panel, the renewal of desktop tokens and the 401 rule.
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';

import { LOCAL, SITE, api, chamadas, encerrar, exigir, iniciar, pagina, pronta, token } from './ambiente.mjs';

const motivo = exigir();
const CHAVE = 'tolvanesk.sessao';
const H = 3600;
const agora = () => Math.floor(Date.now() / 1000);
const guardada = (p) => p.evaluate((k) => JSON.parse(localStorage.getItem(k) ?? 'null'), CHAVE);

/** A page whose local storage holds `registro` before the application starts. */
async function comSessao(endereco, registro, opcoes = {}) {
  const r = await pagina({
    ...opcoes,
    antes: async (p, c) => {
      await p.addInitScript(
        ([k, v]) => {
          if (!sessionStorage.getItem('semeado')) {
            localStorage.setItem(k, JSON.stringify(v));
            sessionStorage.setItem('semeado', '1');
          }
        },
        [CHAVE, registro],
      );
      await opcoes.antes?.(p, c);
    },
  });
  await r.p.goto(endereco);
  await pronta(r.p);
  return r;
}

describe.skipIf(motivo)('the session store', () => {
  beforeAll(iniciar);
  afterAll(encerrar);
  afterEach(() => api.zerar());

  it('removes a stored session whose token has expired; keeps one without exp', async () => {
    const velha = await comSessao(`${LOCAL}/editor`, { accessToken: token({ exp: agora() - 10 }), user: { id: 1 } });
    expect(await guardada(velha.p)).toBeNull();
    const eterna = { accessToken: token({ sub: 1 }), user: { id: 1 } };
    const sem = await comSessao(`${LOCAL}/editor`, eterna);
    expect(await guardada(sem.p)).toEqual(eterna);
  });

  it('an exp two months ahead arms the longest timer a browser takes, and the session outlives it', async () => {
    const registro = { accessToken: token({ exp: agora() + 61 * 24 * H }), user: { id: 1 } };
    const { p } = await comSessao(`${LOCAL}/editor`, registro, {
      antes: async (pg) => {
        await pg.clock.install();
        await pg.addInitScript(() => {
          const original = window.setTimeout;
          window.__esperas = [];
          window.setTimeout = function (f, ms, ...resto) {
            window.__esperas.push(ms);
            return original.call(this, f, ms, ...resto);
          };
        });
      },
    });
    expect(await p.evaluate(() => window.__esperas.includes(2147483647))).toBe(true);
    await p.clock.fastForward(2147483647 + 1000);
    expect(await guardada(p)).toEqual(registro);
  });

  it.each([
    ['with sid hands the record over', { sid: 's1' }, true],
    ['without sid hands null', {}, false],
  ])('in the panel, the start-up pull %s', async (_n, extra, entrega) => {
    const registro = { accessToken: token({ ...extra, exp: agora() + 24 * H }), user: { id: 7 } };
    const { p } = await pagina({ desktop: true, respostas: { app_sessao: registro } });
    await p.goto(`${SITE}/app-inexistente`);
    await pronta(p);
    expect(await guardada(p)).toEqual(registro);
    await p.waitForFunction(() => window.__chamadas.some((c) => c.comando === 'app_sessao_guardar'));
    expect((await chamadas(p, 'app_sessao_guardar')).map((c) => c.argumentos)).toEqual([{ sessao: entrega ? registro : null }]);
  });

  it('in the panel, a pull answered after 1500 ms is ignored', async () => {
    const registro = { accessToken: token({ sid: 's', exp: agora() + 24 * H }), user: { id: 7 } };
    const { p } = await pagina({ desktop: true, respostas: { app_sessao: { valor: registro, atraso: 1700 } } });
    await p.goto(`${SITE}/outra`);
    await pronta(p);
    await p.waitForTimeout(600);
    expect(await guardada(p)).toBeNull();
    expect(await chamadas(p, 'app_sessao_guardar')).toEqual([]);
  });

  it('a local page in the desktop neither pulls nor hands over, even when it renews', async () => {
    const dia = { accessToken: token({ sid: 's', iat: agora() - 25 * H, exp: agora() + 24 * H }), user: { id: 1 } };
    api.renovar = () => [200, { accessToken: token({ sid: 's', iat: agora(), exp: agora() + 48 * H }), user: { id: 1 } }, 0];
    const { p } = await comSessao(`${LOCAL}/editor`, dia, { desktop: true });
    await expect.poll(() => api.renovacoes).toBe(1);
    // The start page lists its recent files; nothing else reaches the shell.
    expect((await chamadas(p)).map((c) => c.comando)).toEqual(['editor_recentes']);
  });

  it('renews a desktop token at 24 h, once; at 23 h only when the hour has passed', async () => {
    const novo = token({ sid: 's', iat: agora(), exp: agora() + 48 * H });
    api.renovar = () => [200, { accessToken: novo, user: { id: 1, plataforma: false } }, 300];
    const velho = { accessToken: token({ sid: 's', iat: agora() - 24 * H, exp: agora() + 24 * H }), user: { id: 1, plataforma: true } };
    const { p } = await comSessao(`${SITE}/editor`, velho, { desktop: true });
    await expect.poll(async () => (await guardada(p))?.accessToken).toBe(novo);
    expect(api.renovacoes).toBe(1);
    expect((await guardada(p)).user).toEqual({ id: 1, plataforma: true });
    expect((await chamadas(p, 'app_sessao_guardar')).map((c) => c.argumentos.sessao?.accessToken)).toEqual([novo]);

    api.zerar();
    const quase = { accessToken: token({ sid: 's', iat: agora() - 23 * H, exp: agora() + 24 * H }), user: { id: 1 } };
    const outra = await comSessao(`${SITE}/editor`, quase, { antes: (pg) => pg.clock.install() });
    await outra.p.waitForTimeout(500);
    expect(api.renovacoes).toBe(0);
    await outra.p.clock.fastForward(H * 1000 + 1000);
    await expect.poll(() => api.renovacoes).toBe(1);
  });

  it.each([
    ['Sessão inválida ou expirada.', null],
    ['Outra coisa.', 'mantida'],
  ])('a 401 with %j on an authorised request', async (mensagem, fica) => {
    api.renovar = () => [401, { message: mensagem }, 0];
    const registro = { accessToken: token({ sid: 's', iat: agora() - 30 * H, exp: agora() + 24 * H }), user: { id: 1 } };
    const { p } = await comSessao(`${SITE}/editor`, registro);
    await expect.poll(() => api.renovacoes).toBe(1);
    await p.waitForTimeout(300);
    expect(await guardada(p)).toEqual(fica ? registro : null);
  });
});
