import { Component, DestroyRef, computed, effect, inject, input, output, signal } from '@angular/core';
import { DOCUMENT } from '@angular/common';
import { NavigationEnd, Router, RouterLink } from '@angular/router';

import { Icone } from '../../comum/icones/icone';
import { Marca } from '../../comum/marca';
import { iniciais } from '../../comum/nomes';
import { mesclarDicionarios } from '../../idioma/idiomas';
import { tradutor } from '../../idioma/tradutor';
import { AberturaDoSobre } from '../../nucleo/abertura-do-sobre';
import { JANELA, ehCaminhoDoEditor } from '../../nucleo/ambiente';
import { AtualizacaoDoApp } from '../../nucleo/atualizacao-do-app';
import { MODO_DA_BARRA } from '../../nucleo/modo';
import { OndeEstou } from '../../nucleo/onde-estou';
import { TrocaDeAba } from '../../nucleo/troca-de-aba';
import { Sessao } from '../../sessao/sessao';
import { chamarOuNulo, invokeDaPonte } from '../../sessao/ponte';
import { DICIONARIO_DA_ATUALIZACAO } from '../../sobre/dicionario';
import { DICIONARIO_DA_BARRA } from './barra.dicionario';
import { JanelaDoCertificado } from './janela-do-certificado';

export type Plataforma = 'app' | 'demonstracao' | 'web';
export type SinalDoToken = 'ligado' | 'conectado' | 'sem-driver' | 'nenhum';

/** Set on the document root while the token popup is open over the whole window. */
export const CLASSE_DA_BARRA_ABERTA = 'tv-barra-aberta';

const DICIONARIO = mesclarDicionarios(DICIONARIO_DA_BARRA, DICIONARIO_DA_ATUALIZACAO);

/** The shortcut hint: ⌘ on a Mac, the dictionary's Ctrl+n elsewhere. */
export function ehMac(plataforma: unknown): boolean {
  return typeof plataforma === 'string' && plataforma.toLowerCase().startsWith('mac');
}

export function primeiroNome(nome: unknown): string {
  return typeof nome === 'string' ? (nome.trim().split(/\s+/)[0] ?? '') : '';
}

/**
 * The product's top bar: the two places of the desktop window (or the
 * signing header), the update notice, the A3 token, help and account.
 */
@Component({
  selector: 'tv-barra-tolvanesk',
  host: {
    class: 'barra-tolvanesk',
    '[class.barra-tolvanesk--quem-assina]': 'modo() === "quem-assina"',
    '[attr.data-plataforma]': 'plataforma',
  },
  template: `
    <nav class="tv-barra" aria-label="Tolvanesk" [attr.data-aba]="lugar()">
      <button type="button" class="tv-barra-marca" [title]="t('moldura.sobre')" [attr.aria-label]="t('moldura.sobre')" (click)="abrirSobre()" data-testid="barra-marca">
        <tv-marca variante="icone" [tamanho]="26" />
      </button>
      @if (comMenu()) {
        <button type="button" class="tv-barra-menu" [attr.aria-label]="t('moldura.menu')" aria-controls="tv-lateral" [attr.aria-expanded]="menuAberto()" (click)="pedirMenu.emit()">
          <tv-icone nome="menu" [tamanho]="20" />
        </button>
      }
      @if (modo() === 'produto') {
        @if (noNavegador) {
          <span class="tv-barra-rotulo" data-testid="barra-rotulo">
            <tv-icone nome="nuvem" [tamanho]="18" />
            <span>{{ t('moldura.assinaturas') }}</span>
            <span class="tv-barra-onde">· {{ t('moldura.onde.online') }}</span>
            @if (suaVez() !== null) {
              <a class="tv-barra-contador" routerLink="/para-assinar" [attr.aria-label]="t('moldura.suaVez', { n: suaVez() })">{{ suaVez() }}</a>
            }
          </span>
        } @else {
          <div class="tv-barra-abas" role="tablist" [attr.aria-label]="t('moldura.lugares')">
            <button type="button" role="tab" class="tv-barra-aba" data-lugar="editor" [attr.aria-selected]="lugar() === 'editor'" [title]="dicaDoEditor() + ' (' + atalho(1) + ')'" (click)="trocar('editor')">
              <tv-icone class="tv-barra-aba-icone" nome="computador" [tamanho]="18" />
              <span class="tv-longo">{{ t('moldura.editor') }}</span><span class="tv-curto">{{ t('moldura.editor.curto') }}</span>
              <span class="tv-barra-onde">· {{ t('moldura.onde.computador') }}</span>
              @if (troca.documento(); as nome) {
                <span class="tv-barra-divisor tv-barra-doc" aria-hidden="true"></span>
                <span class="tv-barra-doc tv-reticencias" data-testid="barra-documento">{{ nome }}</span>
              }
              <kbd class="tv-barra-tecla">{{ atalho(1) }}</kbd>
            </button>
            <button type="button" role="tab" class="tv-barra-aba" data-lugar="assinaturas" [attr.aria-selected]="lugar() === 'assinaturas'" [title]="t('moldura.assinaturas.dica') + ' (' + atalho(2) + ')'" (click)="trocar('assinaturas')">
              <tv-icone class="tv-barra-aba-icone" [nome]="onde.online() ? 'nuvem' : 'sem-conexao'" [tamanho]="18" />
              <span class="tv-longo">{{ t('moldura.assinaturas') }}</span><span class="tv-curto">{{ t('moldura.assinaturas.curto') }}</span>
              <span class="tv-barra-onde">· {{ onde.online() ? t('moldura.onde.online') : t('moldura.onde.offline') }}</span>
              @if (suaVez() !== null) {
                <span class="tv-barra-contador" [attr.aria-label]="t('moldura.suaVez', { n: suaVez() })">{{ suaVez() }}</span>
              }
              <kbd class="tv-barra-tecla">{{ atalho(2) }}</kbd>
            </button>
          </div>
          @if (voltarAoPdf()) {
            <button type="button" class="tv-barra-voltar" [title]="t('moldura.voltarAoPdf.dica', { nome: troca.documento() })" (click)="trocar('editor')" data-testid="barra-voltar">
              <tv-icone nome="anterior" [tamanho]="16" />{{ t('moldura.voltarAoPdf') }}
            </button>
          }
        }
      } @else {
        <span class="tv-barra-assinando">
          <span class="tv-barra-assinando-rotulo">{{ t('moldura.assinando') }}</span>
          @if (documento(); as d) {
            <span class="tv-barra-divisor" aria-hidden="true"></span>
            <span class="tv-reticencias" [title]="d">{{ d }}</span>
          }
        </span>
      }
      <span class="tv-barra-espaco"></span>
      <div class="tv-barra-acoes">
        @if (modo() === 'quem-assina') {
          <span class="tv-barra-seguro" [title]="t('moldura.assinando.seguro')"><tv-icone nome="cadeado" [tamanho]="16" />{{ t('moldura.assinando.seguro') }}</span>
          <a class="tv-barra-botao" href="/ajuda" target="_blank" rel="noopener" [title]="t('moldura.ajuda')" [attr.aria-label]="t('moldura.ajuda')"><tv-icone nome="ajuda" [tamanho]="20" /></a>
        } @else {
          @if (versaoNova(); as v) {
            <button type="button" class="tv-barra-pilula tv-barra-versao" data-test="aviso-de-versao-nova" [title]="t('atualizacao.barra.titulo', { versao: v.versao })" (click)="atualizacao.verNovidades()">
              <span class="tv-barra-ponto" aria-hidden="true"></span>
              @switch (v.fase) {
                @case ('baixando') {
                  <span>{{ t('atualizacao.barra.baixando', { versao: v.versao, progresso: v.progresso ?? 0 }) }}</span>
                }
                @case ('pronta') {
                  <strong>{{ t('atualizacao.barra.pronta', { versao: v.versao }) }}</strong>
                }
                @default {
                  <span class="tv-barra-versao-texto">{{ t('atualizacao.barra', { versao: v.versao }) }} — </span><strong>{{ t('atualizacao.barra.acao') }}</strong>
                }
              }
            </button>
          }
          @switch (sinalDoToken()) {
            @case ('ligado') {
              <a class="tv-barra-pilula tv-barra-token" data-token="ligado" routerLink="/para-assinar" [title]="dicaDoToken()">
                <span class="tv-barra-luz" aria-hidden="true"></span><tv-icone nome="token" [tamanho]="16" />{{ t('token.ligado') }}
              </a>
            }
            @case ('conectado') {
              <button type="button" class="tv-barra-pilula tv-barra-token" data-token="conectado" [title]="dicaDoToken()" [attr.aria-label]="dicaDoToken()" (click)="abrirJanelaDoToken()">
                <span class="tv-barra-luz" aria-hidden="true"></span><tv-icone nome="token" [tamanho]="16" />{{ t('token.conectado') }}
                <span class="tv-barra-token-nome">{{ primeiroNomeDoToken() }}</span>
              </button>
            }
            @case ('sem-driver') {
              <button type="button" class="tv-barra-pilula tv-barra-token aviso" data-token="sem-driver" [title]="dicaDoToken()" [attr.aria-label]="dicaDoToken()" (click)="abrirJanelaDoToken()">
                <tv-icone nome="atencao" [tamanho]="16" />{{ t('token.semDriver') }}
              </button>
            }
            @case ('nenhum') {
              <button type="button" class="tv-barra-pilula tv-barra-token nenhum" data-token="nenhum" [title]="dicaDoToken()" [attr.aria-label]="dicaDoToken()" (click)="abrirJanelaDoToken()">
                <tv-icone nome="token" [tamanho]="16" /><span class="tv-barra-token-nome">{{ t('token.nenhum') }}</span>
              </button>
            }
          }
          @if (noNavegador) {
            <a class="tv-barra-pilula tv-barra-largo" href="/download" [title]="t('moldura.baixarApp.dica')" data-testid="barra-baixar-app">
              <tv-icone nome="app-de-computador" [tamanho]="16" />{{ t('moldura.baixarApp') }}
            </a>
          }
          @if (noNavegador) {
            <a class="tv-barra-botao tv-barra-ajuda" routerLink="/ajuda" [title]="t('moldura.ajuda')" [attr.aria-label]="t('moldura.ajuda')"><tv-icone nome="ajuda" [tamanho]="20" /></a>
          } @else {
            <button type="button" class="tv-barra-botao tv-barra-ajuda" [title]="t('moldura.ajuda')" [attr.aria-label]="t('moldura.ajuda')" (click)="abrirNoPainel('/ajuda')" data-testid="barra-ajuda"><tv-icone nome="ajuda" [tamanho]="20" /></button>
          }
          @if (sessao.autenticado()) {
            @if (noNavegador) {
              <a class="tv-barra-conta" routerLink="/perfil" [attr.aria-label]="t('moldura.contaDe', { nome: nomeCompleto() })" [title]="t('moldura.contaDe', { nome: nomeCompleto() })">
                <span class="tv-barra-avatar" data-testid="barra-iniciais">{{ iniciaisDoUsuario() }}</span><span class="tv-barra-primeiro">{{ primeiroNomeDoUsuario() }}</span>
              </a>
            } @else {
              <button type="button" class="tv-barra-conta" [attr.aria-label]="t('moldura.contaDe', { nome: nomeCompleto() })" (click)="abrirNoPainel('/perfil')" data-testid="barra-conta">
                <span class="tv-barra-avatar" data-testid="barra-iniciais">{{ iniciaisDoUsuario() }}</span><span class="tv-barra-primeiro">{{ primeiroNomeDoUsuario() }}</span>
              </button>
            }
          } @else if (noNavegador) {
            <a class="tv-barra-pilula tv-barra-entrar" routerLink="/entrar">{{ t('moldura.entrar') }}</a>
          } @else {
            <button type="button" class="tv-barra-botao" [title]="t('moldura.conta')" [attr.aria-label]="t('moldura.conta')" (click)="abrirNoPainel('/perfil')" data-testid="barra-conta">
              <tv-icone nome="pessoa" [tamanho]="20" />
            </button>
          }
        }
      </div>
    </nav>
    @if (janelaDoToken()) {
      <tv-janela-do-certificado [token]="onde.token()" (fechar)="fecharJanelaDoToken()" (paraAssinar)="paraAssinar()" />
    }
  `,
  styles: `
    :host { display: block; position: relative; z-index: 1000; height: 44px; color-scheme: dark; font-family: var(--tv-fonte-titulo, var(--tv-fonte-texto, sans-serif)); user-select: none; }
    .tv-barra { display: flex; align-items: center; gap: 8px; height: 44px; padding: 0 10px; background: var(--tv-grafite-900, #1d222c); color: #f1f3f6; font-size: 13px; box-sizing: border-box; }
    :host-context([data-tema=escuro]) .tv-barra { background: var(--tv-grafite-950, #12151b); border-bottom: 1px solid #ffffff1f; }
    button, a { font: inherit; color: inherit; }
    .tv-barra-marca { width: 34px; height: 34px; flex: none; display: inline-flex; align-items: center; justify-content: center; padding: 0; border: 0; border-radius: 8px; background: transparent; cursor: pointer; box-shadow: inset 0 0 0 1px #ffffff2e; }
    .tv-barra-menu, .tv-barra-botao { display: inline-flex; align-items: center; justify-content: center; width: 34px; height: 34px; padding: 0; border: 0; border-radius: 8px; background: transparent; cursor: pointer; text-decoration: none; }
    .tv-barra-menu:hover, .tv-barra-botao:hover, .tv-barra-marca:hover { background: #ffffff1a; }
    @media (min-width: 1024px) { .tv-barra-menu { display: none; } }
    .tv-barra-abas { display: flex; align-self: stretch; align-items: flex-end; gap: 2px; min-width: 0; }
    .tv-barra-aba { display: flex; align-items: center; gap: 6px; height: 39px; margin-top: 5px; padding: 0 14px; max-width: 460px; min-width: 0; border: 0; border-radius: 8px 8px 0 0; background: transparent; color: #f1f3f6bf; cursor: pointer; white-space: nowrap; position: relative; }
    .tv-barra-aba:hover { background: #ffffff14; }
    .tv-barra-aba[aria-selected=true] { background: var(--tv-fundo-pagina, #f1f3f6); color: var(--tv-texto, #1d222c); font-weight: 700; }
    .tv-barra-aba[aria-selected=true]::before { content: ''; position: absolute; left: 0; right: 0; top: 0; height: 3px; border-radius: 8px 8px 0 0; background: var(--tv-primaria, #3366ff); }
    .tv-barra-aba[aria-selected=true] .tv-barra-aba-icone { color: var(--tv-primaria, #3366ff); }
    .tv-barra-aba .tv-barra-aba-icone { opacity: 0.75; }
    .tv-barra-aba[aria-selected=true] .tv-barra-aba-icone { opacity: 1; }
    .tv-curto { display: none; }
    .tv-barra-onde { opacity: 0.75; font-weight: 400; }
    .tv-barra-divisor { width: 1px; height: 16px; background: currentColor; opacity: 0.3; flex: none; }
    .tv-reticencias { overflow: hidden; text-overflow: ellipsis; white-space: nowrap; min-width: 0; }
    .tv-barra-tecla { font: 11px var(--tv-fonte-mono, monospace); padding: 1px 5px; border-radius: 4px; border: 1px solid currentColor; opacity: 0.6; }
    .tv-barra-rotulo, .tv-barra-assinando { display: flex; align-items: center; gap: 6px; min-width: 0; white-space: nowrap; }
    .tv-barra-voltar { display: inline-flex; align-items: center; gap: 4px; height: 28px; padding: 0 10px; border: 1px solid #ffffff40; border-radius: 999px; background: transparent; cursor: pointer; white-space: nowrap; }
    .tv-barra-espaco { flex: 1; }
    .tv-barra-acoes { display: flex; align-items: center; gap: 8px; flex: none; }
    .tv-barra-pilula { display: inline-flex; align-items: center; gap: 6px; height: 28px; padding: 0 10px; border: 1px solid #ffffff33; border-radius: 999px; background: #ffffff0f; cursor: pointer; white-space: nowrap; text-decoration: none; }
    .tv-barra-token.aviso { color: #fcd34d; border-color: #fcd34d66; background: #fcd34d14; }
    .tv-barra-token.nenhum { color: #f1f3f6a6; border-style: dashed; background: transparent; }
    .tv-barra-luz { width: 8px; height: 8px; border-radius: 50%; background: var(--tv-sinal-online, #22c55e); }
    .tv-barra-ponto { width: 8px; height: 8px; border-radius: 50%; background: var(--tv-primaria, #3366ff); }
    .tv-barra-contador { display: inline-flex; min-width: 20px; height: 20px; padding: 0 6px; border-radius: 999px; background: var(--tv-primaria, #3366ff); color: #fff; font-size: 11px; align-items: center; justify-content: center; text-decoration: none; }
    .tv-barra-conta { display: inline-flex; align-items: center; gap: 6px; height: 34px; padding: 0 6px; border: 0; border-radius: 8px; background: transparent; cursor: pointer; text-decoration: none; }
    .tv-barra-avatar { width: 28px; height: 28px; border-radius: 50%; display: inline-flex; align-items: center; justify-content: center; background: var(--tv-primaria, #3366ff); color: #fff; font-size: 12px; font-weight: 700; }
    .tv-barra-seguro { display: inline-flex; align-items: center; gap: 6px; opacity: 0.8; white-space: nowrap; }
    @media (max-width: 1100px) { .tv-barra-largo { display: none; } }
    @media (max-width: 760px) {
      .tv-barra { gap: 4px; }
      .tv-barra-acoes { gap: 4px; }
      .tv-barra-ajuda, .tv-barra-primeiro, .tv-barra-token-nome, .tv-barra-versao-texto, .tv-barra-tecla, .tv-barra-doc, .tv-barra-onde, .tv-barra-seguro { display: none; }
      .tv-barra-aba { padding: 0 10px; }
    }
    @media (max-width: 520px) {
      .tv-longo { display: none; }
      .tv-curto { display: inline; }
      .tv-barra-aba { padding: 0 9px; gap: 6px; font-size: var(--tv-tam-sm, 12px); }
      .tv-barra-assinando-rotulo { display: none; }
    }
    @media (max-width: 380px) { .tv-barra-aba-icone { display: none !important; } }
  `,
  imports: [Icone, Marca, RouterLink, JanelaDoCertificado],
})
export class BarraTolvanesk {
  readonly modo = input('produto');
  readonly documento = input<string | null>(null);
  readonly comMenu = input(false);
  readonly menuAberto = input(false);
  readonly pedirMenu = output<void>();

  protected readonly t = tradutor(DICIONARIO);
  protected readonly troca = inject(TrocaDeAba);
  protected readonly sessao = inject(Sessao);
  protected readonly onde = inject(OndeEstou);
  protected readonly atualizacao = inject(AtualizacaoDoApp);
  private readonly sobre = inject(AberturaDoSobre);
  private readonly janela = inject(JANELA);
  private readonly doc = inject(DOCUMENT);
  private readonly router = inject(Router);

  readonly plataforma: Plataforma = inject(MODO_DA_BARRA) ?? 'web';
  protected readonly noNavegador = this.plataforma === 'web';
  /** Documents waiting for the user's signature; the pages that load the signing list fill it. */
  readonly quemAssina = { suaVez: signal<number | null>(null) };
  protected readonly suaVez = this.quemAssina.suaVez.asReadonly();
  readonly janelaDoToken = signal(false);

  private readonly caminho = signal(this.router.url);
  readonly lugar = computed(() => (this.noNavegador ? (ehCaminhoDoEditor(this.caminho()) ? 'editor' : 'assinaturas') : this.troca.aba()));
  readonly voltarAoPdf = computed(() => !this.noNavegador && this.lugar() === 'assinaturas' && this.troca.enviado() && this.troca.documento() !== null);
  protected readonly nomeCompleto = computed(() => {
    const n = this.sessao.usuario()?.['fullName'];
    return typeof n === 'string' ? n : '';
  });
  protected readonly iniciaisDoUsuario = computed(() => iniciais(this.nomeCompleto()));
  protected readonly primeiroNomeDoUsuario = computed(() => primeiroNome(this.nomeCompleto()));
  readonly sinalDoToken = computed<SinalDoToken | null>(() => {
    const token = this.onde.token();
    if (this.modo() !== 'produto' || !token) return null;
    if (this.noNavegador) return this.onde.ligacao === 'com' && token.tipo === 'conectado' && this.sessao.autenticado() ? 'ligado' : null;
    return token.tipo;
  });
  protected readonly dicaDoToken = computed(() => {
    const token = this.onde.token();
    const titular = token?.tipo === 'conectado' ? token.titular : '';
    switch (this.sinalDoToken()) {
      case 'conectado':
        return this.t('token.conectado.dica', { titular, data: token?.tipo === 'conectado' ? token.validoAte : '' });
      case 'ligado':
        return this.t('token.ligado.dica', { titular });
      case 'sem-driver':
        return this.t('token.semDriver.dica');
      default:
        return this.t('token.nenhum.dica');
    }
  });
  protected readonly primeiroNomeDoToken = computed(() => {
    const token = this.onde.token();
    return token?.tipo === 'conectado' ? token.titular.split(' ')[0] : '';
  });
  protected readonly dicaDoEditor = computed(() => {
    const nome = this.troca.documento();
    return nome !== null ? this.t('moldura.editor.dicaCom', { nome }) : this.t('moldura.editor.dica');
  });
  readonly versaoNova = computed(() => (this.modo() === 'produto' && this.atualizacao.temVersaoNova() ? this.atualizacao.estado() : null));
  private readonly mac: boolean;

  constructor() {
    let plataformaDoNavegador: unknown = '';
    try {
      plataformaDoNavegador = this.janela?.navigator?.platform;
    } catch {
      plataformaDoNavegador = '';
    }
    this.mac = ehMac(plataformaDoNavegador);
    this.troca.ligar();
    this.atualizacao.ligar();
    const destroy = inject(DestroyRef);
    this.onde.acompanharOTokenDoApp(destroy);
    const s = this.router.events.subscribe((e) => {
      if (e instanceof NavigationEnd) this.caminho.set(e.urlAfterRedirects);
    });
    destroy.onDestroy(() => s.unsubscribe());
    effect(() => {
      const aberta = this.janelaDoToken() && this.plataforma === 'app';
      this.doc.documentElement.classList.toggle(CLASSE_DA_BARRA_ABERTA, aberta);
    });
  }

  atalho(n: number): string {
    return this.mac ? `⌘${n}` : this.t('moldura.atalho', { n });
  }

  trocar(aba: 'editor' | 'assinaturas'): void {
    this.troca.trocar(aba);
  }

  abrirSobre(): void {
    void this.sobre.abrirDaBarra();
  }

  /** A page of the panel: the demonstration opens it; the desktop only brings the panel forward. */
  abrirNoPainel(caminho: string): void {
    if (this.plataforma === 'demonstracao') this.troca.abrirNoPainel(caminho);
    else if (this.plataforma === 'app') this.troca.trocar('assinaturas');
  }

  /**
   * In the desktop the bar's view is one strip high: the shell first lays it
   * over the window, and the popup opens only when it did.
   */
  async abrirJanelaDoToken(): Promise<void> {
    if (this.janelaDoToken()) return;
    if (this.plataforma === 'app') {
      const invocar = invokeDaPonte(this.janela);
      if (!invocar) return;
      try {
        await invocar('app_barra_aberta', { aberta: true });
      } catch {
        return;
      }
    }
    this.janelaDoToken.set(true);
  }

  fecharJanelaDoToken(): void {
    if (!this.janelaDoToken()) return;
    this.janelaDoToken.set(false);
    if (this.plataforma === 'app') void chamarOuNulo(invokeDaPonte(this.janela), 'app_barra_aberta', { aberta: false });
  }

  paraAssinar(): void {
    this.fecharJanelaDoToken();
    if (this.noNavegador) void this.router.navigateByUrl('/para-assinar');
    else this.abrirNoPainel('/para-assinar');
  }
}
