import { Component, inject } from '@angular/core';
import { ActivatedRoute } from '@angular/router';

import { Icone } from '../../comum/icones/icone';
import { DICIONARIO_DA_FAIXA } from '../../comum/faixa/faixa.dicionario';
import { Dicionario, mesclarDicionarios } from '../../idioma/idiomas';
import { tradutor } from '../../idioma/tradutor';
import { JANELA } from '../../nucleo/ambiente';
import { chamarOuNulo, invokeDaPonte } from '../../sessao/ponte';

const DICIONARIO_DA_PAGINA: Dicionario = {
  'pt-BR': {
    'semConexao.texto': 'Sem conexão com o Tolvanesk. Confira a internet e tente de novo.',
    'semConexao.tls': 'A conexão com o Tolvanesk não é segura: o certificado do site não foi aceito. Nada foi enviado.',
    'semConexao.tentar': 'Tentar de novo',
    'semConexao.editor': 'Voltar ao editor',
  },
  'en-US': {
    'semConexao.texto': 'No connection to Tolvanesk. Check the internet and try again.',
    'semConexao.tls': 'The connection to Tolvanesk is not safe: the site’s certificate was not accepted. Nothing was sent.',
    'semConexao.tentar': 'Try again',
    'semConexao.editor': 'Back to the editor',
  },
  'es-MX': {
    'semConexao.texto': 'Sin conexión con Tolvanesk. Revisa internet e inténtalo de nuevo.',
    'semConexao.tls': 'La conexión con Tolvanesk no es segura: no se aceptó el certificado del sitio. No se envió nada.',
    'semConexao.tentar': 'Intentar de nuevo',
    'semConexao.editor': 'Volver al editor',
  },
};

/** The address to try again: only a page over https. */
export function enderecoParaTentar(texto: string | null): string | null {
  if (!texto) return null;
  try {
    const u = new URL(texto);
    return u.protocol === 'https:' && u.hostname !== '' ? u.href : null;
  } catch {
    return null;
  }
}

/**
 * What the panel shows in place of the site when it cannot reach it: the
 * local page the shell loads after a failed load, with the address to try
 * again. A certificate fault says the connection is not safe and offers no
 * way past it.
 */
@Component({
  selector: 'tv-sem-conexao-page',
  host: { class: 'tv-sem-conexao', '[attr.data-motivo]': 'tls ? "tls" : "rede"' },
  template: `
    <main class="tv-sem-conexao-cartao" role="alert">
      <tv-icone [nome]="tls ? 'cadeado' : 'sem-conexao'" [tamanho]="40" />
      <h1 data-testid="sem-conexao-titulo">{{ t('onde.offline') }}</h1>
      <p data-testid="sem-conexao-texto">{{ tls ? t('semConexao.tls') : t('semConexao.texto') }}</p>
      @if (!tls) {
        <p class="tv-sem-conexao-dica">{{ t('onde.offline.texto') }}</p>
      }
      <div class="tv-sem-conexao-acoes">
        @if (endereco) {
          <button type="button" class="tv-botao tv-botao--primario" (click)="tentarDeNovo()" data-testid="sem-conexao-tentar">{{ t('semConexao.tentar') }}</button>
        }
        <button type="button" class="tv-botao tv-botao--secundario" (click)="irAoEditor()" data-testid="sem-conexao-editor">{{ t('semConexao.editor') }}</button>
      </div>
    </main>
  `,
  styles: `
    :host { display: flex; align-items: center; justify-content: center; min-height: 100dvh; padding: 24px; background: var(--tv-fundo-pagina); color: var(--tv-texto); }
    .tv-sem-conexao-cartao { max-width: 460px; text-align: center; display: flex; flex-direction: column; align-items: center; gap: 12px; padding: 32px; border-radius: var(--tv-raio-3, 14px); background: var(--tv-superficie-1); box-shadow: var(--tv-sombra-2); }
    .tv-sem-conexao-cartao tv-icone { color: var(--tv-texto-3); }
    :host([data-motivo=tls]) .tv-sem-conexao-cartao tv-icone { color: var(--tv-erro); }
    p { margin: 0; }
    .tv-sem-conexao-dica { color: var(--tv-texto-2); font-size: var(--tv-tam-sm); }
    .tv-sem-conexao-acoes { display: flex; gap: 8px; margin-top: 8px; flex-wrap: wrap; justify-content: center; }
  `,
  imports: [Icone],
})
export class SemConexaoPage {
  protected readonly t = tradutor(mesclarDicionarios(DICIONARIO_DA_FAIXA, DICIONARIO_DA_PAGINA));
  private readonly janela = inject(JANELA);
  private readonly consulta = inject(ActivatedRoute).snapshot.queryParamMap;
  readonly tls = this.consulta.get('motivo') === 'tls';
  readonly endereco = enderecoParaTentar(this.consulta.get('endereco'));

  tentarDeNovo(): void {
    if (this.endereco) this.janela?.location.assign(this.endereco);
  }

  irAoEditor(): void {
    const invocar = invokeDaPonte(this.janela);
    if (invocar) void chamarOuNulo(invocar, 'app_trocar', { aba: 'editor' });
  }
}
