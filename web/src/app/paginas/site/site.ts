import { Component, DestroyRef, inject } from '@angular/core';
import { ActivatedRoute, RouterOutlet } from '@angular/router';

import { Marca } from '../../comum/marca';
import { Idioma } from '../../idioma/idioma';

/** The public site's frame around its pages; a section pins its language. */
@Component({
  selector: 'tv-site-layout',
  template: `
    <header class="tv-site-topo"><a href="/" class="tv-site-marca"><tv-marca [tamanho]="28" /></a></header>
    <router-outlet />
  `,
  styles: `
    .tv-site-topo { display: flex; align-items: center; height: var(--tv-topo, 56px); padding: 0 var(--tv-respiro, 16px); }
  `,
  imports: [RouterOutlet, Marca],
})
export class SiteLayout {
  constructor() {
    const idioma = inject(Idioma);
    const lingua = inject(ActivatedRoute).snapshot.data['idioma'];
    if (lingua) {
      idioma.fixarPeloDocumento(lingua);
      inject(DestroyRef).onDestroy(() => idioma.liberarDocumento());
    }
  }
}

@Component({
  selector: 'tv-nao-encontrada-page',
  template: `
    <main class="tv-pagina tv-pagina--estreita tv-vazio" data-pagina="nao-encontrada">
      <h1 class="tv-pagina-titulo">Página não encontrada</h1>
      <p class="tv-texto-2">O endereço que você abriu não existe ou mudou de lugar.</p>
      <a class="tv-botao tv-botao--primario" href="/">Ir para o início</a>
    </main>
  `,
})
export class NaoEncontradaPage {}
