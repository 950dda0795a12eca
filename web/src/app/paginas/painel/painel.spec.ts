import { TestBed } from '@angular/core/testing';

import { AMBIENTE_DO_APP_DE_COMPUTADOR, AppDeComputador, linkDoApp } from './app-de-computador';
import { TentativaDeAbrir } from './abrir-no-app';
import { destinoSeguro } from './entrar.page';

describe('open-in-app links', () => {
  it.each([
    ['/documentos/todos', 'tolvanesk://abrir?tela=/documentos/todos'],
    ['/documentos/abc-1?aba=2#x', 'tolvanesk://abrir?tela=/documentos/abc-1'],
    ['/leitor', 'tolvanesk://abrir?tela=/leitor'],
    ['/suporte/v1.2_x', 'tolvanesk://abrir?tela=/suporte/v1.2_x'],
    ['/documentos/../perfil', 'tolvanesk://abrir'],
    ['/documentos//todos', 'tolvanesk://abrir'],
    ['/documentos/./todos', 'tolvanesk://abrir'],
    ['/admin/todos', 'tolvanesk://abrir'],
    ['/?tela=/documentos', 'tolvanesk://abrir'],
    ['/documentos/%2e%2e', 'tolvanesk://abrir'],
    ['/documentos/ x', 'tolvanesk://abrir'],
    ['documentos/todos', 'tolvanesk://abrir'],
    ['/documentos/' + 'a'.repeat(188), 'tolvanesk://abrir?tela=/documentos/' + 'a'.repeat(188)],
    ['/documentos/' + 'a'.repeat(189), 'tolvanesk://abrir'],
    [null, 'tolvanesk://abrir'],
  ])('%j gives %j', (tela, esperado) => {
    expect(linkDoApp(tela)).toBe(esperado);
  });

  it('sign-in destinations stay on this site', () => {
    expect(destinoSeguro('/conectar-app?x=1')).toBe('/conectar-app?x=1');
    for (const fora of ['https://outro.exemplo/', '//outro.exemplo/x', '/\\outro.exemplo', 'javascript:alert(1)', null]) expect(destinoSeguro(fora)).toBe('/app');
  });
});

describe('the open-in-app watch, on the clock', () => {
  let janela: EventTarget & { document: EventTarget & { visibilityState: string }; localStorage: Storage };
  let app: AppDeComputador;

  beforeEach(() => {
    vi.useFakeTimers();
    const dados = new Map<string, string>();
    const doc = Object.assign(new EventTarget(), { visibilityState: 'visible' });
    janela = Object.assign(new EventTarget(), {
      document: doc,
      localStorage: { getItem: (k: string) => dados.get(k) ?? null, setItem: (k: string, v: string) => void dados.set(k, v), removeItem: (k: string) => void dados.delete(k) } as Storage,
    });
    TestBed.configureTestingModule({
      providers: [{ provide: AMBIENTE_DO_APP_DE_COMPUTADOR, useValue: { janela, noApp: false, ehComputador: true, versaoDoApp: async () => null } }],
    });
    app = TestBed.inject(AppDeComputador);
  });
  afterEach(() => vi.useRealTimers());

  it('answers abriu at a blur and marks the browser; nao-abriu after 2.5 s', async () => {
    const a = app.acompanhar();
    janela.dispatchEvent(new Event('blur'));
    expect(await a).toBe('abriu');
    expect(app.marca()).toBe(true);
    expect(app.indicio()).toBe('navegador');
    app.esquecer();
    const b = app.acompanhar();
    await vi.advanceTimersByTimeAsync(2499);
    janela.document.visibilityState = 'visible';
    await vi.advanceTimersByTimeAsync(1);
    expect(await b).toBe('nao-abriu');
    expect(app.marca()).toBe(false);
    app.informarDaConta({ vistoEm: '2026-12-01T10:00:00Z' });
    expect(app.indicio()).toBe('conta');
    app.informarDaConta({ vistoEm: 'ontem' });
    expect(app.indicio()).toBeNull();
  });

  it('a new watch ends the running one; a stale nao-abriu shows no notice', async () => {
    const t = new TentativaDeAbrir(app, null, '/documentos/todos');
    expect(t.link).toBe('tolvanesk://abrir?tela=/documentos/todos');
    const gatilho = { currentTarget: null } as unknown as Event;
    t.abrir(gatilho);
    t.tentarDeNovo();
    await vi.advanceTimersByTimeAsync(0);
    expect(t.aviso()).toBe(false);
    await vi.advanceTimersByTimeAsync(2500);
    expect(t.aviso()).toBe(true);
    t.naoTenhoMais();
    expect(t.aviso()).toBe(false);
    expect(app.marca()).toBe(false);
    const comMarca = new TentativaDeAbrir(app, null, null, true);
    comMarca.abrir(gatilho);
    await vi.advanceTimersByTimeAsync(0);
    expect(app.marca()).toBe(true);
    expect(comMarca.direto()).toBe(true);
  });
});
