import { inject } from '@angular/core';
import { CanDeactivateFn, Router } from '@angular/router';

import { ehCaminhoDoEditor, normalizarCaminho } from '../nucleo/ambiente';
import { TrocaDeAba } from '../nucleo/troca-de-aba';

/** Leaving the editor in demonstration mode: other addresses open in the panel frame. */
export const saidaDoEditorNaDemonstracao: CanDeactivateFn<unknown> = (_pagina, _rota, _estado, proximo) => {
  const troca = inject(TrocaDeAba);
  if (troca.modo !== 'demonstracao') return true;
  const endereco = proximo?.url ?? '/';
  if (ehCaminhoDoEditor(endereco)) return true;
  if (normalizarCaminho(endereco) === '/') return inject(Router).parseUrl('/editor');
  troca.abrirNoPainel(endereco);
  return false;
};
