import { Component, inject } from '@angular/core';
import { RouterLink } from '@angular/router';

import { tradutor } from '../../idioma/tradutor';
import { JANELA } from '../../nucleo/ambiente';
import { chamarOuNulo, invokeDaPonte, noPainelDoApp } from '../../sessao/ponte';
import { DICIONARIO_DO_PAINEL } from './painel.dicionario';

/** The panel's welcome before sign-in, inside a frame or the program. */
@Component({
  selector: 'tv-boas-vindas-page',
  template: `
    <main class="tv-pagina tv-pagina--estreita tv-boas-vindas" data-pagina="boas-vindas">
      <figure class="tv-boas-vindas-folha" aria-hidden="true">
        <div>{{ t('boasVindas.exemplo') }}</div>
        <div class="tv-texto-3">{{ t('boasVindas.assineAqui') }}</div>
      </figure>
      <p class="tv-texto-3" data-testid="lugar">{{ t('moldura.assinaturas') }} · {{ t('moldura.onde.online') }}</p>
      <h1 class="tv-pagina-titulo">{{ t('boasVindas.titulo') }}</h1>
      <p>{{ t('boasVindas.lead') }}</p>
      <ul>
        <li>{{ t('boasVindas.ponto1') }}</li>
        <li>{{ t('boasVindas.ponto2') }}</li>
        <li>{{ t('boasVindas.ponto3') }}</li>
      </ul>
      <a class="tv-botao tv-botao--primario" routerLink="/cadastro">{{ t('boasVindas.cadastro') }}</a>
      <a class="tv-botao tv-botao--secundario" data-testid="entrar" routerLink="/entrar" [queryParams]="painel ? { navegador: 1 } : {}">{{ t('boasVindas.entrar') }}</a>
      <p>
        {{ t('boasVindas.pdf') }}
        <button type="button" class="tv-botao tv-botao--fantasma" data-testid="voltar" (click)="voltar()">{{ t('boasVindas.voltar') }} <kbd>Ctrl+1</kbd></button>
      </p>
    </main>
  `,
  styles: `
    .tv-boas-vindas { display: flex; flex-direction: column; gap: var(--tv-esp-3, 12px); }
    .tv-boas-vindas-folha { border: 1px solid var(--tv-linha); padding: var(--tv-esp-4, 16px); margin: 0; }
  `,
  imports: [RouterLink],
})
export class BoasVindasPage {
  protected readonly t = tradutor(DICIONARIO_DO_PAINEL);
  private readonly janela = inject(JANELA);
  protected readonly painel = noPainelDoApp(this.janela);

  voltar(): void {
    const invocar = invokeDaPonte(this.janela);
    if (invocar) {
      void chamarOuNulo(invocar, 'app_trocar', { aba: 'editor' });
      return;
    }
    document.dispatchEvent(new KeyboardEvent('keydown', { key: '1', code: 'Digit1', ctrlKey: true, bubbles: true }));
  }
}
