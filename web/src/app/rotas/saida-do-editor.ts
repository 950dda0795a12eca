import { inject } from '@angular/core';
import { CanDeactivateFn, Router } from '@angular/router';

import { ehCaminhoDoEditor, normalizarCaminho } from '../nucleo/ambiente';
import { TrocaDeAba } from '../nucleo/troca-de-aba';

/** A page that may hold what the person did asks before it goes (see LeitorPage.podeSair). */
interface PaginaQuePerguntaAoSair {
  podeSair(): Promise<boolean>;
}

function podeSair(pagina: unknown): boolean | Promise<boolean> {
  const p = pagina as Partial<PaginaQuePerguntaAoSair> | null;
  return typeof p?.podeSair === 'function' ? p.podeSair() : true;
}

/**
 * Leaving an editor page for another page of the program: what the person
 * did and would lose is asked about first. In demonstration mode other
 * addresses open in the panel frame instead, and the page stays.
 */
export const saidaDoEditor: CanDeactivateFn<unknown> = (pagina, _rota, _estado, proximo) => {
  const troca = inject(TrocaDeAba);
  if (troca.modo !== 'demonstracao') return podeSair(pagina);
  const endereco = proximo?.url ?? '/';
  if (ehCaminhoDoEditor(endereco)) return podeSair(pagina);
  if (normalizarCaminho(endereco) === '/') {
    const editor = inject(Router).parseUrl('/editor');
    return Promise.resolve(podeSair(pagina)).then((pode) => (pode ? editor : false));
  }
  troca.abrirNoPainel(endereco);
  return false;
};
