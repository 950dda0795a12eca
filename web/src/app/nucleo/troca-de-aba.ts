import { DestroyRef, Injectable, inject, signal } from '@angular/core';

import { chamarOuNulo, invokeDaPonte } from '../sessao/ponte';
import { JANELA } from './ambiente';
import { MODO_DA_BARRA } from './modo';

export type Aba = 'editor' | 'assinaturas';

export interface PedidoAoPainel {
  readonly endereco: string;
  readonly n: number;
}

/** The visible tab of the desktop window and the document open in the editor. */
@Injectable({ providedIn: 'root' })
export class TrocaDeAba {
  private readonly janela = inject(JANELA);
  private readonly destroy = inject(DestroyRef);
  readonly modo = inject(MODO_DA_BARRA);

  readonly aba = signal<Aba>('editor');
  readonly documento = signal<string | null>(null);
  readonly enviado = signal(false);
  readonly naoSalvo = signal(false);
  readonly pedidoAoPainel = signal<PedidoAoPainel | null>(null);

  private ligado = false;
  private contador = 0;

  /** Run mode app only: follows the native tab state. The app bar calls it. */
  ligar(): void {
    if (this.ligado || this.modo !== 'app' || !this.janela) return;
    this.ligado = true;
    const j = this.janela;
    const aoTrocar = (ev: Event) => this.aplicar((ev as CustomEvent).detail);
    j.addEventListener('tolvanesk:troca', aoTrocar);
    this.destroy.onDestroy(() => j.removeEventListener('tolvanesk:troca', aoTrocar));
    void this.chamar('app_estado').then((r) => this.aplicar(r));
  }

  /** Applies a native tab-state record field by field; fields of the wrong type are ignored. */
  aplicar(registro: unknown): void {
    if (typeof registro !== 'object' || registro === null) return;
    const r = registro as Record<string, unknown>;
    if (r['aba'] === 'editor' || r['aba'] === 'assinaturas') this.aba.set(r['aba']);
    if (Object.hasOwn(r, 'documento') && (r['documento'] === null || typeof r['documento'] === 'string')) {
      this.documento.set(r['documento']);
    }
    if (typeof r['enviado'] === 'boolean') this.enviado.set(r['enviado']);
  }

  trocar(aba: Aba): void {
    if (this.modo === 'app') {
      void this.chamar('app_trocar', { aba });
    } else if (this.modo === 'demonstracao') {
      if (aba === 'assinaturas' && this.pedidoAoPainel() === null) this.pedir('/app');
      this.aba.set(aba);
    }
  }

  abrirNoPainel(endereco: string, comDocumento = false): void {
    if (this.modo !== 'demonstracao') return;
    this.pedir(endereco);
    this.enviado.set(comDocumento && this.documento() !== null);
    this.aba.set('assinaturas');
  }

  informarDocumento(nome: string | null): void {
    if (this.modo === null || nome === this.documento()) return;
    this.documento.set(nome);
    this.enviado.set(false);
    if (this.modo === 'app') void this.chamar('app_documento', { nome });
  }

  /**
   * Whether the editor holds unsaved changes. In the desktop window the shell
   * reads it from `__TOLVANESK_NAO_SALVO__` when the window is closed, and asks
   * the person before the changes go.
   */
  informarNaoSalvo(valor: boolean): void {
    this.naoSalvo.set(valor);
    if (this.modo === 'app' && this.janela) {
      (this.janela as unknown as Record<string, unknown>)['__TOLVANESK_NAO_SALVO__'] = valor;
    }
  }

  /**
   * Whether an edit of the document runs in the editor, or files of it are
   * being written (a save, run or waiting for its turn, an export, the parts
   * of an extraction): closing the window now would drop them, though nothing
   * may be unsaved yet. The shell reads it from `__TOLVANESK_EM_ANDAMENTO__`
   * and asks with words of its own.
   */
  informarEmAndamento(valor: boolean): void {
    if (this.modo === 'app' && this.janela) {
      (this.janela as unknown as Record<string, unknown>)['__TOLVANESK_EM_ANDAMENTO__'] = valor;
    }
  }

  private pedir(endereco: string): void {
    this.contador += 1;
    this.pedidoAoPainel.set({ endereco, n: this.contador });
  }

  private chamar(comando: string, argumentos?: unknown): Promise<unknown> {
    return chamarOuNulo(invokeDaPonte(this.janela), comando, argumentos);
  }
}
