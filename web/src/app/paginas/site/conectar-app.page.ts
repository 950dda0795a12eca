import { HttpClient } from '@angular/common/http';
import { Component, computed, inject, signal } from '@angular/core';
import { ActivatedRoute, Router } from '@angular/router';
import { firstValueFrom } from 'rxjs';

import { Marca } from '../../comum/marca';
import { mensagemDeErro } from '../../comum/erros';
import { registrarTraducoes } from '../../idioma/servidor';
import { SeletorDeIdioma } from '../../idioma/seletor-de-idioma';
import { tradutor } from '../../idioma/tradutor';
import { API_BASE_URL, JANELA } from '../../nucleo/ambiente';
import { lerPedidoDeConexao, linkDeConexao } from '../../nucleo/conexao';
import { noPainelDoApp } from '../../sessao/ponte';
import { Sessao } from '../../sessao/sessao';
import { sairDaConta } from '../painel/saida';
import { DICIONARIO_DE_CONECTAR } from './conectar-app.dicionario';

registrarTraducoes({
  'en-US': {
    'Pedido de conexão inválido. Abra o app e clique em "Entrar pelo navegador" de novo.':
      'Invalid connection request. Open the app and click "Sign in with your browser" again.',
  },
  'es-MX': {
    'Pedido de conexão inválido. Abra o app e clique em "Entrar pelo navegador" de novo.':
      'Solicitud de conexión no válida. Abre la app y haz clic en "Iniciar sesión con el navegador" de nuevo.',
  },
});

const LINHA_DO_APARELHO = {
  linux: 'conectar.aparelhoLinux',
  windows: 'conectar.aparelhoWindows',
  macos: 'conectar.aparelhoMacos',
} as const;

/** The site page, in the user's browser, that hands the desktop program a one-time sign-in code. */
@Component({
  selector: 'tv-conectar-app-page',
  template: `
    <div class="tv-conectar" data-pagina="conectar-app">
      <div class="tv-conectar-coluna">
        <header class="tv-conectar-topo">
          <a href="/" [attr.aria-label]="t('porta.paginaInicial')"><tv-marca [tamanho]="30" /></a>
          <tv-seletor-de-idioma />
        </header>
        <main class="tv-conectar-caixa">
          @if (noApp) {
            <h1 class="porta-titulo">{{ t('conectar.titulo') }}</h1>
            <p class="tv-texto-2" data-testid="texto">{{ t('conectar.noApp') }}</p>
          } @else if (!pedido) {
            <h1 class="porta-titulo">{{ t('conectar.invalidoTitulo') }}</h1>
            <p class="tv-texto-2" data-testid="texto">{{ t('conectar.invalidoTexto') }}</p>
          } @else if (linkDoApp(); as link) {
            <h1 class="porta-titulo">{{ t('conectar.prontoTitulo') }}</h1>
            <p class="tv-texto-2" data-testid="texto">{{ t('conectar.prontoTexto') }}</p>
            <a class="tv-botao tv-botao--primario tv-botao--grande tv-botao--bloco" data-testid="abrir-app" [attr.href]="link">
              <span class="tv-simbolo" data-icone="open_in_new" aria-hidden="true"></span>{{ t('conectar.abrirApp') }}
            </a>
          } @else {
            <h1 class="porta-titulo">{{ t('conectar.titulo') }}</h1>
            <p class="tv-texto-2" data-testid="texto">{{ t('conectar.descricao') }}</p>
            <div class="tv-conectar-pedido">
              <div class="tv-conectar-linha">
                <span class="tv-simbolo" data-icone="account_circle" aria-hidden="true"></span>
                <div>
                  <div class="tv-texto-3">{{ t('conectar.conta') }}</div>
                  <strong data-testid="nome">{{ nome() }}</strong>
                  <div data-testid="email">{{ email() }}</div>
                </div>
              </div>
              <div class="tv-conectar-linha">
                <span class="tv-simbolo" data-icone="desktop_windows" aria-hidden="true"></span>
                <div>
                  <div class="tv-texto-3">{{ t('conectar.aparelho') }}</div>
                  <div data-testid="aparelho">{{ aparelho() }}</div>
                </div>
              </div>
            </div>
            <button type="button" class="tv-botao tv-botao--primario tv-botao--grande tv-botao--bloco" data-testid="conectar" [disabled]="ocupado()" (click)="conectar()">
              @if (ocupado()) {
                <span class="tv-carregando" aria-hidden="true"></span>{{ t('conectar.conectando') }}
              } @else {
                {{ t('conectar.conectar') }}
              }
            </button>
            <button type="button" class="tv-botao tv-botao--secundario tv-botao--grande tv-botao--bloco" data-testid="outra-conta" [disabled]="ocupado()" (click)="outraConta()">
              {{ t('conectar.outraConta') }}
            </button>
            <p class="tv-texto-3">{{ t('conectar.aviso') }}</p>
            @if (erro(); as e) {
              <div class="tv-alerta tv-alerta--erro" role="alert" data-testid="erro">
                <span class="tv-simbolo" data-icone="error" aria-hidden="true"></span>{{ e }}
              </div>
            }
          }
        </main>
      </div>
      <div class="tv-conectar-vazio"></div>
    </div>
  `,
  styles: `
    .tv-conectar { display: flex; min-height: 100vh; background: var(--tv-fundo-pagina); }
    .tv-conectar-coluna { flex: 1; display: flex; flex-direction: column; padding: var(--tv-esp-4, 16px); }
    .tv-conectar-topo { display: flex; align-items: center; justify-content: space-between; }
    .tv-conectar-caixa { width: 100%; max-width: 400px; margin: var(--tv-esp-6, 24px) auto; display: flex; flex-direction: column; gap: var(--tv-esp-3, 12px); }
    .tv-conectar-pedido { border: 1px solid var(--tv-linha); border-radius: var(--tv-raio-2, 8px); padding: var(--tv-esp-3, 12px); display: flex; flex-direction: column; gap: var(--tv-esp-3, 12px); }
    .tv-conectar-linha { display: flex; gap: var(--tv-esp-3, 12px); align-items: flex-start; overflow-wrap: anywhere; }
    .tv-conectar-vazio { display: none; }
    @media (min-width: 640px) and (min-height: 700px) { .tv-conectar-caixa { margin: auto; } }
    @media (min-width: 1024px) { .tv-conectar-vazio { display: block; min-width: 420px; flex: 0 0 40%; } }
  `,
  imports: [Marca, SeletorDeIdioma],
})
export class ConectarAppPage {
  protected readonly t = tradutor(DICIONARIO_DE_CONECTAR);
  private readonly http = inject(HttpClient);
  private readonly api = inject(API_BASE_URL);
  private readonly janela = inject(JANELA);
  private readonly router = inject(Router);
  private readonly sessao = inject(Sessao);

  protected readonly pedido = lerPedidoDeConexao(inject(ActivatedRoute).snapshot.queryParamMap);
  protected readonly noApp = noPainelDoApp(this.janela);
  protected readonly ocupado = signal(false);
  protected readonly erro = signal<string | null>(null);
  protected readonly linkDoApp = signal<string | null>(null);
  protected readonly aparelho = computed(() => this.t(this.pedido?.aparelho ? LINHA_DO_APARELHO[this.pedido.aparelho] : 'conectar.aparelhoDesconhecido'));
  protected readonly nome = computed(() => texto(this.sessao.usuario()?.['fullName']));
  protected readonly email = computed(() => texto(this.sessao.usuario()?.['email']));

  async conectar(): Promise<void> {
    const pedido = this.pedido;
    if (!pedido || this.ocupado() || this.noApp) return;
    this.erro.set(null);
    this.ocupado.set(true);
    try {
      const r = await firstValueFrom(
        this.http.post<{ codigo?: unknown }>(`${this.api}/auth/app/codigo`, { desafio: pedido.desafio, estado: pedido.estado, aparelho: pedido.aparelho }),
      );
      const link = linkDeConexao(r?.codigo, pedido.estado);
      if (!link) throw new Error('sem código');
      this.linkDoApp.set(link);
      this.irPara(link);
    } catch (e) {
      this.erro.set(mensagemDeErro(e, this.t('conectar.erro')));
    } finally {
      this.ocupado.set(false);
    }
  }

  outraConta(): void {
    const aqui = this.router.url;
    sairDaConta(this.sessao, this.http, this.api);
    void this.router.navigate(['/entrar'], { queryParams: { destino: aqui } });
  }

  /** Sends the browser to the program's link (the browser offers to open the program). */
  private irPara(link: string): void {
    try {
      this.janela?.location.assign(link);
    } catch {
      // The button stays on the page.
    }
  }
}

function texto(v: unknown): string {
  return typeof v === 'string' ? v : '';
}
