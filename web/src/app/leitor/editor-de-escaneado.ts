import { Component, DestroyRef, computed, inject, input, signal } from '@angular/core';

import { tradutor } from '../idioma/tradutor';
import { DICIONARIO_DO_ESCANEADO } from './dicionario-do-escaneado';
import { FolhaGirada, LinhaLida, caixaComGiro, linhasLidas } from './escaneado';

/** An area read from a scanned page: the engine's answer, and the family its lines are shown in. */
export interface AreaLida {
  readonly pagina: number;
  readonly lido: Record<string, unknown>;
  /** The package of the document fonts the engine built from the scan (the `fontes` of `lido`). */
  readonly fontes: Uint8Array;
  /** The web font family of the matched catalogue faces (regular, bold), loaded into the page; null for the default. */
  readonly familias: { readonly comum: string | null; readonly negrito: string | null };
  readonly nomeDaFamilia: string | null;
  /** x, y, width, height of the area in points of the page as shown. */
  readonly caixa: readonly [number, number, number, number];
  /** The page the lines' boxes lie on, unturned, and its rotation; absent for a page shown as it lies. */
  readonly folha?: FolhaGirada;
  /** The area's picture as the engine read it, an object URL the editor revokes when done with it; null without one. */
  readonly figura: string | null;
}

/** What the scanned-page editor asks of the page that hosts it. */
export interface ExecutorDoEscaneado {
  /** Reads an area of a page (from 1): x, y, width, height in points from the top left; 0 × 0 is the whole page. */
  lerArea(pagina: number, caixa: readonly [number, number, number, number]): Promise<AreaLida | undefined>;
  /** Paints the new texts of the area's lines into the page, as a version of its own. */
  aplicar(area: AreaLida, textos: readonly string[]): Promise<boolean>;
}

/**
 * The scanned-page tool's form: the page and the area to read, then the
 * area's lines as the engine read them, each in the face it matched, for
 * the person to rewrite; applying them paints the new lines over the scan.
 */
@Component({
  selector: 'tv-editor-de-escaneado',
  template: `
    <p class="tv-esc-nota">{{ t('escaneado.ajuda') }}</p>
    <div class="tv-esc-campos">
      @for (c of campos; track c) {
        <label class="tv-esc-campo">
          <span>{{ t('escaneado.' + c) }}</span>
          <input type="number" [min]="c === 'pagina' ? 1 : 0" [value]="valores()[c]" (input)="mudar(c, $any($event.target).value)" [attr.data-testid]="'escaneado-' + c" />
        </label>
      }
    </div>
    <button type="button" class="tv-botao tv-botao--primario tv-botao--pequeno" (click)="ler()" [disabled]="ocupado()" data-testid="acao-ler-area">{{ t('escaneado.ler') }}</button>
    @if (area(); as a) {
      <h3 class="tv-esc-grupo">{{ t('escaneado.linhas') }}</h3>
      @if (a.nomeDaFamilia) {
        <p class="tv-esc-nota" data-testid="escaneado-familia">{{ t('escaneado.familia', { familia: a.nomeDaFamilia }) }}</p>
      }
      <div class="tv-esc-folha" data-testid="escaneado-folha" [style.aspect-ratio]="a.caixa[2] + ' / ' + a.caixa[3]">
        @if (a.figura) {
          <img [src]="a.figura" alt="" draggable="false" />
        }
        @for (l of linhas(); track $index; let k = $index) {
          <span
            class="tv-esc-caixa"
            [style.left.%]="((l.caixa[0] - a.caixa[0]) / a.caixa[2]) * 100"
            [style.top.%]="((l.caixa[1] - a.caixa[1]) / a.caixa[3]) * 100"
            [style.width.%]="(l.caixa[2] / a.caixa[2]) * 100"
            [style.height.%]="(l.caixa[3] / a.caixa[3]) * 100"
            [style.font-family]="familiaDe(a, l)"
            [style.font-weight]="l.negrito ? 700 : 400"
            [style.font-size.px]="(l.tamanho * LARGURA_DA_FOLHA) / a.caixa[2]"
            [attr.data-testid]="'escaneado-caixa-' + k"
            >{{ textos()[k] }}</span
          >
        }
      </div>
      <ol class="tv-esc-linhas" data-testid="escaneado-linhas">
        @for (l of linhas(); track $index; let k = $index) {
          <li>
            <input
              type="text"
              [value]="textos()[k]"
              [readonly]="ocupado()"
              (input)="escrever(k, $any($event.target).value)"
              [style.font-family]="familiaDe(a, l)"
              [style.font-weight]="l.negrito ? 700 : 400"
              [attr.aria-label]="t('escaneado.linha', { n: k + 1 })"
              [attr.data-caixa]="l.caixa.join(',')"
              [attr.data-tamanho]="l.tamanho"
              [attr.data-testid]="'escaneado-linha-' + k"
            />
          </li>
        }
      </ol>
      <button type="button" class="tv-botao tv-botao--primario tv-botao--pequeno" (click)="aplicar(a)" [disabled]="ocupado()" data-testid="acao-aplicar-texto">{{ t('escaneado.aplicar') }}</button>
    }
  `,
  styles: `
    :host { display: flex; flex-direction: column; gap: 8px; }
    .tv-esc-nota { font-size: 13px; margin: 0; }
    .tv-esc-campos { display: grid; grid-template-columns: 1fr 1fr; gap: 6px; }
    .tv-esc-campo { display: flex; flex-direction: column; gap: 2px; font-size: 13px; min-width: 0; }
    .tv-esc-campo input { width: 100%; box-sizing: border-box; }
    .tv-esc-campo input, .tv-esc-linhas input { font: inherit; padding: 4px 6px; border: 1px solid var(--tv-linha, #e1e5eb); border-radius: 6px; background: var(--tv-superficie-1, #fff); color: inherit; min-width: 0; }
    .tv-esc-grupo { font-size: 11px; text-transform: uppercase; letter-spacing: 0.04em; color: var(--tv-texto-suave, #5b6472); margin: 10px 0 2px; }
    .tv-esc-linhas { display: flex; flex-direction: column; gap: 4px; padding-left: 22px; margin: 0; max-height: 50vh; overflow-y: auto; }
    .tv-esc-linhas input { width: 100%; box-sizing: border-box; font-size: 14px; }
    .tv-esc-folha { position: relative; width: 272px; border: 1px solid var(--tv-linha, #e1e5eb); background: #fff; overflow: hidden; }
    .tv-esc-folha img { position: absolute; inset: 0; width: 100%; height: 100%; opacity: 0.35; }
    .tv-esc-caixa { position: absolute; display: flex; align-items: flex-end; white-space: nowrap; line-height: 1; outline: 1px solid rgb(37 99 235 / 0.6); color: #111; }
  `,
})
export class EditorDeEscaneado {
  protected readonly t = tradutor(DICIONARIO_DO_ESCANEADO);
  readonly executor = input.required<ExecutorDoEscaneado>();
  readonly ocupado = input(false);

  readonly campos = ['pagina', 'x', 'y', 'largura', 'altura'] as const;
  /** The area's picture is shown this many pixels wide. */
  readonly LARGURA_DA_FOLHA = 272;
  readonly valores = signal<Record<string, number>>({ pagina: 1, x: 0, y: 0, largura: 0, altura: 0 });
  readonly area = signal<AreaLida | null>(null);
  /** The lines read, their boxes on the page as shown. */
  readonly linhas = computed<LinhaLida[]>(() => {
    const a = this.area();
    const folha = a?.folha;
    return linhasLidas(a?.lido).map((l) => (folha ? { ...l, caixa: caixaComGiro(l.caixa, folha) } : l));
  });
  readonly textos = signal<string[]>([]);
  /**
   * Whether lines of the area read were rewritten and not applied yet:
   * closing the tool or changing the document under it would drop them.
   */
  readonly alterado = computed(() => {
    const antes = this.linhas().map((l) => l.texto);
    return this.area() !== null && this.textos().some((t, i) => t !== antes[i]);
  });

  constructor() {
    inject(DestroyRef).onDestroy(() => this.soltar());
  }

  private soltar(): void {
    const f = this.area()?.figura;
    if (f) URL.revokeObjectURL(f);
  }

  mudar(campo: string, texto: string): void {
    const n = Number(texto);
    this.valores.update((v) => ({ ...v, [campo]: Number.isFinite(n) ? n : 0 }));
  }

  escrever(k: number, texto: string): void {
    this.textos.update((xs) => xs.map((x, i) => (i === k ? texto : x)));
  }

  familiaDe(a: AreaLida, l: LinhaLida): string | null {
    const f = l.negrito ? (a.familias.negrito ?? a.familias.comum) : a.familias.comum;
    return f ? `"${f}"` : null;
  }

  async ler(): Promise<void> {
    const v = this.valores();
    const lida = await this.executor().lerArea(Math.trunc(v['pagina']), [v['x'], v['y'], v['largura'], v['altura']]);
    if (!lida) return;
    this.soltar();
    this.area.set(lida);
    this.textos.set(linhasLidas(lida.lido).map((l) => l.texto));
  }

  /**
   * Paints the lines rewritten through `aplicar` (the page's, or one that
   * runs within a command already in its turn); answers whether they were.
   */
  async aplicar(a: AreaLida, aplicar: ExecutorDoEscaneado['aplicar'] = this.executor().aplicar): Promise<boolean> {
    if (!(await aplicar(a, this.textos()))) return false;
    if (this.area() === a) this.descartar();
    return true;
  }

  /** Applies the lines rewritten and not applied yet through `aplicar`; true when there were none. */
  aplicarPendente(aplicar: ExecutorDoEscaneado['aplicar']): Promise<boolean> {
    const a = this.area();
    return a && this.alterado() ? this.aplicar(a, aplicar) : Promise.resolve(true);
  }

  /** Forgets the area read and what was typed over it: it was read from a document no longer shown, or the person dropped it. */
  descartar(): void {
    this.soltar();
    this.area.set(null);
    this.textos.set([]);
  }
}
