import { Component, DestroyRef, computed, effect, inject, input, output, signal, untracked } from '@angular/core';

import { tradutor } from '../idioma/tradutor';
import { DICIONARIO_DOS_OBJETOS, ObjetoDaPagina, ObjetosDaPagina } from './dicionario-dos-objetos';

/** An object's key as editar-objetos names it. */
const chave = (o: { tipo: string; indice: number }) => `${o.tipo}-${o.indice}`;
const arredondar = (n: number) => Math.round(n * 10) / 10;

/** The page's picture is drawn this many pixels wide. */
const LARGURA_DA_FIGURA = 272;

/**
 * The objects of a page, as `objetos` lists them: over a picture of the
 * page, where a click on an object chooses it, and in a list with a box to
 * choose each. The chosen ones go out as the JSON list editar-objetos takes.
 */
@Component({
  selector: 'tv-objetos-da-pagina',
  template: `
    <h3 class="tv-objetos-titulo">{{ t('painel.obj.titulo', { pagina: lista().pagina }) }}</h3>
    @if (figura() && lista().largura > 0 && lista().altura > 0) {
      <div class="tv-objetos-figura" data-testid="objetos-figura" [style.aspect-ratio]="lista().largura + ' / ' + lista().altura" [attr.aria-label]="t('painel.obj.figura', { pagina: lista().pagina })">
        <img [src]="figura()" alt="" />
        @for (o of porArea(); track chaveDe(o)) {
          <button
            type="button"
            class="tv-objetos-caixa"
            [class.tv-objetos-caixa--escolhida]="escolhidos().has(chaveDe(o))"
            [style.left.%]="(100 * o.retangulo[0]) / lista().largura"
            [style.top.%]="(100 * o.retangulo[1]) / lista().altura"
            [style.width.%]="(100 * (o.retangulo[2] - o.retangulo[0])) / lista().largura"
            [style.height.%]="(100 * (o.retangulo[3] - o.retangulo[1])) / lista().altura"
            [disabled]="ocupado()"
            [title]="descricao(o)"
            [attr.aria-pressed]="escolhidos().has(chaveDe(o))"
            (click)="escolher(o, !escolhidos().has(chaveDe(o)))"
            [attr.data-testid]="'caixa-' + chaveDe(o)"
          ></button>
        }
      </div>
    }
    @if (lista().objetos.length > 0) {
      <div class="tv-objetos-copia">
        <button type="button" class="tv-botao tv-botao--fantasma tv-botao--pequeno" (click)="copiar()" [disabled]="ocupado() || escolhidos().size === 0" data-testid="objetos-copiar">{{ t('painel.obj.copiar') }}</button>
      </div>
    }
    @if (copiados(); as c) {
      <p class="tv-objetos-nota" data-testid="objetos-copiados">{{ t('painel.obj.copiados', { n: c.objetos.length, pagina: c.pagina }) }}</p>
    }
    @if (lista().objetos.length === 0) {
      <p class="tv-objetos-nota" data-testid="objetos-vazio">{{ t('painel.obj.nenhum') }}</p>
    } @else {
      <ul class="tv-objetos" data-testid="objetos">
        @for (o of lista().objetos; track chaveDe(o)) {
          <li [attr.data-testid]="'objeto-' + chaveDe(o)" [attr.data-retangulo]="o.retangulo.join(',')">
            <label>
              <input type="checkbox" [checked]="escolhidos().has(chaveDe(o))" (change)="escolher(o, $any($event.target).checked)" [disabled]="ocupado()" [attr.data-testid]="'escolher-' + chaveDe(o)" />
              <span>{{ descricao(o) }}</span>
            </label>
            <span class="tv-objetos-onde">{{ onde(o) }}</span>
          </li>
        }
      </ul>
    }
  `,
  styles: `
    :host { display: block; }
    .tv-objetos-titulo { font-size: 11px; text-transform: uppercase; letter-spacing: 0.04em; color: var(--tv-texto-suave, #5b6472); margin: 10px 0 2px; }
    .tv-objetos { font-size: 13px; padding-left: 0; list-style: none; max-height: 40vh; overflow-y: auto; margin: 0; }
    .tv-objetos li { margin-bottom: 4px; }
    .tv-objetos label { display: flex; gap: 6px; align-items: flex-start; }
    .tv-objetos label span { overflow: hidden; text-overflow: ellipsis; display: -webkit-box; -webkit-line-clamp: 2; -webkit-box-orient: vertical; }
    .tv-objetos-onde { display: block; padding-left: 20px; color: var(--tv-texto-suave, #5b6472); font-size: 12px; }
    .tv-objetos-nota { font-size: 13px; }
    .tv-objetos-copia { margin: 4px 0; }
    .tv-objetos-figura { position: relative; width: 100%; border: 1px solid var(--tv-linha, #e1e5eb); background: #fff; margin-bottom: 6px; }
    .tv-objetos-figura img { position: absolute; inset: 0; width: 100%; height: 100%; }
    .tv-objetos-caixa { position: absolute; min-width: 4px; min-height: 4px; padding: 0; border: 1px dashed rgba(30, 90, 200, 0.7); background: rgba(30, 90, 200, 0.06); cursor: pointer; }
    .tv-objetos-caixa--escolhida { border: 2px solid #1e5ac8; background: rgba(30, 90, 200, 0.2); }
  `,
})
export class ObjetosDaPaginaLista {
  protected readonly t = tradutor(DICIONARIO_DOS_OBJETOS);
  readonly lista = input.required<ObjetosDaPagina>();
  readonly ocupado = input(false);
  /** Moves whenever the document shown changes: the picture is drawn again. */
  readonly geracao = input(0);
  /** A picture of a page (from 0) of the document shown, about this wide, or null. */
  readonly miniatura = input<(pagina: number, largura: number) => Promise<Blob | null>>(() => Promise.resolve(null));
  readonly figura = signal<string | null>(null);
  private vez = 0;
  /** The chosen objects, as JSON: [{"tipo", "indice", "letra" of a text box added}, …]. */
  readonly escolha = output<string>();
  /** Another version of the document is shown (an undo, another tool): the page (from 1) is to be listed again. */
  readonly listar = output<number>();
  /** The document version the objects were listed from. */
  private listadaEm: number | null = null;
  readonly escolhidos = signal<ReadonlySet<string>>(new Set());
  /**
   * The objects copied for pasting, as JSON ({"pagina", "objetos"}), or ''
   * when nothing is copied: kept while other pages are listed, dropped when
   * another version of the document is shown (their indices may then name
   * other objects).
   */
  readonly copia = output<string>();
  readonly copiados = signal<{ pagina: number; objetos: { tipo: string; indice: number }[]; geracao: number } | null>(null);

  constructor() {
    // The picture follows the page and the document shown.
    effect(() => {
      this.geracao();
      const pagina = this.lista().pagina;
      const desenhar = this.miniatura();
      const vez = ++this.vez;
      untracked(() => {
        void desenhar(pagina - 1, LARGURA_DA_FIGURA)
          .then((f) => {
            if (!f || vez !== this.vez) return;
            const antiga = this.figura();
            this.figura.set(URL.createObjectURL(f));
            if (antiga) URL.revokeObjectURL(antiga);
          })
          .catch(() => undefined);
      });
    });
    inject(DestroyRef).onDestroy(() => {
      this.vez++;
      const f = this.figura();
      if (f) URL.revokeObjectURL(f);
    });
    // A new listing (after a change the indices may mean other objects): nothing stays chosen.
    effect(() => {
      this.lista();
      untracked(() => {
        this.listadaEm = this.geracao();
        this.escolhidos.set(new Set());
        this.escolha.emit('[]');
      });
    });
    // Another version of the document than the one listed: once the page is free, its objects are listed again.
    effect(() => {
      const g = this.geracao();
      const ocupado = this.ocupado();
      untracked(() => {
        const copiados = this.copiados();
        if (copiados && copiados.geracao !== g) {
          this.copiados.set(null);
          this.copia.emit('');
        }
        if (ocupado || g === this.listadaEm) return;
        this.listadaEm = g;
        this.escolhidos.set(new Set());
        this.escolha.emit('[]');
        this.listar.emit(this.lista().pagina);
      });
    });
  }

  /** The objects over the picture, the largest first, so that a smaller one on top of a larger one can be clicked. */
  readonly porArea = computed(() => {
    const area = (o: ObjetoDaPagina) => (o.retangulo[2] - o.retangulo[0]) * (o.retangulo[3] - o.retangulo[1]);
    return [...this.lista().objetos].sort((a, b) => area(b) - area(a));
  });

  chaveDe(o: ObjetoDaPagina): string {
    return chave(o);
  }

  descricao(o: ObjetoDaPagina): string {
    const texto = (o.texto ?? '').replace(/\s+/g, ' ').trim();
    if (o.tipo === 'item') return o.imagem ? this.t('painel.obj.item.imagem') : this.t('painel.obj.item.texto', { texto });
    if (o.tipo === 'texto') return this.t(o.invisivel ? 'painel.obj.textoInvisivel' : 'painel.obj.texto', { texto });
    if (o.tipo === 'desenho') return this.t('painel.obj.desenho');
    if (o.tipo === 'imagem-embutida') return this.t('painel.obj.imagemEmbutida');
    return this.t(o.rotulo === 'form' ? 'painel.obj.forma' : 'painel.obj.imagem');
  }

  onde(o: ObjetoDaPagina): string {
    const [x0, y0, x1, y1] = o.retangulo.map(arredondar);
    return this.t('painel.obj.onde', { x0, y0, x1, y1 });
  }

  /** The chosen objects copied, to be pasted on this page or another. */
  copiar(): void {
    const ys = this.escolhidos();
    const objetos = this.lista().objetos.filter((x) => ys.has(chave(x))).map((x) => ({ tipo: x.tipo, indice: x.indice }));
    if (objetos.length === 0) return;
    const pagina = this.lista().pagina;
    this.copiados.set({ pagina, objetos, geracao: this.geracao() });
    this.copia.emit(JSON.stringify({ pagina, objetos }));
  }

  escolher(o: ObjetoDaPagina, sim: boolean): void {
    const ys = new Set(this.escolhidos());
    if (sim) ys.add(chave(o));
    else ys.delete(chave(o));
    this.escolhidos.set(ys);
    // A text box goes out with its lettering, which the form then shows.
    const escolhidos = this.lista()
      .objetos.filter((x) => ys.has(chave(x)))
      .map((x) => ({ tipo: x.tipo, indice: x.indice, ...(x.letra ? { letra: x.letra } : {}) }));
    this.escolha.emit(JSON.stringify(escolhidos));
  }
}
