// Translations of the web service's Portuguese messages. Each page module
// registers the messages it may receive when it loads; the tables only grow.
import { Idioma } from './idiomas';

type Destino = Exclude<Idioma, 'pt-BR'>;
export type TabelaDoServidor = Partial<Record<Destino, Readonly<Record<string, string>>>>;

interface Padrao {
  readonly regex: RegExp;
  readonly nomes: readonly string[];
  readonly traducao: string;
  readonly tamanho: number;
}

const exatos: Record<Destino, Map<string, string>> = { 'en-US': new Map(), 'es-MX': new Map() };
const padroes: Record<Destino, Padrao[]> = { 'en-US': [], 'es-MX': [] };

const MARCA = /\{([A-Za-z0-9_]+)\}/g;

export function normalizarMensagem(texto: string): string {
  return texto.replace(/\s+/g, ' ').trim();
}

function escapar(t: string): string {
  return t.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

export function registrarTraducoes(tabela: TabelaDoServidor): void {
  for (const destino of Object.keys(exatos) as Destino[]) {
    const pares = tabela[destino];
    if (!pares) continue;
    for (const [pt, traducao] of Object.entries(pares)) {
      const n = normalizarMensagem(pt);
      const nomes: string[] = [];
      const pedacos = n.split(MARCA);
      if (pedacos.length === 1) {
        exatos[destino].set(n, traducao);
        continue;
      }
      let fonte = '';
      pedacos.forEach((p, i) => {
        if (i % 2 === 0) fonte += escapar(p);
        else {
          nomes.push(p);
          fonte += '([\\s\\S]+?)';
        }
      });
      padroes[destino].push({ regex: new RegExp(`^${fonte}$`), nomes, traducao, tamanho: n.length });
      padroes[destino].sort((a, b) => b.tamanho - a.tamanho);
    }
  }
}

/**
 * A message in the page's language: the registered sentence it is, with its
 * values in their places; a value that is a registered sentence itself (a
 * reason inside a refusal, a note after a file's name) in the page's
 * language too. A message not registered stays as it came.
 */
export function traduzirDoServidor(texto: string, idioma: Idioma): string {
  if (idioma === 'pt-BR' || typeof texto !== 'string') return texto;
  const n = normalizarMensagem(texto);
  const exato = exatos[idioma].get(n);
  if (exato !== undefined) return exato;
  for (const p of padroes[idioma]) {
    const m = p.regex.exec(n);
    if (!m) continue;
    return p.traducao.replace(MARCA, (todo, nome: string) => {
      const i = p.nomes.indexOf(nome);
      // A value is shorter than the message, so this ends.
      return i < 0 ? todo : traduzirDoServidor(m[i + 1] ?? '', idioma);
    });
  }
  return texto;
}
