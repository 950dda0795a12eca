import { Component, inject, signal } from '@angular/core';
import { ActivatedRoute } from '@angular/router';

import { tradutor } from '../../idioma/tradutor';
import { Sessao } from '../../sessao/sessao';
import { AssinaturaIcp } from './assinatura-icp';
import { DICIONARIO_ICP } from './dicionario-icp';

/** The signing page of a signer's link, as far as this build goes: the signer's name and the ICP-Brasil block. */
@Component({
  selector: 'tv-signing-page',
  template: `
    <main class="tv-pagina tv-pagina--estreita" data-pagina="assinar">
      <h1 class="tv-pagina-titulo">{{ t('assinar.titulo') }}</h1>
      @if (resultado(); as r) {
        <p class="tv-alerta tv-alerta--sucesso" data-testid="assinado">{{ t('assinar.concluido') }}</p>
      } @else {
        <label>{{ t('assinar.nome') }} <input type="text" data-testid="nome" [value]="nome()" (input)="nome.set($any($event.target).value)" /></label>
        <tv-assinatura-icp [token]="token" [bearer]="sessao.token()" [entrada]="entrada()" (assinado)="resultado.set($event)" />
      }
    </main>
  `,
  imports: [AssinaturaIcp],
})
export class SigningPage {
  protected readonly t = tradutor(DICIONARIO_ICP);
  protected readonly sessao = inject(Sessao);
  protected readonly token = inject(ActivatedRoute).snapshot.paramMap.get('token') ?? '';
  readonly nome = signal('');
  readonly resultado = signal<Record<string, unknown> | null>(null);
  protected entrada(): unknown {
    const n = this.nome().trim();
    return n ? { nome: n } : null;
  }
}
