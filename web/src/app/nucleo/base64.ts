// Bytes as binary strings (one character a byte) and as base64.

/** Bytes at a time passed to String.fromCharCode, well below the engines' argument limits. */
const FATIA = 32_768;

export function binario(bytes: Uint8Array): string {
  let s = '';
  for (let i = 0; i < bytes.length; i += FATIA) s += String.fromCharCode(...bytes.subarray(i, i + FATIA));
  return s;
}

export function deBinario(s: string): Uint8Array {
  const out = new Uint8Array(s.length);
  for (let i = 0; i < s.length; i++) out[i] = s.charCodeAt(i) & 0xff;
  return out;
}

export function paraBase64(bytes: Uint8Array): string {
  return btoa(binario(bytes));
}

export function deBase64(texto: string): Uint8Array {
  return deBinario(atob(texto));
}
