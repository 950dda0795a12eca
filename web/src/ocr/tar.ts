// Reader of the model archives: POSIX tar in 512-byte blocks. It reads the
// member name (first 100 bytes of a header), the size (octal text at byte 124)
// and the type flag (byte 156); directories, extended headers and the
// metadata files that archivers add are skipped; reading stops at the first
// all-zero block. Every failure is a TarError with one of the texts below.

const BLOCO = 512;

export class TarError extends Error {
  override name = 'TarError';
}

export const ERROS_DO_TAR = {
  cabecalhoCortado: 'Truncated tar archive: a header block is cut short',
  tamanhoInvalido: 'Invalid tar archive: a member size is not octal',
  membroCortado: 'Truncated tar archive: a member runs past the end of the archive',
} as const;

export interface MembroDoTar {
  readonly nome: string;
  readonly dados: Uint8Array;
}

function texto(bytes: Uint8Array): string {
  let fim = bytes.indexOf(0);
  if (fim < 0) fim = bytes.length;
  return new TextDecoder('utf-8').decode(bytes.subarray(0, fim));
}

function octal(bytes: Uint8Array): number {
  const t = texto(bytes).trim();
  if (t === '') return 0;
  if (!/^[0-7]+$/.test(t)) throw new TarError(ERROS_DO_TAR.tamanhoInvalido);
  const n = parseInt(t, 8);
  if (!Number.isSafeInteger(n)) throw new TarError(ERROS_DO_TAR.tamanhoInvalido);
  return n;
}

function ignorado(nome: string): boolean {
  const partes = nome.split('/');
  const base = partes[partes.length - 1] ?? '';
  return base.startsWith('._') || partes.some((p) => p === '__MACOSX' || p.includes('PaxHeader'));
}

/** The regular members of an archive, in archive order. */
export function lerTar(arquivo: Uint8Array): MembroDoTar[] {
  const membros: MembroDoTar[] = [];
  let pos = 0;
  while (pos < arquivo.length) {
    if (pos + BLOCO > arquivo.length) throw new TarError(ERROS_DO_TAR.cabecalhoCortado);
    const cabecalho = arquivo.subarray(pos, pos + BLOCO);
    if (cabecalho.every((b) => b === 0)) break;
    const nome = texto(cabecalho.subarray(0, 100));
    const tamanho = octal(cabecalho.subarray(124, 136));
    const tipo = String.fromCharCode(cabecalho[156]);
    const inicio = pos + BLOCO;
    if (tamanho > arquivo.length - inicio) throw new TarError(ERROS_DO_TAR.membroCortado);
    const regular = tipo === '0' || tipo === '\0' || tipo === '7';
    if (regular && !ignorado(nome)) membros.push({ nome, dados: arquivo.subarray(inicio, inicio + tamanho) });
    pos = inicio + Math.ceil(tamanho / BLOCO) * BLOCO;
  }
  return membros;
}

/** A member by its exact name (after a leading "./" or "/"), else by a name ending in "/" + the name. */
export function acharMembro(membros: readonly MembroDoTar[], nome: string): Uint8Array | null {
  const limpo = (n: string) => n.replace(/^\.?\//, '');
  const exato = membros.find((m) => limpo(m.nome) === nome);
  if (exato) return exato.dados;
  return membros.find((m) => m.nome.endsWith('/' + nome))?.dados ?? null;
}
