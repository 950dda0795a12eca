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

/** The places where a redaction's report still counts the removed words, in the order shown. */
const LUGARES_QUE_AINDA_TEM = [
  'conteudo',
  'valores_de_campos',
  'opcoes_de_campos',
  'links',
  'scripts',
  'rotulos_de_pagina',
  'destinos',
  'textos_alternativos',
  'mapas_de_fontes',
  'dados_de_aplicativos',
  'conteudo_de_anexos',
  'marcadores',
  'anexos',
  'comentarios',
  'xmp',
  'outros',
] as const;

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
      const fora = LUGARES_QUE_AINDA_TEM.filter((k) => numero(ainda[k]) > 0).map((k) => ({ chave: 'linha.tarjar.' + k, params: { n: numero(ainda[k]) } }));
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
    'linha.tarjar.conteudo': { one: 'Ainda no conteúdo de {n} página ou formulário', other: 'Ainda no conteúdo de {n} páginas ou formulários' },
    'linha.tarjar.valores_de_campos': { one: 'Ainda no valor de {n} campo', other: 'Ainda no valor de {n} campos' },
    'linha.tarjar.opcoes_de_campos': { one: 'Ainda nas opções de {n} campo', other: 'Ainda nas opções de {n} campos' },
    'linha.tarjar.links': { one: 'Ainda em {n} link', other: 'Ainda em {n} links' },
    'linha.tarjar.mapas_de_fontes': { one: 'Ainda no mapa de caracteres de {n} fonte', other: 'Ainda nos mapas de caracteres de {n} fontes' },
    'linha.tarjar.scripts': { one: 'Ainda em {n} script', other: 'Ainda em {n} scripts' },
    'linha.tarjar.rotulos_de_pagina': { one: 'Ainda em {n} rótulo de página', other: 'Ainda em {n} rótulos de página' },
    'linha.tarjar.destinos': { one: 'Ainda em {n} nome de destino', other: 'Ainda em {n} nomes de destino' },
    'linha.tarjar.textos_alternativos': { one: 'Ainda em {n} texto alternativo', other: 'Ainda em {n} textos alternativos' },
    'linha.tarjar.dados_de_aplicativos': { one: 'Ainda em {n} dado privado de aplicativo', other: 'Ainda em {n} dados privados de aplicativos' },
    'linha.tarjar.conteudo_de_anexos': { one: 'Ainda no conteúdo de {n} anexo', other: 'Ainda no conteúdo de {n} anexos' },
    'linha.tarjar.outros': { one: 'Ainda em {n} outro lugar do arquivo', other: 'Ainda em {n} outros lugares do arquivo' },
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
    'linha.tarjar.conteudo': { one: 'Still in the content of {n} page or form', other: 'Still in the content of {n} pages or forms' },
    'linha.tarjar.valores_de_campos': { one: 'Still in the value of {n} field', other: 'Still in the values of {n} fields' },
    'linha.tarjar.opcoes_de_campos': { one: 'Still in the options of {n} field', other: 'Still in the options of {n} fields' },
    'linha.tarjar.links': { one: 'Still in {n} link', other: 'Still in {n} links' },
    'linha.tarjar.mapas_de_fontes': { one: "Still in {n} font's character map", other: "Still in the character maps of {n} fonts" },
    'linha.tarjar.scripts': { one: 'Still in {n} script', other: 'Still in {n} scripts' },
    'linha.tarjar.rotulos_de_pagina': { one: 'Still in {n} page label', other: 'Still in {n} page labels' },
    'linha.tarjar.destinos': { one: 'Still in {n} destination name', other: 'Still in {n} destination names' },
    'linha.tarjar.textos_alternativos': { one: 'Still in {n} alternate text', other: 'Still in {n} alternate texts' },
    'linha.tarjar.dados_de_aplicativos': { one: 'Still in {n} piece of private application data', other: 'Still in {n} pieces of private application data' },
    'linha.tarjar.conteudo_de_anexos': { one: 'Still in the content of {n} attachment', other: 'Still in the content of {n} attachments' },
    'linha.tarjar.outros': { one: 'Still in {n} other place of the file', other: 'Still in {n} other places of the file' },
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
    'linha.tarjar.conteudo': { one: 'Aún en el contenido de {n} página o formulario', other: 'Aún en el contenido de {n} páginas o formularios' },
    'linha.tarjar.valores_de_campos': { one: 'Aún en el valor de {n} campo', other: 'Aún en los valores de {n} campos' },
    'linha.tarjar.opcoes_de_campos': { one: 'Aún en las opciones de {n} campo', other: 'Aún en las opciones de {n} campos' },
    'linha.tarjar.links': { one: 'Aún en {n} enlace', other: 'Aún en {n} enlaces' },
    'linha.tarjar.mapas_de_fontes': { one: 'Aún en el mapa de caracteres de {n} fuente', other: 'Aún en los mapas de caracteres de {n} fuentes' },
    'linha.tarjar.scripts': { one: 'Aún en {n} script', other: 'Aún en {n} scripts' },
    'linha.tarjar.rotulos_de_pagina': { one: 'Aún en {n} etiqueta de página', other: 'Aún en {n} etiquetas de página' },
    'linha.tarjar.destinos': { one: 'Aún en {n} nombre de destino', other: 'Aún en {n} nombres de destino' },
    'linha.tarjar.textos_alternativos': { one: 'Aún en {n} texto alternativo', other: 'Aún en {n} textos alternativos' },
    'linha.tarjar.dados_de_aplicativos': { one: 'Aún en {n} dato privado de aplicación', other: 'Aún en {n} datos privados de aplicaciones' },
    'linha.tarjar.conteudo_de_anexos': { one: 'Aún en el contenido de {n} adjunto', other: 'Aún en el contenido de {n} adjuntos' },
    'linha.tarjar.outros': { one: 'Aún en {n} otro lugar del archivo', other: 'Aún en {n} otros lugares del archivo' },
    'painel.relatorio': 'Informe',
    'painel.tarjarOcorrencia': 'Tachar esta coincidencia',
  },
};
