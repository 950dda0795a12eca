import { HttpClient } from '@angular/common/http';
import { Injectable, InjectionToken, computed, inject, signal } from '@angular/core';
import { firstValueFrom } from 'rxjs';

import { MARCA_DO_APP } from '../../a3/ponte-a3';
import { JANELA, API_BASE_URL, dentroDoApp } from '../../nucleo/ambiente';
import { ler, gravar, remover } from '../../nucleo/armazenamento';
import { ehComputador } from '../../nucleo/instalacao';
import { chamarOuNulo, invokeDaPonte } from '../../sessao/ponte';
import { Sessao } from '../../sessao/sessao';

export const INTERVALO_DO_AVISO_MS = 86_400_000;
export const VERSAO_AVISAVEL = /^[0-9A-Za-z.-]{1,20}$/;
export const CHAVE_DO_AVISO = 'tolvanesk:app-avisou-em:';
export const JANELA_DA_PASSAGEM_MS = 2500;

const TELAS = new Set(['documentos', 'pastas', 'modelos', 'empresa', 'perfil', 'para-assinar', 'minhas-assinaturas', 'contatos', 'suporte', 'plataforma', 'editor', 'leitor']);

/** The address that opens a screen of the site in the program; a path it may not show opens the program alone. */
export function linkDoApp(tela: string | null | undefined): string {
  const caminho = (tela ?? '').split(/[?#]/)[0];
  const partes = caminho.split('/');
  const aceito =
    caminho.length <= 200 &&
    /^\/[A-Za-z0-9/_.-]*$/.test(caminho) &&
    !caminho.includes('//') &&
    !caminho.includes('..') &&
    !partes.includes('.') &&
    TELAS.has(partes[1] ?? '');
  return aceito ? `tolvanesk://abrir?tela=${caminho}` : 'tolvanesk://abrir';
}

export interface AmbienteDoAppDeComputador {
  janela: Window | null;
  noApp: boolean;
  ehComputador: boolean;
  versaoDoApp(): Promise<string | null>;
}

/** The program's version through the bridge: trimmed, or null without bridge, on failure or when empty. */
export async function versaoDoAppPelaPonte(janela: unknown): Promise<string | null> {
  const v = await chamarOuNulo(invokeDaPonte(janela), 'app_versao');
  return typeof v === 'string' && v.trim() !== '' ? v.trim() : null;
}

export const AMBIENTE_DO_APP_DE_COMPUTADOR = new InjectionToken<AmbienteDoAppDeComputador>('AMBIENTE_DO_APP_DE_COMPUTADOR', {
  providedIn: 'root',
  factory: () => {
    const janela = inject(JANELA);
    const nav = janela?.navigator;
    return {
      janela,
      noApp: dentroDoApp(janela),
      ehComputador: !!nav && ehComputador(nav.userAgent, nav.platform, nav.maxTouchPoints ?? 0),
      versaoDoApp: () => versaoDoAppPelaPonte(janela),
    };
  },
});

/** The desktop program as the site sees it; here, the report of its version to the account. */
@Injectable({ providedIn: 'root' })
export class AppDeComputador {
  private readonly ambiente = inject(AMBIENTE_DO_APP_DE_COMPUTADOR);
  private readonly sessao = inject(Sessao);
  private readonly http = inject(HttpClient, { optional: true });
  private readonly api = inject(API_BASE_URL);
  private avisando = false;
  private cancelarVigia: (() => void) | null = null;

  readonly disponivel = !!this.ambiente.janela && !this.ambiente.noApp && this.ambiente.ehComputador;
  readonly marca = signal(ler('local', MARCA_DO_APP, this.ambiente.janela) === '1');
  readonly daConta = signal(false);
  readonly indicio = computed(() => (!this.disponivel ? null : this.marca() ? 'navegador' : this.daConta() ? 'conta' : null));

  /** The account's record of the program: seen when its `vistoEm` is a valid date. */
  informarDaConta(registro: unknown): void {
    const visto = typeof registro === 'object' && registro !== null ? (registro as { vistoEm?: unknown }).vistoEm : undefined;
    this.daConta.set(typeof visto === 'string' && !Number.isNaN(Date.parse(visto)));
  }

  link(tela: string | null | undefined): string {
    return linkDoApp(tela);
  }

  marcar(): void {
    gravar('local', MARCA_DO_APP, '1', this.ambiente.janela);
    this.marca.set(true);
  }

  esquecer(): void {
    remover('local', MARCA_DO_APP, this.ambiente.janela);
    this.marca.set(false);
  }

  /** Whether the browser handed over to the program: the page loses the focus or hides within 2.5 s. */
  acompanhar(): Promise<'abriu' | 'nao-abriu'> {
    this.cancelarVigia?.();
    const j = this.ambiente.janela;
    if (!j) return Promise.resolve('nao-abriu');
    return new Promise((ok) => {
      const fim = (r: 'abriu' | 'nao-abriu') => {
        j.removeEventListener('blur', aoSair);
        j.document.removeEventListener('visibilitychange', aoEsconder);
        clearTimeout(prazo);
        this.cancelarVigia = null;
        if (r === 'abriu') this.marcar();
        ok(r);
      };
      const aoSair = () => fim('abriu');
      const aoEsconder = () => {
        if (j.document.visibilityState === 'hidden') fim('abriu');
      };
      const prazo = setTimeout(() => fim('nao-abriu'), JANELA_DA_PASSAGEM_MS);
      j.addEventListener('blur', aoSair);
      j.document.addEventListener('visibilitychange', aoEsconder);
      this.cancelarVigia = () => fim('nao-abriu');
    });
  }

  /** Reports the program's version once a day per user; every failure is silent. */
  async avisarDoApp(agora = Date.now()): Promise<void> {
    const { janela, noApp } = this.ambiente;
    const id = this.sessao.usuario()?.['id'];
    if (!noApp || !janela || (typeof id !== 'string' && typeof id !== 'number') || !this.http || this.avisando) return;
    this.avisando = true;
    try {
      const chave = CHAVE_DO_AVISO + String(id);
      const antes = Number(ler('local', chave, janela));
      if (Number.isFinite(antes) && antes > 0 && agora - antes < INTERVALO_DO_AVISO_MS) return;
      const versao = await this.ambiente.versaoDoApp();
      if (!versao || !VERSAO_AVISAVEL.test(versao)) return;
      await firstValueFrom(this.http.post(`${this.api}/profile/app-de-computador`, { versao }));
      gravar('local', chave, String(agora), janela);
    } catch {
      // Silent: the next layout tries again.
    } finally {
      this.avisando = false;
    }
  }
}
