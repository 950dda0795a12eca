// Browser storage behind a guard: a storage that is missing, disabled, full
// or blocked reads as no value and skips writes.

export type QualArmazenamento = 'local' | 'sessao';

export function obterArmazenamento(qual: QualArmazenamento, janela: Window | null = globalThis.window ?? null): Storage | null {
  try {
    if (!janela) return null;
    const s = qual === 'local' ? janela.localStorage : janela.sessionStorage;
    return s ?? null;
  } catch {
    return null;
  }
}

export function ler(qual: QualArmazenamento, chave: string, janela?: Window | null): string | null {
  try {
    return obterArmazenamento(qual, janela)?.getItem(chave) ?? null;
  } catch {
    return null;
  }
}

export function gravar(qual: QualArmazenamento, chave: string, valor: string, janela?: Window | null): boolean {
  try {
    const s = obterArmazenamento(qual, janela);
    if (!s) return false;
    s.setItem(chave, valor);
    return true;
  } catch {
    return false;
  }
}

export function remover(qual: QualArmazenamento, chave: string, janela?: Window | null): void {
  try {
    obterArmazenamento(qual, janela)?.removeItem(chave);
  } catch {
    // nothing to do
  }
}

/** JSON read behind the same guard: unreadable text is no value. */
export function lerJson(qual: QualArmazenamento, chave: string, janela?: Window | null): unknown {
  const t = ler(qual, chave, janela);
  if (t === null) return null;
  try {
    return JSON.parse(t);
  } catch {
    return null;
  }
}
