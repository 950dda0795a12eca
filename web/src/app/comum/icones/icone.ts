import { Component, computed, input, signal } from '@angular/core';

import type { DesenhoDeIcone } from './desenhos';

/**
 * The set's drawings by name, in a chunk of their own: the first page draws a
 * handful of them, and the table of them all would weigh on every opening.
 * The chunk is asked for as soon as an icon can be drawn.
 */
const POR_NOME: Promise<ReadonlyMap<string, DesenhoDeIcone>> = import('./desenhos').then(
  ({ DESENHOS }) => new Map(DESENHOS.map((d) => [d.nome, d])),
);

export type VarianteDeIcone = 'barra' | 'catalogo';

export function larguraDoTraco(tamanho: number, variante: VarianteDeIcone): number {
  if (tamanho <= 16) return 2;
  if (variante === 'catalogo' && tamanho >= 28) return 1.5;
  return 1.75;
}

export function coresDoIcone(variante: VarianteDeIcone): { base: string; destaque: string } {
  return variante === 'catalogo'
    ? { base: 'var(--tv-icone-base, var(--tv-texto, #1D222C))', destaque: 'var(--tv-icone-destaque, #3366FF)' }
    : { base: 'currentColor', destaque: 'var(--tv-icone-destaque, currentColor)' };
}

/** One icon of the set, drawn inline. */
@Component({
  selector: 'tv-icone',
  host: {
    '[attr.role]': 'rotulo() ? "img" : null',
    '[attr.aria-label]': 'rotulo() || null',
    '[attr.aria-hidden]': 'rotulo() ? null : "true"',
    // Its room kept while the drawings arrive: the line around it does not move.
    '[style.width.px]': 'tamanho()',
    '[style.height.px]': 'tamanho()',
    style: 'display: inline-flex; line-height: 0',
  },
  template: `
    @if (desenho(); as d) {
      <svg
        xmlns="http://www.w3.org/2000/svg"
        viewBox="0 0 24 24"
        [attr.width]="tamanho()"
        [attr.height]="tamanho()"
        fill="none"
        stroke-linecap="round"
        stroke-linejoin="round"
        [attr.stroke-width]="largura()"
      >
        @for (t of d.tracos; track $index) {
          @if (t.cheio) {
            <path [attr.d]="t.d" stroke="none" [attr.fill]="t.destaque ? cores().destaque : cores().base" />
          } @else {
            <path [attr.d]="t.d" [attr.stroke]="t.destaque ? cores().destaque : cores().base" />
          }
        }
      </svg>
    }
  `,
})
export class Icone {
  readonly nome = input.required<string>();
  readonly tamanho = input(24);
  readonly variante = input<VarianteDeIcone>('barra');
  readonly rotulo = input('');
  private readonly desenhos = signal<ReadonlyMap<string, DesenhoDeIcone> | undefined>(undefined);
  protected readonly desenho = computed(() => this.desenhos()?.get(this.nome()));
  protected readonly largura = computed(() => larguraDoTraco(this.tamanho(), this.variante()));
  protected readonly cores = computed(() => coresDoIcone(this.variante()));

  constructor() {
    void POR_NOME.then((m) => this.desenhos.set(m));
  }
}
