import { HttpClient } from '@angular/common/http';
import { Component, inject, signal } from '@angular/core';
import { ActivatedRoute, Router } from '@angular/router';
import { firstValueFrom } from 'rxjs';

import { mensagemDeErro } from '../../comum/erros';
import { tradutor } from '../../idioma/tradutor';
import { API_BASE_URL, JANELA } from '../../nucleo/ambiente';
import { appTemSessao, comoRegistroDeSessao, entrarPeloNavegador, noPainelDoApp } from '../../sessao/ponte';
import { Sessao } from '../../sessao/sessao';
import { DICIONARIO_DE_ENTRAR } from './entrar.dicionario';

type Provedor = 'google' | 'microsoft';
const provedorValido = (v: unknown): v is Provedor => v === 'google' || v === 'microsoft';

/** A destination inside this site only: a path, never another origin. */
export function destinoSeguro(v: unknown): string {
  return typeof v === 'string' && v.startsWith('/') && !v.startsWith('//') && !v.startsWith('/\\') ? v : '/app';
}

/** The sign-in page: e-mail and password, the providers, and in the program's panel the sign-in through the browser. */
@Component({
  selector: 'tv-login-page',
  template: `
    <main class="tv-pagina tv-pagina--estreita tv-entrar" data-pagina="entrar">
      <h1 class="porta-titulo">{{ t('entrar.titulo') }}</h1>
      @if (erro(); as e) {
        <div class="tv-alerta tv-alerta--erro" role="alert" data-testid="erro">{{ e }}</div>
      }
      @if (peloNavegador()) {
        <section class="tv-entrar-navegador" data-testid="pelo-navegador">
          @if (aguardandoNavegador()) {
            <div class="tv-alerta tv-alerta--aviso" data-testid="aguardando">
              <strong>{{ t('app.aguardandoTitulo') }}</strong> {{ t('app.aguardandoTexto') }}
            </div>
          }
          <button type="button" class="tv-botao tv-botao--primario tv-botao--bloco" data-testid="entrar-pelo-navegador" (click)="entrarPeloNavegador(null)">
            {{ aguardandoNavegador() ? t('app.abrirDeNovo') : t('app.entrarPeloNavegador') }}
          </button>
          <p class="tv-texto-3">{{ t('app.entrarPeloNavegadorDica') }}</p>
          <p class="tv-texto-3 tv-entrar-divisor">{{ t('app.ouNoApp') }}</p>
        </section>
      }
      <div class="tv-entrar-provedores">
        <button type="button" class="tv-botao tv-botao--secundario tv-botao--bloco" data-testid="google" (click)="entrarCom('google')">{{ t('entrar.google') }}</button>
        <button type="button" class="tv-botao tv-botao--secundario tv-botao--bloco" data-testid="microsoft" (click)="entrarCom('microsoft')">{{ t('entrar.microsoft') }}</button>
      </div>
      <form class="tv-entrar-form" (submit)="$event.preventDefault(); entrarComEmail()">
        <label>{{ t('entrar.email') }} <input type="email" name="email" autocomplete="username" [value]="email()" (input)="email.set($any($event.target).value)" /></label>
        <label>{{ t('entrar.senha') }} <input type="password" name="senha" autocomplete="current-password" [value]="senha()" (input)="senha.set($any($event.target).value)" /></label>
        <button type="submit" class="tv-botao tv-botao--bloco" data-testid="entrar-email" [class.tv-botao--primario]="!peloNavegador()" [class.tv-botao--secundario]="peloNavegador()" [disabled]="ocupado()">
          {{ ocupado() ? t('entrar.entrando') : t('entrar.entrar') }}
        </button>
      </form>
    </main>
  `,
  styles: `
    .tv-entrar { display: flex; flex-direction: column; gap: var(--tv-esp-3, 12px); max-width: 400px; margin: 0 auto; padding: var(--tv-esp-6, 24px) var(--tv-esp-4, 16px); }
    .tv-entrar-form, .tv-entrar-provedores, .tv-entrar-navegador { display: flex; flex-direction: column; gap: var(--tv-esp-2, 8px); }
    .tv-entrar-form label { display: flex; flex-direction: column; gap: 4px; }
  `,
})
export class LoginPage {
  protected readonly t = tradutor(DICIONARIO_DE_ENTRAR);
  private readonly http = inject(HttpClient);
  private readonly api = inject(API_BASE_URL);
  private readonly janela = inject(JANELA);
  private readonly router = inject(Router);
  private readonly sessao = inject(Sessao);
  private readonly consulta = inject(ActivatedRoute).snapshot.queryParamMap;
  private readonly painel = noPainelDoApp(this.janela);

  protected readonly peloNavegador = signal(false);
  protected readonly aguardandoNavegador = signal(false);
  protected readonly erro = signal<string | null>(null);
  protected readonly ocupado = signal(false);
  protected readonly email = signal('');
  protected readonly senha = signal('');

  constructor() {
    if (this.consulta.get('conexao') === 'falhou') this.erro.set(this.t('app.conexaoFalhou'));
    const provedor = this.consulta.get('provedor');
    if (!this.painel && provedorValido(provedor)) this.entrarCom(provedor);
    void this.prepararNoApp();
  }

  /** In the program's panel: sign in through the browser, at once when the query asks for it. */
  private async prepararNoApp(): Promise<void> {
    if (!this.painel || !(await appTemSessao(this.janela))) return;
    this.peloNavegador.set(true);
    if (this.consulta.get('navegador') === '1') await this.entrarPeloNavegador(null);
  }

  async entrarPeloNavegador(provedor: Provedor | null): Promise<void> {
    this.erro.set(null);
    if (await entrarPeloNavegador(provedor, this.janela)) this.aguardandoNavegador.set(true);
    else this.erro.set(this.t('app.navegadorNaoAbriu'));
  }

  entrarCom(provedor: Provedor): void {
    if (this.peloNavegador()) {
      void this.entrarPeloNavegador(provedor);
      return;
    }
    const q = new URLSearchParams({ idioma: this.t.idioma() });
    const destino = this.consulta.get('destino');
    if (destino) q.set('destino', destinoSeguro(destino));
    try {
      this.janela?.location.assign(`${this.api}/auth/oauth/${provedor}/inicio?${q}`);
    } catch {
      // Nothing else to do in a page without a window.
    }
  }

  async entrarComEmail(): Promise<void> {
    if (this.ocupado()) return;
    this.erro.set(null);
    this.ocupado.set(true);
    try {
      const r = comoRegistroDeSessao(await firstValueFrom(this.http.post(`${this.api}/auth/entrar`, { email: this.email(), senha: this.senha() })));
      if (!r) throw new Error('sem sessão');
      this.sessao.entrar(r);
      await this.router.navigateByUrl(destinoSeguro(this.consulta.get('destino')));
    } catch (e) {
      this.erro.set(mensagemDeErro(e, this.t('entrar.erro')));
    } finally {
      this.ocupado.set(false);
    }
  }
}
