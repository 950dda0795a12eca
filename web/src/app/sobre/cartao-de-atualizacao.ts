import { Component, ElementRef, afterRenderEffect, computed, inject, input, signal, viewChild } from '@angular/core';

import { mesclarDicionarios } from '../idioma/idiomas';
import { tradutor } from '../idioma/tradutor';
import { COMANDOS_DE_INSTALACAO, AtualizacaoDoApp, notasPara } from '../nucleo/atualizacao-do-app';
import { JANELA } from '../nucleo/ambiente';
import { VersaoNova } from '../nucleo/versao-nova';
import { DICIONARIO_DA_ATUALIZACAO } from './dicionario';

const DICIONARIO = mesclarDicionarios(DICIONARIO_DA_ATUALIZACAO, {});

/** What the program found for its update, and the way to install it. */
@Component({
  selector: 'tv-cartao-de-atualizacao',
  template: `
    @if (servico.temVersaoNova() && estado(); as e) {
      <section class="tv-cartao tv-atualizacao" data-testid="cartao-de-atualizacao" [attr.data-fase]="e.fase" #cartao>
        <h3>{{ t('atualizacao.titulo', { versao: e.versao }) }}</h3>
        <p class="tv-texto-2">{{ t('atualizacao.instalada', { atual: e.atual }) }}</p>
        @if (notas(); as n) {
          <p class="tv-atualizacao-notas" data-testid="atualizacao-notas">{{ n }}</p>
        }
        @if (e.automatica) {
          @switch (e.fase) {
            @case ('baixando') {
              <p data-testid="atualizacao-progresso">{{ t('atualizacao.baixando', { progresso: e.progresso ?? 0 }) }}</p>
              <progress max="100" [value]="e.progresso ?? 0"></progress>
            }
            @case ('pronta') {
              <p>{{ t('atualizacao.pronta', { versao: e.versao }) }}</p>
              @if (naoSalvo()) {
                <p class="tv-alerta tv-alerta--aviso" data-testid="atualizacao-nao-salvo">{{ t('atualizacao.naoSalvo') }}</p>
              }
              <button #primario type="button" class="tv-botao tv-botao--primario" [disabled]="naoSalvo()" (click)="servico.reiniciar()" data-testid="atualizacao-primario">
                {{ t('atualizacao.reiniciar') }}
              </button>
              <p class="tv-pequeno">{{ t('atualizacao.depois') }}</p>
            }
            @default {
              @if (falhou()) {
                <p class="tv-alerta tv-alerta--erro" role="alert" data-testid="atualizacao-falhou">{{ t('atualizacao.falhou') }}</p>
              } @else {
                <p>{{ t('atualizacao.automatica') }}</p>
              }
              @if (naoSalvo() && e.formato === 'windows') {
                <p class="tv-alerta tv-alerta--aviso" data-testid="atualizacao-nao-salvo">{{ t('atualizacao.naoSalvo') }}</p>
              }
              <div class="tv-atualizacao-botoes">
                <button #primario type="button" class="tv-botao tv-botao--primario" [disabled]="naoSalvo() && e.formato === 'windows'" (click)="servico.atualizar()" data-testid="atualizacao-primario">
                  {{ e.fase === 'falhou' ? t('atualizacao.tentar') : t('atualizacao.atualizar') }}
                </button>
                @if (e.fase === 'falhou') {
                  <button type="button" class="tv-botao tv-botao--secundario" (click)="servico.abrirPaginaDeDownload()" data-testid="atualizacao-pagina">{{ t('atualizacao.pagina') }}</button>
                }
              </div>
            }
          }
        } @else {
          @if (comando(); as c) {
            <p>{{ t('atualizacao.pacote') }}</p>
            <div class="tv-atualizacao-comando">
              <span class="tv-pequeno">{{ t('atualizacao.comando') }}</span>
              <code data-testid="atualizacao-comando">{{ c }}</code>
              <button type="button" class="tv-botao tv-botao--secundario tv-botao--pequeno" (click)="copiar(c)">{{ copiado() ? t('atualizacao.copiado') : t('atualizacao.copiar') }}</button>
            </div>
          } @else {
            <p data-testid="atualizacao-manual">{{ t('atualizacao.manual') }}</p>
          }
          <button #primario type="button" class="tv-botao tv-botao--primario" (click)="servico.abrirPaginaDeDownload()" data-testid="atualizacao-primario">{{ t('atualizacao.pagina') }}</button>
        }
      </section>
    }
  `,
  styles: `
    .tv-atualizacao { display: flex; flex-direction: column; gap: 8px; padding: 16px; margin-bottom: 16px; }
    .tv-atualizacao h3 { margin: 0; }
    .tv-atualizacao p { margin: 0; }
    .tv-atualizacao-notas { white-space: pre-line; }
    .tv-atualizacao-botoes { display: flex; gap: 8px; flex-wrap: wrap; }
    .tv-atualizacao-comando { display: flex; gap: 8px; align-items: center; flex-wrap: wrap; }
    .tv-atualizacao-comando code { font-family: var(--tv-fonte-mono, monospace); padding: 2px 6px; background: var(--tv-superficie-2, #f4f5f7); border-radius: 4px; user-select: all; }
    progress { width: 100%; }
  `,
})
export class CartaoDeAtualizacao {
  /** Move the focus to the primary action once (the about dialog opened on "Novidades"). */
  readonly focarAoAbrir = input(false);
  protected readonly servico = inject(AtualizacaoDoApp);
  protected readonly t = tradutor(DICIONARIO);
  private readonly janela = inject(JANELA);
  protected readonly estado = this.servico.estado;
  private readonly versao = inject(VersaoNova);
  /** Restarting closes the document: what it would lose (changes not saved, an edit still being made) holds it back. */
  protected readonly naoSalvo = computed(() => this.versao.temDadosNaoSalvos());
  protected readonly notas = computed(() => notasPara(this.estado(), this.t.idioma()));
  protected readonly comando = computed(() => COMANDOS_DE_INSTALACAO[this.estado()?.formato ?? 'desconhecido'] ?? null);
  protected readonly falhou = computed(() => this.estado()?.fase === 'falhou' || this.servico.erro());
  protected readonly copiado = signal(false);
  private readonly cartao = viewChild<ElementRef<HTMLElement>>('cartao');
  private readonly primario = viewChild<ElementRef<HTMLButtonElement>>('primario');
  private faseAnterior: string | null = null;
  private focouAoAbrir = false;

  constructor() {
    this.servico.ligar();
    // After the view is drawn, so that the button is the one of the phase shown.
    afterRenderEffect(() => {
      const fase = this.servico.temVersaoNova() ? (this.estado()?.fase ?? null) : null;
      const botao = this.primario()?.nativeElement;
      const mudouParaPronta = fase === 'pronta' && this.faseAnterior !== 'pronta';
      this.faseAnterior = fase;
      const pedido = this.focarAoAbrir() && !this.focouAoAbrir && fase !== null;
      if (!botao || !(mudouParaPronta || pedido)) return;
      if (pedido) this.focouAoAbrir = true;
      if (this.focoLivre()) botao.focus();
    });
  }

  /** Nothing focused, the body, the card itself or the dialog's close button. */
  private focoLivre(): boolean {
    const ativo = this.janela?.document.activeElement ?? null;
    if (!ativo || ativo === this.janela?.document.body) return true;
    if (this.cartao()?.nativeElement.contains(ativo)) return true;
    return ativo instanceof HTMLElement && ativo.dataset['fecharSobre'] !== undefined;
  }

  async copiar(texto: string): Promise<void> {
    try {
      await this.janela?.navigator.clipboard.writeText(texto);
    } catch {
      return;
    }
    this.copiado.set(true);
    setTimeout(() => this.copiado.set(false), 2000);
  }
}
