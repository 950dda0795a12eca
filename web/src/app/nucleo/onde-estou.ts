import { DestroyRef, Injectable, PLATFORM_ID, computed, inject, signal } from '@angular/core';
import { isPlatformBrowser } from '@angular/common';

import { chamarOuNulo, invokeDaPonte } from '../sessao/ponte';
import { JANELA, ORIGEM_LOCAL, dentroDoApp } from './ambiente';

/** The A3 token as the desktop program reports it. */
export type TokenState =
  | { readonly tipo: 'nenhum' }
  | { readonly tipo: 'sem-driver'; readonly dispositivo: string }
  | {
      readonly tipo: 'conectado';
      readonly titular: string;
      readonly cpf: string;
      readonly tipoDoCertificado: string;
      readonly emissor: string;
      readonly validoAte: string;
      readonly dispositivo: string;
    };

export interface SimulacaoDoLugar {
  readonly rede?: 'offline';
  readonly token?: 'conectado' | 'nenhum' | 'sem-driver';
  readonly ligacao?: 'com' | 'sem';
}

export const CHAVE_DA_SIMULACAO = 'tolvanesk:onde-estou';
export const INTERVALO_DO_TOKEN = 5000;

const texto = (v: unknown): string => (typeof v === 'string' ? v : '');

/** A token state of one of the three known kinds, or null. */
export function comoTokenState(v: unknown): TokenState | null {
  if (typeof v !== 'object' || v === null || Array.isArray(v)) return null;
  const r = v as Record<string, unknown>;
  switch (r['tipo']) {
    case 'nenhum':
      return { tipo: 'nenhum' };
    case 'sem-driver':
      return { tipo: 'sem-driver', dispositivo: texto(r['dispositivo']) };
    case 'conectado':
      return {
        tipo: 'conectado',
        titular: texto(r['titular']),
        cpf: texto(r['cpf']),
        tipoDoCertificado: texto(r['tipoDoCertificado']),
        emissor: texto(r['emissor']),
        validoAte: texto(r['validoAte']),
        dispositivo: texto(r['dispositivo']),
      };
    default:
      return null;
  }
}

/** Hosts where the query may simulate the network and the token; never the shell's own. */
export function hostDeDesenvolvimento(host: string, hostLocal: string): boolean {
  const h = host.toLowerCase();
  if (h === hostLocal.toLowerCase()) return false;
  return h === 'localhost' || h === '127.0.0.1' || h === '[::1]' || h.endsWith('.localhost') || h.endsWith('.test');
}

/** Merges the query's simulation keys into the stored ones. */
export function mesclarSimulacao(guardada: SimulacaoDoLugar, consulta: URLSearchParams): SimulacaoDoLugar {
  const s: { rede?: 'offline'; token?: SimulacaoDoLugar['token']; ligacao?: SimulacaoDoLugar['ligacao'] } = { ...guardada };
  const rede = consulta.get('rede');
  if (rede === 'offline') s.rede = 'offline';
  else if (rede === 'online') delete s.rede;
  const token = consulta.get('token');
  if (token === 'conectado' || token === 'nenhum' || token === 'sem-driver') s.token = token;
  const ligacao = consulta.get('ligacao');
  if (ligacao === 'com' || ligacao === 'sem') s.ligacao = ligacao;
  return s;
}

function lerSimulacao(texto: string | null): SimulacaoDoLugar {
  if (!texto) return {};
  try {
    const v = JSON.parse(texto) as unknown;
    if (typeof v !== 'object' || v === null || Array.isArray(v)) return {};
    return mesclarSimulacao({}, new URLSearchParams(Object.entries(v as Record<string, unknown>).map(([k, x]) => [k, String(x)])));
  } catch {
    return {};
  }
}

/** The simulated token for the simulation's `token`, or null. */
export function estadoDoToken(simulacao: SimulacaoDoLugar): TokenState | null {
  switch (simulacao.token) {
    case 'conectado':
      return {
        tipo: 'conectado',
        titular: 'MARIA DA SILVA EXEMPLO',
        cpf: '***.456.789-**',
        tipoDoCertificado: 'e-CPF A3',
        emissor: 'AC Exemplo RFB',
        validoAte: '2027-08-31',
        dispositivo: 'SafeNet eToken 5110',
      };
    case 'sem-driver':
      return { tipo: 'sem-driver', dispositivo: 'Watchdata ProxKey (USB)' };
    case 'nenhum':
      return { tipo: 'nenhum' };
    default:
      return null;
  }
}

/** Where the user is: online or not, and the A3 token the desktop program sees. */
@Injectable({ providedIn: 'root' })
export class OndeEstou {
  private readonly janela = inject(JANELA);
  private readonly noNavegador = isPlatformBrowser(inject(PLATFORM_ID)) && this.janela !== null;
  readonly simulacao: SimulacaoDoLugar;
  private readonly rede = signal(true);
  // Inside the desktop program: whether the panel could reach the site the
  // last time it tried (the shell's `tolvanesk:conexao`).
  private readonly painel = signal(true);
  readonly online = computed(() => this.rede() && this.painel());
  readonly token = signal<TokenState | null>(null);
  readonly ligacao: 'com' | 'sem';
  private acompanhando = false;

  constructor() {
    this.simulacao = this.noNavegador ? this.simulacaoDaPagina(inject(ORIGEM_LOCAL)) : {};
    this.ligacao = this.simulacao.ligacao ?? 'sem';
    this.token.set(estadoDoToken(this.simulacao));
    const j = this.janela;
    if (!this.noNavegador || !j) return;
    const offline = this.simulacao.rede === 'offline';
    this.rede.set(offline ? false : j.navigator?.onLine !== false);
    if (offline) return;
    const ligou = () => this.rede.set(true);
    const caiu = () => this.rede.set(false);
    const doPainel = (ev: Event) => {
      const online = ((ev as CustomEvent).detail as { online?: unknown } | null)?.online;
      if (typeof online === 'boolean') this.painel.set(online);
    };
    const noApp = dentroDoApp(j);
    j.addEventListener('online', ligou);
    j.addEventListener('offline', caiu);
    if (noApp) j.addEventListener('tolvanesk:conexao', doPainel);
    inject(DestroyRef).onDestroy(() => {
      j.removeEventListener('online', ligou);
      j.removeEventListener('offline', caiu);
      if (noApp) j.removeEventListener('tolvanesk:conexao', doPainel);
    });
  }

  /** Polls the program's token state until `raiz` is destroyed; once per page. */
  acompanharOTokenDoApp(raiz: { onDestroy(f: () => void): unknown }): void {
    if (this.acompanhando || !this.noNavegador || this.simulacao.token) return;
    const invocar = invokeDaPonte(this.janela);
    if (!invocar) return;
    this.acompanhando = true;
    let ultimo = JSON.stringify(this.token());
    const perguntar = async () => {
      const novo = comoTokenState(await chamarOuNulo(invocar, 'a3_estado'));
      const t = JSON.stringify(novo);
      if (t !== ultimo) {
        ultimo = t;
        this.token.set(novo);
      }
    };
    void perguntar();
    const relogio = setInterval(() => void perguntar(), INTERVALO_DO_TOKEN);
    raiz.onDestroy(() => clearInterval(relogio));
  }

  private simulacaoDaPagina(origemLocal: string): SimulacaoDoLugar {
    const j = this.janela;
    if (!j) return {};
    let hostLocal = '';
    try {
      hostLocal = new URL(origemLocal).hostname;
    } catch {
      hostLocal = '';
    }
    try {
      if (!hostDeDesenvolvimento(j.location.hostname, hostLocal)) return {};
    } catch {
      return {};
    }
    let guardada: SimulacaoDoLugar = {};
    try {
      guardada = lerSimulacao(j.sessionStorage.getItem(CHAVE_DA_SIMULACAO));
    } catch {
      guardada = {};
    }
    let consulta: URLSearchParams;
    try {
      consulta = new URLSearchParams(j.location.search);
    } catch {
      return guardada;
    }
    const s = mesclarSimulacao(guardada, consulta);
    try {
      j.sessionStorage.setItem(CHAVE_DA_SIMULACAO, JSON.stringify(s));
    } catch {
      // private modes keep the simulation for this page only
    }
    return s;
  }
}
