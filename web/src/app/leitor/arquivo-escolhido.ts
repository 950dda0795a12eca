import { Injectable } from '@angular/core';

/** A file chosen in the browser on the editor's start page, for the reader to open. */
@Injectable({ providedIn: 'root' })
export class ArquivoEscolhido {
  private arquivo: File | null = null;

  entregar(arquivo: File): void {
    this.arquivo = arquivo;
  }

  /** Once: a second call answers null. */
  tomar(): File | null {
    const a = this.arquivo;
    this.arquivo = null;
    return a;
  }
}
