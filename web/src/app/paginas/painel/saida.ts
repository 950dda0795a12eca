import { HttpClient, HttpHeaders } from '@angular/common/http';

import { ehTokenDoApp } from '../../sessao/reivindicacoes';
import { Sessao } from '../../sessao/sessao';

/** Signs out: a session made for the program is first ended on the service (not awaited, failures ignored). */
export function sairDaConta(sessao: Sessao, http: HttpClient, api: string): void {
  const token = sessao.token();
  if (token && ehTokenDoApp(token)) {
    http.post(`${api}/auth/app/sair`, {}, { headers: new HttpHeaders({ Authorization: `Bearer ${token}` }) }).subscribe({ error: () => undefined });
  }
  sessao.sair();
}
