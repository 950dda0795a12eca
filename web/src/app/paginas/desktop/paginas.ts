import { Component, OnInit, inject } from '@angular/core';

import { TrocaDeAba } from '../../nucleo/troca-de-aba';
import { BarraTolvanesk } from './barra-tolvanesk';

// The desktop's four local pages, each a small page of its own until its
// full version lands.

@Component({
  selector: 'tv-barra-do-app-page',
  template: `<tv-barra-tolvanesk [attr.data-documento]="troca.documento()" [attr.data-enviado]="troca.enviado()" />`,
  imports: [BarraTolvanesk],
})
export class BarraDoAppPage implements OnInit {
  protected readonly troca = inject(TrocaDeAba);

  ngOnInit(): void {
    this.troca.ligar();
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
