import { Component, effect, input, output, signal, untracked } from '@angular/core';

import { tradutor } from '../idioma/tradutor';
import { DICIONARIO_DOS_OBJETOS, ObjetoDaPagina, ObjetosDaPagina } from './dicionario-dos-objetos';

/** An object's key as editar-objetos names it. */
const chave = (o: { tipo: string; indice: number }) => `${o.tipo}-${o.indice}`;
const arredondar = (n: number) => Math.round(n * 10) / 10;

/**
 * The objects of a page, as `objetos` lists them, each with a box to choose
 * it: the chosen ones go out as the JSON list editar-objetos takes.
 */
@Component({
  selector: 'tv-objetos-da-pagina',
  template: `
    <h3 class="tv-objetos-titulo">{{ t('painel.obj.titulo', { pagina: lista().pagina }) }}</h3>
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
  `,
})
export class ObjetosDaPaginaLista {
  protected readonly t = tradutor(DICIONARIO_DOS_OBJETOS);
  readonly lista = input.required<ObjetosDaPagina>();
  readonly ocupado = input(false);
  /** The chosen objects, as JSON: [{"tipo", "indice"}, …]. */
  readonly escolha = output<string>();
  readonly escolhidos = signal<ReadonlySet<string>>(new Set());

  constructor() {
    // A new listing (after a change the indices may mean other objects): nothing stays chosen.
    effect(() => {
      this.lista();
      untracked(() => {
        this.escolhidos.set(new Set());
        this.escolha.emit('[]');
      });
    });
  }

  chaveDe(o: ObjetoDaPagina): string {
    return chave(o);
  }

  descricao(o: ObjetoDaPagina): string {
    const texto = (o.texto ?? '').replace(/\s+/g, ' ').trim();
    if (o.tipo === 'item') return o.imagem ? this.t('painel.obj.item.imagem') : this.t('painel.obj.item.texto', { texto });
    if (o.tipo === 'texto') return this.t('painel.obj.texto', { texto });
    return this.t(o.rotulo === 'form' ? 'painel.obj.forma' : 'painel.obj.imagem');
  }

  onde(o: ObjetoDaPagina): string {
    const [x0, y0, x1, y1] = o.retangulo.map(arredondar);
    return this.t('painel.obj.onde', { x0, y0, x1, y1 });
  }

  escolher(o: ObjetoDaPagina, sim: boolean): void {
    const ys = new Set(this.escolhidos());
    if (sim) ys.add(chave(o));
    else ys.delete(chave(o));
    this.escolhidos.set(ys);
    const escolhidos = this.lista().objetos.filter((x) => ys.has(chave(x))).map((x) => ({ tipo: x.tipo, indice: x.indice }));
    this.escolha.emit(JSON.stringify(escolhidos));
  }
}
