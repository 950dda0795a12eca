import { normalizarIdioma } from '../idioma/idiomas';
import { traduzirDoServidor } from '../idioma/servidor';

const SEM_CONEXAO = {
  'pt-BR': 'Sem conexão com o servidor. Tente de novo.',
  'en-US': 'Couldn’t reach the server. Please try again.',
  'es-MX': 'No hay conexión con el servidor. Intenta de nuevo.',
} as const;

function idiomaDaRaiz() {
  const lang = typeof document !== 'undefined' ? document.documentElement?.getAttribute('lang') : null;
  return normalizarIdioma(lang) ?? 'pt-BR';
}

/** The text to show for a failed API request, in the page's language. */
export function mensagemDeErro(erro: unknown, padrao: string): string {
  const idioma = idiomaDaRaiz();
  const e = (typeof erro === 'object' && erro !== null ? erro : {}) as { error?: unknown; status?: unknown };
  // Only an answer body counts: a request that never reached the server
  // carries the browser's own error (a TypeError of fetch, an XHR event)
  // whose message is not the service's.
  const naoEhCorpo = e.error instanceof Error || (typeof Event !== 'undefined' && e.error instanceof Event);
  const corpo = (typeof e.error === 'object' && e.error !== null && !naoEhCorpo ? e.error : {}) as { message?: unknown };
  const m = corpo.message;
  if (typeof m === 'string' && m.trim() !== '') return traduzirDoServidor(m, idioma);
  if (Array.isArray(m) && typeof m[0] === 'string') return traduzirDoServidor(m[0], idioma);
  if (e.status === 0) return SEM_CONEXAO[idioma];
  return padrao;
}
