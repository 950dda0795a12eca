// The document's versions for undo and redo across requests: the bytes as
// opened, then each result of a native operation (or a password change),
// with its label. In-page changes live in the viewer's own history on top of
// the current version. Kept within a memory budget: past it the oldest
// versions go, and the page says so.

export interface Versao {
  readonly bytes: Uint8Array;
  /** What made this version ("Abrir", the operation's name…). */
  readonly rotulo: string;
}

/** 512 MiB of versions at most. */
export const ORCAMENTO_DAS_VERSOES = 512 * 1024 * 1024;

export class Versoes {
  private lista: Versao[] = [];
  private indice = -1;
  private descartou = false;

  constructor(private readonly orcamento = ORCAMENTO_DAS_VERSOES) {}

  /** Starts over with the bytes as opened. */
  comecar(bytes: Uint8Array, rotulo: string): void {
    this.lista = [{ bytes, rotulo }];
    this.indice = 0;
    this.descartou = false;
  }

  get atual(): Versao | null {
    return this.lista[this.indice] ?? null;
  }

  /** A new version after the current one; the ones that were undone go. */
  adicionar(bytes: Uint8Array, rotulo: string): void {
    this.lista = this.lista.slice(0, this.indice + 1);
    this.lista.push({ bytes, rotulo });
    this.indice = this.lista.length - 1;
    let total = this.lista.reduce((n, v) => n + v.bytes.length, 0);
    while (total > this.orcamento && this.indice > 0) {
      total -= this.lista[0].bytes.length;
      this.lista.shift();
      this.indice--;
      this.descartou = true;
    }
  }

  /** Whether versions were dropped to keep within the budget, once. */
  tomarDescarte(): boolean {
    const d = this.descartou;
    this.descartou = false;
    return d;
  }

  podeVoltar(): boolean {
    return this.indice > 0;
  }

  podeAvancar(): boolean {
    return this.indice >= 0 && this.indice < this.lista.length - 1;
  }

  /** The version before: its label is what was undone. */
  voltar(): { versao: Versao; desfeito: string } | null {
    if (!this.podeVoltar()) return null;
    const desfeito = this.lista[this.indice].rotulo;
    this.indice--;
    return { versao: this.lista[this.indice], desfeito };
  }

  avancar(): Versao | null {
    if (!this.podeAvancar()) return null;
    this.indice++;
    return this.lista[this.indice];
  }

  /** The label of what undo would take back, or of what redo would make. */
  rotuloParaDesfazer(): string | null {
    return this.podeVoltar() ? this.lista[this.indice].rotulo : null;
  }

  rotuloParaRefazer(): string | null {
    return this.podeAvancar() ? this.lista[this.indice + 1].rotulo : null;
  }

  get posicao(): number {
    return this.indice;
  }
}
