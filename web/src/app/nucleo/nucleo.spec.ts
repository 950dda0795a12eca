import { TestBed } from '@angular/core/testing';
import fc from 'fast-check';

import { caminhoSob, dentroDoApp, ehCaminhoDoEditor, naOrigemLocal, normalizarCaminho } from './ambiente';
import { desafioValido, estadoValido, lerPedidoDeConexao, linkDeConexao } from './conexao';
import { ehComputador, ehIos } from './instalacao';
import { MODO_DA_BARRA, detectarModo } from './modo';
import { abaDoAtalho, enderecoDoPainel } from './molduras';
import { consultaDeOrigem } from './origem-da-visita';
import { ehTelaDoApp } from './tema-escuro';
import { TrocaDeAba } from './troca-de-aba';
import { ehFalhaDeModulo, nomeDoPrincipal, nomeDoPrincipalNoHtml } from './versao-nova';

// Thousands of generated cases: on a loaded machine they take longer than
// the runner's 5 s default, while the cases themselves stay the same.
const PROPRIEDADE_MS = 60_000;

const s = (n: number) => 'a'.repeat(n);

describe('connect helpers', () => {
  it.each([
    [42, false],
    [43, true],
    [44, false],
  ])('a challenge of %d characters: %j', (n, ok) => {
    expect(desafioValido(s(n))).toBe(ok);
    expect(lerPedidoDeConexao(new URLSearchParams({ desafio: s(n), estado: s(16) })) !== null).toBe(ok);
    expect(linkDeConexao(s(n), s(16)) !== null).toBe(ok);
  });

  it.each([
    [15, false],
    [16, true],
    [128, true],
    [129, false],
  ])('a state of %d characters: %j', (n, ok) => {
    expect(estadoValido(s(n))).toBe(ok);
    expect(lerPedidoDeConexao({ desafio: s(43), estado: s(n) }) !== null).toBe(ok);
    expect(linkDeConexao(s(43), s(n))).toBe(ok ? `tolvanesk://conectar?codigo=${s(43)}&estado=${s(n)}` : null);
  });

  it('takes only known devices and plain symbols', () => {
    const base = { desafio: `${s(41)}-_`, estado: `${s(15)}9` };
    expect(lerPedidoDeConexao({ ...base, aparelho: 'linux' })?.aparelho).toBe('linux');
    expect(lerPedidoDeConexao({ ...base, aparelho: 'android' })?.aparelho).toBeNull();
    expect(lerPedidoDeConexao({ ...base, desafio: `${s(42)}=` })).toBeNull();
    expect(lerPedidoDeConexao({ ...base, estado: `${s(16)}&x=1` })).toBeNull();
    expect(linkDeConexao(`${s(42)}&`, s(16))).toBeNull();
  });

  it('never throws on random text', () => {
    fc.assert(
      fc.property(fc.string({ unit: 'binary' }), fc.string({ unit: 'binary' }), fc.string(), (a, b, c) => {
        const l = linkDeConexao(a, b);
        if (l !== null) expect(l).toMatch(/^tolvanesk:\/\/conectar\?codigo=[\w-]{43}&estado=[\w-]{16,128}$/);
        lerPedidoDeConexao({ desafio: a, estado: b, aparelho: c });
        lerPedidoDeConexao(new URLSearchParams(a));
      }),
      { numRuns: 2000 },
    );
  }, PROPRIEDADE_MS);
});

describe('module-load failures', () => {
  it.each([
    [{ name: 'ChunkLoadError', message: 'x' }, true],
    [new TypeError('Failed to fetch dynamically imported module: https://x/chunk-A.js'), true],
    [new Error('error loading dynamically imported module'), true],
    [new Error('Importing a module script failed.'), true],
    ['Failed to load module script: the server answered text/html', true],
    [new Error('Loading chunk 123-ab_c failed.'), true],
    [new Error('Loading CSS chunk main failed'), true],
    [new Error('Loading chunk  failed'), false],
    [new Error('Unable to preload CSS for /styles.css'), true],
    [{ payload: new Error('Unable to preload CSS for x') }, true],
    [{ payload: { payload: 'importing a module script failed' } }, true],
    [new Error('Cannot read properties of undefined'), false],
    [null, false],
    [42, false],
  ])('%j: %j', (erro, esperado) => {
    expect(ehFalhaDeModulo(erro)).toBe(esperado);
  });

  it('stops on an error that carries itself', () => {
    const e: { payload?: unknown } = {};
    e.payload = { payload: e };
    expect(ehFalhaDeModulo(e)).toBe(false);
  });

  it('reads the main module name', () => {
    expect(nomeDoPrincipal('main-7VSJCGK6.js')).toBe('main-7VSJCGK6.js');
    expect(nomeDoPrincipal('/main.js')).toBe('main.js');
    expect(nomeDoPrincipal('./main-A_b-1.js?v=2')).toBe('main-A_b-1.js');
    expect(nomeDoPrincipal('polyfills-X.js')).toBeNull();
    expect(nomeDoPrincipalNoHtml('<script src="/main-ABC.js" type="module"></script>')).toBe('main-ABC.js');
    expect(nomeDoPrincipalNoHtml("<script type=module src='./main.js'>")).toBe('main.js');
    expect(nomeDoPrincipalNoHtml('<link rel="modulepreload" href="main-ABC.js">')).toBeNull();
  });
});

describe('addresses and origins', () => {
  it.each([
    [{ protocol: 'tolvanesk-app:', host: 'localhost' }, 'tolvanesk-app://localhost', true],
    [{ protocol: 'http:', host: 'localhost' }, 'tolvanesk-app://localhost', false],
    [{ protocol: 'tolvanesk-app:', host: 'outro' }, 'tolvanesk-app://localhost', false],
    [{ protocol: 'http:', host: '127.0.0.3:47310' }, 'http://127.0.0.3:47310', true],
    [{ protocol: 'http:', host: '127.0.0.3' }, 'http://127.0.0.3:47310', false],
    [{ protocol: 'https:', host: '127.0.0.3:47310' }, 'http://127.0.0.3:47310', false],
    [null, 'tolvanesk-app://localhost', false],
  ])('%j at %s is local: %j', (lugar, origem, esperado) => {
    expect(naOrigemLocal(lugar, origem)).toBe(esperado);
  });

  it.each([
    ['/editor', true],
    ['/editor/', true],
    ['/editor///?x=1#y', true],
    ['/leitor/abc', true],
    ['/editores', false],
    ['/', false],
    ['', false],
    ['/documentos/editor', false],
  ])('%j is an editor path: %j', (p, esperado) => expect(ehCaminhoDoEditor(p)).toBe(esperado));

  it('normalises paths', () => {
    expect(normalizarCaminho('')).toBe('/');
    expect(normalizarCaminho('///')).toBe('/');
    expect(normalizarCaminho('/a/b/?q#f')).toBe('/a/b');
    expect(caminhoSob('/barra-do-app?origem=desktop', ['/barra-do-app'])).toBe(true);
    expect(ehTelaDoApp('/documentos/todos')).toBe(true);
    expect(ehTelaDoApp('/')).toBe(false);
    expect(ehTelaDoApp('/editor')).toBe(false);
    expect(ehTelaDoApp('/appx')).toBe(false);
  });

  it('sees the desktop by its marker or its bridge', () => {
    expect(dentroDoApp({ __TOLVANESK_DESKTOP__: true })).toBe(true);
    expect(dentroDoApp({ __TOLVANESK_IPC__: {} })).toBe(true);
    expect(dentroDoApp({})).toBe(false);
    expect(dentroDoApp(null)).toBe(false);
  });

  it('builds the visit-origin query', () => {
    expect(consultaDeOrigem('/download', { utm_source: 'x y', ref: 'busca.com' })).toBe('?de=%2Fdownload&utm_source=x+y&ref=busca.com');
    expect(consultaDeOrigem('download', {})).toBe('');
  });

  it('keeps the panel frame on this site', () => {
    expect(enderecoDoPainel('/documentos/novo')).toBe('/documentos/novo');
    expect(enderecoDoPainel('//outro.com/x')).toBe('/app');
    expect(enderecoDoPainel('https://outro.com')).toBe('/app');
  });

  it.each([
    [{ ctrlKey: true, key: '1' }, 'editor'],
    [{ metaKey: true, code: 'Numpad2', key: 'End' }, 'assinaturas'],
    [{ ctrlKey: true, code: 'Digit2', key: '"' }, 'assinaturas'],
    [{ ctrlKey: true, shiftKey: true, key: '1' }, null],
    [{ ctrlKey: true, altKey: true, key: '2' }, null],
    [{ key: '1' }, null],
  ])('the shortcut %j asks for %j', (tecla: Partial<KeyboardEvent>, aba) => {
    const base = { ctrlKey: false, metaKey: false, altKey: false, shiftKey: false, key: '', code: '' };
    expect(abaDoAtalho(Object.assign(base, tecla))).toBe(aba);
  });
});

describe('install environment', () => {
  it.each([
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15', 'Linux x86_64', 0, false, true],
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64)', 'Win32', 0, false, true],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)', 'MacIntel', 5, true, false],
    ['Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X)', 'iPhone', 5, true, false],
    ['Mozilla/5.0 (Linux; Android 14; Pixel 8) Mobile', 'Linux armv8l', 5, false, false],
    ['Mozilla/5.0 (X11; CrOS x86_64 14541.0.0)', 'Linux x86_64', 0, false, false],
  ])('%s', (ua, plataforma, toques, ios, computador) => {
    expect(ehIos(ua, plataforma, toques)).toBe(ios);
    expect(ehComputador(ua, plataforma, toques)).toBe(computador);
  });
});

function janela(endereco: string, extra: Record<string, unknown> = {}, armazenamento: Storage | null = null): Window {
  const u = new URL(endereco);
  const j: Record<string, unknown> = {
    location: { protocol: u.protocol, host: u.host, pathname: u.pathname, search: u.search },
    ...extra,
  };
  j['top'] = extra['top'] ?? j;
  Object.defineProperty(j, 'sessionStorage', {
    get: () => {
      if (!armazenamento) throw new DOMException('negado', 'SecurityError');
      return armazenamento;
    },
  });
  return j as unknown as Window;
}

describe('run mode', () => {
  const local = 'tolvanesk-app://localhost';
  beforeEach(() => sessionStorage.clear());

  it('is app at the local origin with the marker, none elsewhere', () => {
    expect(detectarModo(janela('tolvanesk-app://localhost/barra-do-app', { __TOLVANESK_DESKTOP__: true }), local)).toBe('app');
    expect(detectarModo(janela('https://site.test/app', { __TOLVANESK_DESKTOP__: true }), local)).toBeNull();
    expect(detectarModo(janela('tolvanesk-app://localhost/editor'), local)).toBeNull();
    expect(detectarModo(null, local)).toBeNull();
  });

  it('asks for demonstration with modo=app on an editor path and keeps it for the tab', () => {
    expect(detectarModo(janela('https://site.test/editor?modo=app', {}, sessionStorage), local)).toBe('demonstracao');
    expect(detectarModo(janela('https://site.test/leitor', {}, sessionStorage), local)).toBe('demonstracao');
    expect(detectarModo(janela('https://site.test/documentos/todos?modo=app', {}, sessionStorage), local)).toBeNull();
    expect(detectarModo(janela('https://site.test/leitor?modo=site', {}, sessionStorage), local)).toBeNull();
    expect(detectarModo(janela('https://site.test/leitor', {}, sessionStorage), local)).toBeNull();
  });

  it('never in a frame, and on the query alone without session storage', () => {
    expect(detectarModo(janela('https://site.test/editor?modo=app', { top: {} }, sessionStorage), local)).toBeNull();
    expect(detectarModo(janela('https://site.test/editor?modo=app'), local)).toBe('demonstracao');
    expect(detectarModo(janela('https://site.test/leitor'), local)).toBeNull();
  });
});

describe('tab state', () => {
  function troca(modo: 'app' | 'demonstracao' | null): TrocaDeAba {
    TestBed.configureTestingModule({ providers: [{ provide: MODO_DA_BARRA, useValue: modo }] });
    return TestBed.inject(TrocaDeAba);
  }

  it('applies a native record field by field', () => {
    const t = troca('app');
    t.aplicar({ aba: 'assinaturas', documento: 'a.pdf', enviado: true });
    t.aplicar({ aba: 'painel', documento: 3, enviado: 'sim' });
    t.aplicar('texto');
    t.aplicar(null);
    expect([t.aba(), t.documento(), t.enviado()]).toEqual(['assinaturas', 'a.pdf', true]);
    t.aplicar({ documento: null });
    expect([t.aba(), t.documento(), t.enviado()]).toEqual(['assinaturas', null, true]);
  });

  it('in demonstration opens the panel at /app first and counts each request', () => {
    const t = troca('demonstracao');
    t.trocar('assinaturas');
    expect(t.pedidoAoPainel()).toEqual({ endereco: '/app', n: 1 });
    t.abrirNoPainel('/documentos/novo', true);
    t.abrirNoPainel('/documentos/novo');
    expect(t.pedidoAoPainel()).toEqual({ endereco: '/documentos/novo', n: 3 });
    expect(t.enviado()).toBe(false);
    t.informarDocumento('x.pdf');
    t.abrirNoPainel('/documentos/novo', true);
    expect(t.enviado()).toBe(true);
  });

  it('without a run mode changes nothing', () => {
    const t = troca(null);
    t.trocar('assinaturas');
    t.abrirNoPainel('/x');
    t.informarDocumento('a.pdf');
    expect([t.aba(), t.documento(), t.pedidoAoPainel()]).toEqual(['editor', null, null]);
  });
});
