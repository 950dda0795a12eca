import { Component, DestroyRef, ElementRef, afterRenderEffect, computed, effect, inject, input, output, signal, untracked } from '@angular/core';

import { Icone } from '../comum/icones/icone';
import { tradutor } from '../idioma/tradutor';
import { DICIONARIO_DAS_FERRAMENTAS } from './dicionario-das-ferramentas';
import { PassoDeOrganizar } from './organizar';

/** What the page organiser asks of the page that hosts it. */
export interface ExecutorDoOrganizador {
  /** A picture of a page (from 0) about this wide, or null. */
  miniatura(pagina: number, largura: number): Promise<Blob | null>;
  /** Runs a step; the page keeps the result as a version named `rotulo`. */
  organizar(passo: PassoDeOrganizar, rotulo: string): Promise<void>;
}

const LARGURA = 150;

/**
 * The document's pages in a grid: dragged to a new place, rotated, copied
 * or deleted one by one, and another PDF's pages put in after a page. Each
 * change is one version of the document, undone with the page's undo.
 */
@Component({
  selector: 'tv-organizador',
  template: `
    <section class="tv-org" data-testid="organizador" [attr.aria-label]="t('organizar.titulo')">
      <header class="tv-org-topo">
        <h2>{{ t('organizar.titulo') }}</h2>
        <p class="tv-org-ajuda">{{ t('organizar.ajuda') }}</p>
        <div class="tv-org-inserir">
          <label>
            <span>{{ t('organizar.inserirDepois') }}</span>
            <input type="number" min="0" [max]="paginas()" [value]="depois()" (input)="depois.set(+$any($event.target).value)" data-testid="organizar-depois" />
          </label>
          <label class="tv-botao tv-botao--secundario tv-botao--pequeno" [class.tv-org-desligado]="ocupado()">
            {{ t('organizar.inserir') }}
            <input type="file" accept="application/pdf,.pdf" hidden [disabled]="ocupado()" (change)="inserir($any($event.target))" data-testid="organizar-inserir" />
          </label>
          <button type="button" class="tv-botao tv-botao--fantasma tv-botao--pequeno" (click)="fechar.emit()" data-testid="organizar-fechar">{{ t('organizar.fechar') }}</button>
        </div>
      </header>
      <ol class="tv-org-grade" data-testid="organizar-paginas">
        @for (i of indices(); track i) {
          <li
            class="tv-org-pagina"
            [attr.data-indice]="i"
            [attr.data-testid]="'organizar-pagina-' + (i + 1)"
            [attr.draggable]="!ocupado()"
            [class.tv-org-alvo]="alvo() === i"
            [class.tv-org-arrastada]="arrastada() === i"
            (dragstart)="comecar($event, i)"
            (dragover)="sobre($event, i)"
            (dragleave)="alvo.set(null)"
            (drop)="soltar($event, i)"
            (dragend)="terminar()"
          >
            <div class="tv-org-figura">
              @if (figuras()[i]; as url) {
                <img [src]="url" alt="" draggable="false" />
              }
            </div>
            <span class="tv-org-numero">{{ i + 1 }}</span>
            <div class="tv-org-acoes">
              @for (a of acoes; track a[0]) {
                <button type="button" class="tv-org-acao" [disabled]="ocupado() || (a[0] === 'antes' && i === 0) || (a[0] === 'depois' && i === paginas() - 1)" (click)="agir(a[0], i)" [title]="t('organizar.' + a[0], { pagina: i + 1 })" [attr.aria-label]="t('organizar.' + a[0], { pagina: i + 1 })" [attr.data-testid]="'organizar-' + a[0] + '-' + (i + 1)">
                  <tv-icone [nome]="a[1]" [tamanho]="14" />
                </button>
              }
            </div>
          </li>
        }
      </ol>
    </section>
  `,
  styles: `
    :host { display: block; overflow-y: auto; background: var(--tv-mesa-pdf, #e6e9ee); }
    .tv-org { padding: 12px 16px 32px; }
    .tv-org-topo h2 { font-size: 16px; margin: 0 0 4px; }
    .tv-org-ajuda { font-size: 13px; margin: 0 0 8px; color: var(--tv-texto-suave, #5b6472); }
    .tv-org-inserir { display: flex; flex-wrap: wrap; align-items: end; gap: 8px; font-size: 13px; }
    .tv-org-inserir label:first-child { display: flex; flex-direction: column; gap: 2px; }
    .tv-org-inserir input[type='number'] { width: 90px; font: inherit; padding: 4px 6px; border: 1px solid var(--tv-linha, #e1e5eb); border-radius: 6px; background: var(--tv-superficie-1, #fff); color: inherit; }
    .tv-org-desligado { opacity: 0.5; pointer-events: none; }
    .tv-org-grade { list-style: none; display: grid; grid-template-columns: repeat(auto-fill, minmax(170px, 1fr)); gap: 12px; padding: 0; margin: 14px 0 0; }
    .tv-org-pagina { display: flex; flex-direction: column; align-items: center; gap: 4px; padding: 8px; border-radius: 8px; border: 2px solid transparent; background: var(--tv-superficie-1, #fff); cursor: grab; }
    .tv-org-alvo { border-color: var(--tv-primaria, #2563eb); }
    .tv-org-arrastada { opacity: 0.4; }
    .tv-org-figura { width: ${LARGURA}px; height: ${LARGURA * 1.3}px; display: flex; align-items: center; justify-content: center; }
    .tv-org-figura img { max-width: 100%; max-height: 100%; box-shadow: 0 1px 3px rgba(0, 0, 0, 0.25); background: #fff; }
    .tv-org-numero { font-size: 12px; }
    .tv-org-acoes { display: flex; gap: 2px; }
    .tv-org-acao { display: inline-flex; align-items: center; justify-content: center; width: 26px; height: 26px; border: 0; border-radius: 6px; background: transparent; color: inherit; cursor: pointer; }
    .tv-org-acao:hover:not(:disabled) { background: var(--tv-superficie-3, #e9ecf1); }
  `,
  imports: [Icone],
})
export class Organizador {
  protected readonly t = tradutor(DICIONARIO_DAS_FERRAMENTAS);
  readonly executor = input.required<ExecutorDoOrganizador>();
  readonly paginas = input(0);
  readonly ocupado = input(false);
  /** Moves whenever the document shown changes: the pictures are drawn again. */
  readonly geracao = input(0);
  readonly fechar = output<void>();

  /** The action of each page's buttons and its icon. */
  readonly acoes = [
    ['antes', 'anterior'],
    ['depois', 'proxima'],
    ['girarAnti', 'girar-anti'],
    ['girar', 'girar'],
    ['duplicar', 'duplicar'],
    ['excluir', 'excluir'],
  ] as const;
  readonly indices = computed(() => Array.from({ length: this.paginas() }, (_, i) => i));
  readonly figuras = signal<Record<number, string>>({});
  readonly alvo = signal<number | null>(null);
  readonly arrastada = signal<number | null>(null);
  readonly depois = signal(0);

  private readonly host = inject<ElementRef<HTMLElement>>(ElementRef);
  private observador: IntersectionObserver | null = null;
  private pedidas = new Set<number>();
  private vez = 0;
  private fila: Promise<void> = Promise.resolve();

  constructor() {
    // A new document: the old pictures go, and the insertion place starts at the end.
    effect(() => {
      this.geracao();
      const n = this.paginas();
      untracked(() => {
        this.vez++;
        this.pedidas = new Set();
        // Observed again once drawn: each page in view reports itself anew.
        this.observador?.disconnect();
        for (const url of Object.values(this.figuras())) URL.revokeObjectURL(url);
        this.figuras.set({});
        this.depois.set(n);
        // A page dragged from the grid of what the document was: its place there is no page of this one.
        this.terminar();
      });
    });
    // Pictures are drawn for the pages in view, one after another.
    afterRenderEffect(() => {
      this.figuras();
      const raiz = this.host.nativeElement;
      if (typeof IntersectionObserver === 'undefined') return;
      this.observador ??= new IntersectionObserver((vistos) => {
        for (const v of vistos) {
          if (!v.isIntersecting) continue;
          this.observador?.unobserve(v.target);
          this.desenhar(Number((v.target as HTMLElement).dataset['indice']));
        }
      }, { root: raiz, rootMargin: '200px' });
      for (const li of Array.from(raiz.querySelectorAll<HTMLElement>('li[data-indice]'))) {
        if (!this.pedidas.has(Number(li.dataset['indice']))) this.observador.observe(li);
      }
    });
    inject(DestroyRef).onDestroy(() => {
      this.vez++;
      this.observador?.disconnect();
      for (const url of Object.values(this.figuras())) URL.revokeObjectURL(url);
    });
  }

  private desenhar(i: number): void {
    if (!Number.isInteger(i) || this.pedidas.has(i)) return;
    this.pedidas.add(i);
    const vez = this.vez;
    this.fila = this.fila
      .then(async () => {
        if (vez !== this.vez) return;
        const figura = await this.executor().miniatura(i, LARGURA);
        if (!figura || vez !== this.vez) return;
        const url = URL.createObjectURL(figura);
        this.figuras.update((f) => ({ ...f, [i]: url }));
      })
      .catch(() => undefined);
  }

  comecar(ev: DragEvent, i: number): void {
    if (this.ocupado()) {
      ev.preventDefault();
      return;
    }
    this.arrastada.set(i);
    ev.dataTransfer?.setData('text/plain', String(i));
    if (ev.dataTransfer) ev.dataTransfer.effectAllowed = 'move';
  }

  sobre(ev: DragEvent, i: number): void {
    if (this.arrastada() === null) return;
    ev.preventDefault();
    if (ev.dataTransfer) ev.dataTransfer.dropEffect = 'move';
    this.alvo.set(i);
  }

  soltar(ev: DragEvent, i: number): void {
    ev.preventDefault();
    const de = this.arrastada();
    this.terminar();
    if (de === null || de === i || this.ocupado()) return;
    void this.executor().organizar({ tipo: 'mover', de, para: i }, this.t('organizar.versao.mover'));
  }

  terminar(): void {
    this.arrastada.set(null);
    this.alvo.set(null);
  }

  agir(acao: (typeof this.acoes)[number][0], i: number): void {
    const ex = this.executor();
    if (acao === 'antes' || acao === 'depois') void ex.organizar({ tipo: 'mover', de: i, para: acao === 'antes' ? i - 1 : i + 1 }, this.t('organizar.versao.mover'));
    else if (acao === 'excluir') void ex.organizar({ tipo: 'excluir', paginas: [i] }, this.t('organizar.versao.excluir'));
    else if (acao === 'duplicar') void ex.organizar({ tipo: 'duplicar', paginas: [i] }, this.t('organizar.versao.duplicar'));
    else void ex.organizar({ tipo: 'girar', paginas: [i], graus: acao === 'girar' ? 90 : -90 }, this.t('organizar.versao.girar'));
  }

  async inserir(campo: HTMLInputElement): Promise<void> {
    const arquivo = campo.files?.[0];
    campo.value = '';
    if (!arquivo) return;
    const em = Math.min(this.paginas(), Math.max(0, Math.trunc(this.depois()) || 0));
    await this.executor().organizar({ tipo: 'inserir', outro: new Uint8Array(await arquivo.arrayBuffer()), em }, this.t('organizar.versao.inserir'));
  }
}
