import { Component, ElementRef, computed, inject, input, signal } from '@angular/core';
import { Router } from '@angular/router';

import { tradutor } from '../../idioma/tradutor';
import { AppDeComputador } from './app-de-computador';
import { DICIONARIO_DO_PAINEL } from './painel.dicionario';

/** One open-in-app control's attempts: a try, the watch, the notice when the program did not answer. */
export class TentativaDeAbrir {
  readonly aviso = signal(false);
  readonly perguntando = signal(false);
  private tentativas = 0;
  private gatilho: Element | null = null;

  constructor(
    private readonly app: AppDeComputador,
    private readonly router: Router | null,
    private readonly tela: string | null = null,
    private readonly jaTem = false,
  ) {}

  readonly direto = computed(() => this.jaTem || this.app.indicio() === 'navegador');

  get link(): string {
    return this.app.link(this.tela ?? this.router?.url ?? null);
  }

  abrir(ev: Event): void {
    this.gatilho = ev.currentTarget as Element | null;
    this.tentar(this.jaTem);
  }

  perguntar(ev: Event): void {
    this.gatilho = ev.currentTarget as Element | null;
    this.aviso.set(false);
    this.perguntando.update((v) => !v);
  }

  simAbrir(): void {
    this.tentar(true);
  }

  tentarDeNovo(): void {
    this.tentar(false);
  }

  naoTenhoMais(): void {
    this.tentativas += 1;
    this.aviso.set(false);
    this.app.esquecer();
  }

  fechar(focar = true): void {
    if (!this.aviso() && !this.perguntando()) return;
    this.tentativas += 1;
    this.aviso.set(false);
    this.perguntando.set(false);
    if (focar && this.gatilho instanceof HTMLElement && this.gatilho.isConnected) this.gatilho.focus();
  }

  ehGatilho(no: Node | null): boolean {
    return !!no && !!this.gatilho && this.gatilho.contains(no);
  }

  private tentar(marcando: boolean): void {
    const esta = ++this.tentativas;
    const vigia = this.app.acompanhar();
    setTimeout(() => {
      if (marcando) this.app.marcar();
      this.aviso.set(false);
      this.perguntando.set(false);
    });
    void vigia.then((r) => {
      if (r === 'nao-abriu' && esta === this.tentativas) this.aviso.set(true);
    });
  }
}

/** The open-in-app control's notice and question. */
@Component({
  selector: 'tv-abrir-no-app',
  host: { '[class.em-linha]': 'emLinha()', '(document:keydown.escape)': 'tentativa().fechar()', '(document:click)': 'foraDaCaixa($event)' },
  template: `
    <div aria-live="polite">
      @if (tentativa().aviso()) {
        <div role="group" class="tv-abrir-aviso" data-testid="aviso">
          <strong>{{ t('abrirNoApp.naoAbriu') }}</strong>
          <a [attr.href]="destino() + (fragmento() ? '#' + fragmento() : '')" (click)="tentativa().fechar(false)">{{ t('abrirNoApp.baixeOuAtualize') }}</a>
          <a [attr.href]="tentativa().link" data-testid="tentar-de-novo" (click)="tentativa().tentarDeNovo()">{{ t('abrirNoApp.tentarDeNovo') }}</a>
          <button type="button" data-testid="nao-tenho" (click)="tentativa().naoTenhoMais()">{{ t('abrirNoApp.naoTenhoMais') }}</button>
          <button type="button" [attr.title]="t('abrirNoApp.fechar')" [attr.aria-label]="t('abrirNoApp.fechar')" (click)="tentativa().fechar()">×</button>
        </div>
      } @else if (tentativa().perguntando()) {
        <div role="dialog" aria-labelledby="tv-abrir-pergunta" class="tv-abrir-pergunta" data-testid="pergunta">
          <p id="tv-abrir-pergunta">{{ t('abrirNoApp.pergunta') }}</p>
          <a [attr.href]="tentativa().link" data-testid="sim-abrir" (click)="tentativa().simAbrir()">{{ t('abrirNoApp.simAbrir') }}</a>
          <a [attr.href]="destino()">{{ t('abrirNoApp.baixar') }}</a>
        </div>
      }
    </div>
  `,
})
export class AbrirNoApp {
  protected readonly t = tradutor(DICIONARIO_DO_PAINEL);
  private readonly elemento = inject(ElementRef<HTMLElement>);
  readonly tentativa = input.required<TentativaDeAbrir>();
  readonly destino = input('/download');
  readonly fragmento = input<string | null>(null);
  readonly emLinha = input(false);

  foraDaCaixa(ev: Event): void {
    const alvo = ev.target as Node | null;
    if (!this.tentativa().perguntando() || this.elemento.nativeElement.contains(alvo) || this.tentativa().ehGatilho(alvo)) return;
    this.tentativa().fechar(false);
  }
}
