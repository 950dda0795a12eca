// The native operations the reader offers: each one sends the document's
// current bytes to the engine and takes the answered PDF as a new version.
// A tool names its operation, the label of the version it makes and how it
// builds its options from what the page holds.

/** What a tool may read to build its options. */
export interface ContextoDaFerramenta {
  readonly nome: string;
  /** The redaction marks drawn in the page, in page view coordinates. */
  readonly marcas: readonly MarcaDeTarja[];
}

export interface MarcaDeTarja {
  /** Page number, from 1. */
  readonly pagina: number;
  /** x0, y0, x1, y1 with the origin at the top left of the page as shown. */
  readonly retangulo: readonly [number, number, number, number];
}

export interface Ferramenta {
  /** The dispatcher's operation. */
  readonly operacao: string;
  /** Dictionary key of the button and of the version it makes. */
  readonly rotulo: string;
  readonly icone: string;
  /** The operation's options; null when there is nothing to do (a text key to show instead). */
  opcoes(c: ContextoDaFerramenta): { opcoes: unknown } | { falta: string };
}

export const FERRAMENTAS: readonly Ferramenta[] = [
  {
    operacao: 'inverter',
    rotulo: 'leitor.inverter',
    icone: 'inverter',
    opcoes: (c) => ({ opcoes: { nome: c.nome } }),
  },
  {
    operacao: 'tarjar',
    rotulo: 'leitor.tarjar',
    icone: 'cadeado',
    opcoes: (c) =>
      c.marcas.length === 0
        ? { falta: 'leitor.tarjar.semMarcas' }
        : { opcoes: { areas: c.marcas.map((m) => ({ pagina: m.pagina, retangulo: [...m.retangulo] })) } },
  },
];

/** A refusal's text without the code before its colon ("nada: …" → "…"). */
export function textoSemCodigo(texto: string): string {
  const m = /^[a-z][a-z0-9-]*: (.+)$/s.exec(texto);
  return m ? m[1] : texto;
}
