import { Component, computed, input } from '@angular/core';

import { DESENHOS, DesenhoDeIcone } from './desenhos';

const POR_NOME = new Map(DESENHOS.map((d) => [d.nome, d]));

/** The icon of that name, for pages that need its label; undefined when there is none. */
export function icone(nome: string): DesenhoDeIcone | undefined {
  return POR_NOME.get(nome);
}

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
  protected readonly desenho = computed(() => POR_NOME.get(this.nome()));
  protected readonly largura = computed(() => larguraDoTraco(this.tamanho(), this.variante()));
  protected readonly cores = computed(() => coresDoIcone(this.variante()));
}
