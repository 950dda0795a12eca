import { bootstrapApplication } from '@angular/platform-browser';

import { configuracao } from './app/configuracao';
import { RaizDoApp } from './app/raiz';
import { adiantarALeituraNaPartida } from './app/rotas/rotas';

adiantarALeituraNaPartida(location.pathname);
bootstrapApplication(RaizDoApp, configuracao).catch((erro: unknown) => console.error(erro));
