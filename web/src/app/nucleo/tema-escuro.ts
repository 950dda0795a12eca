import { DOCUMENT } from '@angular/common';
import { DestroyRef, Injectable, inject } from '@angular/core';
import { NavigationEnd, Router } from '@angular/router';

import { JANELA, caminhoSob } from './ambiente';

/** The screens of the signed-in app (and the desktop's own), which follow the system's dark preference. */
export const TELAS_DO_APP: readonly string[] = [
  '/documentos', '/para-assinar', '/minhas-assinaturas', '/pastas', '/modelos', '/contatos', '/empresa',
  '/perfil', '/suporte', '/plataforma', '/assinar', '/app', '/barra-do-app', '/janela-do-token',
];

export function ehTelaDoApp(endereco: string): boolean {
  return caminhoSob(endereco, TELAS_DO_APP);
}

@Injectable({ providedIn: 'root' })
export class TemaEscuro {
  private readonly janela = inject(JANELA);
  private readonly documento = inject(DOCUMENT);
  private readonly router = inject(Router);
  private readonly destroy = inject(DestroyRef);
  private ligado = false;

  ligar(): void {
    if (this.ligado || !this.janela || typeof this.janela.matchMedia !== 'function') return;
    this.ligado = true;
    const consulta = this.janela.matchMedia('(prefers-color-scheme: dark)');
    const aplicar = () => {
      const raiz = this.documento.documentElement;
      if (consulta.matches && ehTelaDoApp(this.router.url)) raiz.setAttribute('data-tema', 'escuro');
      else raiz.removeAttribute('data-tema');
    };
    consulta.addEventListener('change', aplicar);
    const s = this.router.events.subscribe((e) => {
      if (e instanceof NavigationEnd) aplicar();
    });
    this.destroy.onDestroy(() => {
      consulta.removeEventListener('change', aplicar);
      s.unsubscribe();
    });
    aplicar();
  }
}
