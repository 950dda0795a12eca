// The privacy tools' reports in the panel: the hidden-information survey by
// category, what sanitising removed, what a redaction did and may have left,
// and the audit's findings.
import { Dicionario, Parametros, traduzir } from '../idioma/idiomas';
import { DICIONARIO_DAS_FERRAMENTAS } from './dicionario-das-ferramentas';

/** One line of a report's list, as a key of DICIONARIO_DA_PRIVACIDADE and its parameters. */
export interface LinhaDoRelatorio {
  readonly chave: string;
  readonly params: Parametros;
}

const numero = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
const lista = (v: unknown): Record<string, unknown>[] =>
  Array.isArray(v) ? v.filter((x): x is Record<string, unknown> => typeof x === 'object' && x !== null) : [];
const objeto = (v: unknown): Record<string, unknown> => (typeof v === 'object' && v !== null && !Array.isArray(v) ? (v as Record<string, unknown>) : {});

/** The category's name in the language shown; an unknown id keeps the engine's name. */
function categoria(c: Record<string, unknown>, idioma: string): string {
  const chave = 'ferr.categoria.' + String(c['id'] ?? '');
  const nome = traduzir(DICIONARIO_DAS_FERRAMENTAS, idioma, chave);
  return nome === chave ? String(c['nome'] ?? c['id'] ?? '') : nome;
}

/** The list under the message: one line per category, finding or place left. */
export function linhasDaPrivacidade(operacao: string, relatorio: unknown, idioma: string): LinhaDoRelatorio[] {
  const r = objeto(relatorio);
  switch (operacao) {
    case 'oculto':
      return lista(r['categorias']).map((c) => ({ chave: 'linha.oculto', params: { nome: categoria(c, idioma), n: numero(c['quantos']) } }));
    case 'sanitizar':
      return lista(r['categorias']).map((c) => ({
        chave: 'linha.sanitizar',
        params: { nome: categoria(c, idioma), n: numero(c['removidos']), ficaram: numero(c['ficaram']) },
      }));
    case 'auditar':
      return lista(r['achados']).map((a) => ({
        chave: a['tipo'] === 'marca-nao-aplicada' ? 'linha.auditar.marca' : 'linha.auditar.coberto',
        params: { pagina: numero(a['pagina']), texto: String(a['texto'] ?? '') },
      }));
    case 'tarjar': {
      const ainda = objeto(r['ainda_em']);
      const fora = (['marcadores', 'anexos', 'comentarios', 'xmp'] as const)
        .filter((k) => numero(ainda[k]) > 0)
        .map((k) => ({ chave: 'linha.tarjar.' + k, params: { n: numero(ainda[k]) } }));
      const restantes = lista(r['restantes']).map((x) => ({ chave: 'linha.tarjar.restante', params: { pagina: numero(x['pagina']), texto: String(x['texto'] ?? '') } }));
      return [...restantes, ...fora];
    }
    default:
      return [];
  }
}

/** The message of a privacy operation, or null for the others. */
export function palavrasDaPrivacidade(operacao: string, relatorio: unknown, idioma: string): string | null {
  const r = objeto(relatorio);
  const t = (chave: string, p: Parametros = {}) => traduzir(DICIONARIO_DA_PRIVACIDADE, idioma, chave, p);
  switch (operacao) {
    case 'oculto':
      return numero(r['total']) === 0 ? t('oculto.nada') : t('oculto', { n: numero(r['total']) });
    case 'sanitizar':
      return t('sanitizar', { n: numero(r['removidos']) });
    case 'tarjar': {
      const base = t('tarjar', { n: numero(r['tarjadas']) });
      const restantes = lista(r['restantes']).length;
      const fora = numero(objeto(r['ainda_em'])['total']);
      return restantes + fora === 0 ? base : `${base} ${t('tarjar.atencao', { n: restantes + fora })}`;
    }
    case 'auditar':
      return numero(r['total']) === 0 ? t('auditar.nada') : t('auditar', { n: numero(r['total']) });
    default:
      return null;
  }
}

/** The unticked occurrences of a search, as tarjar's "ignorar" reads them from the form. */
export function idsIgnorados(valor: unknown): string[] {
  return typeof valor === 'string' ? valor.split('\n').filter((x) => x !== '') : [];
}

export const DICIONARIO_DA_PRIVACIDADE: Dicionario = {
  'pt-BR': {
    oculto: { one: '{n} item oculto encontrado.', other: '{n} itens ocultos encontrados.' },
    'oculto.nada': 'Nada oculto neste PDF.',
    sanitizar: { one: '{n} item oculto removido.', other: '{n} itens ocultos removidos.' },
    tarjar: { one: '{n} trecho tarjado.', other: '{n} trechos tarjados.' },
    'tarjar.atencao': { one: 'Atenção: {n} lugar ainda tem o texto tarjado.', other: 'Atenção: {n} lugares ainda têm o texto tarjado.' },
    auditar: { one: '{n} tarja falha encontrada.', other: '{n} tarjas falhas encontradas.' },
    'auditar.nada': 'Nenhuma tarja falha: nada de texto escondido sob desenhos ou marcas.',
    'linha.oculto': '{nome}: {n}',
    'linha.sanitizar': '{nome}: {n} removidos, {ficaram} ficaram',
    'linha.auditar.coberto': 'Página {pagina} · texto coberto: {texto}',
    'linha.auditar.marca': 'Página {pagina} · marca não aplicada: {texto}',
    'linha.tarjar.restante': 'Página {pagina} · ainda legível: {texto}',
    'linha.tarjar.marcadores': { one: 'Ainda em {n} marcador', other: 'Ainda em {n} marcadores' },
    'linha.tarjar.anexos': { one: 'Ainda em {n} anexo', other: 'Ainda em {n} anexos' },
    'linha.tarjar.comentarios': { one: 'Ainda em {n} comentário', other: 'Ainda em {n} comentários' },
    'linha.tarjar.xmp': { one: 'Ainda em {n} metadado XMP', other: 'Ainda em {n} metadados XMP' },
    'painel.relatorio': 'Relatório',
    'painel.tarjarOcorrencia': 'Tarjar esta ocorrência',
  },
  'en-US': {
    oculto: { one: '{n} hidden item found.', other: '{n} hidden items found.' },
    'oculto.nada': 'Nothing hidden in this PDF.',
    sanitizar: { one: '{n} hidden item removed.', other: '{n} hidden items removed.' },
    tarjar: { one: '{n} place redacted.', other: '{n} places redacted.' },
    'tarjar.atencao': { one: 'Note: {n} place still holds the redacted text.', other: 'Note: {n} places still hold the redacted text.' },
    auditar: { one: '{n} failed redaction found.', other: '{n} failed redactions found.' },
    'auditar.nada': 'No failed redaction: no text hidden under drawings or marks.',
    'linha.oculto': '{nome}: {n}',
    'linha.sanitizar': '{nome}: {n} removed, {ficaram} left',
    'linha.auditar.coberto': 'Page {pagina} · covered text: {texto}',
    'linha.auditar.marca': 'Page {pagina} · mark not applied: {texto}',
    'linha.tarjar.restante': 'Page {pagina} · still readable: {texto}',
    'linha.tarjar.marcadores': { one: 'Still in {n} bookmark', other: 'Still in {n} bookmarks' },
    'linha.tarjar.anexos': { one: 'Still in {n} attachment', other: 'Still in {n} attachments' },
    'linha.tarjar.comentarios': { one: 'Still in {n} comment', other: 'Still in {n} comments' },
    'linha.tarjar.xmp': { one: 'Still in {n} XMP entry', other: 'Still in {n} XMP entries' },
    'painel.relatorio': 'Report',
    'painel.tarjarOcorrencia': 'Redact this match',
  },
  'es-MX': {
    oculto: { one: '{n} elemento oculto encontrado.', other: '{n} elementos ocultos encontrados.' },
    'oculto.nada': 'Nada oculto en este PDF.',
    sanitizar: { one: '{n} elemento oculto quitado.', other: '{n} elementos ocultos quitados.' },
    tarjar: { one: '{n} fragmento tachado.', other: '{n} fragmentos tachados.' },
    'tarjar.atencao': { one: 'Atención: {n} lugar aún tiene el texto tachado.', other: 'Atención: {n} lugares aún tienen el texto tachado.' },
    auditar: { one: '{n} tachadura fallida encontrada.', other: '{n} tachaduras fallidas encontradas.' },
    'auditar.nada': 'Ninguna tachadura fallida: no hay texto escondido bajo dibujos o marcas.',
    'linha.oculto': '{nome}: {n}',
    'linha.sanitizar': '{nome}: {n} quitados, {ficaram} quedaron',
    'linha.auditar.coberto': 'Página {pagina} · texto cubierto: {texto}',
    'linha.auditar.marca': 'Página {pagina} · marca no aplicada: {texto}',
    'linha.tarjar.restante': 'Página {pagina} · aún legible: {texto}',
    'linha.tarjar.marcadores': { one: 'Aún en {n} marcador', other: 'Aún en {n} marcadores' },
    'linha.tarjar.anexos': { one: 'Aún en {n} adjunto', other: 'Aún en {n} adjuntos' },
    'linha.tarjar.comentarios': { one: 'Aún en {n} comentario', other: 'Aún en {n} comentarios' },
    'linha.tarjar.xmp': { one: 'Aún en {n} metadato XMP', other: 'Aún en {n} metadatos XMP' },
    'painel.relatorio': 'Informe',
    'painel.tarjarOcorrencia': 'Tachar esta coincidencia',
  },
};
