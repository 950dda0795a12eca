import { inject } from '@angular/core';

import { JANELA, ORIGEM_LOCAL } from '../nucleo/ambiente';
import { lerSessaoDoApp, noPainelDoApp } from './ponte';
import { tokenExpirou } from './reivindicacoes';
import { Sessao } from './sessao';

export const ESPERA_DA_PUXADA = 1500;

/**
 * The start-up pull: a site page inside the desktop program's panel takes
 * the session that the program keeps, if it answers within 1500 ms.
 */
export function puxarSessaoDoApp(): Promise<void> {
  const janela = inject(JANELA);
  const origemLocal = inject(ORIGEM_LOCAL);
  const sessao = inject(Sessao);
  if (!janela || !noPainelDoApp(janela, origemLocal)) return Promise.resolve();
  let temporizador: ReturnType<typeof setTimeout> | undefined;
  const prazo = new Promise<null>((resolver) => {
    temporizador = setTimeout(() => resolver(null), ESPERA_DA_PUXADA);
  });
  return Promise.race([lerSessaoDoApp(janela, origemLocal), prazo])
    .then((r) => {
      if (r && r.accessToken !== sessao.token() && !tokenExpirou(r.accessToken, Date.now())) sessao.entrar(r);
    })
    .catch(() => undefined)
    .finally(() => clearTimeout(temporizador));
}
