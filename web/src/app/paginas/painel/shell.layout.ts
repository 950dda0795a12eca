import { Component, inject } from '@angular/core';
import { Router, RouterOutlet } from '@angular/router';

import { FaixaDoLugar } from '../../comum/faixa/faixa-do-lugar';
import { JANELA, dentroDoApp } from '../../nucleo/ambiente';
import { tradutor } from '../../idioma/tradutor';
import { AbrirNoApp, TentativaDeAbrir } from './abrir-no-app';
import { AppDeComputador } from './app-de-computador';
import { DICIONARIO_DO_PAINEL } from './painel.dicionario';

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
      @if (app.disponivel && app.indicio(); as indicio) {
        <div class="tv-shell-abrir">
          @if (tentativa.direto()) {
            <a class="tv-botao tv-botao--secundario tv-botao--pequeno" data-testid="abrir-no-app" [attr.href]="tentativa.link" [attr.title]="t('moldura.abrirNoApp.dica')" (click)="tentativa.abrir($event)">{{ t('moldura.abrirNoApp') }}</a>
          } @else {
            <button type="button" class="tv-botao tv-botao--secundario tv-botao--pequeno" data-testid="abrir-no-app" [attr.title]="t('moldura.abrirNoApp.dica')" (click)="tentativa.perguntar($event)">{{ t('moldura.abrirNoApp') }}</button>
          }
          <tv-abrir-no-app [tentativa]="tentativa" [emLinha]="true" />
        </div>
      }
      <router-outlet />
    </div>
  `,
  imports: [RouterOutlet, FaixaDoLugar, AbrirNoApp],
})
export class Shell {
  private readonly janela = inject(JANELA);
  protected readonly comBarra = janelaDeCima(this.janela) && !dentroDoApp(this.janela);

  protected readonly t = tradutor(DICIONARIO_DO_PAINEL);
  protected readonly app = inject(AppDeComputador);
  protected readonly tentativa = new TentativaDeAbrir(this.app, inject(Router));

  constructor() {
    void this.app.avisarDoApp();
  }
}
