import { Component, inject } from '@angular/core';
import { Router } from '@angular/router';

import { Icone } from '../comum/icones/icone';
import { tradutor } from '../idioma/tradutor';
import { AberturaDoSobre } from '../nucleo/abertura-do-sobre';
import { JANELA } from '../nucleo/ambiente';
import { chamarOuNulo, invokeDaPonte } from '../sessao/ponte';
import { DICIONARIO_DO_LEITOR } from './dicionario';

/** The offer of the desktop app: the program's download page, or the site's. */
@Component({
  selector: 'tv-botao-baixar-o-app',
  template: `<button type="button" class="tv-botao tv-botao--secundario tv-botao--pequeno" (click)="baixar()"><tv-icone nome="app-de-computador" [tamanho]="16" />{{ t('marca.baixarApp') }}</button>`,
  imports: [Icone],
})
export class BotaoBaixarOApp {
  protected readonly t = tradutor(DICIONARIO_DO_LEITOR);
  private readonly janela = inject(JANELA);
  private readonly router = inject(Router);

  baixar(): void {
    const invocar = invokeDaPonte(this.janela);
    if (invocar) void chamarOuNulo(invocar, 'app_pagina_de_download');
    else void this.router.navigateByUrl('/download');
  }
}

@Component({
  selector: 'tv-botao-sobre',
  template: `<button type="button" class="tv-botao tv-botao--fantasma tv-botao--pequeno" (click)="sobre.abrirDaBarra()"><tv-icone nome="informacoes" [tamanho]="16" />{{ t('marca.sobre') }}</button>`,
  imports: [Icone],
})
export class BotaoSobre {
  protected readonly t = tradutor(DICIONARIO_DO_LEITOR);
  protected readonly sobre = inject(AberturaDoSobre);
}
