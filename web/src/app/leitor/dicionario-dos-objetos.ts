// The tools of a page's objects: text boxes and pictures added, the objects
// of a page selected, moved, deleted, pasted and, for an image, turned,
// mirrored, cropped and replaced, and the colours of pages converted. Their
// texts, what their reports say in words, and the reader of the objects a
// page lists.
import { Dicionario, Parametros, traduzir } from '../idioma/idiomas';

export const DICIONARIO_DOS_OBJETOS: Dicionario = {
  'pt-BR': {
    'ferramenta.caixa-de-texto': 'Caixas de texto e imagens',
    'ferramenta.objetos': 'Objetos da página',
    'ferramenta.cores': 'Converter cores',
    'ferr.obj.pagina': 'Página',
    'ferr.obj.x': 'Da esquerda (pt)',
    'ferr.obj.y': 'Do alto (pt)',
    'ferr.obj.largura': 'Largura (pt)',
    'ferr.obj.altura': 'Altura (pt)',
    'ferr.obj.texto': 'Texto da caixa',
    'ferr.obj.tamanho': 'Tamanho da letra (pt)',
    'ferr.obj.fonte': 'Fonte',
    'ferr.obj.fonte.helvetica': 'Helvetica',
    'ferr.obj.fonte.times': 'Times',
    'ferr.obj.fonte.courier': 'Courier',
    'ferr.obj.cor': 'Cor do texto',
    'ferr.obj.negrito': 'Negrito',
    'ferr.obj.italico': 'Itálico',
    'ferr.obj.alinhamento': 'Alinhamento',
    'ferr.obj.alinhamento.esquerda': 'À esquerda',
    'ferr.obj.alinhamento.centro': 'Ao centro',
    'ferr.obj.alinhamento.direita': 'À direita',
    'ferr.obj.alinhamento.justificado': 'Justificado',
    'ferr.obj.imagem': 'Imagem (PNG, JPEG, TIFF, WebP, GIF…)',
    'ferr.obj.adicionarTexto': 'Pôr a caixa de texto',
    'ferr.obj.adicionarImagem': 'Pôr a imagem',
    'ferr.obj.dx': 'Deslocar para a direita (pt)',
    'ferr.obj.dy': 'Deslocar para baixo (pt)',
    'ferr.obj.listar': 'Ver os objetos da página',
    'ferr.obj.mover': 'Deslocar os escolhidos',
    'ferr.obj.apagar': 'Apagar os escolhidos',
    'ferr.obj.colar': 'Copiar e colar os escolhidos deslocados',
    'ferr.obj.colarCopiados': 'Colar aqui os copiados',
    'ferr.obj.dePagina': 'Página a copiar inteira',
    'ferr.obj.colarPagina': 'Colar aqui a página copiada inteira',
    'ferr.obj.levar': 'Levar a imagem ao retângulo',
    'ferr.obj.girar': 'Girar a imagem à direita',
    'ferr.obj.girarAntes': 'Girar a imagem à esquerda',
    'ferr.obj.espelhar': 'Espelhar a imagem',
    'ferr.obj.virar': 'Virar a imagem de cabeça para baixo',
    'ferr.obj.cortar': 'Cortar a imagem no retângulo',
    'ferr.obj.tirarCorte': 'Tirar o corte da imagem',
    'ferr.obj.letraDaCaixa': 'Dar à caixa de texto escolhida a letra, a cor e o alinhamento acima',
    'ferr.obj.substituir': 'Trocar a imagem',
    'ferr.obj.mudarCaixa': 'Mudar a caixa escolhida',
    'ferr.cores.para': 'Converter para',
    'ferr.cores.para.cinza': 'Tons de cinza',
    'ferr.cores.para.rgb': 'RGB',
    'ferr.cores.para.cmyk': 'CMYK',
    'ferr.cores.pretoPuro': 'Quase preto vira preto puro',
    'ferr.cores.imagens': 'Converter também as imagens',
    'ferr.cores.comentarios': 'Converter também os comentários',
    'ferr.cores.acao': 'Converter as cores',
    'painel.obj.titulo': 'Objetos da página {pagina}',
    'painel.obj.nenhum': 'A página não tem objetos para escolher.',
    'painel.obj.item.texto': 'Caixa de texto: {texto}',
    'painel.obj.item.imagem': 'Imagem acrescentada',
    'painel.obj.texto': 'Texto: {texto}',
    'painel.obj.textoInvisivel': 'Texto invisível: {texto}',
    'painel.obj.imagem': 'Imagem',
    'painel.obj.forma': 'Desenho',
    'painel.obj.desenho': 'Linha ou forma desenhada',
    'painel.obj.imagemEmbutida': 'Imagem embutida no conteúdo',
    'painel.obj.onde': '{x0}, {y0} a {x1}, {y1} pt',
    'painel.obj.figura': 'A página {pagina}: clique num objeto para escolhê-lo',
    'painel.obj.copiar': 'Copiar os escolhidos',
    'painel.obj.copiados': { one: '{n} objeto da página {pagina} copiado: escolha a página e cole.', other: '{n} objetos da página {pagina} copiados: escolha a página e cole.' },
    'relatorio.objetos': { one: 'A página {pagina} tem {n} objeto.', other: 'A página {pagina} tem {n} objetos.' },
    'relatorio.editarObjetos': { one: '{n} mudança nos objetos da página.', other: '{n} mudanças nos objetos da página.' },
    'relatorio.converterCores': { one: 'Cores convertidas em {n} página.', other: 'Cores convertidas em {n} páginas.' },
  },
  'en-US': {
    'ferramenta.caixa-de-texto': 'Text boxes and pictures',
    'ferramenta.objetos': 'Page objects',
    'ferramenta.cores': 'Convert colours',
    'ferr.obj.pagina': 'Page',
    'ferr.obj.x': 'From the left (pt)',
    'ferr.obj.y': 'From the top (pt)',
    'ferr.obj.largura': 'Width (pt)',
    'ferr.obj.altura': 'Height (pt)',
    'ferr.obj.texto': 'Text of the box',
    'ferr.obj.tamanho': 'Font size (pt)',
    'ferr.obj.fonte': 'Font',
    'ferr.obj.fonte.helvetica': 'Helvetica',
    'ferr.obj.fonte.times': 'Times',
    'ferr.obj.fonte.courier': 'Courier',
    'ferr.obj.cor': 'Text colour',
    'ferr.obj.negrito': 'Bold',
    'ferr.obj.italico': 'Italic',
    'ferr.obj.alinhamento': 'Alignment',
    'ferr.obj.alinhamento.esquerda': 'Left',
    'ferr.obj.alinhamento.centro': 'Centre',
    'ferr.obj.alinhamento.direita': 'Right',
    'ferr.obj.alinhamento.justificado': 'Justified',
    'ferr.obj.imagem': 'Picture (PNG, JPEG, TIFF, WebP, GIF…)',
    'ferr.obj.adicionarTexto': 'Add the text box',
    'ferr.obj.adicionarImagem': 'Add the picture',
    'ferr.obj.dx': 'Move right by (pt)',
    'ferr.obj.dy': 'Move down by (pt)',
    'ferr.obj.listar': 'Show the page objects',
    'ferr.obj.mover': 'Move the chosen ones',
    'ferr.obj.apagar': 'Delete the chosen ones',
    'ferr.obj.colar': 'Copy and paste the chosen ones, moved',
    'ferr.obj.colarCopiados': 'Paste the copied ones here',
    'ferr.obj.dePagina': 'Page to copy whole',
    'ferr.obj.colarPagina': 'Paste the whole copied page here',
    'ferr.obj.levar': 'Move the picture into the rectangle',
    'ferr.obj.girar': 'Turn the picture right',
    'ferr.obj.girarAntes': 'Turn the picture left',
    'ferr.obj.espelhar': 'Mirror the picture',
    'ferr.obj.virar': 'Turn the picture upside down',
    'ferr.obj.cortar': 'Crop the picture to the rectangle',
    'ferr.obj.tirarCorte': "Remove the picture's crop",
    'ferr.obj.letraDaCaixa': 'Give the chosen text box the type, colour and alignment above',
    'ferr.obj.substituir': 'Replace the picture',
    'ferr.obj.mudarCaixa': 'Change the chosen box',
    'ferr.cores.para': 'Convert to',
    'ferr.cores.para.cinza': 'Greyscale',
    'ferr.cores.para.rgb': 'RGB',
    'ferr.cores.para.cmyk': 'CMYK',
    'ferr.cores.pretoPuro': 'Near black becomes pure black',
    'ferr.cores.imagens': 'Convert the pictures too',
    'ferr.cores.comentarios': 'Convert the comments too',
    'ferr.cores.acao': 'Convert the colours',
    'painel.obj.titulo': 'Objects of page {pagina}',
    'painel.obj.nenhum': 'The page has no objects to choose.',
    'painel.obj.item.texto': 'Text box: {texto}',
    'painel.obj.item.imagem': 'Added picture',
    'painel.obj.texto': 'Text: {texto}',
    'painel.obj.textoInvisivel': 'Invisible text: {texto}',
    'painel.obj.imagem': 'Picture',
    'painel.obj.forma': 'Drawing',
    'painel.obj.desenho': 'Drawn line or shape',
    'painel.obj.imagemEmbutida': 'Picture written in the content',
    'painel.obj.onde': '{x0}, {y0} to {x1}, {y1} pt',
    'painel.obj.figura': 'Page {pagina}: click an object to choose it',
    'painel.obj.copiar': 'Copy the chosen ones',
    'painel.obj.copiados': { one: '{n} object of page {pagina} copied: choose the page and paste.', other: '{n} objects of page {pagina} copied: choose the page and paste.' },
    'relatorio.objetos': { one: 'Page {pagina} has {n} object.', other: 'Page {pagina} has {n} objects.' },
    'relatorio.editarObjetos': { one: '{n} change to the page objects.', other: '{n} changes to the page objects.' },
    'relatorio.converterCores': { one: 'Colours converted on {n} page.', other: 'Colours converted on {n} pages.' },
  },
  'es-MX': {
    'ferramenta.caixa-de-texto': 'Cuadros de texto e imágenes',
    'ferramenta.objetos': 'Objetos de la página',
    'ferramenta.cores': 'Convertir colores',
    'ferr.obj.pagina': 'Página',
    'ferr.obj.x': 'Desde la izquierda (pt)',
    'ferr.obj.y': 'Desde arriba (pt)',
    'ferr.obj.largura': 'Ancho (pt)',
    'ferr.obj.altura': 'Alto (pt)',
    'ferr.obj.texto': 'Texto del cuadro',
    'ferr.obj.tamanho': 'Tamaño de letra (pt)',
    'ferr.obj.fonte': 'Fuente',
    'ferr.obj.fonte.helvetica': 'Helvetica',
    'ferr.obj.fonte.times': 'Times',
    'ferr.obj.fonte.courier': 'Courier',
    'ferr.obj.cor': 'Color del texto',
    'ferr.obj.negrito': 'Negrita',
    'ferr.obj.italico': 'Cursiva',
    'ferr.obj.alinhamento': 'Alineación',
    'ferr.obj.alinhamento.esquerda': 'A la izquierda',
    'ferr.obj.alinhamento.centro': 'Al centro',
    'ferr.obj.alinhamento.direita': 'A la derecha',
    'ferr.obj.alinhamento.justificado': 'Justificado',
    'ferr.obj.imagem': 'Imagen (PNG, JPEG, TIFF, WebP, GIF…)',
    'ferr.obj.adicionarTexto': 'Poner el cuadro de texto',
    'ferr.obj.adicionarImagem': 'Poner la imagen',
    'ferr.obj.dx': 'Mover a la derecha (pt)',
    'ferr.obj.dy': 'Mover hacia abajo (pt)',
    'ferr.obj.listar': 'Ver los objetos de la página',
    'ferr.obj.mover': 'Mover los elegidos',
    'ferr.obj.apagar': 'Borrar los elegidos',
    'ferr.obj.colar': 'Copiar y pegar los elegidos, movidos',
    'ferr.obj.colarCopiados': 'Pegar aquí los copiados',
    'ferr.obj.dePagina': 'Página a copiar entera',
    'ferr.obj.colarPagina': 'Pegar aquí la página copiada entera',
    'ferr.obj.levar': 'Llevar la imagen al rectángulo',
    'ferr.obj.girar': 'Girar la imagen a la derecha',
    'ferr.obj.girarAntes': 'Girar la imagen a la izquierda',
    'ferr.obj.espelhar': 'Reflejar la imagen',
    'ferr.obj.virar': 'Poner la imagen de cabeza',
    'ferr.obj.cortar': 'Recortar la imagen al rectángulo',
    'ferr.obj.tirarCorte': 'Quitar el recorte de la imagen',
    'ferr.obj.letraDaCaixa': 'Dar a la caja de texto elegida la letra, el color y la alineación de arriba',
    'ferr.obj.substituir': 'Cambiar la imagen',
    'ferr.obj.mudarCaixa': 'Cambiar el cuadro elegido',
    'ferr.cores.para': 'Convertir a',
    'ferr.cores.para.cinza': 'Escala de grises',
    'ferr.cores.para.rgb': 'RGB',
    'ferr.cores.para.cmyk': 'CMYK',
    'ferr.cores.pretoPuro': 'Casi negro se vuelve negro puro',
    'ferr.cores.imagens': 'Convertir también las imágenes',
    'ferr.cores.comentarios': 'Convertir también los comentarios',
    'ferr.cores.acao': 'Convertir los colores',
    'painel.obj.titulo': 'Objetos de la página {pagina}',
    'painel.obj.nenhum': 'La página no tiene objetos para elegir.',
    'painel.obj.item.texto': 'Cuadro de texto: {texto}',
    'painel.obj.item.imagem': 'Imagen agregada',
    'painel.obj.texto': 'Texto: {texto}',
    'painel.obj.textoInvisivel': 'Texto invisible: {texto}',
    'painel.obj.imagem': 'Imagen',
    'painel.obj.forma': 'Dibujo',
    'painel.obj.desenho': 'Línea o forma dibujada',
    'painel.obj.imagemEmbutida': 'Imagen incrustada en el contenido',
    'painel.obj.onde': '{x0}, {y0} a {x1}, {y1} pt',
    'painel.obj.figura': 'La página {pagina}: haga clic en un objeto para elegirlo',
    'painel.obj.copiar': 'Copiar los elegidos',
    'painel.obj.copiados': { one: '{n} objeto de la página {pagina} copiado: elija la página y pegue.', other: '{n} objetos de la página {pagina} copiados: elija la página y pegue.' },
    'relatorio.objetos': { one: 'La página {pagina} tiene {n} objeto.', other: 'La página {pagina} tiene {n} objetos.' },
    'relatorio.editarObjetos': { one: '{n} cambio en los objetos de la página.', other: '{n} cambios en los objetos de la página.' },
    'relatorio.converterCores': { one: 'Colores convertidos en {n} página.', other: 'Colores convertidos en {n} páginas.' },
  },
};

/** One object of a page as `objetos` lists it. */
export interface ObjetoDaPagina {
  /** 'item' (a text box or picture added), 'texto' (a paragraph), 'imagem' (an image or drawn form) 'desenho' (a line or shape drawn in the page) or 'imagem-embutida' (an image written inline in the page's content). */
  readonly tipo: 'item' | 'texto' | 'imagem' | 'desenho' | 'imagem-embutida';
  readonly indice: number;
  /** The engine's label: 'text', 'image', 'form', 'drawing' or 'inline image'. */
  readonly rotulo: string;
  /** x0 y0 x1 y1 in points from the top left of the page as shown. */
  readonly retangulo: readonly [number, number, number, number];
  readonly texto: string | null;
  /** For an added item: whether it is a picture. */
  readonly imagem: boolean;
  /** For text: whether it is drawn invisible (a scanned page's recognised words). */
  readonly invisivel: boolean;
  /** For a text box added before: its lettering, in editar-objetos' words. */
  readonly letra: LetraDaCaixa | null;
}

/** A text box's lettering as `objetos` lists it and `mudar-item` takes it. */
export interface LetraDaCaixa {
  readonly tamanho: number;
  readonly fonte: string;
  readonly cor: string;
  readonly negrito: boolean;
  readonly italico: boolean;
  readonly alinhamento: string;
}

/** The lettering an entry of `objetos` (or of a chosen object) gives, or null when it gives no whole one. */
export function lerLetra(v: unknown): LetraDaCaixa | null {
  const o = objeto(v);
  const { tamanho, fonte, cor, negrito, italico, alinhamento } = o;
  if (typeof tamanho !== 'number' || !Number.isFinite(tamanho) || typeof fonte !== 'string' || typeof cor !== 'string' || typeof alinhamento !== 'string') return null;
  if (typeof negrito !== 'boolean' || typeof italico !== 'boolean') return null;
  return { tamanho, fonte, cor, negrito, italico, alinhamento };
}

/** The objects of a page: one page's listing, from `objetos` or from `editar-objetos` for the page given. */
export interface ObjetosDaPagina {
  readonly pagina: number;
  /** The page's size as shown, in points; 0 when the report did not give it. */
  readonly largura: number;
  readonly altura: number;
  readonly objetos: readonly ObjetoDaPagina[];
}

const objeto = (v: unknown): Record<string, unknown> => (typeof v === 'object' && v !== null && !Array.isArray(v) ? (v as Record<string, unknown>) : {});
const TIPOS = ['item', 'texto', 'imagem', 'desenho', 'imagem-embutida'] as const;

function lerObjetos(v: unknown): ObjetoDaPagina[] {
  if (!Array.isArray(v)) return [];
  const out: ObjetoDaPagina[] = [];
  for (const bruto of v) {
    const o = objeto(bruto);
    const tipo = TIPOS.find((t) => t === o['tipo']);
    const r = Array.isArray(o['retangulo']) ? (o['retangulo'] as unknown[]).map(Number) : [];
    if (!tipo || !Number.isInteger(o['indice']) || r.length !== 4 || !r.every(Number.isFinite)) continue;
    out.push({
      tipo,
      indice: o['indice'] as number,
      rotulo: String(o['rotulo'] ?? ''),
      retangulo: [r[0], r[1], r[2], r[3]],
      texto: typeof o['texto'] === 'string' ? (o['texto'] as string) : null,
      imagem: o['imagem'] === true,
      invisivel: o['invisivel'] === true,
      letra: tipo === 'item' && o['imagem'] !== true ? lerLetra(o) : null,
    });
  }
  return out;
}

const medida = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) && v > 0 ? v : 0);

/**
 * The page's objects that a report gives: `objetos`'s own, or the page
 * `pagina` of `editar-objetos`'s, whose size is the one `antes` (the page's
 * last listing) gave.
 */
export function objetosDoRelatorio(operacao: string, relatorio: unknown, pagina: number, antes: ObjetosDaPagina | null = null): ObjetosDaPagina | null {
  const r = objeto(relatorio);
  if (operacao === 'objetos') {
    const p = Number(r['pagina']);
    return Number.isInteger(p) ? { pagina: p, largura: medida(r['largura']), altura: medida(r['altura']), objetos: lerObjetos(r['objetos']) } : null;
  }
  if (operacao === 'editar-objetos') {
    const porPagina = objeto(r['objetos']);
    if (!Object.hasOwn(porPagina, String(pagina))) return null;
    const mesma = antes?.pagina === pagina;
    return { pagina, largura: mesma ? antes.largura : 0, altura: mesma ? antes.altura : 0, objetos: lerObjetos(porPagina[String(pagina)]) };
  }
  return null;
}

/** What the objects and colours tools did, in a sentence of the language given; null for the others. */
export function palavrasDosObjetos(operacao: string, relatorio: unknown, idioma: string): string | null {
  const r = objeto(relatorio);
  const n = (k: string) => (typeof r[k] === 'number' && Number.isFinite(r[k]) ? (r[k] as number) : 0);
  const t = (chave: string, p: Parametros = {}) => traduzir(DICIONARIO_DOS_OBJETOS, idioma, 'relatorio.' + chave, p);
  switch (operacao) {
    case 'objetos':
      return t('objetos', { pagina: n('pagina'), n: Array.isArray(r['objetos']) ? (r['objetos'] as unknown[]).length : 0 });
    case 'editar-objetos':
      return t('editarObjetos', { n: n('feitas') });
    case 'converter-cores':
      return t('converterCores', { n: n('paginas') });
    default:
      return null;
  }
}
