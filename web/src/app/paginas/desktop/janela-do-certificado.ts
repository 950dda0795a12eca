import { Component, ElementRef, afterNextRender, computed, inject, input, output, viewChild } from '@angular/core';

import { Icone } from '../../comum/icones/icone';
import { Marca } from '../../comum/marca';
import { tradutor } from '../../idioma/tradutor';
import { TokenState } from '../../nucleo/onde-estou';
import { DICIONARIO_DA_BARRA } from './barra.dicionario';

/** The bar's token popup: what the A3 token on this computer allows. */
@Component({
  selector: 'tv-janela-do-certificado',
  host: { '(keydown.escape)': 'fechar.emit()' },
  template: `
    <div class="tv-jc-fundo" (click)="fechar.emit()" data-testid="jc-fundo"></div>
    <section #dialogo class="tv-jc" role="dialog" aria-modal="true" aria-labelledby="tv-jc-status" tabindex="-1">
      <header class="tv-jc-topo">
        <tv-marca variante="icone" [tamanho]="18" />
        <span>{{ t('token.janela.titulo') }}</span>
        <button type="button" class="tv-jc-x" [attr.aria-label]="t('token.janela.fechar')" (click)="fechar.emit()">
          <tv-icone nome="fechar" [tamanho]="16" />
        </button>
      </header>
      <div class="tv-jc-corpo" [attr.data-tipo]="tipo()">
        @switch (tipo()) {
          @case ('conectado') {
            @if (conectado(); as c) {
              <p id="tv-jc-status" class="tv-jc-status sucesso"><span class="tv-jc-luz"></span>{{ t('token.janela.conectado') }}</p>
              <div class="tv-jc-cartao">
                <tv-icone nome="token" [tamanho]="28" />
                <div>
                  <strong data-testid="jc-titular">{{ c.titular }}</strong>
                  <span>{{ c.tipoDoCertificado }} · {{ c.cpf }}</span>
                  <span>{{ c.emissor }} · {{ t('token.janela.validoAte', { data: c.validoAte }) }}</span>
                  <span class="tv-jc-fraco">{{ t('token.janela.em', { dispositivo: c.dispositivo }) }}</span>
                </div>
              </div>
              <h3>{{ t('token.janela.permite') }}</h3>
              <ul>
                <li><tv-icone nome="feito" [tamanho]="16" />{{ t('token.janela.permite1') }}</li>
                <li><tv-icone nome="feito" [tamanho]="16" />{{ t('token.janela.permite2') }}</li>
                <li><tv-icone nome="feito" [tamanho]="16" />{{ t('token.janela.permite3') }}</li>
              </ul>
            }
          }
          @case ('sem-driver') {
            <p id="tv-jc-status" class="tv-jc-status aviso"><tv-icone nome="atencao" [tamanho]="18" />{{ t('token.janela.semDriver') }}</p>
            <p data-testid="jc-texto">{{ t('token.janela.semDriver.texto', { dispositivo: dispositivo() }) }}</p>
          }
          @default {
            <p id="tv-jc-status" class="tv-jc-status"><tv-icone nome="token" [tamanho]="18" />{{ t('token.janela.nenhum') }}</p>
            <p data-testid="jc-texto">{{ t('token.janela.nenhum.texto') }}</p>
          }
        }
        <p class="tv-jc-pin"><tv-icone nome="pin" [tamanho]="16" />{{ t('token.janela.pin') }}</p>
      </div>
      <footer class="tv-jc-rodape">
        @if (tipo() === 'conectado') {
          <button type="button" class="tv-botao tv-botao--fantasma" (click)="fechar.emit()">{{ t('token.janela.fechar') }}</button>
          <button type="button" class="tv-botao tv-botao--primario" (click)="paraAssinar.emit()" data-testid="jc-para-assinar">
            {{ t('token.janela.paraAssinar') }}
          </button>
        } @else {
          <button type="button" class="tv-botao tv-botao--primario" (click)="fechar.emit()">{{ t('token.janela.fechar') }}</button>
        }
      </footer>
    </section>
  `,
  styles: `
    :host { position: fixed; inset: 0; z-index: 2000; display: flex; justify-content: flex-end; align-items: flex-start; padding: 52px 12px 12px; color: var(--tv-texto, #1d222c); color-scheme: light; user-select: text; font-family: var(--tv-fonte-texto, sans-serif); }
    .tv-jc-fundo { position: absolute; inset: 0; background: #12151b3d; }
    .tv-jc { position: relative; width: 100%; max-width: 400px; max-height: 100%; overflow: auto; background: var(--tv-superficie-1, #fff); border-radius: var(--tv-raio-3, 12px); box-shadow: var(--tv-sombra-3, 0 12px 32px #0003); outline: none; }
    .tv-jc-topo { height: 36px; display: flex; align-items: center; gap: 8px; padding: 0 6px 0 12px; background: var(--tv-grafite-900, #1d222c); color: #fff; font-weight: 600; font-size: 13px; }
    .tv-jc-topo span { flex: 1; }
    .tv-jc-x { display: inline-flex; padding: 6px; border: 0; background: transparent; color: inherit; cursor: pointer; border-radius: 6px; }
    .tv-jc-corpo { padding: 14px 16px; font-size: 13px; display: flex; flex-direction: column; gap: 10px; }
    .tv-jc-corpo p { margin: 0; }
    .tv-jc-status { display: flex; gap: 8px; align-items: center; font-weight: 600; }
    .tv-jc-status.sucesso { color: var(--tv-sucesso, #15803d); }
    .tv-jc-status.aviso { color: var(--tv-aviso, #b45309); }
    .tv-jc-luz { width: 8px; height: 8px; border-radius: 50%; background: var(--tv-sinal-online, #22c55e); }
    .tv-jc-cartao { display: flex; gap: 12px; padding: 10px; border: 1px solid var(--tv-linha, #e1e5eb); border-radius: 8px; }
    .tv-jc-cartao div { display: flex; flex-direction: column; gap: 2px; min-width: 0; overflow-wrap: anywhere; }
    .tv-jc-fraco { color: var(--tv-texto-3, #6b7280); }
    h3 { margin: 0; font-size: 13px; }
    ul { margin: 0; padding: 0; list-style: none; display: flex; flex-direction: column; gap: 6px; }
    li { display: flex; gap: 6px; }
    .tv-jc-pin { display: flex; gap: 8px; padding: 8px 10px; border-radius: 8px; background: var(--tv-primaria-suave, #eef2ff); }
    .tv-jc-rodape { display: flex; justify-content: flex-end; gap: 8px; padding: 10px 16px 14px; }
    @media (max-width: 560px) { :host { justify-content: center; } }
  `,
  imports: [Icone, Marca],
})
export class JanelaDoCertificado {
  readonly token = input<TokenState | null>(null);
  readonly fechar = output<void>();
  readonly paraAssinar = output<void>();
  protected readonly t = tradutor(DICIONARIO_DA_BARRA);
  private readonly dialogo = viewChild<ElementRef<HTMLElement>>('dialogo');

  protected readonly tipo = computed(() => this.token()?.tipo ?? 'nenhum');
  protected readonly conectado = computed(() => {
    const t = this.token();
    return t?.tipo === 'conectado' ? t : null;
  });
  protected readonly dispositivo = computed(() => {
    const t = this.token();
    return t?.tipo === 'sem-driver' || t?.tipo === 'conectado' ? t.dispositivo : '';
  });

  constructor() {
    afterNextRender(() => this.dialogo()?.nativeElement.focus());
  }
}
