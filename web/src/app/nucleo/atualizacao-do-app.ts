import { DestroyRef, Injectable, inject, signal, computed } from '@angular/core';

import { IDIOMA_PADRAO, Idioma, IDIOMAS } from '../idioma/idiomas';
import { Invocar, invokeDaPonte } from '../sessao/ponte';
import { JANELA } from './ambiente';
import { MODO_DA_BARRA } from './modo';

export const FORMATOS = ['appimage', 'deb', 'rpm', 'arch', 'windows', 'mac', 'desconhecido'] as const;
export type Formato = (typeof FORMATOS)[number];
export const FASES = ['nenhuma', 'disponivel', 'baixando', 'pronta', 'falhou'] as const;
export type Fase = (typeof FASES)[number];

/** The program's update state as the pages keep it. */
export interface UpdateState {
  readonly atual: string;
  readonly formato: Formato;
  readonly automatica: boolean;
  readonly fase: Fase;
  readonly versao: string | null;
  readonly notas: Readonly<Partial<Record<Idioma, string>>>;
  readonly data: string | null;
  readonly progresso: number | null;
}

/** The install command of a package-manager install, by its kind. */
export const COMANDOS_DE_INSTALACAO: Readonly<Partial<Record<Formato, string>>> = {
  deb: 'sudo apt install ./Tolvanesk-Linux.deb',
  rpm: 'sudo dnf install ./Tolvanesk-Linux.rpm',
  arch: 'sudo pacman -U ./Tolvanesk-Linux-Arch.pkg.tar.zst',
};

function textoAparado(v: unknown): string | null {
  if (typeof v !== 'string') return null;
  const t = v.trim();
  return t === '' ? null : t;
}

/** An update state checked field by field, or null when it is not an object. */
export function comoUpdateState(v: unknown): UpdateState | null {
  if (typeof v !== 'object' || v === null || Array.isArray(v)) return null;
  const r = v as Record<string, unknown>;
  const formato = textoAparado(r['formato']);
  const fase = textoAparado(r['fase']);
  const notas: Partial<Record<Idioma, string>> = {};
  const brutas = r['notas'];
  if (typeof brutas === 'object' && brutas !== null && !Array.isArray(brutas)) {
    for (const idioma of IDIOMAS) {
      const n = textoAparado((brutas as Record<string, unknown>)[idioma]);
      if (n !== null && Object.hasOwn(brutas, idioma)) notas[idioma] = n;
    }
  }
  const p = r['progresso'];
  return {
    atual: textoAparado(r['atual']) ?? '',
    formato: (FORMATOS as readonly string[]).includes(formato ?? '') ? (formato as Formato) : 'desconhecido',
    automatica: r['automatica'] === true,
    fase: (FASES as readonly string[]).includes(fase ?? '') ? (fase as Fase) : 'nenhuma',
    versao: textoAparado(r['versao']),
    notas,
    data: textoAparado(r['data']),
    progresso: typeof p === 'number' && !Number.isNaN(p) ? Math.min(100, Math.max(0, p)) : null,
  };
}

/** The notes for a language: its own, else the Portuguese ones, else none. */
export function notasPara(estado: UpdateState | null, idioma: Idioma): string | null {
  if (!estado) return null;
  return estado.notas[idioma] ?? estado.notas[IDIOMA_PADRAO] ?? null;
}

/** Follows the desktop program's self-update in its local pages. */
@Injectable({ providedIn: 'root' })
export class AtualizacaoDoApp {
  private readonly janela = inject(JANELA);
  private readonly destroy = inject(DestroyRef);
  readonly noApp = inject(MODO_DA_BARRA) === 'app';
  readonly estado = signal<UpdateState | null>(null);
  readonly erro = signal(false);
  readonly temVersaoNova = computed(() => {
    const e = this.estado();
    return !!e && e.versao !== null && e.fase !== 'nenhuma';
  });
  private ligado = false;

  ligar(): void {
    if (this.ligado || !this.noApp || !this.janela) return;
    this.ligado = true;
    const j = this.janela;
    const aoMudar = (ev: Event) => this.aplicar((ev as CustomEvent).detail);
    j.addEventListener('tolvanesk:atualizacao', aoMudar);
    this.destroy.onDestroy(() => j.removeEventListener('tolvanesk:atualizacao', aoMudar));
    const invocar = this.invocar();
    if (invocar) invocar('app_atualizacao').then((r) => this.aplicar(r), () => undefined);
  }

  verNovidades(): Promise<void> {
    return this.chamar('app_sobre', { aba: 'novidades' }).then(
      () => undefined,
      () => undefined,
    );
  }

  atualizar(): Promise<void> {
    this.erro.set(false);
    return this.chamar('app_atualizar').then(
      () => undefined,
      () => this.erro.set(true),
    );
  }

  reiniciar(): Promise<void> {
    return this.chamar('app_reiniciar').then(
      () => undefined,
      () => this.erro.set(true),
    );
  }

  abrirPaginaDeDownload(): Promise<void> {
    return this.chamar('app_pagina_de_download').then(
      () => undefined,
      () => undefined,
    );
  }

  private aplicar(v: unknown): void {
    const e = comoUpdateState(v);
    if (e) this.estado.set(e);
  }

  private invocar(): Invocar | null {
    return invokeDaPonte(this.janela);
  }

  /** Without the bridge the call does nothing and succeeds. */
  private chamar(comando: string, argumentos?: unknown): Promise<unknown> {
    const invocar = this.invocar();
    if (!invocar) return Promise.resolve(null);
    try {
      return Promise.resolve(invocar(comando, argumentos));
    } catch (e) {
      return Promise.reject(e);
    }
  }
}
