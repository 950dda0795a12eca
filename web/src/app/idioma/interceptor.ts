import { HttpInterceptorFn } from '@angular/common/http';
import { inject } from '@angular/core';

import { API_BASE_URL } from '../nucleo/ambiente';
import { restoSobApi } from '../sessao/interceptor';
import { Idioma } from './idioma';

/** Tells the web service which language the page speaks. */
export const idiomaInterceptor: HttpInterceptorFn = (req, next) => {
  if (restoSobApi(req.url, inject(API_BASE_URL)) === null || req.headers.has('X-Idioma')) return next(req);
  return next(req.clone({ setHeaders: { 'X-Idioma': inject(Idioma).atual() } }));
};
