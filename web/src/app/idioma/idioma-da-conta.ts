import { Injectable, inject } from '@angular/core';

import { PerfilApi } from '../comum/perfil-api';
import { JANELA } from '../nucleo/ambiente';
import { gravar, ler, remover } from '../nucleo/armazenamento';
import { Sessao } from '../sessao/sessao';
import { Idioma } from './idioma';
import { idiomaValido } from './idiomas';

export const CHAVE_DO_IDIOMA_POR_ENVIAR = 'tolvanesk.idioma.por-enviar';

/** Saves the chosen language to the signed-in person's account. */
@Injectable({ providedIn: 'root' })
export class IdiomaDaConta {
  private readonly janela = inject(JANELA);
  private readonly idioma = inject(Idioma);
  private readonly sessao = inject(Sessao);
  private readonly perfil = inject(PerfilApi);

  pendente(): string | null {
    const p = ler('local', CHAVE_DO_IDIOMA_POR_ENVIAR, this.janela);
    return idiomaValido(p) ? p : null;
  }

  async salvar(codigo: string): Promise<void> {
    if (!this.sessao.autenticado() || !idiomaValido(codigo)) return;
    try {
      const resposta = (await this.perfil.definirIdioma(codigo)) as { usuario?: { language?: unknown } } | null;
      const daConta = resposta?.usuario?.language;
      this.idioma.definirDaPessoa(daConta ?? codigo);
      remover('local', CHAVE_DO_IDIOMA_POR_ENVIAR, this.janela);
    } catch {
      gravar('local', CHAVE_DO_IDIOMA_POR_ENVIAR, codigo, this.janela);
    }
  }

  /** Called once the signed-in layout has loaded the account. */
  async sincronizar(daConta: unknown): Promise<void> {
    this.idioma.definirDaPessoa(daConta);
    const conta = idiomaValido(daConta) ? daConta : null;
    const pendente = this.pendente();
    if (pendente) {
      if (pendente === conta) remover('local', CHAVE_DO_IDIOMA_POR_ENVIAR, this.janela);
      else await this.salvar(pendente);
      return;
    }
    const escolhido = this.idioma.escolhaDesteNavegador();
    if (escolhido && conta === null) await this.salvar(escolhido);
  }
}
