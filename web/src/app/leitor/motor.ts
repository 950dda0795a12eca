// The body of a document operation and the framing of its answer: a 32-bit
// little-endian report length, the JSON report, then the new PDF if any.

export interface PedidoAoMotor {
  readonly corpo: Uint8Array;
  readonly cabecalhos: Record<string, string>;
}

export function pedidoAoMotor(operacao: string, opcoes: unknown, arquivos: readonly Uint8Array[]): PedidoAoMotor {
  const textoDasOpcoes = new TextEncoder().encode(JSON.stringify(opcoes));
  const total = arquivos.reduce((n, a) => n + a.length, textoDasOpcoes.length);
  const corpo = new Uint8Array(total);
  corpo.set(textoDasOpcoes, 0);
  let pos = textoDasOpcoes.length;
  for (const a of arquivos) {
    corpo.set(a, pos);
    pos += a.length;
  }
  return {
    corpo,
    cabecalhos: {
      'x-tolvanesk-operacao': operacao,
      'x-tolvanesk-tamanhos': [textoDasOpcoes.length, ...arquivos.map((a) => a.length)].join(','),
    },
  };
}

/** The operations whose answer is a report alone: running one changes nothing in the document. */
const SO_RELATORIO: ReadonlySet<string> = new Set([
  'oculto', 'localizar', 'auditar', 'recursos', 'blocos-de-texto', 'fonte-do-documento', 'ler-area',
  'reconhecer-fontes', 'assinaturas', 'verificar-pdfa', 'links', 'acessibilidade', 'objetos', 'comentarios',
]);

/**
 * Whether a request may change the document: anything but a listing (an
 * operation that answers a report alone, or the form's fields listed). An
 * operation not known here counts as a change.
 */
export function mudaODocumento(operacao: string, opcoes: unknown): boolean {
  if (SO_RELATORIO.has(operacao)) return false;
  const o = typeof opcoes === 'object' && opcoes !== null ? (opcoes as Record<string, unknown>) : {};
  return !(operacao === 'preparar-formulario' && o['listar'] === true && o['acoes'] === undefined);
}

export interface RespostaDoMotor {
  readonly relatorio: unknown;
  readonly pdf: Uint8Array | null;
}

/** Reads the framing; null when the buffer is too short or the report is not JSON. */
export function lerRespostaDoMotor(resposta: unknown): RespostaDoMotor | null {
  const bytes = comoBytes(resposta);
  if (!bytes || bytes.length < 4) return null;
  const n = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength).getUint32(0, true);
  if (n > bytes.length - 4) return null;
  let relatorio: unknown;
  try {
    relatorio = JSON.parse(new TextDecoder('utf-8', { fatal: true }).decode(bytes.subarray(4, 4 + n)));
  } catch {
    return null;
  }
  const resto = bytes.subarray(4 + n);
  return { relatorio, pdf: resto.length > 0 ? resto.slice() : null };
}

/** An ArrayBuffer, a typed array or an array of bytes as bytes, else null. */
export function comoBytes(v: unknown): Uint8Array | null {
  if (v instanceof Uint8Array) return v;
  if (v instanceof ArrayBuffer) return new Uint8Array(v);
  if (ArrayBuffer.isView(v)) return new Uint8Array(v.buffer, v.byteOffset, v.byteLength);
  if (Array.isArray(v) && v.every((b) => Number.isInteger(b) && b >= 0 && b <= 255)) return Uint8Array.from(v as number[]);
  return null;
}

/** The text of a refusal as the command gave it. */
export function textoDaRecusa(erro: unknown): string {
  if (typeof erro === 'string') return erro;
  if (erro instanceof Error) return erro.message;
  try {
    return JSON.stringify(erro);
  } catch {
    return String(erro);
  }
}
