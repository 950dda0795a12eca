import { Component, ElementRef, afterNextRender, computed, input, output, signal, viewChild } from '@angular/core';

import { Icone } from '../comum/icones/icone';
import { Marca } from '../comum/marca';
import { tradutor } from '../idioma/tradutor';
import { DICIONARIO_A3 } from './dicionario';

/** A certificate as the signing pages list it; the PIN form reads titular, tipo and emissor. */
export interface A3Certificate {
  readonly id: string;
  readonly titular: string;
  readonly cpf: string | null;
  readonly emissor: string;
  readonly tipo: string;
  readonly validoAte: string;
  readonly icpBrasil: boolean;
  readonly dispositivo: string;
  readonly cnpj?: string | null;
  /** Absent when the service gave no verdict; null when it finds the certificate usable. */
  readonly recusa?: string | null;
  readonly mensagem?: string;
}

/** The PIN entry: full-window in the token window, a modal dialog elsewhere. */
@Component({
  selector: 'tv-janela-do-token',
  host: { '[class.no-app]': 'noApp()', '(keydown.escape)': 'aoEscape($event)' },
  template: `
    @if (!noApp()) {
      <div class="tv-pin-fundo" (click)="cancelar.emit()" data-testid="pin-fundo"></div>
    }
    <section class="tv-pin" role="dialog" aria-modal="true" aria-labelledby="tv-pin-titulo">
      <header class="tv-pin-topo">
        <tv-marca variante="icone" [tamanho]="18" />
        <span id="tv-pin-titulo">{{ t('a3.janela.titulo') }}</span>
        <button type="button" class="tv-pin-x" [attr.aria-label]="t('a3.janela.cancelar')" (click)="cancelar.emit()">
          <tv-icone nome="fechar" [tamanho]="16" />
        </button>
      </header>
      <div class="tv-pin-corpo">
        <p class="tv-pin-pedido">{{ t('a3.janela.pedido') }}</p>
        <dl class="tv-pin-dados">
          @if (documento()) {
            <dt>{{ t('a3.janela.documento') }}</dt>
            <dd data-testid="pin-documento">{{ documento() }}</dd>
          }
          <dt>{{ t('a3.janela.certificado') }}</dt>
          <dd>
            <strong data-testid="pin-titular">{{ certificado().titular }}</strong>
            <span class="tv-pin-linha" data-testid="pin-certificado">{{ certificado().tipo }} · {{ certificado().emissor }}</span>
          </dd>
          @if (codigo()) {
            <dt>{{ t('a3.app.codigo') }}</dt>
            <dd class="tv-pin-codigo" data-testid="pin-codigo">{{ codigo() }}</dd>
          }
        </dl>
        <label class="tv-pin-rotulo" for="tv-pin-campo"><tv-icone nome="pin" [tamanho]="16" />{{ t('a3.janela.pin') }}</label>
        <input
          #campo
          id="tv-pin-campo"
          type="password"
          autocomplete="off"
          spellcheck="false"
          [class.com-erro]="restantes() !== null"
          [attr.aria-invalid]="restantes() !== null ? 'true' : null"
          [attr.aria-describedby]="restantes() !== null ? 'tv-pin-erro' : 'tv-pin-dica'"
          [value]="pin()"
          [disabled]="ocupado()"
          (input)="pin.set(campo.value)"
          (keydown.enter)="confirmar(); $event.preventDefault()"
        />
        @if (restantes() !== null) {
          <p id="tv-pin-erro" class="tv-pin-erro" role="alert"><tv-icone nome="atencao" [tamanho]="16" />{{ textoDoErro() }}</p>
        } @else {
          <p id="tv-pin-dica" class="tv-pin-dica"><tv-icone nome="cadeado" [tamanho]="16" />{{ t('a3.janela.pinDica') }}</p>
        }
      </div>
      <footer class="tv-pin-rodape">
        <button type="button" class="tv-botao tv-botao--fantasma" (click)="cancelar.emit()" data-testid="pin-cancelar">{{ t('a3.janela.cancelar') }}</button>
        <button type="button" class="tv-botao tv-botao--primario" [disabled]="!pronto() || ocupado()" (click)="confirmar()" data-testid="pin-assinar">
          {{ ocupado() ? t('a3.janela.assinando') : t('a3.janela.assinar') }}
        </button>
      </footer>
    </section>
  `,
  styles: `
    :host { position: fixed; inset: 0; z-index: 2000; display: flex; align-items: center; justify-content: center; }
    .tv-pin-fundo { position: absolute; inset: 0; background: #12151b66; }
    .tv-pin { position: relative; width: min(420px, 100%); background: var(--tv-superficie-1, #fff); border-radius: var(--tv-raio-3, 12px); box-shadow: var(--tv-sombra-3, 0 12px 32px #0003); display: flex; flex-direction: column; overflow: hidden; }
    :host(.no-app) .tv-pin { width: 100%; height: 100%; border-radius: 0; box-shadow: none; }
    .tv-pin-topo { height: 36px; display: flex; align-items: center; gap: 8px; padding: 0 6px 0 12px; background: var(--tv-grafite-900, #1d222c); color: #fff; font-weight: 600; font-size: 13px; }
    .tv-pin-topo span { flex: 1; }
    .tv-pin-x { display: inline-flex; padding: 6px; border: 0; background: transparent; color: inherit; cursor: pointer; border-radius: 6px; }
    .tv-pin-corpo { flex: 1; padding: 16px 20px; display: flex; flex-direction: column; gap: 8px; overflow: auto; }
    .tv-pin-pedido { margin: 0; font-size: 14px; }
    .tv-pin-dados { display: grid; grid-template-columns: 92px 1fr; gap: 6px 8px; margin: 0 0 8px; font-size: 13px; }
    .tv-pin-dados dt { color: var(--tv-texto-2, #4b5563); }
    .tv-pin-dados dd { margin: 0; overflow-wrap: anywhere; }
    .tv-pin-linha { display: block; color: var(--tv-texto-2, #4b5563); }
    .tv-pin-codigo { font-family: var(--tv-fonte-mono, monospace); font-size: 18px; letter-spacing: 0.2em; }
    .tv-pin-rotulo { display: flex; gap: 6px; align-items: center; font-weight: 600; font-size: 13px; }
    input { height: 38px; padding: 0 10px; font-size: 16px; border: 1px solid var(--tv-linha-controle, #c5ccd6); border-radius: 8px; }
    input.com-erro { border-color: var(--tv-erro, #b91c1c); }
    .tv-pin-erro, .tv-pin-dica { display: flex; gap: 6px; align-items: flex-start; margin: 0; font-size: 12px; }
    .tv-pin-erro { color: var(--tv-erro, #b91c1c); font-weight: 700; }
    .tv-pin-dica { color: var(--tv-texto-2, #4b5563); }
    .tv-pin-rodape { display: flex; justify-content: flex-end; gap: 8px; padding: 12px 20px; border-top: 1px solid var(--tv-linha, #e1e5eb); }
  `,
  imports: [Icone, Marca],
})
export class JanelaDoTokenComponent {
  readonly documento = input<string | null>(null);
  readonly noApp = input(false);
  readonly codigo = input<string | null>(null);
  readonly certificado = input.required<A3Certificate>();
  readonly restantes = input<number | null>(null);
  readonly ocupado = input(false);
  readonly confirmado = output<string>();
  readonly cancelar = output<void>();

  protected readonly t = tradutor(DICIONARIO_A3);
  protected readonly pin = signal('');
  protected readonly pronto = computed(() => this.pin() !== '');
  private readonly campo = viewChild<ElementRef<HTMLInputElement>>('campo');

  protected readonly textoDoErro = computed(() => {
    const n = this.restantes();
    if (n === 0) return this.t('a3.janela.pinErradoSemConta');
    if (n === 1) return this.t('a3.janela.pinErradoUma');
    return this.t('a3.janela.pinErrado', { n });
  });

  constructor() {
    afterNextRender(() => this.campo()?.nativeElement.focus());
  }

  /** Sends the PIN as typed; the field is cleared first so a second Enter finds it empty. */
  confirmar(): void {
    const pin = this.pin();
    if (pin === '' || this.ocupado()) return;
    this.pin.set('');
    const campo = this.campo()?.nativeElement;
    if (campo) campo.value = '';
    this.confirmado.emit(pin);
  }

  protected aoEscape(ev: Event): void {
    ev.preventDefault();
    this.cancelar.emit();
  }
}
