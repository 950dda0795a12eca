import { HttpClient } from '@angular/common/http';
import { Component, DestroyRef, InjectionToken, computed, inject, input, output, signal } from '@angular/core';

import { tradutor } from '../idioma/tradutor';
import { API_BASE_URL, JANELA } from '../nucleo/ambiente';
import { DICIONARIO_DA_ABA_A3 } from './dicionario-da-aba';
import type { A3Certificate } from './janela-do-token';
import { JanelaDoTokenComponent } from './janela-do-token';
import { PonteA3Simulada } from './ponte-a3-simulada';
import { MotivoDaRecusa, PassoA3, PonteA3, ServicoDeAssinatura, SituacaoDoApp, motivoDaRecusa, textoDaFalha } from './ponte-a3';

/** The real bridge or the development hosts' scripted one. */
export type PonteDoA3 = PonteA3 | PonteA3Simulada;

export type EtapaA3 =
  | 'procurando' | 'buscando-token' | 'sem-app' | 'fechado' | 'esperando-app' | 'sem-token' | 'sem-driver'
  | 'escolher' | 'pin' | 'bloqueado' | 'invalido' | 'erro' | 'assinando' | 'pronto';

/** The bridge the signing page offers, or null (no A3 tab). */
export const PONTE_A3 = new InjectionToken<PonteDoA3 | null>('PONTE_A3', { providedIn: 'root', factory: () => null });
/** A new bridge in a browser; null elsewhere. */
export const PONTE_A3_REAL = new InjectionToken<PonteA3 | null>('PONTE_A3_REAL', {
  providedIn: 'root',
  factory: () => {
    const janela = inject(JANELA);
    return janela ? new PonteA3(new ServicoDeAssinatura(inject(HttpClient), inject(API_BASE_URL)), janela) : null;
  },
});

const PASSOS = ['conferindo', 'no-token', 'selando'] as const;
const CHAVE_DO_PASSO = { conferindo: 'a3.passo.conferindo', 'no-token': 'a3.passo.noToken', selando: 'a3.passo.selando' } as const;

/** "YYYY-MM-DD" as "DD/MM/YYYY". */
export function dataDoCertificado(v: string): string {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(v);
  return m ? `${m[3]}/${m[2]}/${m[1]}` : v;
}

/** The A3 tab: finds the program and the token, lets the signer choose a certificate; the PIN goes in the program's window. */
@Component({
  selector: 'tv-assinatura-a3',
  host: { '[attr.data-etapa]': 'etapa()', 'aria-live': 'polite', class: 'tv-assinatura-a3' },
  template: `
    @if (etapa() !== 'pronto' && situacaoDoApp() === 'dentro-do-app') {
      <p class="tv-alerta" data-testid="no-app">{{ t('a3.noApp') }}</p>
    } @else if (etapa() !== 'pronto' && situacaoDoApp() === 'ligado') {
      <p class="tv-alerta" data-testid="ligado">{{ t('a3.ligado') }}</p>
    }
    @switch (etapa()) {
      @case ('procurando') { <p><span class="tv-carregando" aria-hidden="true"></span> {{ t('a3.procurando') }}</p> }
      @case ('buscando-token') { <p data-testid="buscando">{{ t('a3.buscando') }}</p> }
      @case ('sem-app') {
        <h3>{{ t('a3.semApp.titulo') }}</h3>
        <p>{{ t('a3.semApp.texto') }}</p>
        <ol><li>{{ t('a3.semApp.passo1') }}</li><li>{{ t('a3.semApp.passo2') }}</li><li>{{ t('a3.semApp.passo3') }}</li></ol>
        <p class="tv-texto-3">{{ t('a3.semApp.alternativa') }}</p>
        <a class="tv-botao tv-botao--primario" href="/download" target="_blank" rel="noopener">{{ t('a3.semApp.baixar') }}</a>
        <button type="button" class="tv-botao tv-botao--secundario" data-testid="ja-instalei" (click)="comecar()">{{ t('a3.semApp.jaInstalei') }}</button>
      }
      @case ('fechado') {
        <h3>{{ t('a3.fechado.titulo') }}</h3>
        <p>{{ t('a3.fechado.texto') }}</p>
        @if (codigo(); as c) { <p data-testid="codigo">{{ t('a3.codigo', { codigo: c }) }}</p> }
        <p class="tv-texto-3">{{ t('a3.fechado.naoAbriu') }}</p>
        <a class="tv-botao tv-botao--primario" data-testid="abrir-app" [attr.href]="link()" (click)="aoAbrirApp()">{{ t('a3.fechado.abrir') }}</a>
        <button type="button" class="tv-botao tv-botao--secundario" (click)="comecar()">{{ t('a3.procurarDeNovo') }}</button>
      }
      @case ('esperando-app') { <p><span class="tv-carregando" aria-hidden="true"></span> {{ t('a3.fechado.esperando') }}</p><p class="tv-texto-3">{{ t('a3.fechado.naoAbriu') }}</p> }
      @case ('sem-token') {
        <h3>{{ t('a3.semToken.titulo') }}</h3>
        <p>{{ t('a3.semToken.texto') }}</p>
        <ul><li>{{ t('a3.semToken.dica1') }}</li><li>{{ t('a3.semToken.dica2') }}</li><li>{{ t('a3.semToken.dica3') }}</li></ul>
        <button type="button" class="tv-botao tv-botao--secundario" data-testid="procurar" (click)="buscar()">{{ t('a3.procurarDeNovo') }}</button>
      }
      @case ('sem-driver') {
        <h3>{{ t('a3.semDriver.titulo') }}</h3>
        <p data-testid="sem-driver">{{ t('a3.semDriver.texto', { dispositivo: dispositivo() }) }}</p>
        <p>{{ t('a3.semDriver.comuns') }}</p>
        <ul><li>{{ t('a3.semDriver.safenet') }}</li><li>{{ t('a3.semDriver.watchdata') }}</li><li>{{ t('a3.semDriver.safesign') }}</li></ul>
        <p>{{ t('a3.semDriver.ondeBaixar') }}</p>
        <button type="button" class="tv-botao tv-botao--secundario" (click)="buscar()">{{ t('a3.procurarDeNovo') }}</button>
      }
      @case ('escolher') {
        <h3>{{ certificados().length > 1 ? t('a3.escolher.titulo') : t('a3.escolher.umTitulo') }}</h3>
        @if (certificados().length > 1) { <p>{{ t('a3.escolher.texto') }}</p> }
        <div role="radiogroup" [attr.aria-label]="t('a3.escolher.titulo')">
          @for (c of certificados(); track c.id) {
            <button type="button" role="radio" class="tv-certificado" [class.escolhido]="escolhido()?.id === c.id" [attr.aria-checked]="escolhido()?.id === c.id"
              [disabled]="recusa(c) !== null" [attr.data-id]="c.id" (click)="escolher(c.id)">
              <strong>{{ c.titular }}</strong>
              <span>{{ c.tipo }} · {{ c.cpf ?? c.cnpj ?? '' }}</span>
              <span>{{ c.emissor }} · {{ t('a3.escolher.em', { dispositivo: c.dispositivo }) }}</span>
              @switch (recusa(c)) {
                @case ('vencido') { <span>{{ t('a3.escolher.venceuEm', { data: data(c.validoAte) }) }}</span> }
                @case ('nao-icp') { <span>{{ t('a3.escolher.naoIcp') }}</span> }
                @case ('outro') { @if (c.mensagem) { <span>{{ c.mensagem }}</span> } <span [attr.title]="c.mensagem ?? null">{{ t('a3.escolher.naoServe') }}</span> }
                @default { <span>{{ t('a3.escolher.validoAte', { data: data(c.validoAte) }) }}</span> }
              }
            </button>
          }
        </div>
        <button type="button" class="tv-botao tv-botao--primario" data-testid="assinar" [disabled]="!escolhido() || entrada() === null" (click)="pedirPin()">{{ t('a3.assinarComToken') }}</button>
      }
      @case ('pin') {
        @if (!ponte.real) {
          @if (escolhido(); as c) {
            <tv-janela-do-token [documento]="documento()" [certificado]="c" [restantes]="restantes()" [ocupado]="ocupadoSinal()" (confirmado)="confirmarPin($event)" (cancelar)="cancelarPin()" />
          }
        } @else {
        <h3>{{ t('a3.pin.naJanela') }}</h3>
        <p>{{ t('a3.pin.naJanelaTexto') }}</p>
        @if (codigo(); as c) { <p data-testid="codigo">{{ t('a3.codigo', { codigo: c }) }}</p> }
        @if (pinErrado()) {
          <p class="tv-alerta tv-alerta--aviso" data-testid="pin-errado">{{ t('a3.pin.errado') }}
            @if (restantes() !== null) { {{ t('a3.pin.restantes', { n: restantes() }) }} }
          </p>
        }
        <button type="button" class="tv-botao tv-botao--secundario" data-testid="cancelar" (click)="cancelarNaPagina()">{{ t('a3.pin.cancelar') }}</button>
        }
      }
      @case ('bloqueado') {
        <h3>{{ t('a3.bloqueado.titulo') }}</h3>
        <p>{{ t('a3.bloqueado.texto') }}</p>
        <button type="button" class="tv-botao tv-botao--secundario" (click)="recomecar()">{{ t('a3.escolherOutro') }}</button>
      }
      @case ('invalido') {
        @let c = certificados()[0];
        @switch (recusa(c)) {
          @case ('vencido') { <h3>{{ t('a3.vencido.titulo') }}</h3><p data-testid="invalido">{{ t('a3.vencido.texto', { titular: c.titular, data: data(c.validoAte) }) }}</p> }
          @case ('nao-icp') { <h3>{{ t('a3.naoIcp.titulo') }}</h3><p data-testid="invalido">{{ t('a3.naoIcp.texto', { emissor: c.emissor }) }}</p> }
          @default { <h3>{{ t('a3.outro.titulo') }}</h3><p data-testid="invalido">{{ c.mensagem ?? '' }}</p> }
        }
        <p><strong>{{ c.titular }}</strong> · {{ c.tipo }} · {{ c.emissor }} · {{ t('a3.escolher.em', { dispositivo: c.dispositivo }) }}</p>
        <button type="button" class="tv-botao tv-botao--secundario" (click)="recomecar()">{{ t('a3.procurarDeNovo') }}</button>
      }
      @case ('erro') {
        <h3>{{ t('a3.erro.titulo') }}</h3>
        <p role="alert" data-testid="erro">{{ erro() }}</p>
        <button type="button" class="tv-botao tv-botao--secundario" data-testid="recomecar" (click)="comecar()">{{ t('a3.erro.recomecar') }}</button>
      }
      @case ('assinando') {
        <h3>{{ t('a3.assinando.titulo') }}</h3>
        <ol class="tv-passos">
          @for (p of passos; track p) {
            <li [attr.data-marca]="marca(p)" [attr.aria-current]="marca(p) === 'atual' ? 'step' : null">{{ t(chaveDoPasso[p]) }}</li>
          }
        </ol>
        <p>{{ t('a3.assinando.naoTire') }}</p>
      }
      @case ('pronto') {
        @let c = escolhido();
        <div class="tv-selo" aria-hidden="true">{{ t('a3.selo.linha1') }} · {{ t('a3.selo.linha2') }} · {{ c?.tipo }}</div>
        <h3>{{ t('a3.pronto.titulo') }}</h3>
        <p>{{ t('a3.pronto.texto', { tipo: c?.tipo ?? '', titular: c?.titular ?? '', emissor: c?.emissor ?? '' }) }}</p>
        <button type="button" class="tv-botao tv-botao--primario" data-testid="concluir" (click)="concluir()">{{ t('a3.pronto.concluir') }}</button>
      }
    }
    @if (etapa() === 'escolher' || etapa() === 'pin') { <p class="tv-texto-3">{{ t('a3.pinSoNoApp') }}</p> }
    @if (etapa() !== 'pronto') { <p class="tv-texto-3">{{ t('a3.chaveNoToken') }}</p> }
  `,
  imports: [JanelaDoTokenComponent],
  styles: `
    :host { display: flex; flex-direction: column; gap: var(--tv-esp-3, 12px); }
    .tv-certificado { display: flex; flex-direction: column; align-items: flex-start; text-align: left; width: 100%; padding: 8px; border: 1px solid var(--tv-linha); border-radius: 8px; background: var(--tv-superficie-1); }
    .tv-certificado.escolhido { border-color: var(--tv-primaria); }
    .tv-selo { width: 120px; height: 120px; border-radius: 50%; border: 3px solid var(--tv-primaria); display: flex; align-items: center; justify-content: center; text-align: center; font-size: 12px; }
  `,
})
export class AssinaturaA3 {
  protected readonly t = tradutor(DICIONARIO_DA_ABA_A3);
  protected readonly ponte = (inject(PONTE_A3) ?? inject(PONTE_A3_REAL)) as PonteDoA3;

  readonly token = input.required<string>();
  readonly bearer = input<string | null>(null);
  readonly entrada = input<unknown>(null);
  readonly documento = input<string | null>(null);
  readonly assinado = output<Record<string, unknown>>();

  readonly etapa = signal<EtapaA3>('procurando');
  readonly erro = signal<string | null>(null);
  readonly codigo = signal<string | null>(null);
  readonly link = signal('tolvanesk://assinar-a3');
  readonly situacaoDoApp = signal<SituacaoDoApp | null>(null);
  readonly dispositivo = signal('');
  readonly certificados = signal<A3Certificate[]>([]);
  readonly escolhido = signal<A3Certificate | null>(null);
  readonly passo = signal<PassoA3 | null>(null);
  readonly pinErrado = signal(false);
  readonly restantes = signal<number | null>(null);
  private ocupado = false;
  protected readonly ocupadoSinal = signal(false);
  private resultado: Record<string, unknown> | null = null;
  protected readonly passos = PASSOS;
  protected readonly chaveDoPasso = CHAVE_DO_PASSO;
  protected readonly data = dataDoCertificado;
  private readonly agora = computed(() => (this.certificados(), Date.now()));

  constructor() {
    queueMicrotask(() => {
      this.ponte.usar({ token: this.token(), bearer: () => this.bearer(), entrada: () => this.entrada() });
      void this.comecar();
    });
    inject(DestroyRef).onDestroy(() => {
      if (this.etapa() !== 'pronto') this.ponte.parar();
    });
  }

  recusa(c: A3Certificate | undefined): MotivoDaRecusa {
    return c ? motivoDaRecusa(c, this.agora()) : 'outro';
  }

  marca(p: PassoA3): 'feito' | 'atual' | 'depois' {
    const atual = this.passo();
    if (this.etapa() === 'pronto' || atual === 'pronto') return 'feito';
    const i = (PASSOS as readonly PassoA3[]).indexOf(p);
    const j = atual ? (PASSOS as readonly PassoA3[]).indexOf(atual) : -1;
    return i < j ? 'feito' : i === j ? 'atual' : 'depois';
  }

  async comecar(): Promise<void> {
    this.etapa.set('procurando');
    this.erro.set(null);
    let s: SituacaoDoApp;
    try {
      s = await this.ponte.procurarApp();
    } catch (e) {
      this.falhar(textoDaFalha(e));
      return;
    }
    this.codigo.set(this.ponte.codigo);
    this.link.set(this.ponte.linkParaAbrir);
    this.situacaoDoApp.set(s);
    if (s === 'nao-instalado') this.etapa.set('sem-app');
    else if (s === 'fechado') this.etapa.set('fechado');
    else await this.buscar();
  }

  async aoAbrirApp(): Promise<void> {
    this.etapa.set('esperando-app');
    if (await this.ponte.esperarApp()) {
      this.situacaoDoApp.set('aberto');
      await this.buscar();
    } else this.etapa.set('fechado');
  }

  async buscar(): Promise<void> {
    this.etapa.set('buscando-token');
    const r = await this.ponte.procurarCertificados();
    if (r.tipo === 'sem-token') this.etapa.set('sem-token');
    else if (r.tipo === 'sem-driver') {
      this.dispositivo.set(r.dispositivo);
      this.etapa.set('sem-driver');
    } else if (r.tipo === 'erro') this.falhar(r.mensagem);
    else {
      this.certificados.set(r.certificados);
      const agora = Date.now();
      if (r.certificados.length === 1 && motivoDaRecusa(r.certificados[0], agora) !== null) {
        this.etapa.set('invalido');
        return;
      }
      this.escolhido.set(r.certificados.find((c) => motivoDaRecusa(c, agora) === null) ?? null);
      this.etapa.set('escolher');
    }
  }

  escolher(id: string): void {
    const c = this.certificados().find((x) => x.id === id);
    if (c && this.recusa(c) === null) this.escolhido.set(c);
  }

  pedirPin(): void {
    if (!this.escolhido() || this.entrada() === null) return;
    this.restantes.set(null);
    this.pinErrado.set(false);
    this.etapa.set('pin');
    // The PIN is typed in the program's own window, never on this page.
    if (this.ponte.real) void this.confirmarPin('');
  }

  async confirmarPin(pin: string): Promise<void> {
    const c = this.escolhido();
    if (!c || this.ocupado || (!this.ponte.real && pin === '')) return;
    this.ocupado = true;
    this.ocupadoSinal.set(true);
    try {
      const r = await this.ponte.assinar(
        c,
        pin,
        (p) => {
          this.passo.set(p);
          if (p !== 'pronto') this.etapa.set('assinando');
        },
        (restantes) => {
          this.pinErrado.set(true);
          this.restantes.set(restantes);
        },
      );
      if (r === null) return;
      if (r.tipo === 'pin-errado') {
        this.pinErrado.set(true);
        this.restantes.set(r.restantes);
      } else if (r.tipo === 'pin-bloqueado') this.etapa.set('bloqueado');
      else if (r.tipo === 'cancelado') this.etapa.set('escolher');
      else if (r.tipo === 'assinado') {
        this.resultado = r.resultado;
        this.etapa.set('pronto');
      } else if (r.tipo === 'erro') this.falhar(r.mensagem);
    } finally {
      this.ocupado = false;
      this.ocupadoSinal.set(false);
    }
  }

  cancelarPin(): void {
    this.ocupado = false;
    this.ocupadoSinal.set(false);
    this.etapa.set('escolher');
  }

  recomecar(): void {
    if (this.ponte.real) void this.comecar();
    else void this.buscar();
  }

  cancelarNaPagina(): void {
    this.ponte.parar();
    this.ocupado = false;
    this.falhar(this.t('a3.cancelado'));
  }

  falhar(texto: string): void {
    this.erro.set(texto);
    this.etapa.set('erro');
  }

  concluir(): void {
    const c = this.escolhido();
    if (!c) return;
    if (!this.ponte.real && (!this.resultado || Object.keys(this.resultado).length === 0)) {
      this.assinado.emit({ assinado: true, concluido: false, documento: this.documento(), evento: 'a3-simulado', titular: c.titular, cpf: c.cpf, emissor: c.emissor, tipo: c.tipo, validoAte: c.validoAte });
      return;
    }
    if (this.resultado) this.assinado.emit(this.resultado);
  }
}
