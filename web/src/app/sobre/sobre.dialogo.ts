import { Component, ElementRef, computed, effect, inject, signal, untracked, viewChild } from '@angular/core';
import { RouterLink } from '@angular/router';

import { dominioDoSite } from '../a3/dicionario';
import { Marca } from '../comum/marca';
import { mesclarDicionarios } from '../idioma/idiomas';
import { tradutor } from '../idioma/tradutor';
import { ABAS_DO_SOBRE, AbaDoSobre, AberturaDoSobre } from '../nucleo/abertura-do-sobre';
import { JANELA } from '../nucleo/ambiente';
import { CARIMBO_DA_VERSAO } from '../nucleo/compilacao';
import { Sessao } from '../sessao/sessao';
import { chamarOuNulo, invokeDaPonte } from '../sessao/ponte';
import { CartaoDeAtualizacao } from './cartao-de-atualizacao';
import { DICIONARIO_DA_ATUALIZACAO } from './dicionario';
import { DICIONARIO_DO_SOBRE } from './dicionario-do-sobre';
import { LANCAMENTO, versaoDaCompilacao } from './lancamento';

const DICIONARIO = mesclarDicionarios(DICIONARIO_DO_SOBRE, DICIONARIO_DA_ATUALIZACAO);

const LEGAIS: Readonly<Record<string, readonly [string, string, string]>> = {
  'pt-BR': ['/termos', '/privacidade', '/cancelamento-e-reembolso'],
  'en-US': ['/en/terms', '/en/privacy', '/en/refunds'],
  'es-MX': ['/es/terminos', '/es/privacidad', '/es/reembolsos'],
};

/** The pieces of the version summary, joined by " · ". */
export function resumoDaVersao(t: (k: string, p?: Record<string, unknown>) => string, versao: string | null, commit: string | null, versaoDoApp: string | null): string {
  const partes = [`Tolvanesk ${versao ?? t('resumo.desenvolvimento')}`];
  if (commit) partes.push(t('resumo.build', { commit }));
  partes.push(versaoDoApp ? t('resumo.app', { versao: versaoDoApp }) : t('resumo.navegador'));
  return partes.join(' · ');
}

/** The about dialog: the product, what is new (with the update card), license and support. */
@Component({
  selector: 'tv-sobre',
  template: `
    <dialog #dialogo class="tv-sobre" aria-labelledby="tv-sobre-titulo" (close)="sobre.fechar()" (cancel)="sobre.fechar()" (click)="aoClicar($event)">
      <header class="tv-sobre-topo">
        <button type="button" class="tv-botao tv-botao--fantasma tv-botao--pequeno tv-sobre-fechar" data-fechar-sobre [title]="t('sobre.fechar.dica')" (click)="sobre.fechar()">{{ t('sobre.fechar') }}</button>
        <tv-marca variante="logo" [tamanho]="30" />
        <h2 id="tv-sobre-titulo" class="tv-oculto">{{ t('sobre.titulo') }}</h2>
        <p class="tv-sobre-frase">{{ t('sobre.frase') }}</p>
        <p class="tv-sobre-versao" data-testid="sobre-versao">
          @if (carimbo) {
            {{ t('sobre.versao') }} {{ versao ?? 'dev' }} · {{ dataDaCompilacao() }}
          } @else {
            {{ t('sobre.versao') }} dev · {{ t('sobre.versaoDeDesenvolvimento') }}
          }
        </p>
        <div class="tv-abas" role="tablist" [attr.aria-label]="t('sobre.abas')" (keydown)="aoTeclarNasAbas($event)">
          @for (a of abas; track a) {
            <button type="button" role="tab" class="tv-aba" [id]="'sobre-aba-' + a" [attr.aria-controls]="'sobre-painel-' + a" [attr.aria-selected]="aba() === a" [tabindex]="aba() === a ? 0 : -1" (click)="aba.set(a)">
              {{ t('aba.' + a) }}
            </button>
          }
        </div>
      </header>
      <div class="tv-sobre-corpo" role="tabpanel" [id]="'sobre-painel-' + aba()" [attr.aria-labelledby]="'sobre-aba-' + aba()" [attr.data-aba]="aba()">
        @switch (aba()) {
          @case ('sobre') {
            <p>{{ t('sobre.abertura') }}</p>
            <div class="tv-sobre-cartoes">
              <div class="tv-cartao"><h3>{{ t('cartao.assinaturas') }}</h3><p>{{ t('cartao.assinaturas.texto') }}</p></div>
              <div class="tv-cartao"><h3>{{ t('cartao.editor') }}</h3><p>{{ t('cartao.editor.texto') }}</p></div>
            </div>
            <p>{{ t('sobre.quem') }}</p>
            <h3>{{ t('ficha.titulo') }}</h3>
            <dl class="tv-sobre-ficha" data-testid="sobre-ficha">
              <dt>{{ t('ficha.versao') }}</dt><dd>{{ versao ?? t('ficha.desenvolvimento') }}</dd>
              <dt>{{ t('ficha.compiladaEm') }}</dt><dd>{{ carimbo ? dataDaCompilacao() : '—' }}</dd>
              @if (carimbo; as c) {
                @if (c.commit) {
                  <dt>{{ t('ficha.compilacao') }}</dt><dd>{{ c.commit }}</dd>
                }
              }
              <dt>{{ t('ficha.ondeRoda') }}</dt>
              <dd data-testid="sobre-onde-roda">{{ noApp ? t('ficha.app') + (versaoDoApp() ? ' ' + versaoDoApp() : '') : t('ficha.navegador') }}</dd>
            </dl>
          }
          @case ('novidades') {
            @if (noApp) {
              <tv-cartao-de-atualizacao [focarAoAbrir]="focarNovidades()" />
            }
            <h3>v{{ lancamento.versao }} <span class="tv-etiqueta">{{ t('novidades.atual') }}</span></h3>
            <time [attr.datetime]="lancamento.data">{{ dataDoLancamento() }}</time>
            <p>{{ t('lancamento.resumo') }}</p>
            @for (n of lancamento.notas; track n) {
              <article class="tv-sobre-nota">
                <h4>{{ t('nota.' + n + '.titulo') }}</h4>
                <div class="tv-sobre-colunas">
                  <div><strong>{{ t('novidades.mudou') }}</strong><p>{{ t('nota.' + n + '.mudou') }}</p></div>
                  <div><strong>{{ t('novidades.importa') }}</strong><p>{{ t('nota.' + n + '.importa') }}</p></div>
                </div>
              </article>
            }
          }
          @case ('licenca') {
            <h3>{{ t('licenca.termosTitulo') }}</h3>
            <ul [attr.aria-label]="t('licenca.legais')">
              <li><a [routerLink]="legais()[0]" (click)="sobre.fechar()">{{ t('licenca.termos') }}</a></li>
              <li><a [routerLink]="legais()[1]" (click)="sobre.fechar()">{{ t('licenca.privacidade') }}</a></li>
              <li><a [routerLink]="legais()[2]" (click)="sobre.fechar()">{{ t('licenca.reembolso') }}</a></li>
            </ul>
          }
          @case ('suporte') {
            <a class="tv-cartao tv-cartao--interativo" routerLink="/ajuda" (click)="sobre.fechar()"><strong>{{ t('suporte.ajuda') }}</strong><span>{{ t('suporte.ajuda.texto') }}</span></a>
            @if (sessao.autenticado()) {
              <a class="tv-cartao tv-cartao--interativo" routerLink="/suporte" (click)="sobre.fechar()"><strong>{{ t('suporte.chamado') }}</strong><span>{{ t('suporte.chamado.texto') }}</span></a>
            } @else {
              <div class="tv-cartao"><strong>{{ t('suporte.contato') }}</strong><span>{{ contato }}</span></div>
            }
            <h3>{{ t('suporte.pedir') }}</h3>
            <p>{{ t('suporte.pedir.texto') }}</p>
            <code data-testid="sobre-resumo">{{ resumo() }}</code>
            <button type="button" class="tv-botao tv-botao--secundario tv-botao--pequeno" (click)="copiar()">{{ copiado() ? t('suporte.copiado') : t('suporte.copiar') }}</button>
          }
        }
      </div>
    </dialog>
  `,
  styles: `
    /* One size and a place at the top for every tab: the tab row stays where
       the pointer is, so a second click lands on what it aimed at. */
    .tv-sobre { width: min(640px, calc(100vw - 24px)); height: min(680px, calc(100dvh - 48px)); max-height: calc(100dvh - 48px); margin: 24px auto auto; padding: 0; overflow: hidden; border: 0; border-radius: var(--tv-raio-3, 12px); box-shadow: var(--tv-sombra-3, 0 12px 32px #0003); color: var(--tv-texto, #1d222c); background: var(--tv-superficie-1, #fff); }
    .tv-sobre[open] { display: flex; flex-direction: column; }
    .tv-sobre::backdrop { background: #12151b66; }
    .tv-sobre-topo { position: relative; flex: none; padding: 20px 24px 0; display: flex; flex-direction: column; gap: 6px; }
    .tv-sobre-fechar { position: absolute; top: 12px; right: 12px; }
    .tv-sobre-frase, .tv-sobre-versao { margin: 0; }
    .tv-sobre-versao { font-size: 12px; color: var(--tv-texto-2, #4b5563); }
    .tv-oculto { position: absolute; width: 1px; height: 1px; overflow: hidden; clip: rect(0 0 0 0); }
    .tv-sobre-corpo { flex: 1; min-height: 0; overflow-y: auto; padding: 16px 24px 24px; display: flex; flex-direction: column; gap: 10px; }
    .tv-sobre-cartoes, .tv-sobre-colunas { display: grid; grid-template-columns: 1fr 1fr; gap: 12px; }
    .tv-sobre-ficha { display: grid; grid-template-columns: auto 1fr; gap: 4px 12px; margin: 0; }
    .tv-sobre-ficha dd { margin: 0; }
    .tv-cartao { display: flex; flex-direction: column; gap: 4px; padding: 12px; text-decoration: none; color: inherit; }
    code { font-family: var(--tv-fonte-mono, monospace); padding: 6px 8px; background: var(--tv-superficie-2, #f4f5f7); border-radius: 6px; user-select: all; }
  `,
  imports: [Marca, RouterLink, CartaoDeAtualizacao],
})
export class SobreDialogo {
  protected readonly sobre = inject(AberturaDoSobre);
  protected readonly sessao = inject(Sessao);
  protected readonly t = tradutor(DICIONARIO);
  private readonly janela = inject(JANELA);
  protected readonly carimbo = CARIMBO_DA_VERSAO;
  protected readonly versao = versaoDaCompilacao();
  protected readonly lancamento = LANCAMENTO;
  protected readonly abas = ABAS_DO_SOBRE;
  protected readonly contato = `suporte@${dominioDoSite()}`;
  readonly aba = signal<AbaDoSobre>('sobre');
  readonly versaoDoApp = signal<string | null>(null);
  protected readonly copiado = signal(false);
  protected readonly focarNovidades = signal(false);
  protected readonly noApp: boolean;
  private readonly dialogo = viewChild<ElementRef<HTMLDialogElement>>('dialogo');

  protected readonly legais = computed(() => LEGAIS[this.t.idioma()] ?? LEGAIS['pt-BR']);
  protected readonly dataDaCompilacao = computed(() => (this.carimbo ? this.t.dataPorExtenso(this.carimbo.hora, { fuso: 'America/Sao_Paulo' }) : '—'));
  protected readonly dataDoLancamento = computed(() => this.t.dataPorExtenso(`${this.lancamento.data}T12:00:00-03:00`, { fuso: 'America/Sao_Paulo' }));
  readonly resumo = computed(() => resumoDaVersao(this.t, this.versao, this.carimbo?.commit ?? null, this.noApp ? this.versaoDoApp() : null));

  constructor() {
    let noApp = false;
    try {
      noApp = (this.janela as unknown as { __TOLVANESK_DESKTOP__?: unknown } | null)?.__TOLVANESK_DESKTOP__ === true;
    } catch {
      noApp = false;
    }
    this.noApp = noApp;
    effect(() => {
      const d = this.dialogo()?.nativeElement;
      if (!d) return;
      if (this.sobre.aberto()) untracked(() => this.abrir(d));
      else if (d.open) d.close();
    });
  }

  private abrir(d: HTMLDialogElement): void {
    const aba = this.sobre.aba();
    this.aba.set(aba);
    this.focarNovidades.set(aba === 'novidades');
    if (!d.open) {
      if (typeof d.showModal === 'function') d.showModal();
      else d.setAttribute('open', '');
    }
    if (this.noApp) {
      void chamarOuNulo(invokeDaPonte(this.janela), 'app_versao').then((v) => this.versaoDoApp.set(typeof v === 'string' && v.trim() !== '' ? v.trim() : null));
    }
  }

  /** A click on the backdrop lands on the dialog element itself. */
  protected aoClicar(ev: MouseEvent): void {
    if (ev.target === this.dialogo()?.nativeElement) this.sobre.fechar();
  }

  protected aoTeclarNasAbas(ev: KeyboardEvent): void {
    const i = this.abas.indexOf(this.aba());
    const n = this.abas.length;
    const alvo = ev.key === 'ArrowRight' ? (i + 1) % n : ev.key === 'ArrowLeft' ? (i - 1 + n) % n : ev.key === 'Home' ? 0 : ev.key === 'End' ? n - 1 : -1;
    if (alvo < 0) return;
    ev.preventDefault();
    ev.stopPropagation();
    this.aba.set(this.abas[alvo]);
    queueMicrotask(() => this.janela?.document.getElementById(`sobre-aba-${this.abas[alvo]}`)?.focus());
  }

  async copiar(): Promise<void> {
    try {
      await this.janela?.navigator.clipboard.writeText(this.resumo());
    } catch {
      return;
    }
    this.copiado.set(true);
    setTimeout(() => this.copiado.set(false), 2000);
  }
}
