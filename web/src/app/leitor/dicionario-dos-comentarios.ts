// The words of the comment tools of the editor's panel, and the engine's
// stamp set they offer. Nothing here reads the panel's catalogue, so that the
// dictionaries can be put together before it.

import { Dicionario, Parametros, traduzir } from '../idioma/idiomas';

/** The engine's stamp set, by the names the engine takes. */
export const CARIMBOS = [
  'Approved', 'VNCompleted', 'Confidential', 'Draft', 'Final', 'ForComment', 'ForPublicRelease', 'VNInformationOnly',
  'NotApproved', 'NotForPublicRelease', 'VNPreliminaryResults', 'VNVoid', 'VNAccepted', 'VNInitialHere', 'VNRejected',
  'VNSignHere', 'VNWitness',
] as const;

const CARIMBOS_EM: Record<string, readonly string[]> = {
  'pt-BR': ['Aprovado', 'Concluído', 'Confidencial', 'Rascunho', 'Final', 'Para comentários', 'Para divulgação', 'Só para informação', 'Não aprovado', 'Não divulgar', 'Resultados preliminares', 'Anulado', 'Aceito', 'Rubrique aqui', 'Recusado', 'Assine aqui', 'Testemunha'],
  'en-US': ['Approved', 'Completed', 'Confidential', 'Draft', 'Final', 'For comment', 'For public release', 'Information only', 'Not approved', 'Not for public release', 'Preliminary results', 'Void', 'Accepted', 'Initial here', 'Rejected', 'Sign here', 'Witness'],
  'es-MX': ['Aprobado', 'Completado', 'Confidencial', 'Borrador', 'Final', 'Para comentarios', 'Para divulgación', 'Solo información', 'No aprobado', 'No divulgar', 'Resultados preliminares', 'Anulado', 'Aceptado', 'Rubrique aquí', 'Rechazado', 'Firme aquí', 'Testigo'],
};
const carimbosEm = (idioma: string) => Object.fromEntries(CARIMBOS.map((c, i) => ['ferr.comentar.carimbo.' + c, CARIMBOS_EM[idioma][i]]));

export const DICIONARIO_DOS_COMENTARIOS: Dicionario = {
  'pt-BR': {
    'ferr.comentar.especie': 'Tipo de comentário',
    'ferr.comentar.forma': 'Forma',
    'ferr.comentar.especie.nota': 'Nota',
    'ferr.comentar.especie.realce': 'Realçar o texto',
    'ferr.comentar.especie.sublinhado': 'Sublinhar o texto',
    'ferr.comentar.especie.tachado': 'Riscar o texto',
    'ferr.comentar.especie.ondulado': 'Sublinhado ondulado',
    'ferr.comentar.especie.caixa-de-texto': 'Caixa de texto',
    'ferr.comentar.especie.maquina-de-escrever': 'Máquina de escrever',
    'ferr.comentar.especie.texto-inserido': 'Inserir texto aqui',
    'ferr.comentar.especie.retangulo': 'Retângulo',
    'ferr.comentar.especie.oval': 'Oval',
    'ferr.comentar.especie.linha': 'Linha',
    'ferr.comentar.especie.seta': 'Seta',
    'ferr.comentar.especie.poligono': 'Polígono',
    'ferr.comentar.especie.nuvem': 'Nuvem',
    'ferr.comentar.especie.distancia': 'Medir a distância',
    'ferr.comentar.especie.area': 'Medir a área',
    'ferr.comentar.conteudo': 'Texto do comentário',
    'ferr.comentar.tamanho': 'Tamanho da letra',
    'ferr.comentar.corPropria': 'Escolher a cor',
    'ferr.comentar.cor': 'Cor',
    'ferr.comentar.preencher': 'Preencher',
    'ferr.comentar.preenchimento': 'Cor do preenchimento',
    'ferr.comentar.largura': 'Espessura da linha (pontos)',
    'ferr.comentar.opacidade': 'Opacidade (0 a 1)',
    'ferr.comentar.autor': 'Autor',
    'ferr.comentar.papel': 'Escala: pontos no papel',
    'ferr.comentar.real': 'Escala: medida real',
    'ferr.comentar.unidade': 'Unidade da medida real',
    'ferr.comentar.carimbo': 'Carimbo',
    'ferr.comentar.imagem': 'Ou uma imagem como carimbo',
    'ferr.comentar.assinadoPor': 'Por (nome e data no carimbo)',
    ...carimbosEm('pt-BR'),
    'relatorio.editarComentarios': { one: '{n} mudança nos comentários.', other: '{n} mudanças nos comentários.' },
  },
  'en-US': {
    'ferr.comentar.especie': 'Kind of comment',
    'ferr.comentar.forma': 'Shape',
    'ferr.comentar.especie.nota': 'Note',
    'ferr.comentar.especie.realce': 'Highlight the text',
    'ferr.comentar.especie.sublinhado': 'Underline the text',
    'ferr.comentar.especie.tachado': 'Strike the text out',
    'ferr.comentar.especie.ondulado': 'Squiggly underline',
    'ferr.comentar.especie.caixa-de-texto': 'Text box',
    'ferr.comentar.especie.maquina-de-escrever': 'Typewriter',
    'ferr.comentar.especie.texto-inserido': 'Insert text here',
    'ferr.comentar.especie.retangulo': 'Rectangle',
    'ferr.comentar.especie.oval': 'Oval',
    'ferr.comentar.especie.linha': 'Line',
    'ferr.comentar.especie.seta': 'Arrow',
    'ferr.comentar.especie.poligono': 'Polygon',
    'ferr.comentar.especie.nuvem': 'Cloud',
    'ferr.comentar.especie.distancia': 'Measure the distance',
    'ferr.comentar.especie.area': 'Measure the area',
    'ferr.comentar.conteudo': 'Comment text',
    'ferr.comentar.tamanho': 'Font size',
    'ferr.comentar.corPropria': 'Choose the colour',
    'ferr.comentar.cor': 'Colour',
    'ferr.comentar.preencher': 'Fill',
    'ferr.comentar.preenchimento': 'Fill colour',
    'ferr.comentar.largura': 'Line width (points)',
    'ferr.comentar.opacidade': 'Opacity (0 to 1)',
    'ferr.comentar.autor': 'Author',
    'ferr.comentar.papel': 'Scale: points on paper',
    'ferr.comentar.real': 'Scale: real measure',
    'ferr.comentar.unidade': 'Unit of the real measure',
    'ferr.comentar.carimbo': 'Stamp',
    'ferr.comentar.imagem': 'Or a picture as the stamp',
    'ferr.comentar.assinadoPor': 'By (name and date on the stamp)',
    ...carimbosEm('en-US'),
    'relatorio.editarComentarios': { one: '{n} change to the comments.', other: '{n} changes to the comments.' },
  },
  'es-MX': {
    'ferr.comentar.especie': 'Tipo de comentario',
    'ferr.comentar.forma': 'Forma',
    'ferr.comentar.especie.nota': 'Nota',
    'ferr.comentar.especie.realce': 'Resaltar el texto',
    'ferr.comentar.especie.sublinhado': 'Subrayar el texto',
    'ferr.comentar.especie.tachado': 'Tachar el texto',
    'ferr.comentar.especie.ondulado': 'Subrayado ondulado',
    'ferr.comentar.especie.caixa-de-texto': 'Cuadro de texto',
    'ferr.comentar.especie.maquina-de-escrever': 'Máquina de escribir',
    'ferr.comentar.especie.texto-inserido': 'Insertar texto aquí',
    'ferr.comentar.especie.retangulo': 'Rectángulo',
    'ferr.comentar.especie.oval': 'Óvalo',
    'ferr.comentar.especie.linha': 'Línea',
    'ferr.comentar.especie.seta': 'Flecha',
    'ferr.comentar.especie.poligono': 'Polígono',
    'ferr.comentar.especie.nuvem': 'Nube',
    'ferr.comentar.especie.distancia': 'Medir la distancia',
    'ferr.comentar.especie.area': 'Medir el área',
    'ferr.comentar.conteudo': 'Texto del comentario',
    'ferr.comentar.tamanho': 'Tamaño de letra',
    'ferr.comentar.corPropria': 'Elegir el color',
    'ferr.comentar.cor': 'Color',
    'ferr.comentar.preencher': 'Rellenar',
    'ferr.comentar.preenchimento': 'Color del relleno',
    'ferr.comentar.largura': 'Grosor de la línea (puntos)',
    'ferr.comentar.opacidade': 'Opacidad (0 a 1)',
    'ferr.comentar.autor': 'Autor',
    'ferr.comentar.papel': 'Escala: puntos en el papel',
    'ferr.comentar.real': 'Escala: medida real',
    'ferr.comentar.unidade': 'Unidad de la medida real',
    'ferr.comentar.carimbo': 'Sello',
    'ferr.comentar.imagem': 'O una imagen como sello',
    'ferr.comentar.assinadoPor': 'Por (nombre y fecha en el sello)',
    ...carimbosEm('es-MX'),
    'relatorio.editarComentarios': { one: '{n} cambio en los comentarios.', other: '{n} cambios en los comentarios.' },
  },
};

/** What editar-comentarios did, in a sentence of the language given; null for the other operations. */
export function palavrasDosComentarios(operacao: string, relatorio: unknown, idioma: string): string | null {
  if (operacao !== 'editar-comentarios') return null;
  const r = (typeof relatorio === 'object' && relatorio !== null ? relatorio : {}) as Record<string, unknown>;
  const n = typeof r['feitas'] === 'number' ? r['feitas'] : 0;
  const t = (chave: string, p: Parametros = {}) => traduzir(DICIONARIO_DOS_COMENTARIOS, idioma, 'relatorio.' + chave, p);
  return t('editarComentarios', { n });
}

