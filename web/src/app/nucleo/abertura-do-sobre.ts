import { DestroyRef, Injectable, inject, signal } from '@angular/core';

import { chamarOuNulo, invokeDaPonte } from '../sessao/ponte';
import { JANELA } from './ambiente';
import { MODO_DA_BARRA } from './modo';

export type AbaDoSobre = 'sobre' | 'novidades' | 'licenca' | 'suporte';
export const ABAS_DO_SOBRE: readonly AbaDoSobre[] = ['sobre', 'novidades', 'licenca', 'suporte'];

/** Opens the about dialog; inside the desktop program the editor page shows it. */
@Injectable({ providedIn: 'root' })
export class AberturaDoSobre {
  private readonly janela = inject(JANELA);
  private readonly modo = inject(MODO_DA_BARRA);
  readonly aberto = signal(false);
  readonly aba = signal<AbaDoSobre>('sobre');

  constructor() {
    const j = this.janela;
    if (!j) return;
    const aoPedir = (ev: Event) => this.abrir((ev as CustomEvent).detail === 'novidades' ? 'novidades' : 'sobre');
    j.addEventListener('tolvanesk:sobre', aoPedir);
    inject(DestroyRef).onDestroy(() => j.removeEventListener('tolvanesk:sobre', aoPedir));
  }

  abrir(aba: AbaDoSobre = 'sobre'): void {
    this.aba.set(ABAS_DO_SOBRE.includes(aba) ? aba : 'sobre');
    this.aberto.set(true);
  }

  fechar(): void {
    this.aberto.set(false);
  }

  /** From the app bar: through the shell in run mode app, here otherwise. */
  abrirDaBarra(): Promise<unknown> {
    if (this.modo === 'app') return chamarOuNulo(invokeDaPonte(this.janela), 'app_sobre');
    this.abrir('sobre');
    return Promise.resolve(null);
  }
}
