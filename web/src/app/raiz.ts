import { Navegacoes } from './nucleo/navegacoes';
import { Component, afterNextRender, inject, signal } from '@angular/core';
import { RouterOutlet } from '@angular/router';

import { Idioma } from './idioma/idioma';
import { AberturaDoSobre } from './nucleo/abertura-do-sobre';
import { JANELA } from './nucleo/ambiente';
import { AvisoDeVersaoNova } from './nucleo/aviso-de-versao-nova';
import { Instalacao } from './nucleo/instalacao';
import { MODO_DA_BARRA } from './nucleo/modo';
import { MolduraDoApp, MolduraDoEditor } from './nucleo/molduras';
import { registrarOrigemDaVisita } from './nucleo/origem-da-visita';
import { TemaEscuro } from './nucleo/tema-escuro';
import { VersaoNova } from './nucleo/versao-nova';
import { GuardaDaSessao } from './sessao/guarda';
import { RenovacaoDaSessao } from './sessao/renovacao';
import { SobreDialogo } from './sobre/sobre.dialogo';

@Component({
  selector: 'app-root',
  template: `
    <tv-moldura-do-app />
    @if (comMolduraDoEditor()) {
      @defer (on immediate) {
        <tv-moldura-do-editor />
      }
    }
    <router-outlet />
    <tv-aviso-de-versao-nova />
    @if (sobre.aberto()) {
      @defer (on immediate) {
        <tv-sobre />
      }
    }
  `,
  imports: [RouterOutlet, MolduraDoApp, MolduraDoEditor, AvisoDeVersaoNova, SobreDialogo],
})
export class RaizDoApp {
  protected readonly sobre = inject(AberturaDoSobre);
  private readonly modo = inject(MODO_DA_BARRA);
  protected readonly comMolduraDoEditor = signal(false);

  constructor() {
    inject(Idioma);
    inject(VersaoNova).ligar();
    inject(GuardaDaSessao).ligar();
    inject(Navegacoes).ligar();
    inject(RenovacaoDaSessao).ligar();
    inject(Instalacao).ligar();
    const tema = inject(TemaEscuro);
    const janela = inject(JANELA);
    afterNextRender(() => {
      tema.ligar();
      this.comMolduraDoEditor.set(this.modo === 'app' || this.modo === 'demonstracao');
      if (janela) registrarOrigemDaVisita(janela.location.href, janela.document.referrer, janela);
    });
  }
}
