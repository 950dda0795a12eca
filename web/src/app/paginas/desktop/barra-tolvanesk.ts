import { Component, inject } from '@angular/core';

import { AberturaDoSobre } from '../../nucleo/abertura-do-sobre';
import { TrocaDeAba } from '../../nucleo/troca-de-aba';
import { Marca } from '../../comum/marca';

/** The app bar's strip: the brand and the two tabs. */
@Component({
  selector: 'tv-barra-tolvanesk',
  template: `
    <nav class="tv-barra" aria-label="Tolvanesk" [attr.data-aba]="troca.aba()">
      <tv-marca variante="logo-escuro" [tamanho]="24" />
      <button type="button" class="tv-barra-aba" [class.ativa]="troca.aba() === 'editor'" (click)="troca.trocar('editor')">Editor</button>
      <button type="button" class="tv-barra-aba" [class.ativa]="troca.aba() === 'assinaturas'" (click)="troca.trocar('assinaturas')">
        Assinaturas
      </button>
      <span class="tv-barra-espaco"></span>
      <button type="button" class="tv-barra-aba" (click)="sobre.abrirDaBarra()">Sobre</button>
    </nav>
  `,
  styles: `
    .tv-barra { display: flex; align-items: center; gap: 8px; height: 44px; padding: 0 12px; background: #1d222c; color: #f1f3f6; }
    .tv-barra-aba { height: 32px; padding: 0 12px; border: 0; border-radius: 8px; background: transparent; color: inherit; font: inherit; font-size: 14px; cursor: pointer; }
    .tv-barra-aba.ativa { background: rgba(255, 255, 255, 0.14); }
    .tv-barra-espaco { flex: 1; }
  `,
  imports: [Marca],
})
export class BarraTolvanesk {
  protected readonly troca = inject(TrocaDeAba);
  protected readonly sobre = inject(AberturaDoSobre);
}
