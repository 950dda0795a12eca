import { HttpClient, provideHttpClient, withInterceptors } from '@angular/common/http';
import { HttpTestingController, provideHttpClientTesting } from '@angular/common/http/testing';
import { TestBed } from '@angular/core/testing';
import fc from 'fast-check';
import { firstValueFrom } from 'rxjs';

import { Idioma } from '../idioma/idioma';
import { idiomaInterceptor } from '../idioma/interceptor';
import { autenticacaoInterceptor, restoSobApi } from './interceptor';
import { bytesDaResposta, comoRegistroDeSessao } from './ponte';
import { precisaRenovar } from './renovacao';
import { emissaoDoToken, ehTokenDoApp, expiracaoDoToken, lerReivindicacoes, tokenExpirou } from './reivindicacoes';
import { Sessao } from './sessao';

// Thousands of generated cases: on a loaded machine they take longer than
// the runner's 5 s default, while the cases themselves stay the same.
const PROPRIEDADE_MS = 60_000;

function b64url(texto: string): string {
  const bytes = new TextEncoder().encode(texto);
  return btoa(String.fromCharCode(...bytes)).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

export function token(claims: unknown): string {
  return `e30.${b64url(JSON.stringify(claims))}.assinatura`;
}

describe('token claims', () => {
  it.each([
    [token({ sid: 'abc', exp: 10, iat: 5 }), { sid: 'abc', exp: 10, iat: 5 }],
    [token({ nome: 'Zoë ✓' }), { nome: 'Zoë ✓' }],
    [`x.${b64url('{"a":1}')}`, { a: 1 }],
    ['sem-pontos', null],
    ['a.!!!.c', null],
    [`a.${b64url('[1,2]')}.c`, null],
    [`a.${b64url('null')}.c`, null],
    [`a.${b64url('{"a":')}.c`, null],
    [`a.${btoa('\xff\xfe{}')}.c`, null],
    [42, null],
  ])('%j', (t, esperado) => {
    expect(lerReivindicacoes(t)).toEqual(esperado);
  });

  it('reads the desktop marker, expiry and issue time', () => {
    const t = token({ sid: 's', exp: 100, iat: 40 });
    expect(ehTokenDoApp(t)).toBe(true);
    expect(ehTokenDoApp(token({ sid: 7 }))).toBe(false);
    expect(expiracaoDoToken(t)).toBe(100000);
    expect(emissaoDoToken(t)).toBe(40000);
    expect(tokenExpirou(t, 100000)).toBe(true);
    expect(tokenExpirou(t, 99999)).toBe(false);
    expect(tokenExpirou(token({ exp: '100' }), 1e15)).toBe(false);
  });

  it('never throws on any text', () => {
    fc.assert(
      fc.property(fc.string({ unit: 'binary' }), fc.string(), (a, b) => {
        for (const t of [a, `${b}.${a}`, `x.${b64url(a)}.y`]) {
          const c = lerReivindicacoes(t);
          expect(c === null || (typeof c === 'object' && !Array.isArray(c))).toBe(true);
          ehTokenDoApp(t);
          tokenExpirou(t, Date.now());
        }
      }),
      { numRuns: 2000 },
    );
  }, PROPRIEDADE_MS);
});

describe('renewal rule', () => {
  const dia = 24 * 3600 * 1000;
  const agora = 1_800_000_000_000;
  it.each([
    ['desktop token 24 h old', token({ sid: 's', iat: (agora - dia) / 1000, exp: agora / 1000 + 3600 }), true],
    ['desktop token 23 h old', token({ sid: 's', iat: (agora - dia + 3600_000) / 1000, exp: agora / 1000 + 3600 }), false],
    ['expired', token({ sid: 's', iat: (agora - 2 * dia) / 1000, exp: agora / 1000 }), false],
    ['not a desktop token', token({ iat: (agora - 2 * dia) / 1000 }), false],
    ['no issue time', token({ sid: 's' }), false],
  ])('%s', (_nome, t, esperado) => {
    expect(precisaRenovar(t, agora)).toBe(esperado);
  });
});

describe('bridge answers', () => {
  it('takes a session record only with a text token and an object user', () => {
    expect(comoRegistroDeSessao({ accessToken: 't', user: {} })).toEqual({ accessToken: 't', user: {} });
    for (const v of [null, 'x', {}, { accessToken: 't' }, { accessToken: 1, user: {} }, { accessToken: 't', user: [] }, { accessToken: 't', user: null }]) {
      expect(comoRegistroDeSessao(v)).toBeNull();
    }
  });

  it('turns raw answers into bytes', () => {
    expect(bytesDaResposta(new Uint8Array([1, 2]).buffer)).toEqual(new Uint8Array([1, 2]));
    expect(bytesDaResposta([37, 80])).toEqual(new Uint8Array([37, 80]));
    expect(bytesDaResposta(new Uint8Array([9, 8, 7]).subarray(1))).toEqual(new Uint8Array([8, 7]));
    expect(bytesDaResposta([256])).toBeNull();
    expect(bytesDaResposta('PDF')).toBeNull();
  });
});

describe('interceptors', () => {
  let http: HttpClient;
  let servidor: HttpTestingController;
  let sessao: Sessao;

  beforeEach(() => {
    localStorage.clear();
    TestBed.configureTestingModule({
      providers: [
        provideHttpClient(withInterceptors([autenticacaoInterceptor, idiomaInterceptor])),
        provideHttpClientTesting(),
      ],
    });
    http = TestBed.inject(HttpClient);
    servidor = TestBed.inject(HttpTestingController);
    sessao = TestBed.inject(Sessao);
  });

  afterEach(() => servidor.verify());

  it('knows what lies under the API base', () => {
    expect(restoSobApi('/api/profile', '/api')).toBe('/profile');
    expect(restoSobApi('/api', '/api')).toBe('');
    expect(restoSobApi('/api?x', '/api')).toBe('?x');
    expect(restoSobApi('/apix/profile', '/api')).toBeNull();
    expect(restoSobApi('https://outro/api/profile', '/api')).toBeNull();
  });

  it.each([
    ['/api/profile', true, true],
    ['/api/assinar/abc', false, true],
    ['/api/acompanhar/abc', false, true],
    ['/api/verificar', false, true],
    ['/apix', false, false],
    ['/conteudo/ajuda.json', false, false],
  ])('%s: bearer %j, language %j', (url, comToken, comIdioma) => {
    sessao.entrar({ accessToken: 'tok', user: {} });
    void firstValueFrom(http.get(url)).catch(() => undefined);
    const req = servidor.expectOne(url);
    expect(req.request.headers.get('Authorization')).toBe(comToken ? 'Bearer tok' : null);
    expect(req.request.headers.get('X-Idioma')).toBe(comIdioma ? TestBed.inject(Idioma).atual() : null);
    req.flush({});
  });

  it('keeps a language the caller set', () => {
    void firstValueFrom(http.get('/api/x', { headers: { 'X-Idioma': 'en-US' } })).catch(() => undefined);
    const req = servidor.expectOne('/api/x');
    expect(req.request.headers.get('X-Idioma')).toBe('en-US');
    expect(req.request.headers.has('Authorization')).toBe(false);
    req.flush({});
  });

  it.each([
    ['Sessão inválida ou expirada.', 401, false, false],
    ['A senha desta conta foi trocada. Entre de novo.', 401, false, false],
    ['Outra coisa.', 401, false, true],
    ['Sessão inválida ou expirada.', 403, false, true],
    ['Sessão inválida ou expirada.', 401, true, true],
  ])('401 %j (status %d, signed in again: %j) keeps the session: %j', async (mensagem, status, outroToken, mantem) => {
    sessao.entrar({ accessToken: 'tok', user: {} });
    const pedido = firstValueFrom(http.get('/api/documentos')).catch((e: unknown) => e);
    const req = servidor.expectOne('/api/documentos');
    if (outroToken) sessao.entrar({ accessToken: 'novo', user: {} });
    req.flush({ message: mensagem }, { status, statusText: 'x' });
    expect(((await pedido) as { status: number }).status).toBe(status);
    expect(sessao.autenticado()).toBe(mantem);
    expect(sessao.motivoDaSaida()).toBe(mantem ? null : 'expirou');
  });
});
