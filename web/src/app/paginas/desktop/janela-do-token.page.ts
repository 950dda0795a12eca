import { Component, DestroyRef, PLATFORM_ID, computed, inject, signal } from '@angular/core';
import { isPlatformBrowser } from '@angular/common';

import { A3Certificate, JanelaDoTokenComponent } from '../../a3/janela-do-token';
import { DICIONARIO_A3 } from '../../a3/dicionario';
import { Icone } from '../../comum/icones/icone';
import { Marca } from '../../comum/marca';
import { tradutor } from '../../idioma/tradutor';
import { JANELA } from '../../nucleo/ambiente';
import { Invocar, invokeDaPonte } from '../../sessao/ponte';

/** The token window's state as the signing flow reports it. */
export interface EstadoDaJanela {
  readonly etapa: string;
  readonly codigo: string;
  readonly documento: string;
  readonly signatario: string | null;
  readonly titular: string | null;
  readonly emissor: string | null;
  readonly dispositivo: string | null;
  readonly restantes: number | null;
  readonly pinErrado: boolean;
  readonly mensagem: string | null;
  /** The identity of the open PIN request; the PIN is sent with it and counts only for it. */
  readonly pedidoDoPin: string | null;
}

export const INTERVALO_DA_JANELA = 400;
/**
 * A poll started this long after a PIN was handed over that still shows the
 * PIN request with the refusal flag is a new request: by then the flow has
 * taken that PIN to the token and come back.
 */
export const ESPERA_PARA_NOVO_PEDIDO = 1000;

const FINAIS = new Set(['pronto', 'bloqueado', 'erro', 'cancelado']);

interface Vista {
  readonly icone: string | null;
  readonly cor?: string;
  readonly titulo: string;
  readonly texto: string | null;
}

/** The token window: mirrors the signing request, asks for the PIN, cancels. */
@Component({
  selector: 'tv-janela-do-token-page',
  template: `
    @if (estado(); as e) {
      @if (certificado(); as c) {
        <tv-janela-do-token
          [noApp]="true"
          [documento]="e.documento"
          [certificado]="c"
          [codigo]="e.codigo || null"
          [ocupado]="enviando()"
          [restantes]="e.pinErrado ? (e.restantes ?? 0) : null"
          (confirmado)="enviarPin($event)"
          (cancelar)="cancelar()"
        />
      } @else {
        <div class="tv-jt" [attr.data-etapa]="e.etapa">
          <header class="tv-jt-topo"><tv-marca variante="icone" [tamanho]="22" /><span>{{ t('a3.janela.titulo') }}</span></header>
          <main class="tv-jt-corpo" aria-live="polite">
            @if (vista(); as v) {
              @if (v.icone) {
                <tv-icone [nome]="v.icone" [tamanho]="40" [style.color]="v.cor" data-testid="jt-icone" [attr.data-icone]="v.icone" />
              } @else {
                <span class="tv-jt-giro" aria-hidden="true" data-testid="jt-giro"></span>
              }
              <h1 data-testid="jt-titulo">{{ v.titulo }}</h1>
              @if (v.texto !== null) {
                <p data-testid="jt-texto">{{ v.texto }}</p>
              }
            }
            <dl class="tv-jt-dados">
              @if (e.documento) {
                <div><dt>{{ t('a3.janela.documento') }}</dt><dd data-testid="jt-documento">{{ e.documento }}</dd></div>
              }
              @if (e.dispositivo && e.etapa !== 'sem-driver') {
                <div><dt>{{ t('a3.app.dispositivo') }}</dt><dd data-testid="jt-dispositivo">{{ e.dispositivo }}</dd></div>
              }
            </dl>
            @if (e.codigo && e.etapa !== 'pronto') {
              <p class="tv-jt-codigo-rotulo">{{ t('a3.app.codigo') }}</p>
              <p class="tv-jt-codigo" data-testid="jt-codigo">{{ e.codigo }}</p>
            }
          </main>
          <footer class="tv-jt-rodape">
            <p><tv-icone nome="cadeado" [tamanho]="16" />{{ t('a3.chaveNoToken') }}</p>
            <button type="button" class="tv-botao tv-botao--secundario tv-botao--pequeno" (click)="cancelar()" data-testid="jt-rodape">
              {{ final() ? t('a3.app.fechar') : t('a3.janela.cancelar') }}
            </button>
          </footer>
        </div>
      }
    }
  `,
  styles: `
    :host { display: block; height: 100dvh; }
    .tv-jt { display: flex; flex-direction: column; height: 100%; background: var(--tv-fundo-pagina, #f1f3f6); }
    .tv-jt-topo { display: flex; align-items: center; gap: 8px; height: 40px; padding: 0 12px; background: var(--tv-grafite-900, #1d222c); color: #fff; font-weight: 600; font-size: 14px; }
    .tv-jt-corpo { flex: 1; display: flex; flex-direction: column; align-items: center; justify-content: center; gap: 8px; padding: 16px 24px; text-align: center; overflow: auto; }
    .tv-jt-corpo h1 { margin: 4px 0 0; font-size: 20px; }
    .tv-jt-corpo p { margin: 0; max-width: 36ch; }
    .tv-jt-giro { width: 32px; height: 32px; border-radius: 50%; border: 3px solid var(--tv-linha, #e1e5eb); border-top-color: var(--tv-primaria, #3366ff); animation: tv-jt-giro 0.9s linear infinite; }
    @keyframes tv-jt-giro { to { transform: rotate(360deg); } }
    .tv-jt-dados { margin: 8px 0 0; display: flex; flex-direction: column; gap: 4px; }
    .tv-jt-dados dt { font-size: 12px; color: var(--tv-texto-2, #4b5563); }
    .tv-jt-dados dd { margin: 0; overflow-wrap: anywhere; }
    .tv-jt-codigo-rotulo { font-size: 12px; color: var(--tv-texto-2, #4b5563); margin-top: 8px !important; }
    .tv-jt-codigo { font-family: var(--tv-fonte-mono, monospace); font-size: 22px; letter-spacing: 0.2em; }
    .tv-jt-rodape { display: flex; align-items: center; gap: 12px; padding: 10px 16px; border-top: 1px solid var(--tv-linha, #e1e5eb); }
    .tv-jt-rodape p { flex: 1; display: flex; gap: 6px; align-items: center; margin: 0; font-size: 12px; color: var(--tv-texto-2, #4b5563); }
  `,
  imports: [JanelaDoTokenComponent, Icone, Marca],
})
export class JanelaDoTokenPage {
  protected readonly t = tradutor(DICIONARIO_A3);
  private readonly invocar: Invocar | null;
  readonly estado = signal<EstadoDaJanela | null>(null);
  readonly enviando = signal(false);
  private textoDoEstado = '';
  /** When the last PIN was taken by the flow; polls started a while after it may clear `enviando`. */
  private pinEntregueEm: number | null = null;

  protected readonly final = computed(() => FINAIS.has(this.estado()?.etapa ?? ''));

  protected readonly certificado = computed<A3Certificate | null>(() => {
    const e = this.estado();
    if (!e || e.etapa !== 'pin' || e.titular === null) return null;
    return {
      id: 'no-token',
      titular: e.titular,
      cpf: null,
      emissor: e.emissor ?? '',
      tipo: this.t('a3.app.certificadoA3'),
      validoAte: '',
      icpBrasil: true,
      dispositivo: e.dispositivo ?? '',
    };
  });

  protected readonly vista = computed<Vista | null>(() => {
    const e = this.estado();
    if (!e) return null;
    const t = this.t;
    switch (e.etapa) {
      case 'pronto':
        return { icone: 'feito', cor: 'var(--tv-sucesso, #15803d)', titulo: t('a3.app.pronto'), texto: t('a3.app.prontoTexto') };
      case 'bloqueado':
        return { icone: 'cadeado', cor: 'var(--tv-erro, #b91c1c)', titulo: t('a3.bloqueado.titulo'), texto: t('a3.bloqueado.texto') };
      case 'erro':
        return { icone: 'atencao', cor: 'var(--tv-erro, #b91c1c)', titulo: t('a3.erro.titulo'), texto: e.mensagem ?? '' };
      case 'sem-token':
        return { icone: 'token', cor: 'var(--tv-primaria, #3366ff)', titulo: t('a3.app.semToken'), texto: t('a3.app.semTokenTexto') };
      case 'sem-driver':
        return { icone: 'token', titulo: t('a3.app.semDriver'), texto: t('a3.app.semDriverTexto', { dispositivo: e.dispositivo ?? '' }) };
      case 'na-pagina':
        return { icone: 'token', titulo: t('a3.app.naPagina'), texto: t('a3.app.naPaginaTexto') };
      case 'no-token':
        return { icone: null, titulo: t('a3.passo.noToken'), texto: t('a3.assinando.naoTire') };
      case 'selando':
        return { icone: null, titulo: t('a3.passo.selando'), texto: t('a3.assinando.naoTire') };
      case 'procurando':
        return { icone: null, titulo: t('a3.buscando'), texto: null };
      default:
        return { icone: null, titulo: t('a3.app.conferindo'), texto: null };
    }
  });

  constructor() {
    const janela = inject(JANELA);
    this.invocar = isPlatformBrowser(inject(PLATFORM_ID)) && janela ? invokeDaPonte(janela) : null;
    if (!this.invocar) return;
    const relogio = setInterval(() => void this.perguntar(), INTERVALO_DA_JANELA);
    inject(DestroyRef).onDestroy(() => clearInterval(relogio));
    void this.perguntar();
  }

  /** One poll; replies are applied as they arrive, overlapping polls included. */
  async perguntar(): Promise<void> {
    const invocar = this.invocar;
    if (!invocar) return;
    const comecou = Date.now();
    let resposta: unknown;
    try {
      resposta = await invocar('a3_janela_estado');
    } catch {
      return;
    }
    const novo = comoEstadoDaJanela(resposta);
    if (!novo) return;
    const antes = this.estado();
    if (!antes || antes.etapa !== novo.etapa || antes.pinErrado !== novo.pinErrado || antes.pedidoDoPin !== novo.pedidoDoPin) {
      this.enviando.set(false);
    } else if (
      this.enviando() &&
      novo.etapa === 'pin' &&
      novo.pinErrado &&
      this.pinEntregueEm !== null &&
      comecou - this.pinEntregueEm >= ESPERA_PARA_NOVO_PEDIDO
    ) {
      this.enviando.set(false);
    }
    const texto = JSON.stringify(novo);
    if (texto !== this.textoDoEstado) {
      this.textoDoEstado = texto;
      this.estado.set(novo);
    }
  }

  async enviarPin(pin: string): Promise<void> {
    const invocar = this.invocar;
    if (!invocar || this.enviando()) return;
    const pedidoDoPin = this.estado()?.pedidoDoPin ?? null;
    if (pedidoDoPin === null) return;
    this.enviando.set(true);
    this.pinEntregueEm = null;
    try {
      await invocar('a3_janela_pin', { pin, pedidoDoPin });
      this.pinEntregueEm = Date.now();
    } catch {
      this.enviando.set(false);
    }
  }

  cancelar(): void {
    const invocar = this.invocar;
    if (!invocar) return;
    invocar('a3_janela_cancelar').catch(() => undefined);
  }
}

function textoOuNulo(v: unknown): string | null {
  return typeof v === 'string' ? v : null;
}

/** The reply as a window state, or null when it is not one. */
export function comoEstadoDaJanela(v: unknown): EstadoDaJanela | null {
  if (typeof v !== 'object' || v === null || Array.isArray(v)) return null;
  const r = v as Record<string, unknown>;
  if (typeof r['etapa'] !== 'string') return null;
  const restantes = r['restantes'];
  return {
    etapa: r['etapa'],
    codigo: typeof r['codigo'] === 'string' ? r['codigo'] : '',
    documento: typeof r['documento'] === 'string' ? r['documento'] : '',
    signatario: textoOuNulo(r['signatario']),
    titular: textoOuNulo(r['titular']),
    emissor: textoOuNulo(r['emissor']),
    dispositivo: textoOuNulo(r['dispositivo']),
    restantes: typeof restantes === 'number' && Number.isInteger(restantes) ? restantes : null,
    pinErrado: r['pinErrado'] === true,
    mensagem: textoOuNulo(r['mensagem']),
    pedidoDoPin: textoOuNulo(r['pedidoDoPin']),
  };
}
