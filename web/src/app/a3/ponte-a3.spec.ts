import { HttpErrorResponse } from '@angular/common/http';

import { DICIONARIO_ICP } from '../paginas/assinar/dicionario-icp';
import { dataDoCertificado } from './assinatura-a3';
import { DICIONARIO_DA_ABA_A3 } from './dicionario-da-aba';
import { CERTIFICADOS_DE_AMOSTRA, PonteA3Simulada, cenarioA3 } from './ponte-a3-simulada';
import type { A3Certificate } from './janela-do-token';
import { A3Situation, ESPERA_LONGA_MS, MARCA_DO_APP, PonteA3, ServicoDeAssinatura, comoA3Situation, motivoDaRecusa, textoDaFalha } from './ponte-a3';

const cert = (mais: Partial<A3Certificate> = {}): A3Certificate => ({
  id: 'c1', titular: 'Maria', cpf: '12345678901', emissor: 'AC X', tipo: 'e-CPF A3', validoAte: '2030-01-31', icpBrasil: true, dispositivo: 'eToken', ...mais,
});

/** A service whose state answers come from a list (the last one repeats). */
function servico(estados: Partial<A3Situation>[], opcoes: { criar?: () => Promise<unknown> } = {}) {
  const chamadas: string[] = [];
  let i = 0;
  const s = {
    criarPedido: async () => {
      chamadas.push('criar');
      if (opcoes.criar) await opcoes.criar();
      return { id: 'p/1', link: 'tolvanesk://assinar-a3?pedido=p1', codigo: '4821' };
    },
    situacao: async () => {
      chamadas.push('situacao');
      const e = estados[Math.min(i++, estados.length - 1)];
      if (e instanceof Error) throw e;
      return comoA3Situation(e);
    },
    escolher: async (_t: string, _id: string, c: string, assinatura: unknown, bearer: string | null) => {
      chamadas.push(`escolher ${c} ${JSON.stringify(assinatura)} ${bearer}`);
    },
    cancelar: async () => {
      chamadas.push('cancelar');
    },
  };
  return { s: s as unknown as ServicoDeAssinatura, chamadas };
}

function janela(invoke?: (c: string, a: unknown) => Promise<unknown>): Window {
  const dados = new Map<string, string>();
  const localStorage = { getItem: (k: string) => dados.get(k) ?? null, setItem: (k: string, v: string) => void dados.set(k, v), removeItem: (k: string) => void dados.delete(k) };
  return { localStorage, ...(invoke ? { __TOLVANESK_IPC__: { invoke } } : {}) } as unknown as Window;
}

function ponte(estados: Partial<A3Situation>[], j = janela(), entrada: unknown = { nome: 'Maria' }) {
  const { s, chamadas } = servico(estados);
  const p = new PonteA3(s, j, 1500);
  p.usar({ token: 'tk', bearer: () => 'sessao', entrada: () => entrada });
  return { p, chamadas, j };
}

describe('A3 certificates', () => {
  afterEach(() => vi.useRealTimers());

  it.each([
    ['usable per the service', { recusa: null, icpBrasil: false }, null],
    ['expired per the service', { recusa: 'vencido' }, 'vencido'],
    ['not ICP per the service', { recusa: 'nao-icp' }, 'nao-icp'],
    ['another reason', { recusa: 'cpf-diferente' }, 'outro'],
    ['no verdict, not ICP-Brasil', { icpBrasil: false }, 'nao-icp'],
    ['no verdict, valid until today', { validoAte: '2026-12-16' }, null],
    ['no verdict, expired yesterday', { validoAte: '2026-12-15' }, 'vencido'],
  ] as const)('%s', (_n, mais, esperado) => {
    const agora = new Date(2026, 11, 16, 23, 59, 0).getTime();
    expect(motivoDaRecusa(cert(mais as Partial<A3Certificate>), agora)).toBe(esperado);
  });

  it('is valid all day and expired the next', () => {
    const c = cert({ validoAte: '2026-12-16' });
    expect(motivoDaRecusa(c, new Date(2026, 11, 16, 23, 59, 59).getTime())).toBeNull();
    expect(motivoDaRecusa(c, new Date(2026, 11, 17, 0, 0, 0).getTime())).toBe('vencido');
    expect(dataDoCertificado('2026-12-16')).toBe('16/12/2026');
  });

  it('the three languages carry the same keys', () => {
    for (const d of [DICIONARIO_DA_ABA_A3, DICIONARIO_ICP]) {
      const chaves = (l: 'pt-BR' | 'en-US' | 'es-MX') => Object.keys(d[l] ?? {}).sort();
      expect(chaves('en-US')).toEqual(chaves('pt-BR'));
      expect(chaves('es-MX')).toEqual(chaves('pt-BR'));
    }
  });

  it('error texts of failed calls', () => {
    expect(textoDaFalha(new HttpErrorResponse({ status: 409, error: { message: 'Pedido vencido.' } }))).toBe('Pedido vencido.');
    expect(textoDaFalha(new HttpErrorResponse({ status: 0, error: new ProgressEvent('error') }))).toBe('Sem conexão com o Tolvanesk. Confira a internet e tente de novo.');
    expect(textoDaFalha(new HttpErrorResponse({ status: 500, error: null }))).toBe('Não foi possível falar com o Tolvanesk agora. Tente de novo.');
    expect(textoDaFalha('Pedido inválido')).toBe('Não foi possível falar com o Tolvanesk agora. Tente de novo.');
  });
});

describe('the A3 bridge, on the clock', () => {
  beforeEach(() => vi.useFakeTimers({ now: new Date(2026, 11, 16, 12, 0, 0) }));
  afterEach(() => vi.useRealTimers());

  it('inside the program hands the link to a3_atender; in a browser answers fechado after the first ask or with the mark', async () => {
    const chamadas: unknown[] = [];
    const dentro = ponte([{}], janela(async (c, a) => void chamadas.push([c, a])));
    expect(await dentro.p.procurarApp()).toBe('dentro-do-app');
    expect(chamadas).toEqual([['a3_atender', { link: 'tolvanesk://assinar-a3?pedido=p1' }]]);
    expect(dentro.p.codigo).toBe('4821');
    const fora = ponte([{}]);
    expect(await fora.p.procurarApp()).toBe('nao-instalado');
    expect(await fora.p.procurarApp()).toBe('fechado');
    const marcada = janela();
    marcada.localStorage.setItem(MARCA_DO_APP, '1');
    expect(await ponte([{}], marcada).p.procurarApp()).toBe('fechado');
    const recusa = ponte([{}], janela(() => Promise.reject('Pedido inválido')));
    await expect(recusa.p.procurarApp()).rejects.toBe('Pedido inválido');
    expect(() => new PonteA3(servico([]).s, janela()).linkParaAbrir).not.toThrow();
    await expect(new PonteA3(servico([]).s, janela()).procurarApp()).rejects.toThrow('A ponte do A3 precisa do token do link (usar).');
  });

  it('waits for the program 12 s at most, and marks the browser when it connects', async () => {
    const { p, j } = ponte([{ estado: 'conferindo' }, { estado: 'conferindo' }, { estado: 'conferindo', appConectado: true }]);
    await p.procurarApp();
    const r = p.esperarApp();
    await vi.advanceTimersByTimeAsync(4500);
    expect(await r).toBe(true);
    expect(j.localStorage.getItem(MARCA_DO_APP)).toBe('1');
    const nunca = ponte([{ estado: 'conferindo' }]);
    await nunca.p.procurarApp();
    const n = nunca.p.esperarApp();
    await vi.advanceTimersByTimeAsync(12_000);
    expect(await n).toBe(false);
    expect(nunca.chamadas.filter((c) => c === 'situacao').length).toBe(8);
  });

  it.each([
    ['certificates', [{ estado: 'conferindo' }, { estado: 'escolher', certificados: [cert()] }], { tipo: 'certificados' }],
    ['no token', [{ estado: 'sem-token' }], { tipo: 'sem-token' }],
    ['no driver, no device name', [{ estado: 'sem-driver' }], { tipo: 'sem-driver', dispositivo: 'Token' }],
    ['an error without message', [{ estado: 'erro' }], { tipo: 'erro', mensagem: 'O pedido parou com um erro.' }],
  ] as const)('searching the token: %s', async (_n, estados, esperado) => {
    const { p } = ponte(estados as unknown as Partial<A3Situation>[]);
    const r = p.procurarCertificados();
    await vi.advanceTimersByTimeAsync(3000);
    expect(await r).toMatchObject(esperado);
  });

  it('a search of 10 minutes without the token answers sem-token', async () => {
    const { p, chamadas } = ponte([{ estado: 'procurando' }]);
    const r = p.procurarCertificados();
    await vi.advanceTimersByTimeAsync(ESPERA_LONGA_MS + 1500);
    expect(await r).toEqual({ tipo: 'sem-token' });
    expect(chamadas.filter((c) => c === 'situacao').length).toBe(401);
  });

  it('signs: the choice with the entry and bearer, wrong PINs as they grow, the steps, the result', async () => {
    const estados = [
      { estado: 'escolher', certificados: [cert()] },
      { estado: 'aguardando-pin', pinsErrados: 1, restantes: null },
      { estado: 'aguardando-pin', pinsErrados: 1, restantes: null },
      { estado: 'aguardando-pin', pinsErrados: 2, restantes: 1 },
      { estado: 'assinando', pinsErrados: 2 },
      { estado: 'assinando', pinsErrados: 2 },
      { estado: 'pronto', pinsErrados: 2, resultado: { evento: 'e1', concluido: true } },
    ];
    const { p, chamadas } = ponte(estados);
    await p.procurarCertificados();
    const passos: string[] = [];
    const errados: (number | null)[] = [];
    const r = p.assinar(cert(), '', (x) => passos.push(x), (n) => errados.push(n));
    await vi.advanceTimersByTimeAsync(1500 * 8);
    expect(await r).toEqual({ tipo: 'assinado', resultado: { evento: 'e1', concluido: true } });
    expect(passos).toEqual(['conferindo', 'no-token', 'selando', 'pronto']);
    expect(errados).toEqual([null, 1]);
    expect(chamadas).toContain('escolher c1 {"nome":"Maria"} sessao');
  });

  it.each([
    ['a blocked PIN', [{ estado: 'pin-bloqueado' }], { tipo: 'pin-bloqueado' }],
    ['back to choosing', [{ estado: 'escolher' }], { tipo: 'cancelado' }],
    ['the token removed', [{ estado: 'sem-token' }], { tipo: 'cancelado' }],
    ['an error', [{ estado: 'erro' }], { tipo: 'erro', mensagem: 'A assinatura não foi concluída.' }],
    ['pronto straight away', [{ estado: 'pronto', resultado: { evento: 'x' } }], { tipo: 'assinado' }],
  ] as const)('signing ends with %s', async (_n, depois, esperado) => {
    const { p } = ponte([{ estado: 'escolher', certificados: [cert()] }, ...(depois as unknown as Partial<A3Situation>[])]);
    await p.procurarCertificados();
    const passos: string[] = [];
    const r = p.assinar(cert(), '', (x) => passos.push(x), () => undefined);
    await vi.advanceTimersByTimeAsync(1500);
    expect(await r).toMatchObject(esperado);
    if (esperado.tipo === 'assinado') expect(passos).toEqual(['selando', 'pronto']);
  });

  it('without the entry refuses; after 10 minutes gives up; stopped it ends without an answer and cancels', async () => {
    const sem = ponte([{ estado: 'escolher', certificados: [cert()] }], janela(), null);
    await sem.p.procurarCertificados();
    expect(await sem.p.assinar(cert(), '', () => undefined, () => undefined)).toEqual({ tipo: 'erro', mensagem: 'Preencha os seus dados antes de assinar.' });
    const lento = ponte([{ estado: 'escolher', certificados: [cert()] }, { estado: 'aguardando-pin' }]);
    await lento.p.procurarCertificados();
    const r = lento.p.assinar(cert(), '', () => undefined, () => undefined);
    await vi.advanceTimersByTimeAsync(ESPERA_LONGA_MS + 1500);
    expect(await r).toEqual({ tipo: 'erro', mensagem: 'O tempo para assinar com o token acabou. Comece de novo.' });
    const parada = ponte([{ estado: 'escolher', certificados: [cert()] }, { estado: 'aguardando-pin' }]);
    await parada.p.procurarCertificados();
    const q = parada.p.assinar(cert(), '', () => undefined, () => undefined);
    await vi.advanceTimersByTimeAsync(3000);
    parada.p.parar();
    await vi.advanceTimersByTimeAsync(1500);
    expect(await q).toBeNull();
    expect(parada.chamadas).toContain('cancelar');
  });
});

describe('the scripted A3 bridge of development hosts, on the clock', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it.each([
    [null, undefined, false, 'ok'],
    [null, 'com', false, 'ligado'],
    ['varios', undefined, false, 'varios'],
    ['qualquer', undefined, false, 'ok'],
    ['sem-app', undefined, true, 'no-app'],
  ] as const)('scenario of a3=%s, ligacao=%s, in the program %s is %s', (q, lig, dentro, esperado) => {
    expect(cenarioA3(q, lig, dentro)).toBe(esperado);
  });

  it('answers each scenario after its waits; wrong PINs count down to 1; lento takes eight times as long', async () => {
    const resposta = async <T>(p: Promise<T>, ms: number) => {
      await vi.advanceTimersByTimeAsync(ms);
      return p;
    };
    const fechado = new PonteA3Simulada('fechado');
    expect(await resposta(fechado.procurarApp(), 500)).toBe('fechado');
    expect(await resposta(fechado.esperarApp(), 1200)).toBe(true);
    expect(await resposta(fechado.procurarApp(), 500)).toBe('aberto');
    expect(await resposta(new PonteA3Simulada('sem-app').procurarApp(), 500)).toBe('nao-instalado');
    const varios = await resposta(new PonteA3Simulada('varios').procurarCertificados(), 700);
    expect(varios.tipo === 'certificados' && varios.certificados.map((c) => motivoDaRecusa(c))).toEqual([null, null, 'vencido']);
    const errado = new PonteA3Simulada('pin-errado');
    const restantes = [];
    for (let i = 0; i < 4; i++) restantes.push(await resposta(errado.assinar(CERTIFICADOS_DE_AMOSTRA.cpf, '1234', () => undefined), 400));
    expect(restantes.map((r) => (r?.tipo === 'pin-errado' ? r.restantes : null))).toEqual([2, 1, 1, 1]);
    const passos: string[] = [];
    const lento = new PonteA3Simulada('lento').assinar(CERTIFICADOS_DE_AMOSTRA.cpf, '1234', (p) => passos.push(p));
    await vi.advanceTimersByTimeAsync(8 * (400 + 500 + 900) + 1);
    expect(passos).toEqual(['conferindo', 'no-token', 'selando']);
    expect(await resposta(lento, 8 * 700)).toEqual({ tipo: 'assinado', resultado: {} });
  });
});
