// Names and addresses as the pages show them.

export function emailValido(texto: unknown): boolean {
  return /^[^\s@]+@[^\s@]+\.[^\s@]{2,}$/.test(String(texto ?? '').trim());
}

function palavras(nome: unknown): string[] {
  return String(nome ?? '')
    .trim()
    .split(/\s+/)
    .filter((p) => p !== '');
}

function primeiraLetra(p: string): string {
  return Array.from(p)[0] ?? '';
}

export function nomeCurto(nome: unknown): string {
  const p = palavras(nome);
  if (p.length === 0) return '';
  if (p.length === 1) return p[0];
  return `${p[0]} ${primeiraLetra(p[p.length - 1]).toLocaleUpperCase('pt-BR')}`;
}

export function iniciais(nome: unknown): string {
  const p = palavras(nome);
  if (p.length === 0) return '?';
  if (p.length === 1) return Array.from(p[0]).slice(0, 2).join('').toLocaleUpperCase('pt-BR');
  return (primeiraLetra(p[0]) + primeiraLetra(p[p.length - 1])).toLocaleUpperCase('pt-BR');
}

const PARTICULAS = new Set(['da', 'das', 'de', 'del', 'di', 'do', 'dos', 'e', 'la', 'van', 'von', 'y']);

export function monograma(nome: unknown): string {
  return palavras(nome)
    .filter((p) => /^\p{L}/u.test(p) && !PARTICULAS.has(p.toLocaleLowerCase('pt-BR')))
    .slice(0, 2)
    .map((p) => primeiraLetra(p).toLocaleUpperCase('pt-BR'))
    .join('');
}
