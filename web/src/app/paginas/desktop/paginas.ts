import { Component, inject } from '@angular/core';
import { DOCUMENT } from '@angular/common';

import { TrocaDeAba } from '../../nucleo/troca-de-aba';
import { BarraTolvanesk } from './barra-tolvanesk';

// The page of the app bar's webview.

@Component({
  selector: 'tv-barra-do-app-page',
  host: { style: 'display: block; height: 100dvh; overflow: hidden; background: var(--tv-grafite-900, #1d222c)' },
  template: `<tv-barra-tolvanesk [attr.data-documento]="troca.documento()" [attr.data-enviado]="troca.enviado()" />`,
  imports: [BarraTolvanesk],
})
export class BarraDoAppPage {
  protected readonly troca = inject(TrocaDeAba);

  constructor() {
    const raiz = inject(DOCUMENT).documentElement;
    raiz.style.background = 'var(--tv-grafite-900, #1d222c)';
    raiz.style.overflow = 'hidden';
  }
}
