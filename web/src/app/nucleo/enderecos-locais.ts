import { DOCUMENT } from '@angular/common';
import { Injectable, inject } from '@angular/core';
import { UrlHandlingStrategy, UrlSerializer, UrlTree } from '@angular/router';

import { ORIGEM_DO_SITE, caminhoSob, normalizarCaminho } from './ambiente';

// The panel's own page for a site it cannot reach is one of them: sent to the
// site it would fail again, and its failure would bring it back.
export const ROTAS_LOCAIS: readonly string[] = ['/editor', '/leitor', '/barra-do-app', '/janela-do-token', '/app/sem-conexao'];

/**
 * At the local origin only the desktop's own routes are navigated; "/" becomes
 * the editor and every other address is loaded from the site.
 */
@Injectable()
export class EnderecosLocais extends UrlHandlingStrategy {
  private readonly serializador = inject(UrlSerializer);
  private readonly site = inject(ORIGEM_DO_SITE);
  private readonly documento = inject(DOCUMENT);
  // The router asks again about the current address right after a refusal;
  // while a refusal's load is under way every address is refused, so that the
  // router neither clears the page nor writes the refused address in.
  private saindo = false;

  shouldProcessUrl(url: UrlTree): boolean {
    if (this.saindo) return false;
    const endereco = this.serializador.serialize(url);
    if (caminhoSob(endereco, ROTAS_LOCAIS)) return true;
    this.saindo = true;
    queueMicrotask(() => {
      this.saindo = false;
    });
    const lugar = this.documento.defaultView?.location;
    if (normalizarCaminho(endereco) === '/') lugar?.replace('/editor');
    else lugar?.assign(this.site + endereco);
    return false;
  }

  extract(url: UrlTree): UrlTree {
    return url;
  }

  merge(novo: UrlTree): UrlTree {
    return novo;
  }
}
