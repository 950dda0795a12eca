import { Component, computed, input } from '@angular/core';

export type VarianteDaMarca = 'logo' | 'logo-escuro' | 'icone';

/** The product symbol's drawing, shared with the brand files of /marca/. */
export const CURVA_DA_ASSINATURA = 'M22 56c6-14 12-24 17-24 6 0-2 22 4 22 5 0 9-16 14-16 4 0 2 12 7 12 4 0 8-6 14-9';
export const LINHA_DE_BASE = 'M26 74h48';

/** The brand mark: the square symbol, or the wordmark with the name. */
@Component({
  selector: 'tv-marca',
  host: {
    role: 'img',
    'aria-label': 'Tolvanesk',
    '[class.escuro]': 'variante() === "logo-escuro"',
    '[style.--tv-marca-altura.px]': 'tamanho()',
    style: 'display: inline-flex; align-items: center; gap: 0.18em; line-height: 1',
  },
  template: `
    @if (variante() === 'icone') {
      <svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 100" [attr.width]="tamanho()" [attr.height]="tamanho()" aria-hidden="true">
        <rect width="100" height="100" rx="22" fill="#1D222C" />
        <path [attr.d]="curva" fill="none" stroke="#fff" [attr.stroke-width]="tracos()[0]" stroke-linecap="round" stroke-linejoin="round" />
        <path [attr.d]="base" fill="none" stroke="#3366FF" [attr.stroke-width]="tracos()[1]" stroke-linecap="round" />
      </svg>
    } @else {
      <svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 120 100" [attr.width]="tamanho() * 1.2" [attr.height]="tamanho()" aria-hidden="true">
        <path d="M96 18v14M89 25h14" [attr.stroke]="escuro() ? '#7fa0ff' : '#36f'" stroke-width="7" stroke-linecap="round" />
        <path [attr.d]="curva" transform="translate(2 0)" fill="none" [attr.stroke]="escuro() ? '#fff' : '#1d222c'" stroke-width="9" stroke-linecap="round" stroke-linejoin="round" />
        <path d="M24 80h58" [attr.stroke]="escuro() ? '#7fa0ff' : '#36f'" stroke-width="7" stroke-linecap="round" />
      </svg>
      <span class="tv-marca-nome" [style.font-size.px]="tamanho() * 0.56" [style.color]="escuro() ? '#fff' : '#1d222c'">Tolvanesk</span>
    }
  `,
  styles: `
    .tv-marca-nome { font-family: 'Hanken Grotesk', var(--tv-fonte-titulo, system-ui), sans-serif; font-weight: 700; letter-spacing: -0.02em; }
  `,
})
export class Marca {
  readonly variante = input<VarianteDaMarca>('logo');
  readonly tamanho = input(28);
  protected readonly curva = CURVA_DA_ASSINATURA;
  protected readonly base = LINHA_DE_BASE;
  protected readonly escuro = computed(() => this.variante() === 'logo-escuro');
  protected readonly tracos = computed(() => (this.tamanho() < 24 ? [13, 11] : [9, 7]));
}
