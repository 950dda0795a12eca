// The desktop connect helpers: the request that the program sends to the
// site's connect page, and the link that hands the code back.

const SIMBOLOS = /^[A-Za-z0-9_-]+$/;

export function desafioValido(v: unknown): v is string {
  return typeof v === 'string' && v.length === 43 && SIMBOLOS.test(v);
}

export function estadoValido(v: unknown): v is string {
  return typeof v === 'string' && v.length >= 16 && v.length <= 128 && SIMBOLOS.test(v);
}

export type Aparelho = 'linux' | 'windows' | 'macos';

export interface PedidoDeConexao {
  desafio: string;
  estado: string;
  aparelho: Aparelho | null;
}

type Parametros = { get(nome: string): string | null } | Readonly<Record<string, unknown>>;

function valor(params: Parametros, nome: string): unknown {
  if (typeof (params as { get?: unknown }).get === 'function') return (params as { get(n: string): string | null }).get(nome);
  return Object.hasOwn(params, nome) ? (params as Record<string, unknown>)[nome] : undefined;
}

export function lerPedidoDeConexao(params: Parametros | null | undefined): PedidoDeConexao | null {
  if (!params) return null;
  const desafio = valor(params, 'desafio');
  const estado = valor(params, 'estado');
  if (!desafioValido(desafio) || !estadoValido(estado)) return null;
  const a = valor(params, 'aparelho');
  return { desafio, estado, aparelho: a === 'linux' || a === 'windows' || a === 'macos' ? a : null };
}

export function linkDeConexao(codigo: unknown, estado: unknown): string | null {
  if (!desafioValido(codigo) || !estadoValido(estado)) return null;
  return `tolvanesk://conectar?codigo=${codigo}&estado=${estado}`;
}
