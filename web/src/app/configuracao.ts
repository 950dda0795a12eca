import { registerLocaleData } from '@angular/common';
import { provideHttpClient, withFetch, withInterceptors } from '@angular/common/http';
import localePt from '@angular/common/locales/pt';
import {
  ApplicationConfig,
  LOCALE_ID,
  Provider,
  inject,
  provideAppInitializer,
  provideBrowserGlobalErrorListeners,
  provideZonelessChangeDetection,
} from '@angular/core';
import { provideClientHydration, withEventReplay } from '@angular/platform-browser';
import {
  TitleStrategy,
  UrlHandlingStrategy,
  provideRouter,
  withComponentInputBinding,
  withInMemoryScrolling,
  withNavigationErrorHandler,
} from '@angular/router';

import { idiomaInterceptor } from './idioma/interceptor';
import { naOrigemLocal } from './nucleo/ambiente';
import { ORIGEM_LOCAL_DA_COMPILACAO } from './nucleo/compilacao';
import { EnderecosLocais } from './nucleo/enderecos-locais';
import { VersaoNova } from './nucleo/versao-nova';
import { ROTAS } from './rotas/rotas';
import { TituloEMetadados } from './rotas/titulo-e-metadados';
import { autenticacaoInterceptor } from './sessao/interceptor';
import { puxarSessaoDoApp } from './sessao/puxada';

registerLocaleData(localePt, 'pt-BR');

function enderecosLocais(): Provider[] {
  const local = typeof location !== 'undefined' && naOrigemLocal(location, ORIGEM_LOCAL_DA_COMPILACAO);
  return local ? [{ provide: UrlHandlingStrategy, useClass: EnderecosLocais }] : [];
}

export const configuracao: ApplicationConfig = {
  providers: [
    provideBrowserGlobalErrorListeners(),
    provideZonelessChangeDetection(),
    { provide: LOCALE_ID, useValue: 'pt-BR' },
    provideRouter(
      ROTAS,
      withComponentInputBinding(),
      withInMemoryScrolling({ scrollPositionRestoration: 'enabled' }),
      withNavigationErrorHandler((e) => {
        inject(VersaoNova).aoFalharModulo(e.error, e.url);
      }),
    ),
    provideHttpClient(withFetch(), withInterceptors([autenticacaoInterceptor, idiomaInterceptor])),
    provideClientHydration(withEventReplay()),
    { provide: TitleStrategy, useClass: TituloEMetadados },
    ...enderecosLocais(),
    provideAppInitializer(puxarSessaoDoApp),
  ],
};
