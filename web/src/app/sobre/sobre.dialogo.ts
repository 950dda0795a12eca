import { Component, inject } from '@angular/core';

import { AberturaDoSobre } from '../nucleo/abertura-do-sobre';
import { CARIMBO_DA_VERSAO } from '../nucleo/compilacao';

/** The about dialog. */
@Component({
  selector: 'tv-sobre',
  template: `
    <div class="tv-dialogo-fundo" (click)="sobre.fechar()"></div>
    <section class="tv-dialogo" role="dialog" aria-modal="true" aria-labelledby="tv-sobre-titulo" [attr.data-aba]="sobre.aba()">
      <header class="tv-dialogo-topo"><h2 id="tv-sobre-titulo">Sobre o Tolvanesk</h2></header>
      <div class="tv-dialogo-corpo">
        @if (carimbo) {
          <p class="tv-pequeno tv-mono">{{ carimbo.commit }} · {{ carimbo.hora }}</p>
        }
      </div>
      <footer class="tv-dialogo-rodape">
        <button type="button" class="tv-botao tv-botao--secundario" (click)="sobre.fechar()">Fechar</button>
      </footer>
    </section>
  `,
})
export class SobreDialogo {
  protected readonly sobre = inject(AberturaDoSobre);
  protected readonly carimbo = CARIMBO_DA_VERSAO;
}
