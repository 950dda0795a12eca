import { Component, inject } from '@angular/core';
import { RouterOutlet } from '@angular/router';

import { FaixaDoLugar } from '../../comum/faixa/faixa-do-lugar';
import { JANELA, dentroDoApp } from '../../nucleo/ambiente';
import { AppDeComputador } from './app-de-computador';

function janelaDeCima(j: Window | null): boolean {
  try {
    return !!j && j.top === j;
  } catch {
    return false;
  }
}

/** The frame of the signed-in screens: the place strip, and inside the program no common bar. */
@Component({
  selector: 'tv-shell',
  template: `
    <div class="tv-shell" [attr.data-com-barra]="comBarra">
      <tv-faixa-do-lugar lugar="assinaturas" [variante]="comBarra ? 'so-aviso' : 'no-app'" />
      <router-outlet />
    </div>
  `,
  imports: [RouterOutlet, FaixaDoLugar],
})
export class Shell {
  private readonly janela = inject(JANELA);
  protected readonly comBarra = janelaDeCima(this.janela) && !dentroDoApp(this.janela);

  constructor() {
    void inject(AppDeComputador).avisarDoApp();
  }
}
