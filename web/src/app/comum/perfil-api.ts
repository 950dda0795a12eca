import { HttpClient } from '@angular/common/http';
import { Injectable, inject } from '@angular/core';
import { firstValueFrom } from 'rxjs';

import { API_BASE_URL } from '../nucleo/ambiente';

/** The account's profile on the web service. */
@Injectable({ providedIn: 'root' })
export class PerfilApi {
  private readonly http = inject(HttpClient);
  private readonly api = inject(API_BASE_URL);

  ver(): Promise<unknown> {
    return firstValueFrom(this.http.get<unknown>(`${this.api}/profile`));
  }

  atualizar(mudancas: Record<string, unknown>): Promise<unknown> {
    return firstValueFrom(this.http.patch<unknown>(`${this.api}/profile`, mudancas));
  }

  definirIdioma(language: string): Promise<unknown> {
    return firstValueFrom(this.http.patch<unknown>(`${this.api}/profile/idioma`, { language }));
  }

  tornarEmpresa(dados: Record<string, unknown>): Promise<unknown> {
    return firstValueFrom(this.http.post<unknown>(`${this.api}/profile/tornar-empresa`, dados));
  }

  definirCnpj(cnpj: string): Promise<unknown> {
    return firstValueFrom(this.http.post<unknown>(`${this.api}/profile/cnpj`, { cnpj }));
  }

  salvarEstilo(tipo: string, dados: unknown): Promise<unknown> {
    return firstValueFrom(this.http.put<unknown>(`${this.api}/profile/${encodeURIComponent(tipo)}`, dados));
  }

  async dataUrlDaImagem(tipo: string): Promise<string> {
    const blob = await firstValueFrom(this.http.get(`${this.api}/profile/${encodeURIComponent(tipo)}`, { responseType: 'blob' }));
    return new Promise<string>((resolver, rejeitar) => {
      const leitor = new FileReader();
      leitor.onload = () => resolver(String(leitor.result));
      leitor.onerror = () => rejeitar(leitor.error);
      leitor.readAsDataURL(blob);
    });
  }

  apagarImagem(tipo: string): Promise<unknown> {
    return firstValueFrom(this.http.delete<unknown>(`${this.api}/profile/${encodeURIComponent(tipo)}`));
  }
}
