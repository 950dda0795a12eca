import { DestroyRef, Injectable, Injector, PLATFORM_ID, effect, inject } from '@angular/core';
import { isPlatformBrowser } from '@angular/common';
import { HttpClient } from '@angular/common/http';
import { firstValueFrom } from 'rxjs';

import { API_BASE_URL } from '../nucleo/ambiente';
import { comoRegistroDeSessao } from './ponte';
import { emissaoDoToken, ehTokenDoApp, tokenExpirou } from './reivindicacoes';
import { Sessao } from './sessao';

export const IDADE_DE_RENOVAR = 24 * 60 * 60 * 1000;
const INTERVALO_DO_TESTE = 60 * 60 * 1000;

/** Whether a token is due for renewal at `agora`. */
export function precisaRenovar(token: string | null, agora: number): boolean {
  if (!token || !ehTokenDoApp(token) || tokenExpirou(token, agora)) return false;
  const iat = emissaoDoToken(token);
  return iat !== null && agora - iat >= IDADE_DE_RENOVAR;
}

/** Renews tokens issued to the desktop program once they are a day old. */
@Injectable({ providedIn: 'root' })
export class RenovacaoDaSessao {
  private readonly sessao = inject(Sessao);
  private readonly http = inject(HttpClient, { optional: true });
  private readonly api = inject(API_BASE_URL);
  private readonly injector = inject(Injector);
  private readonly navegador = isPlatformBrowser(inject(PLATFORM_ID));
  private ligado = false;
  private renovando = false;

  ligar(): void {
    if (this.ligado || !this.navegador) return;
    this.ligado = true;
    effect(() => this.testar(this.sessao.token()), { injector: this.injector });
    const intervalo = setInterval(() => this.testar(this.sessao.token()), INTERVALO_DO_TESTE);
    this.injector.get(DestroyRef).onDestroy(() => clearInterval(intervalo));
  }

  private testar(token: string | null): void {
    if (this.renovando || !this.http || !precisaRenovar(token, Date.now())) return;
    this.renovando = true;
    const anterior = this.sessao.usuario();
    firstValueFrom(this.http.post<unknown>(`${this.api}/auth/app/renovar`, {}))
      .then((resposta) => {
        const r = comoRegistroDeSessao(resposta);
        if (!r || this.sessao.token() !== token) return;
        const user = { ...r.user };
        if (anterior && anterior['plataforma'] !== undefined) user['plataforma'] = anterior['plataforma'];
        this.sessao.entrar({ accessToken: r.accessToken, user });
      })
      .catch(() => undefined)
      .finally(() => {
        this.renovando = false;
      });
  }
}
