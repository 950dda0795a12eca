import { Component, ElementRef, afterNextRender, computed, inject, input, output, signal, viewChild, Injector } from '@angular/core';

import { Icone } from '../comum/icones/icone';
import { IdiomaDaConta } from './idioma-da-conta';
import { Idioma } from './idioma';
import { IDIOMAS, NOMES_DOS_IDIOMAS, Idioma as Codigo, idiomaValido } from './idiomas';

let instancias = 0;

/** The language selector: a pill button and a list of the three languages. */
@Component({
  selector: 'tv-seletor-de-idioma',
  host: { '(document:click)': 'aoClicarFora($event)', class: 'tv-seletor' },
  template: `
    @if (!idioma.fixadoPeloDocumento()) {
      <button
        #botao
        type="button"
        class="tv-seletor-botao"
        [class.compacto]="compacto()"
        aria-haspopup="listbox"
        [attr.aria-expanded]="aberto()"
        [attr.aria-controls]="id + '-lista'"
        data-testid="seletor-de-idioma"
        [attr.aria-label]="'Idioma · Language · Idioma: ' + nomes[idioma.atual()]"
        (click)="alternar()"
        (keydown)="noBotao($event)"
      >
        <tv-icone nome="navegador" [tamanho]="18" />
        <span [attr.lang]="idioma.atual()">{{ nomes[idioma.atual()] }}</span>
        <span aria-hidden="true">▾</span>
      </button>
      @if (aberto()) {
        <ul
          #lista
          class="tv-seletor-lista"
          [class.acima]="direcao() === 'cima'"
          role="listbox"
          tabindex="-1"
          [id]="id + '-lista'"
          aria-label="Idioma · Language · Idioma"
          [attr.aria-activedescendant]="id + '-opcao-' + destaque()"
          (keydown)="naLista($event)"
        >
          @for (c of codigos; track c; let i = $index) {
            <li
              role="option"
              [id]="id + '-opcao-' + i"
              [attr.lang]="c"
              [attr.data-idioma]="c"
              [attr.aria-selected]="c === idioma.atual()"
              [class.destacada]="i === destaque()"
              [class.atual]="c === idioma.atual()"
              (mousemove)="destaque.set(i)"
              (click)="escolher(c)"
            >
              <span class="tv-seletor-marca" aria-hidden="true">{{ c === idioma.atual() ? '✓' : '' }}</span>{{ nomes[c] }}
            </li>
          }
        </ul>
      }
    }
  `,
  styles: `
    :host { position: relative; display: inline-block; }
    .tv-seletor-botao { display: inline-flex; align-items: center; gap: 6px; min-height: 36px; padding: 0 10px; border-radius: 999px;
      border: 1px solid color-mix(in srgb, currentColor 28%, transparent); background: transparent; color: inherit; font: inherit; cursor: pointer; }
    .tv-seletor-botao:hover { border-color: color-mix(in srgb, currentColor 50%, transparent); }
    .tv-seletor-botao.compacto { border-color: transparent; padding: 0 6px; }
    .tv-seletor-lista { position: absolute; top: calc(100% + 6px); left: 0; min-width: 168px; z-index: 60; margin: 0; padding: 4px; list-style: none;
      background: var(--tv-superficie-1, #fff); border: 1px solid var(--tv-linha, #e1e5eb); border-radius: var(--tv-raio-2, 10px);
      box-shadow: var(--tv-sombra-2, 0 4px 16px rgba(18, 21, 27, 0.12)); color: var(--tv-texto, #1d222c); }
    .tv-seletor-lista.acima { top: auto; bottom: calc(100% + 6px); }
    .tv-seletor-lista li { display: flex; align-items: center; gap: 6px; min-height: 36px; padding: 0 10px; border-radius: 6px; cursor: pointer; }
    .tv-seletor-lista li.destacada { background: var(--tv-superficie-3, #e9ecf1); }
    .tv-seletor-lista li.atual { font-weight: 600; }
    .tv-seletor-marca { width: 1em; }
  `,
  imports: [Icone],
})
export class SeletorDeIdioma {
  readonly compacto = input(false);
  readonly direcao = input<'baixo' | 'cima'>('baixo');
  readonly escolheu = output<Codigo>();

  protected readonly idioma = inject(Idioma);
  private readonly conta = inject(IdiomaDaConta);
  private readonly elemento = inject(ElementRef<HTMLElement>);
  private readonly injector = inject(Injector);
  protected readonly id = `tv-idioma-${++instancias}`;
  protected readonly codigos = IDIOMAS;
  protected readonly nomes = NOMES_DOS_IDIOMAS;
  protected readonly aberto = signal(false);
  protected readonly destaque = signal(0);
  private readonly indiceAtual = computed(() => IDIOMAS.indexOf(this.idioma.atual()));
  private readonly botao = viewChild<ElementRef<HTMLButtonElement>>('botao');
  private readonly lista = viewChild<ElementRef<HTMLUListElement>>('lista');

  protected alternar(): void {
    if (this.aberto()) this.fechar(true);
    else this.abrir();
  }

  protected noBotao(ev: KeyboardEvent): void {
    if (ev.key === 'ArrowDown' || ev.key === 'ArrowUp') {
      ev.preventDefault();
      this.abrir();
    }
  }

  protected naLista(ev: KeyboardEvent): void {
    const ultimo = IDIOMAS.length - 1;
    switch (ev.key) {
      case 'ArrowDown':
        this.destaque.update((i) => Math.min(i + 1, ultimo));
        break;
      case 'ArrowUp':
        this.destaque.update((i) => Math.max(i - 1, 0));
        break;
      case 'Home':
        this.destaque.set(0);
        break;
      case 'End':
        this.destaque.set(ultimo);
        break;
      case 'Enter':
      case ' ':
        this.escolher(IDIOMAS[this.destaque()]);
        break;
      case 'Escape':
        ev.stopPropagation();
        this.fechar(true);
        break;
      case 'Tab':
        this.fechar(false);
        return;
      default:
        return;
    }
    ev.preventDefault();
  }

  protected escolher(codigo: string): void {
    this.fechar(true);
    if (!idiomaValido(codigo)) return;
    this.idioma.escolher(codigo);
    void this.conta.salvar(codigo);
    this.escolheu.emit(codigo);
  }

  protected aoClicarFora(ev: Event): void {
    if (this.aberto() && !this.elemento.nativeElement.contains(ev.target as Node)) this.fechar(false);
  }

  private abrir(): void {
    this.destaque.set(Math.max(0, this.indiceAtual()));
    this.aberto.set(true);
    afterNextRender(() => this.lista()?.nativeElement.focus(), { injector: this.injector });
  }

  private fechar(focarBotao: boolean): void {
    this.aberto.set(false);
    if (focarBotao) this.botao()?.nativeElement.focus();
  }
}
