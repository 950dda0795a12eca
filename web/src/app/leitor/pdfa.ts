// What the PDF/A check answers, read for the tools panel: the findings of
// `verificar-pdfa` (the clause, the page, the sentence, whether the
// conversion mends it). The page shows a report's notices (`avisos`) itself.
import { Idioma } from '../idioma/idiomas';
import { traduzirDoServidor } from '../idioma/servidor';

/** One finding of the check. */
export interface AchadoDoPdfa {
  readonly clausula: string;
  /** From 1; null for the document as a whole. */
  readonly pagina: number | null;
  /** In the person's language: the engine's English for English, the dispatcher's Portuguese in the page's translation otherwise. */
  readonly texto: string;
  readonly corrigivel: boolean;
}

export interface RelatorioDoPdfa {
  readonly achados: readonly AchadoDoPdfa[];
  /** How many the check found (the list may hold fewer). */
  readonly total: number;
  /** What the conversion would leave that the document does not show now. */
  readonly depois: readonly AchadoDoPdfa[];
}

const ingles = (idioma: string) => idioma.startsWith('en');

function achados(lista: unknown, idioma: string): AchadoDoPdfa[] {
  if (!Array.isArray(lista)) return [];
  return lista
    .filter((a): a is Record<string, unknown> => typeof a === 'object' && a !== null)
    .map((a) => {
      const pagina = typeof a['pagina'] === 'number' && Number.isInteger(a['pagina']) ? (a['pagina'] as number) : null;
      const mensagem = typeof a['mensagem'] === 'string' ? (a['mensagem'] as string) : '';
      const texto = typeof a['texto'] === 'string' ? (a['texto'] as string) : mensagem;
      const dito = ingles(idioma) && mensagem !== '' ? mensagem : traduzirDoServidor(texto, idioma as Idioma);
      return { clausula: String(a['clausula'] ?? ''), pagina, texto: dito, corrigivel: a['corrigivel'] === true };
    });
}

/** The check's findings; null for a report that is not the check's. Its Spanish sentences are those of traducoes-do-pdfa, loaded first. */
export function relatorioDoPdfa(relatorio: unknown, idioma: string): RelatorioDoPdfa | null {
  const r = relatorio as Record<string, unknown> | null;
  if (!r || typeof r !== 'object' || !Array.isArray(r['achados'])) return null;
  const lista = achados(r['achados'], idioma);
  const total = typeof r['total'] === 'number' ? Math.max(r['total'] as number, lista.length) : lista.length;
  return { achados: lista, total, depois: achados(r['apos_conversao'], idioma) };
}
