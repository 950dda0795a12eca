import { DOCUMENT } from '@angular/common';
import { DestroyRef, Injectable, computed, inject, signal } from '@angular/core';

import { JANELA } from '../nucleo/ambiente';
import { gravar, ler } from '../nucleo/armazenamento';
import { IDIOMA_PADRAO, Idioma as Codigo, idiomaValido, normalizarIdioma } from './idiomas';

export const CHAVE_DO_IDIOMA = 'tolvanesk.idioma';

export type OrigemDoIdioma = 'documento' | 'escolha' | 'pessoa' | 'perfil' | 'navegador' | 'padrao';

/** The first of the browser's preferred languages that is one of ours. */
export function idiomaDoNavegador(nav: { languages?: readonly string[]; language?: string } | null | undefined): Codigo | null {
  if (!nav) return null;
  const lista = nav.languages && nav.languages.length > 0 ? nav.languages : nav.language ? [nav.language] : [];
  for (const tag of lista) {
    const c = normalizarIdioma(tag);
    if (c) return c;
  }
  return null;
}

/** Which language the page speaks, from five sources in order. */
@Injectable({ providedIn: 'root' })
export class Idioma {
  private readonly janela = inject(JANELA);
  private readonly documento = inject(DOCUMENT);

  readonly doDocumento = signal<Codigo | null>(null);
  readonly escolhido = signal<Codigo | null>(null);
  readonly daPessoa = signal<Codigo | null>(null);
  readonly doPerfil = signal<Codigo | null>(null);
  readonly doNavegador = signal<Codigo | null>(null);

  private readonly fonte = computed((): [Codigo, OrigemDoIdioma] => {
    const fontes: [Codigo | null, OrigemDoIdioma][] = [
      [this.doDocumento(), 'documento'],
      [this.escolhido(), 'escolha'],
      [this.daPessoa(), 'pessoa'],
      [this.doPerfil(), 'perfil'],
      [this.doNavegador(), 'navegador'],
    ];
    for (const [c, o] of fontes) if (c) return [c, o];
    return [IDIOMA_PADRAO, 'padrao'];
  });
  readonly atual = computed(() => this.fonte()[0]);
  readonly origem = computed(() => this.fonte()[1]);
  readonly escolhaDesteNavegador = this.escolhido.asReadonly();
  readonly fixadoPeloDocumento = computed(() => this.doDocumento() !== null);

  constructor() {
    const guardado = ler('local', CHAVE_DO_IDIOMA, this.janela);
    this.escolhido.set(idiomaValido(guardado) ? guardado : null);
    this.doNavegador.set(this.janela ? idiomaDoNavegador(this.janela.navigator) : null);
    this.escreverLang();
    const j = this.janela;
    if (j) {
      const aoMudar = (ev: StorageEvent) => {
        if (ev.key !== CHAVE_DO_IDIOMA) return;
        this.mudar(this.escolhido, idiomaValido(ev.newValue) ? ev.newValue : null);
      };
      j.addEventListener('storage', aoMudar);
      inject(DestroyRef).onDestroy(() => j.removeEventListener('storage', aoMudar));
    }
  }

  escolher(codigo: string): void {
    if (!idiomaValido(codigo)) return;
    this.mudar(this.escolhido, codigo);
    gravar('local', CHAVE_DO_IDIOMA, codigo, this.janela);
  }

  definirDaPessoa(codigo: unknown): void {
    this.mudar(this.daPessoa, idiomaValido(codigo) ? codigo : null);
  }

  definirDoPerfil(tag: unknown): void {
    this.mudar(this.doPerfil, normalizarIdioma(tag));
  }

  fixarPeloDocumento(tag: unknown): void {
    this.mudar(this.doDocumento, normalizarIdioma(tag));
  }

  liberarDocumento(): void {
    this.mudar(this.doDocumento, null);
  }

  private mudar(fonte: ReturnType<typeof signal<Codigo | null>>, valor: Codigo | null): void {
    fonte.set(valor);
    this.escreverLang();
  }

  // The root element's lang follows at once: the API error texts read it.
  private escreverLang(): void {
    this.documento?.documentElement?.setAttribute('lang', this.atual());
  }
}
