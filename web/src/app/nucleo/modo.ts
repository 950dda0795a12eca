import { InjectionToken, inject } from '@angular/core';

import { JANELA, ORIGEM_LOCAL, ehCaminhoDoEditor, naOrigemLocal } from './ambiente';

/** The page's run mode: a local page of the desktop program, the editor imitating it in a browser, or the site. */
export type ModoDaBarra = 'app' | 'demonstracao' | null;

export const CHAVE_DO_MODO_APP = 'tolvanesk:modo-app';

export function detectarModo(janela: Window | null, origemLocal: string): ModoDaBarra {
  if (!janela) return null;
  let desktop = false;
  try {
    desktop = !!(janela as unknown as { __TOLVANESK_DESKTOP__?: unknown }).__TOLVANESK_DESKTOP__;
  } catch {
    desktop = false;
  }
  if (desktop) return naOrigemLocal(janela.location, origemLocal) ? 'app' : null;
  try {
    if (janela.top !== janela) return null;
  } catch {
    return null;
  }
  let modo: string | null = null;
  try {
    modo = new URLSearchParams(janela.location.search).get('modo');
  } catch {
    modo = null;
  }
  let pedido: boolean;
  try {
    const s = janela.sessionStorage;
    if (modo === 'app') s.setItem(CHAVE_DO_MODO_APP, '1');
    else if (modo === 'site') s.removeItem(CHAVE_DO_MODO_APP);
    pedido = s.getItem(CHAVE_DO_MODO_APP) === '1';
  } catch {
    pedido = modo === 'app';
  }
  return pedido && ehCaminhoDoEditor(janela.location.pathname) ? 'demonstracao' : null;
}

/** Fixed once per page load. */
export const MODO_DA_BARRA = new InjectionToken<ModoDaBarra>('MODO_DA_BARRA', {
  providedIn: 'root',
  factory: () => detectarModo(inject(JANELA), inject(ORIGEM_LOCAL)),
});
