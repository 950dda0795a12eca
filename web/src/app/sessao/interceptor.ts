import { HttpErrorResponse, HttpInterceptorFn } from '@angular/common/http';
import { inject } from '@angular/core';
import { catchError, throwError } from 'rxjs';

import { API_BASE_URL } from '../nucleo/ambiente';
import { Sessao } from './sessao';

/** Answers of the service that end the session when a request carried it. */
export const MENSAGENS_DE_SESSAO_PERDIDA: readonly string[] = [
  'Sessão inválida ou expirada.',
  'O seu acesso a esta empresa foi encerrado.',
  'A senha desta conta foi trocada. Entre de novo.',
  'Envie o token da sessão em Authorization: Bearer.',
];

const PUBLICOS = ['/assinar', '/acompanhar', '/verificar'];

/** The part of the address after the API base, or null when it is not under it. */
export function restoSobApi(url: string, base: string): string | null {
  if (!url.startsWith(base)) return null;
  const resto = url.slice(base.length);
  return resto === '' || resto.startsWith('/') || resto.startsWith('?') ? resto : null;
}

export const autenticacaoInterceptor: HttpInterceptorFn = (req, next) => {
  const sessao = inject(Sessao);
  const resto = restoSobApi(req.url, inject(API_BASE_URL));
  const token = sessao.token();
  if (resto === null || token === null || PUBLICOS.some((p) => resto.startsWith(p))) return next(req);
  return next(req.clone({ setHeaders: { Authorization: `Bearer ${token}` } })).pipe(
    catchError((erro: unknown) => {
      if (erro instanceof HttpErrorResponse && erro.status === 401) {
        const mensagem = (erro.error as { message?: unknown } | null)?.message;
        if (typeof mensagem === 'string' && MENSAGENS_DE_SESSAO_PERDIDA.includes(mensagem) && sessao.token() === token) {
          sessao.expirar();
        }
      }
      return throwError(() => erro);
    }),
  );
};
