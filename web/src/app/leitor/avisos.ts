// The notes of an engine report (`avisos`): what the engine noticed about the
// document and the person must read (a copy left, something it could not
// keep, a signature that no longer holds).

export interface Aviso {
  /** The sentence shown to the person. */
  readonly texto: string;
  /** The engine's own message, when there is one. */
  readonly mensagem?: string;
}

/** The report's notes that read; anything else in the list is left out. */
export function avisosDoRelatorio(relatorio: unknown): Aviso[] {
  const lista = (relatorio as { avisos?: unknown } | null)?.avisos;
  if (!Array.isArray(lista)) return [];
  const out: Aviso[] = [];
  for (const a of lista) {
    const texto = (a as { texto?: unknown } | null)?.texto;
    if (typeof texto !== 'string' || texto.trim() === '') continue;
    const mensagem = (a as { mensagem?: unknown }).mensagem;
    out.push(typeof mensagem === 'string' && mensagem !== '' ? { texto, mensagem } : { texto });
  }
  return out;
}

/** Whether a note is about a signature of the document (one it breaks or no longer covers). */
export function falaDeAssinatura(a: Aviso): boolean {
  return /assinatura/i.test(a.texto) || /signature/i.test(a.mensagem ?? '');
}
