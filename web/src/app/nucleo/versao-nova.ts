import { DOCUMENT } from '@angular/common';
import { DestroyRef, Injectable, inject, signal } from '@angular/core';

import { JANELA } from './ambiente';
import { NAVEGADOR } from './navegador';

export const CHAVE_DA_RECARGA = 'tv-recarregou-por-versao-nova';
export const INTERVALO_ENTRE_RECARGAS = 120000;
export const INTERVALO_ENTRE_CONFERENCIAS = 300000;

const FALHAS_DE_MODULO: readonly RegExp[] = [
  /failed to fetch dynamically imported module/i,
  /error loading dynamically imported module/i,
  /importing a module script failed/i,
  /failed to load module script/i,
  /loading (css )?chunk [\w-]+ failed/i,
  /unable to preload css/i,
];

/** Whether an error is a failure to load a module of the build. */
export function ehFalhaDeModulo(erro: unknown, profundidade = 0): boolean {
  if (profundidade > 8 || erro === null || erro === undefined) return false;
  if (typeof erro === 'string') return FALHAS_DE_MODULO.some((p) => p.test(erro));
  if (typeof erro !== 'object') return false;
  try {
    const e = erro as { name?: unknown; message?: unknown; payload?: unknown };
    if (e.name === 'ChunkLoadError') return true;
    if (typeof e.message === 'string' && FALHAS_DE_MODULO.some((p) => p.test(e.message as string))) return true;
    return e.payload !== undefined && e.payload !== erro && ehFalhaDeModulo(e.payload, profundidade + 1);
  } catch {
    return false;
  }
}

const TAG_PRINCIPAL = /<script\b[^>]*?\bsrc\s*=\s*["']([^"']*?main(?:-[\w-]+)?\.js)["']/i;

function semInicio(src: string): string {
  return src.replace(/^\.?\//, '');
}

/** The main module's name from a script source, or null. */
export function nomeDoPrincipal(src: string | null | undefined): string | null {
  if (!src) return null;
  const s = src.split(/[?#]/)[0];
  return /main(?:-[\w-]+)?\.js$/.test(s) ? semInicio(s) : null;
}

/** The main module's name from a host page's text, or null. */
export function nomeDoPrincipalNoHtml(html: string): string | null {
  const m = TAG_PRINCIPAL.exec(html);
  return m ? semInicio(m[1]) : null;
}

export interface AvisoDeVersao {
  readonly destino: string;
}

/** Module-load failures, the published version and the notice that asks to reload. */
@Injectable({ providedIn: 'root' })
export class VersaoNova {
  private readonly navegador = inject(NAVEGADOR);
  private readonly janela = inject(JANELA);
  private readonly documento = inject(DOCUMENT);
  private readonly destroy = inject(DestroyRef);
  private readonly sondas = new Set<() => boolean>();
  private ultimaConferencia = Number.NEGATIVE_INFINITY;
  private ligado = false;

  readonly aviso = signal<AvisoDeVersao | null>(null);

  /** Moves when a probe comes or goes, so that what reads the probes follows them. */
  private readonly registro = signal(0);

  /**
   * A page's probe of what leaving it would lose: the one answer that the
   * reload for a new version and the program's restart for an update read.
   */
  registrarDadosNaoSalvos(sonda: () => boolean): () => void {
    const propria = () => sonda();
    this.sondas.add(propria);
    this.registro.update((n) => n + 1);
    return () => {
      this.sondas.delete(propria);
      this.registro.update((n) => n + 1);
    };
  }

  temDadosNaoSalvos(): boolean {
    this.registro();
    for (const s of this.sondas) {
      try {
        if (s()) return true;
      } catch {
        return true;
      }
    }
    return false;
  }

  aoFalharModulo(erro: unknown, endereco?: string): boolean {
    if (!ehFalhaDeModulo(erro)) return false;
    const destino = this.destino(endereco);
    if (this.temDadosNaoSalvos() || !this.marcarRecarga()) this.aviso.set({ destino });
    else this.navegador.irPara(destino);
    return true;
  }

  recarregar(): void {
    const destino = this.aviso()?.destino ?? this.navegador.urlAtual();
    this.marcarRecarga();
    this.navegador.irPara(destino);
  }

  dispensar(): void {
    this.aviso.set(null);
  }

  async conferirVersaoPublicada(): Promise<boolean> {
    const agora = this.navegador.agora();
    if (agora - this.ultimaConferencia < INTERVALO_ENTRE_CONFERENCIAS) return false;
    this.ultimaConferencia = agora;
    const atual = nomeDoPrincipal(this.navegador.scriptPrincipalAtual());
    if (!atual) return false;
    let html = '';
    try {
      html = await this.navegador.indexPublicado();
    } catch {
      return false;
    }
    const publicado = nomeDoPrincipalNoHtml(html);
    if (!publicado || publicado === atual) return false;
    if (!this.aviso()) this.aviso.set({ destino: this.navegador.urlAtual() });
    return true;
  }

  ligar(): void {
    if (this.ligado || !this.janela) return;
    this.ligado = true;
    const j = this.janela;
    const aoPrecarregar = (ev: Event) => {
      const payload = (ev as Event & { payload?: unknown }).payload;
      if (this.aoFalharModulo(payload ?? ev)) ev.preventDefault();
    };
    const aoRejeitar = (ev: PromiseRejectionEvent) => {
      if (this.aoFalharModulo(ev.reason)) ev.preventDefault();
    };
    const aoFalhar = (ev: Event) => {
      this.aoFalharModulo((ev as CustomEvent).detail);
    };
    const aoMostrar = () => {
      if (this.documento.visibilityState === 'visible') void this.conferirVersaoPublicada();
    };
    j.addEventListener('vite:preloadError', aoPrecarregar);
    j.addEventListener('unhandledrejection', aoRejeitar);
    j.addEventListener('tv:falha-de-modulo', aoFalhar);
    this.documento.addEventListener('visibilitychange', aoMostrar);
    this.destroy.onDestroy(() => {
      j.removeEventListener('vite:preloadError', aoPrecarregar);
      j.removeEventListener('unhandledrejection', aoRejeitar);
      j.removeEventListener('tv:falha-de-modulo', aoFalhar);
      this.documento.removeEventListener('visibilitychange', aoMostrar);
    });
  }

  private destino(endereco?: string): string {
    const atual = this.navegador.urlAtual();
    if (typeof endereco !== 'string') return atual;
    try {
      return new URL(endereco.replace(/^\//, ''), this.documento.baseURI).href;
    } catch {
      return atual;
    }
  }

  private marcarRecarga(): boolean {
    const s = this.navegador.armazenamento();
    if (!s) return false;
    try {
      const anterior = Number(s.getItem(CHAVE_DA_RECARGA));
      const agora = this.navegador.agora();
      if (anterior > 0 && agora - anterior < INTERVALO_ENTRE_RECARGAS) return false;
      s.setItem(CHAVE_DA_RECARGA, String(agora));
      return true;
    } catch {
      return false;
    }
  }
}
