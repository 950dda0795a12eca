import { Component, inject } from '@angular/core';

import { tradutor } from '../idioma/tradutor';
import { VersaoNova } from './versao-nova';

const TEXTOS = {
  'pt-BR': {
    'versaoNova.titulo': 'Saiu uma versão nova do Tolvanesk — recarregue para continuar.',
    'versaoNova.perdeDados': 'Recarregar agora descarta o que ainda não foi salvo nesta tela.',
    'versaoNova.recarregar': 'Recarregar',
    'versaoNova.dispensar': 'Agora não',
  },
  'en-US': {
    'versaoNova.titulo': 'A new version of Tolvanesk is out. Reload to continue.',
    'versaoNova.perdeDados': 'Reloading now discards anything not yet saved on this screen.',
    'versaoNova.recarregar': 'Reload',
    'versaoNova.dispensar': 'Not now',
  },
  'es-MX': {
    'versaoNova.titulo': 'Salió una nueva versión de Tolvanesk. Recarga para continuar.',
    'versaoNova.perdeDados': 'Recargar ahora descarta lo que aún no se guardó en esta pantalla.',
    'versaoNova.recarregar': 'Recargar',
    'versaoNova.dispensar': 'Ahora no',
  },
};

/** The notice that a new version is out. */
@Component({
  selector: 'tv-aviso-de-versao-nova',
  template: `
    <div role="status" aria-live="polite" class="tv-aviso-regiao">
      @if (versao.aviso()) {
        <div class="tv-aviso" data-testid="aviso-de-versao-nova">
          <span class="tv-simbolo" data-icone="update" aria-hidden="true"></span>
          <div class="tv-aviso-texto">
            <strong>{{ t('versaoNova.titulo') }}</strong>
            @if (versao.temDadosNaoSalvos()) {
              <span class="tv-pequeno" data-testid="aviso-perde-dados">{{ t('versaoNova.perdeDados') }}</span>
            }
          </div>
          <button type="button" class="tv-botao tv-botao--fantasma tv-botao--pequeno" (click)="versao.dispensar()">
            {{ t('versaoNova.dispensar') }}
          </button>
          <button type="button" class="tv-botao tv-botao--primario tv-botao--pequeno" (click)="versao.recarregar()">
            {{ t('versaoNova.recarregar') }}
          </button>
        </div>
      }
    </div>
  `,
  styles: `
    .tv-aviso { position: fixed; left: 50%; transform: translateX(-50%); bottom: calc(16px + env(safe-area-inset-bottom, 0px));
      width: calc(100% - 32px); max-width: 560px; z-index: 1000; display: flex; align-items: center; gap: 12px; padding: 12px 16px;
      border-radius: var(--tv-raio-2, 10px); background: var(--tv-superficie-1, #fff); color: var(--tv-texto, #1d222c);
      box-shadow: var(--tv-sombra-3, 0 12px 32px rgba(18, 21, 27, 0.18)); border: 1px solid var(--tv-linha, #e1e5eb); }
    .tv-aviso-texto { flex: 1; display: flex; flex-direction: column; gap: 2px; font-size: 14px; }
  `,
})
export class AvisoDeVersaoNova {
  protected readonly versao = inject(VersaoNova);
  protected readonly t = tradutor(TEXTOS);
}
