import { Injectable, Injector, effect, inject } from '@angular/core';
import { ActivatedRouteSnapshot, CanActivateFn, Router } from '@angular/router';

import { Sessao } from './sessao';

/** Activation guard of the signed-in screens. */
export const exigeSessao: CanActivateFn = (_rota, estado) => {
  if (inject(Sessao).autenticado()) return true;
  return inject(Router).createUrlTree(['/entrar'], { queryParams: { destino: estado.url } });
};

function exigeSessaoNaCadeia(r: ActivatedRouteSnapshot | null): boolean {
  for (let atual = r; atual; atual = atual.firstChild) {
    if (atual.routeConfig?.canActivate?.includes(exigeSessao)) return true;
  }
  return false;
}

/** Sends a signed-in screen that lost its session to the login page. */
@Injectable({ providedIn: 'root' })
export class GuardaDaSessao {
  private readonly sessao = inject(Sessao);
  private readonly router = inject(Router);
  private readonly injector = inject(Injector);
  private ligado = false;

  ligar(): void {
    if (this.ligado) return;
    this.ligado = true;
    effect(
      () => {
        if (this.sessao.autenticado()) return;
        if (!exigeSessaoNaCadeia(this.router.routerState.snapshot.root)) return;
        void this.router.navigate(['/entrar'], { queryParams: { destino: this.router.url } });
      },
      { injector: this.injector },
    );
  }
}
