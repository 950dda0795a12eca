import { Injectable, Injector, effect, inject } from '@angular/core';
import { ActivatedRouteSnapshot, CanActivateFn, Router } from '@angular/router';

import { Sessao } from './sessao';

/** Activation guard of the signed-in screens. */
export const exigeSessao: CanActivateFn = (_rota, estado) => {
  if (inject(Sessao).autenticado()) return true;
  return inject(Router).createUrlTree(['/entrar'], { queryParams: { destino: estado.url } });
};

/**
 * Activation guard of the connect page: signed out, the user signs in first and
 * comes back without `provedor`, which goes to the sign-in page when it names
 * one of the two providers.
 */
export const exigeSessaoParaConectar: CanActivateFn = (_rota, estado) => {
  if (inject(Sessao).autenticado()) return true;
  const router = inject(Router);
  const pedido = router.parseUrl(estado.url);
  const provedor = pedido.queryParams['provedor'];
  const { provedor: _fora, ...resto } = pedido.queryParams;
  pedido.queryParams = resto;
  const queryParams: Record<string, string> = { destino: router.serializeUrl(pedido) };
  if (provedor === 'google' || provedor === 'microsoft') queryParams['provedor'] = provedor;
  return router.createUrlTree(['/entrar'], { queryParams });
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
