import { DestroyRef, Injectable, computed, inject, signal } from '@angular/core';

import { JANELA, ORIGEM_LOCAL } from '../nucleo/ambiente';
import { ler, lerJson, gravar, remover } from '../nucleo/armazenamento';
import { RegistroDeSessao, comoRegistroDeSessao, guardarSessaoNoApp } from './ponte';
import { ehTokenDoApp, expiracaoDoToken, tokenExpirou } from './reivindicacoes';

export const CHAVE_DA_SESSAO = 'tolvanesk.sessao';

/** The longest delay a browser timer accepts. */
export const MAIOR_ESPERA = 2147483647;

export type MotivoDaSaida = 'expirou' | null;

/** The signed-in user's session, one per page, kept in local storage. */
@Injectable({ providedIn: 'root' })
export class Sessao {
  private readonly janela = inject(JANELA);
  private readonly origemLocal = inject(ORIGEM_LOCAL);
  private readonly estado = signal<RegistroDeSessao | null>(null);
  private readonly motivo = signal<MotivoDaSaida>(null);
  private temporizador: ReturnType<typeof setTimeout> | null = null;

  readonly usuario = computed(() => this.estado()?.user ?? null);
  readonly token = computed(() => this.estado()?.accessToken ?? null);
  readonly autenticado = computed(() => this.estado() !== null);
  readonly organizationId = computed(() => {
    const id = this.usuario()?.['organizationId'];
    return id === undefined ? null : id;
  });
  readonly plataforma = computed(() => this.usuario()?.['plataforma'] === true);
  readonly motivoDaSaida = this.motivo.asReadonly();

  constructor() {
    const guardada = this.lerGuardada();
    if (guardada && tokenExpirou(guardada.accessToken, Date.now())) {
      remover('local', CHAVE_DA_SESSAO, this.janela);
      this.motivo.set('expirou');
    } else if (guardada) {
      this.estado.set(guardada);
      this.armar();
    }
    const j = this.janela;
    if (j) {
      const aoMudar = (ev: StorageEvent) => {
        if (ev.key !== null && ev.key !== CHAVE_DA_SESSAO) return;
        const r = this.lerGuardada();
        this.estado.set(r && !tokenExpirou(r.accessToken, Date.now()) ? r : null);
        this.armar();
      };
      j.addEventListener('storage', aoMudar);
      inject(DestroyRef).onDestroy(() => {
        j.removeEventListener('storage', aoMudar);
        this.cancelar();
      });
    }
  }

  entrar(registro: RegistroDeSessao): void {
    const r = comoRegistroDeSessao(registro);
    if (!r) return;
    this.motivo.set(null);
    this.estado.set(r);
    gravar('local', CHAVE_DA_SESSAO, JSON.stringify(r), this.janela);
    this.armar();
    this.entregarAoApp(r);
  }

  atualizarUsuario(mudancas: Record<string, unknown>): void {
    const atual = this.estado();
    if (!atual) return;
    const user = { ...atual.user, ...mudancas };
    if (JSON.stringify(user) === JSON.stringify(atual.user)) return;
    const r = { accessToken: atual.accessToken, user };
    this.estado.set(r);
    gravar('local', CHAVE_DA_SESSAO, JSON.stringify(r), this.janela);
    if (ehTokenDoApp(r.accessToken)) guardarSessaoNoApp(r, this.janela, this.origemLocal);
  }

  sair(): void {
    this.estado.set(null);
    remover('local', CHAVE_DA_SESSAO, this.janela);
    this.cancelar();
    guardarSessaoNoApp(null, this.janela, this.origemLocal);
  }

  expirar(): void {
    if (!this.estado()) return;
    this.motivo.set('expirou');
    this.sair();
  }

  esquecerMotivo(): void {
    this.motivo.set(null);
  }

  private entregarAoApp(r: RegistroDeSessao): void {
    guardarSessaoNoApp(ehTokenDoApp(r.accessToken) ? r : null, this.janela, this.origemLocal);
  }

  private lerGuardada(): RegistroDeSessao | null {
    if (ler('local', CHAVE_DA_SESSAO, this.janela) === null) return null;
    return comoRegistroDeSessao(lerJson('local', CHAVE_DA_SESSAO, this.janela));
  }

  private cancelar(): void {
    if (this.temporizador !== null) clearTimeout(this.temporizador);
    this.temporizador = null;
  }

  // A timer cannot wait longer than MAIOR_ESPERA: a later expiry arms a
  // timer for that long, which looks again when it fires instead of
  // expiring a session that is still valid.
  private armar(): void {
    this.cancelar();
    const exp = expiracaoDoToken(this.token());
    if (exp === null) return;
    const restante = exp - Date.now();
    if (restante <= 0) {
      this.expirar();
      return;
    }
    this.temporizador = setTimeout(() => {
      this.temporizador = null;
      this.armar();
    }, Math.min(restante, MAIOR_ESPERA));
  }
}
