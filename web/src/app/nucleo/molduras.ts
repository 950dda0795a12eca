import { DOCUMENT } from '@angular/common';
import { Component, DestroyRef, ElementRef, computed, effect, inject, signal, viewChild } from '@angular/core';
import { NavigationEnd, Router } from '@angular/router';

import { FaixaDoLugar } from '../comum/faixa/faixa-do-lugar';
import { BarraTolvanesk } from '../paginas/desktop/barra-tolvanesk';
import { ehCaminhoDoEditor } from './ambiente';
import { TrocaDeAba } from './troca-de-aba';

const CLASSE_DA_BARRA = 'com-barra-do-app';
const VARIAVEL_DA_BARRA = '--tv-barra-do-app';

/** Ctrl (or Cmd) with 1 or 2, without Alt or Shift: the tab it asks for. */
export function abaDoAtalho(ev: Pick<KeyboardEvent, 'ctrlKey' | 'metaKey' | 'altKey' | 'shiftKey' | 'key' | 'code'>) {
  if (!(ev.ctrlKey || ev.metaKey) || ev.altKey || ev.shiftKey) return null;
  if (ev.key === '1' || ev.code === 'Digit1' || ev.code === 'Numpad1') return 'editor' as const;
  if (ev.key === '2' || ev.code === 'Digit2' || ev.code === 'Numpad2') return 'assinaturas' as const;
  return null;
}

/** The desktop window imitated in a browser: the bar on top, the panel in a frame below it. */
@Component({
  selector: 'tv-moldura-do-app',
  template: `
    @if (ativo) {
      <div class="tv-moldura-barra" data-testid="barra-da-demonstracao">
        @defer (on immediate) {
          <tv-barra-tolvanesk />
        }
      </div>
      @if (enderecoInicial(); as endereco) {
        <iframe
          #quadro
          class="tv-moldura-painel"
          title="Assinaturas: o painel do Tolvanesk"
          [attr.data-endereco]="endereco"
          [class.oculto]="troca.aba() !== 'assinaturas'"
          [attr.aria-hidden]="troca.aba() !== 'assinaturas' ? 'true' : null"
          [attr.inert]="troca.aba() !== 'assinaturas' ? '' : null"
          (load)="aoCarregar()"
        ></iframe>
      }
    }
  `,
  styles: `
    .tv-moldura-barra { position: fixed; top: 0; left: 0; right: 0; height: 44px; z-index: 999; background: var(--tv-grafite-900, #1d222c); }
    .tv-moldura-painel { position: fixed; top: 44px; left: 0; width: 100%; height: calc(100dvh - 44px); z-index: 999; border: 0; background: var(--tv-fundo-pagina, #f1f3f6); }
    .tv-moldura-painel.oculto { visibility: hidden; pointer-events: none; }
  `,
  imports: [BarraTolvanesk],
})
export class MolduraDoApp {
  protected readonly troca = inject(TrocaDeAba);
  private readonly documento = inject(DOCUMENT);
  protected readonly ativo = this.troca.modo === 'demonstracao';
  private readonly quadro = viewChild<ElementRef<HTMLIFrameElement>>('quadro');
  private ultimoPedido = 0;

  /** The frame's first address, kept; one that does not start with a single "/" becomes "/app". */
  protected readonly enderecoInicial = signal<string | null>(null);
  private readonly pedido = computed(() => this.troca.pedidoAoPainel());

  constructor() {
    if (!this.ativo) return;
    const raiz = this.documento.documentElement;
    raiz.style.setProperty(VARIAVEL_DA_BARRA, '44px');
    raiz.classList.add(CLASSE_DA_BARRA);
    const teclas = (ev: KeyboardEvent) => this.aoTeclar(ev);
    this.documento.addEventListener('keydown', teclas, true);
    inject(DestroyRef).onDestroy(() => {
      raiz.style.removeProperty(VARIAVEL_DA_BARRA);
      raiz.classList.remove(CLASSE_DA_BARRA);
      this.documento.removeEventListener('keydown', teclas, true);
    });
    effect(() => {
      const p = this.pedido();
      if (!p || p.n === this.ultimoPedido) return;
      this.ultimoPedido = p.n;
      const endereco = enderecoDoPainel(p.endereco);
      if (this.enderecoInicial() === null) {
        this.enderecoInicial.set(endereco);
        return;
      }
      const q = this.quadro()?.nativeElement;
      if (!q) return;
      try {
        q.contentWindow!.location.assign(endereco);
      } catch {
        q.src = endereco;
      }
    });
    // The frame's first address is set on the element itself: a bound [src]
    // is a resource URL that the template sanitiser refuses outright.
    effect(() => {
      const q = this.quadro()?.nativeElement;
      const endereco = this.enderecoInicial();
      if (q && endereco !== null && !q.getAttribute('src')) q.src = endereco;
    });
    effect(() => {
      const q = this.quadro()?.nativeElement;
      if (!q) return;
      if (this.troca.aba() === 'assinaturas') q.focus();
      else if (this.documento.activeElement === q) q.blur();
    });
  }

  protected aoCarregar(): void {
    try {
      this.quadro()?.nativeElement.contentDocument?.addEventListener('keydown', (ev) => this.aoTeclar(ev), true);
    } catch {
      // a frame of another origin keeps its keys
    }
  }

  private aoTeclar(ev: KeyboardEvent): void {
    const aba = abaDoAtalho(ev);
    if (!aba) return;
    ev.stopPropagation();
    ev.preventDefault();
    this.troca.trocar(aba);
  }
}

export function enderecoDoPainel(endereco: string): string {
  return typeof endereco === 'string' && endereco.startsWith('/') && !endereco.startsWith('//') ? endereco : '/app';
}

/** Above the editor pages in run modes app and demonstracao. */
@Component({
  selector: 'tv-moldura-do-editor',
  template: `
    @if (mostraFaixa()) {
      <div class="tv-faixa-do-editor" [class.na-demonstracao]="troca.modo === 'demonstracao'" data-testid="faixa-do-editor">
        <tv-faixa-do-lugar lugar="editor" variante="no-app" [documento]="troca.documento()" />
      </div>
    }
  `,
  styles: `
    .tv-faixa-do-editor { position: fixed; left: 0; right: 0; top: 0; height: 34px; z-index: 998; display: flex; align-items: center; background: var(--tv-superficie-1, #fff); border-bottom: 1px solid var(--tv-linha, #e1e5eb); font-size: 13px; }
    .tv-faixa-do-editor.na-demonstracao { top: 44px; }
  `,
  imports: [FaixaDoLugar],
})
export class MolduraDoEditor {
  protected readonly troca = inject(TrocaDeAba);
  private readonly documento = inject(DOCUMENT);
  private readonly router = inject(Router);
  private readonly caminho = signal(this.router.url);
  private readonly noEditor = computed(() => ehCaminhoDoEditor(this.caminho()));
  protected readonly mostraFaixa = computed(
    () => this.noEditor() && this.troca.aba() === 'editor' && this.troca.documento() !== null,
  );

  constructor() {
    const s = this.router.events.subscribe((e) => {
      if (e instanceof NavigationEnd) this.caminho.set(e.urlAfterRedirects);
    });
    inject(DestroyRef).onDestroy(() => s.unsubscribe());
    effect(() => {
      if (!this.noEditor()) return;
      const raiz = this.documento.documentElement;
      const altura = (this.troca.modo === 'demonstracao' ? 44 : 0) + (this.mostraFaixa() ? 34 : 0);
      raiz.classList.add(CLASSE_DA_BARRA);
      raiz.style.setProperty(VARIAVEL_DA_BARRA, `${altura}px`);
    });
  }
}
