import { HttpClient } from '@angular/common/http';
import { Injectable, InjectionToken, inject } from '@angular/core';
import { firstValueFrom } from 'rxjs';

import { JANELA, API_BASE_URL, dentroDoApp } from '../../nucleo/ambiente';
import { ler, gravar } from '../../nucleo/armazenamento';
import { chamarOuNulo, invokeDaPonte } from '../../sessao/ponte';
import { Sessao } from '../../sessao/sessao';

export const INTERVALO_DO_AVISO_MS = 86_400_000;
export const VERSAO_AVISAVEL = /^[0-9A-Za-z.-]{1,20}$/;
export const CHAVE_DO_AVISO = 'tolvanesk:app-avisou-em:';

export interface AmbienteDoAppDeComputador {
  janela: Window | null;
  noApp: boolean;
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
    return { janela, noApp: dentroDoApp(janela), versaoDoApp: () => versaoDoAppPelaPonte(janela) };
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
