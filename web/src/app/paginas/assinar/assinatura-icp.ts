import { HttpClient, HttpHeaders } from '@angular/common/http';
import { Component, inject, input, output, signal } from '@angular/core';
import { firstValueFrom } from 'rxjs';

import { AssinaturaA3, PONTE_A3, PONTE_A3_REAL } from '../../a3/assinatura-a3';
import { MARCA_DO_APP } from '../../a3/ponte-a3';
import { PonteA3Simulada, cenarioA3 } from '../../a3/ponte-a3-simulada';
import { OndeEstou, hostDeDesenvolvimento } from '../../nucleo/onde-estou';
import { mensagemDeErro } from '../../comum/erros';
import { tradutor } from '../../idioma/tradutor';
import { ehComputador } from '../../nucleo/instalacao';
import { API_BASE_URL, JANELA, ORIGEM_LOCAL, dentroDoApp } from '../../nucleo/ambiente';
import { gravar, ler } from '../../nucleo/armazenamento';
import { DICIONARIO_ICP } from './dicionario-icp';

type Aba = 'a3' | 'a1' | 'assinador';

/** The ICP-Brasil block of the signing page: the A3 tab (with the program), the A1 file tab and another signer. */
@Component({
  selector: 'tv-assinatura-icp',
  template: `
    <div role="tablist" class="tv-abas-icp">
      @if (comA3()) {
        <button type="button" role="tab" data-testid="aba-a3" [attr.aria-selected]="aba() === 'a3'" (click)="trocar('a3')">
          <span class="tv-simbolo" data-icone="usb" aria-hidden="true"></span>{{ t('a3.aba') }}
        </button>
      }
      <button type="button" role="tab" data-testid="aba-a1" [attr.aria-selected]="aba() === 'a1'" (click)="trocar('a1')">
        <span class="tv-simbolo" data-icone="key" aria-hidden="true"></span>{{ t('icp.a1') }}
      </button>
      <button type="button" role="tab" data-testid="aba-assinador" [attr.aria-selected]="aba() === 'assinador'" (click)="trocar('assinador')">
        <span class="tv-simbolo" [attr.data-icone]="comA3() ? 'upload_file' : 'usb'" aria-hidden="true"></span>{{ comA3() ? t('a3.abaOutro') : t('icp.assinador') }}
      </button>
    </div>
    @if (entrada() === null) { <p class="tv-texto-3" data-testid="pendente">{{ t('icp.pendente') }}</p> }
    @if (erro(); as e) { <p class="tv-alerta tv-alerta--erro" role="alert" data-testid="erro-icp">{{ e }}</p> }
    @switch (aba()) {
      @case ('a3') {
        <tv-assinatura-a3 [token]="token()" [bearer]="bearer()" [entrada]="entrada()" [documento]="documento()" (assinado)="assinado.emit($event)" />
      }
      @case ('a1') {
        <div class="tv-a1" data-testid="a1">
          <label>{{ t('icp.a1.arquivo') }} <input type="file" accept=".pfx,.p12,application/x-pkcs12" data-testid="a1-arquivo" (change)="escolherA1($event)" /></label>
          <label>{{ t('icp.a1.senha') }} <input type="password" autocomplete="off" data-testid="a1-senha" [value]="senha()" (input)="senha.set($any($event.target).value)" /></label>
          @if (etapaA1(); as e) { <p data-testid="a1-etapa">{{ t(e) }}</p> }
          @if (certificadoA1(); as c) { <p data-testid="a1-certificado">{{ c }}</p> }
          <button type="button" class="tv-botao tv-botao--primario" data-testid="a1-assinar" [disabled]="ocupado() || !arquivo() || entrada() === null" (click)="assinarA1()">{{ t('icp.a1.assinar') }}</button>
        </div>
      }
      @case ('assinador') {
        @if (!comA3() && computador) {
          <p>{{ t('a3.temApp') }}</p>
          <button type="button" class="tv-botao tv-botao--secundario" data-testid="tem-app" (click)="temApp()">{{ t('a3.temAppBotao') }}</button>
        }
        <p class="tv-texto-3">{{ t('icp.assinador.indisponivel') }}</p>
      }
    }
  `,
  styles: `
    :host { display: flex; flex-direction: column; gap: var(--tv-esp-3, 12px); }
    .tv-abas-icp { display: flex; gap: 4px; flex-wrap: wrap; }
    .tv-abas-icp [aria-selected='true'] { font-weight: 700; border-bottom: 2px solid var(--tv-primaria); }
    .tv-a1 { display: flex; flex-direction: column; gap: 8px; }
  `,
  imports: [AssinaturaA3],
  providers: [
    {
      provide: PONTE_A3,
      useFactory: () => {
        const janela = inject(JANELA);
        if (!janela) return null;
        // Development hosts: the scripted bridge when the query or the place simulation asks for it.
        let hostLocal = '';
        try {
          hostLocal = new URL(inject(ORIGEM_LOCAL)).hostname;
        } catch {
          hostLocal = '';
        }
        if (hostDeDesenvolvimento(janela.location.hostname, hostLocal)) {
          const cenario = new URLSearchParams(janela.location.search).get('a3');
          const ligacao = inject(OndeEstou).simulacao.ligacao;
          if (cenario !== null || ligacao === 'com') return new PonteA3Simulada(cenarioA3(cenario, ligacao, dentroDoApp(janela)));
        }
        return dentroDoApp(janela) || ler('local', MARCA_DO_APP, janela) === '1' ? inject(PONTE_A3_REAL) : null;
      },
    },
  ],
})
export class AssinaturaIcp {
  protected readonly t = tradutor(DICIONARIO_ICP);
  private readonly janela = inject(JANELA);
  private readonly http = inject(HttpClient);
  private readonly api = inject(API_BASE_URL);
  protected readonly computador =
    !!this.janela && !dentroDoApp(this.janela) && ehComputador(navigator.userAgent, navigator.platform, navigator.maxTouchPoints ?? 0);

  readonly token = input.required<string>();
  readonly bearer = input<string | null>(null);
  readonly entrada = input<unknown>(null);
  readonly documento = input<string | null>(null);
  readonly assinado = output<Record<string, unknown>>();

  readonly comA3 = signal(inject(PONTE_A3) !== null);
  readonly aba = signal<Aba>(this.comA3() ? 'a3' : 'a1');
  readonly erro = signal<string | null>(null);
  readonly arquivo = signal<File | null>(null);
  readonly senha = signal('');
  readonly ocupado = signal(false);
  readonly etapaA1 = signal<string | null>(null);
  readonly certificadoA1 = signal<string | null>(null);

  trocar(aba: Aba): void {
    this.erro.set(null);
    this.aba.set(aba);
  }

  temApp(): void {
    gravar('local', MARCA_DO_APP, '1', this.janela);
    this.comA3.set(true);
    this.aba.set('a3');
  }

  escolherA1(ev: Event): void {
    this.arquivo.set((ev.target as HTMLInputElement).files?.[0] ?? null);
  }

  private base(): string {
    return `${this.api}/assinar/${encodeURIComponent(this.token())}`;
  }

  async assinarA1(): Promise<void> {
    const f = this.arquivo();
    const entrada = this.entrada();
    if (this.ocupado() || !f || entrada === null) return;
    this.ocupado.set(true);
    this.erro.set(null);
    this.certificadoA1.set(null);
    // Both calls go to the request this press began with, whatever the page's inputs turn to meanwhile.
    const base = this.base();
    let bytes: Uint8Array | null = null;
    try {
      this.etapaA1.set('icp.etapa.abrindo');
      const m = await import('../../a1/modulo-a1');
      bytes = new Uint8Array(await f.arrayBuffer());
      const cert = await m.abrirCertificado(bytes, this.senha());
      bytes.fill(0);
      bytes = null;
      this.limparA1();
      const impedimento = m.impedimentoDeUso(cert.cadeia[0], new Date());
      if (impedimento) throw new Error(this.textoDoImpedimento(impedimento, cert));
      this.etapaA1.set('icp.etapa.conferindo');
      const prep = await firstValueFrom(this.http.post<{ id?: unknown; certificado?: unknown; atributosAssinados?: unknown }>(`${base}/icp/a1/preparar`, { cadeia: cert.cadeia.map(m.paraBase64) }));
      if (typeof prep?.id !== 'string' || typeof prep.atributosAssinados !== 'string') throw new Error(this.t('icp.erro.assinar'));
      // The certificate that signs, read from the file: the service's own words for it could name the
      // person while another certificate of the file were the one in the signature.
      this.certificadoA1.set(this.t('icp.a1.certificado', { titular: cert.titular, emissor: cert.emissor }));
      this.etapaA1.set('icp.etapa.assinando');
      const cms = await m.assinarAtributos(m.deBase64(prep.atributosAssinados), cert);
      const bearer = this.bearer();
      const r = await firstValueFrom(
        this.http.post<Record<string, unknown>>(`${base}/icp/a1/concluir`, { id: prep.id, cms: m.paraBase64(cms), assinatura: entrada }, bearer ? { headers: new HttpHeaders({ Authorization: `Bearer ${bearer}` }) } : {}),
      );
      this.assinado.emit(r ?? {});
    } catch (e) {
      this.erro.set(await this.textoDoErroA1(e));
    } finally {
      bytes?.fill(0);
      this.limparA1();
      this.etapaA1.set(null);
      this.ocupado.set(false);
    }
  }

  private limparA1(): void {
    this.senha.set('');
    this.arquivo.set(null);
    const campo = this.janela?.document.querySelector<HTMLInputElement>('[data-testid=a1-arquivo]');
    if (campo) campo.value = '';
  }

  private textoDoImpedimento(i: string, c: { validoDesde: Date; validoAte: Date }): string {
    if (i === 'vencido') return this.t('icp.erro.vencido', { data: c.validoAte.toLocaleDateString('pt-BR') });
    if (i === 'ainda-nao-vale') return this.t('icp.erro.aindaNaoVale', { data: c.validoDesde.toLocaleDateString('pt-BR') });
    return this.t(i === 'sem-uso-de-assinatura' ? 'icp.erro.semUso' : 'icp.erro.semFinalidade');
  }

  private async textoDoErroA1(e: unknown): Promise<string> {
    const { ERROS_DO_A1 } = await import('../../a1/modulo-a1');
    const m = e instanceof Error ? e.message : null;
    if (m === ERROS_DO_A1.senha) return this.t('icp.erro.senha');
    if (m === ERROS_DO_A1.semChave) return this.t('icp.erro.semChave');
    if (m === ERROS_DO_A1.semPar) return this.t('icp.erro.semPar');
    if (m === ERROS_DO_A1.semParIlegivel) return this.t('icp.erro.semParIlegivel');
    if (m === ERROS_DO_A1.atributos) return this.t('icp.erro.atributos');
    if (m === ERROS_DO_A1.outraChave) return this.t('icp.erro.outraChave');
    if (e instanceof Error && !('status' in e)) return e.message;
    return mensagemDeErro(e, this.t('icp.erro.assinar'));
  }
}
