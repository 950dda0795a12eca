import { InjectionToken, PLATFORM_ID, inject } from '@angular/core';
import { isPlatformBrowser } from '@angular/common';

import { ORIGEM_DO_SITE_DA_COMPILACAO, ORIGEM_LOCAL_DA_COMPILACAO } from './compilacao';

/** Scheme and host under which the shell serves the embedded front end. */
export const ORIGEM_LOCAL = new InjectionToken<string>('ORIGEM_LOCAL', {
  providedIn: 'root',
  factory: () => ORIGEM_LOCAL_DA_COMPILACAO,
});

/** Scheme and host of the public site. */
export const ORIGEM_DO_SITE = new InjectionToken<string>('ORIGEM_DO_SITE', {
  providedIn: 'root',
  factory: () => ORIGEM_DO_SITE_DA_COMPILACAO,
});

/** Base address of the web service's API. */
export const API_BASE_URL = new InjectionToken<string>('API_BASE_URL', {
  providedIn: 'root',
  factory: () => '/api',
});

/** The page's window on the browser platform; null while pre-rendering. */
export const JANELA = new InjectionToken<Window | null>('JANELA', {
  providedIn: 'root',
  factory: () => (isPlatformBrowser(inject(PLATFORM_ID)) && typeof window !== 'undefined' ? window : null),
});

export interface LugarDaPagina {
  readonly protocol: string;
  readonly host: string;
}

/**
 * Whether the page is served from the shell's local origin: scheme and host
 * (with its port) must both match, so an http page on localhost is not local.
 */
export function naOrigemLocal(lugar: LugarDaPagina | null | undefined, origemLocal = ORIGEM_LOCAL_DA_COMPILACAO): boolean {
  if (!lugar) return false;
  try {
    const o = new URL(origemLocal);
    return (
      String(lugar.protocol).toLowerCase() === o.protocol.toLowerCase() &&
      String(lugar.host).toLowerCase() === o.host.toLowerCase()
    );
  } catch {
    return false;
  }
}

/** The path with query and fragment cut and trailing slashes removed; empty becomes "/". */
export function normalizarCaminho(endereco: string): string {
  let p = String(endereco ?? '');
  const corte = p.search(/[?#]/);
  if (corte >= 0) p = p.slice(0, corte);
  p = p.replace(/\/+$/, '');
  return p === '' ? '/' : p;
}

/** Whether the path is one of the roots or lies below one of them. */
export function caminhoSob(endereco: string, raizes: readonly string[]): boolean {
  const p = normalizarCaminho(endereco);
  return raizes.some((r) => p === r || p.startsWith(r + '/'));
}

export function ehCaminhoDoEditor(endereco: string): boolean {
  return caminhoSob(endereco, ['/editor', '/leitor']);
}

/** Whether the window carries the desktop marker or the shell's page bridge. */
export function dentroDoApp(janela: unknown): boolean {
  try {
    const j = janela as { __TOLVANESK_DESKTOP__?: unknown; __TOLVANESK_IPC__?: unknown } | null | undefined;
    return !!j && (!!j.__TOLVANESK_DESKTOP__ || !!j.__TOLVANESK_IPC__);
  } catch {
    return false;
  }
}
