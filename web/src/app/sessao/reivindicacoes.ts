// The claims of an access token: the JSON object in its second
// dot-separated part, base64url encoded. Any failure means no claims.

export type Reivindicacoes = Record<string, unknown>;

export function lerReivindicacoes(token: unknown): Reivindicacoes | null {
  if (typeof token !== 'string') return null;
  const partes = token.split('.');
  if (partes.length < 2) return null;
  let b64 = partes[1].replace(/-/g, '+').replace(/_/g, '/');
  while (b64.length % 4 !== 0) b64 += '=';
  try {
    const binario = atob(b64);
    const bytes = Uint8Array.from(binario, (c) => c.charCodeAt(0));
    const v: unknown = JSON.parse(new TextDecoder('utf-8', { fatal: true }).decode(bytes));
    return typeof v === 'object' && v !== null && !Array.isArray(v) ? (v as Reivindicacoes) : null;
  } catch {
    return null;
  }
}

/** Tokens issued to the desktop program carry a text `sid`. */
export function ehTokenDoApp(token: unknown): boolean {
  return typeof lerReivindicacoes(token)?.['sid'] === 'string';
}

function emMilissegundos(v: unknown): number | null {
  return typeof v === 'number' && Number.isFinite(v) ? v * 1000 : null;
}

/** Expiry in milliseconds since the epoch, or null. */
export function expiracaoDoToken(token: unknown): number | null {
  return emMilissegundos(lerReivindicacoes(token)?.['exp']);
}

/** Issue time in milliseconds since the epoch, or null. */
export function emissaoDoToken(token: unknown): number | null {
  return emMilissegundos(lerReivindicacoes(token)?.['iat']);
}

export function tokenExpirou(token: unknown, agora: number): boolean {
  const exp = expiracaoDoToken(token);
  return exp !== null && exp <= agora;
}
