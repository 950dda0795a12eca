import { bootstrapApplication } from '@angular/platform-browser';

import { configuracao } from './app/configuracao';
import { RaizDoApp } from './app/raiz';

bootstrapApplication(RaizDoApp, configuracao).catch((erro: unknown) => console.error(erro));
