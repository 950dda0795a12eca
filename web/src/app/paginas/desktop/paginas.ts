import { Component, inject } from '@angular/core';
import { DOCUMENT } from '@angular/common';

import { TrocaDeAba } from '../../nucleo/troca-de-aba';
import { BarraTolvanesk } from './barra-tolvanesk';

// The desktop's four local pages, each a small page of its own until its
// full version lands.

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

@Component({
  selector: 'tv-editor-inicio-page',
  template: `
    <main class="tv-pagina tv-pagina--estreita" data-pagina="editor">
      <h1 class="tv-pagina-titulo">Editor de PDF</h1>
      <p class="tv-texto-2">Abra um PDF para ler, anotar e organizar as páginas.</p>
    </main>
  `,
})
export class EditorInicioPage {}

@Component({
  selector: 'tv-leitor-page',
  template: `
    <main class="tv-pagina tv-pagina--estreita" data-pagina="leitor">
      <h1 class="tv-pagina-titulo">Leitor de PDF</h1>
      <p class="tv-texto-2">Nenhum PDF aberto.</p>
    </main>
  `,
})
export class LeitorPage {}
