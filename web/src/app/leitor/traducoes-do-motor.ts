// The Portuguese sentences of the engine worker and of the shell that a
// person meets on the editor page, in English and Spanish: a save the
// shell could not write, what became of a form's usage rights, a page
// tree that was damaged, a file that was damaged and read or written
// repaired, the worker's notes of a document (forms and their XFA, PDF/A,
// flattening, redaction, imported data, hidden data, filled-in forms,
// accessibility) and what new documents made of a PDF's pages left out, and
// the refusals a person meets. The worker and
// the shell speak Portuguese; the page shows each line of its message in
// its own language where a translation is registered here (the page's
// table of service messages), and as it came otherwise.
import { registrarTraducoes } from '../idioma/servidor';
import { DICIONARIO_DO_LEITOR } from './dicionario';

type Traducao = readonly [pt: string, en: string, es: string];

/** Why the shell could not write a file, as it says after "Não deu para salvar: ". */
const MOTIVOS: readonly Traducao[] = [
  ['não há espaço livre no disco', 'there is no free space on the disk', 'no hay espacio libre en el disco'],
  ['a cota de espaço em disco acabou', 'the disk space quota ran out', 'se acabó la cuota de espacio en disco'],
  ['sem permissão para isso nesta pasta ou neste arquivo', 'no permission for that in this folder or file', 'sin permiso para eso en esta carpeta o este archivo'],
  ['o disco só permite leitura', 'the disk is read-only', 'el disco solo permite lectura'],
  ['o arquivo ficou grande demais para este disco', 'the file became too large for this disk', 'el archivo quedó demasiado grande para este disco'],
  ['o arquivo ou a pasta não existe', 'the file or folder does not exist', 'el archivo o la carpeta no existe'],
  ['uma parte do caminho não é uma pasta', 'a part of the path is not a folder', 'una parte de la ruta no es una carpeta'],
  ['é uma pasta, não um arquivo', 'it is a folder, not a file', 'es una carpeta, no un archivo'],
  ['o nome do arquivo é longo demais', 'the file name is too long', 'el nombre del archivo es demasiado largo'],
  ['erro de leitura ou gravação no disco', 'a read or write error on the disk', 'error de lectura o escritura en el disco'],
  ['o arquivo está em uso', 'the file is in use', 'el archivo está en uso'],
];

const SALVAR: Traducao = ['Não deu para salvar', 'Couldn’t save', 'No se pudo guardar'];

const DIREITOS: Traducao = [
  'Os direitos de uso do formulário (os recursos estendidos do Adobe Reader)',
  "The form's usage rights (Adobe Reader's extended features)",
  'Los derechos de uso del formulario (las funciones ampliadas de Adobe Reader)',
];

/** What became of a form's usage rights, after the words of DIREITOS. */
const DESTINOS_DOS_DIREITOS: readonly Traducao[] = [
  [
    'foram retirados: não valem mais no arquivo, que foi gravado de novo.',
    'were removed: they no longer hold in the file, which was written anew.',
    'se quitaron: ya no valen en el archivo, que se escribió de nuevo.',
  ],
  [
    'não vêm para um documento novo feito de suas páginas: valem só no arquivo que os recebeu.',
    'do not come into a new document made of its pages: they hold only in the file that received them.',
    'no pasan a un documento nuevo hecho con sus páginas: valen solo en el archivo que los recibió.',
  ],
  ['foram retirados com os dados de outros programas.', 'were removed with the data of other programs.', 'se quitaron con los datos de otros programas.'],
  [
    'ficaram no arquivo, mas não valem mais nele, que foi gravado de novo: retire os dados de outros programas para tirá-los.',
    'stay in the file but no longer hold in it, since it was written anew: remove the data of other programs to take them out.',
    'quedaron en el archivo, pero ya no valen en él, que se escribió de nuevo: quite los datos de otros programas para quitarlos.',
  ],
  ['foram retirados: refazer a árvore de páginas os anulou.', 'were removed: rebuilding the page tree voided them.', 'se quitaron: rehacer el árbol de páginas los anuló.'],
];

/** A damaged page tree: as a refusal says it now, and as the note of an opening that rebuilt it says what it was. */
const ARVORES: readonly [recusa: Traducao, aviso: Traducao][] = [
  [
    ['a árvore de páginas falta', 'the page tree is missing', 'falta el árbol de páginas'],
    ['A árvore de páginas faltava', 'The page tree was missing', 'Faltaba el árbol de páginas'],
  ],
  [
    ['o documento não tem árvore de páginas', 'the document has no page tree', 'el documento no tiene árbol de páginas'],
    ['O documento não tinha árvore de páginas', 'The document had no page tree', 'El documento no tenía árbol de páginas'],
  ],
  [
    [
      'a árvore de páginas do documento não lista nenhuma página: o arquivo está danificado',
      'the document’s page tree lists no pages: the file is damaged',
      'el árbol de páginas del documento no lista ninguna página: el archivo está dañado',
    ],
    ['A árvore de páginas do documento não listava nenhuma página', 'The document’s page tree listed no pages', 'El árbol de páginas del documento no listaba ninguna página'],
  ],
  [
    [
      'a árvore de páginas está danificada: lista um de seus nós de novo, e os leitores não concordam sobre as suas páginas',
      'the page tree is damaged: it lists one of its nodes again, and readers do not agree on its pages',
      'el árbol de páginas está dañado: lista uno de sus nodos de nuevo, y los lectores no coinciden en sus páginas',
    ],
    ['A árvore de páginas estava danificada: listava um de seus nós de novo', 'The page tree was damaged: it listed one of its nodes again', 'El árbol de páginas estaba dañado: listaba uno de sus nodos de nuevo'],
  ],
  [
    [
      'a árvore de páginas está danificada: tem uma página escrita dentro de uma lista Kids, não como um objeto próprio',
      'the page tree is damaged: it has a page written inside a Kids list, not as an object of its own',
      'el árbol de páginas está dañado: tiene una página escrita dentro de una lista Kids, no como un objeto propio',
    ],
    [
      'A árvore de páginas estava danificada: tinha uma página escrita dentro de uma lista Kids, não como um objeto próprio',
      'The page tree was damaged: it had a page written inside a Kids list, not as an object of its own',
      'El árbol de páginas estaba dañado: tenía una página escrita dentro de una lista Kids, no como un objeto propio',
    ],
  ],
  [
    [
      'a árvore de páginas lista mais de 1.000.000 de nós e páginas, mais do que as operações de páginas leem',
      'the page tree lists more than 1,000,000 nodes and pages, more than the page operations read',
      'el árbol de páginas lista más de 1.000.000 de nodos y páginas, más de lo que leen las operaciones de páginas',
    ],
    [
      'A árvore de páginas listava mais de 1.000.000 de nós e páginas, mais do que as operações de páginas leem',
      'The page tree listed more than 1,000,000 nodes and pages, more than the page operations read',
      'El árbol de páginas listaba más de 1.000.000 de nodos y páginas, más de lo que leen las operaciones de páginas',
    ],
  ],
];

/** How the pages of a rebuilt tree were found, after its note. */
const REFEITAS: readonly [pt: (aviso: string) => string, en: (aviso: string) => string, es: (aviso: string) => string] = [
  (a) => `${a}. Foi refeita com as páginas mostradas aqui, as de cada nó uma vez só.`,
  (a) => `${a}. It was rebuilt with the pages shown here, each node’s pages once.`,
  (a) => `${a}. Se rehízo con las páginas que se muestran aquí, las de cada nodo una sola vez.`,
];
const PERCORRIDAS: typeof REFEITAS = [
  (a) => `${a}; as páginas foram achadas percorrendo o arquivo.`,
  (a) => `${a}; the pages were found by scanning the file.`,
  (a) => `${a}; las páginas se encontraron recorriendo el archivo.`,
];

/**
 * The notes of an opening that found the file damaged and read it anyway,
 * the note of a file written repaired, and the worker's words for a note it
 * has no sentence of its own for.
 */
const DANIFICADOS: readonly Traducao[] = [
  [
    'O arquivo estava danificado: o índice dava lugares errados para alguns objetos, que foram achados pelo arquivo.',
    'The file was damaged: its index gave wrong places for some objects, which were found by scanning the file.',
    'El archivo estaba dañado: el índice daba lugares equivocados para algunos objetos, que se encontraron recorriendo el archivo.',
  ],
  [
    'O arquivo estava danificado: ele termina no meio de um objeto; o que havia dele foi mantido.',
    'The file was damaged: it ends in the middle of an object; what there was of it was kept.',
    'El archivo estaba dañado: termina en medio de un objeto; lo que había de él se conservó.',
  ],
  [
    'O arquivo estava danificado: ele termina no meio de um objeto, que não pôde ser lido e ficou de fora.',
    'The file was damaged: it ends in the middle of an object, which could not be read and was left out.',
    'El archivo estaba dañado: termina en medio de un objeto, que no se pudo leer y quedó fuera.',
  ],
  [
    'O arquivo estava danificado; o índice dos seus objetos foi reconstruído ao lê-lo.',
    'The file was damaged; the index of its objects was rebuilt when reading it.',
    'El archivo estaba dañado; el índice de sus objetos se reconstruyó al leerlo.',
  ],
  [
    'O arquivo estava danificado: havia bytes a mais antes do começo do PDF, e ele foi lido a partir desse começo.',
    'The file was damaged: there were extra bytes before the start of the PDF, and it was read from that start.',
    'El archivo estaba dañado: había bytes de más antes del comienzo del PDF, y se leyó a partir de ese comienzo.',
  ],
  [
    'O arquivo estava danificado: ele termina no meio do conteúdo da página {pagina}; o que havia dele foi mantido, e ela pode aparecer incompleta.',
    'The file was damaged: it ends in the middle of the content of page {pagina}; what there was of it was kept, and the page may look incomplete.',
    'El archivo estaba dañado: termina en medio del contenido de la página {pagina}; lo que había de él se conservó, y la página puede verse incompleta.',
  ],
  [
    'O arquivo estava danificado: ele termina no meio do conteúdo das páginas {paginas}; o que havia dele foi mantido, e cada uma pode aparecer incompleta.',
    'The file was damaged: it ends in the middle of the content of pages {paginas}; what there was of it was kept, and each of them may look incomplete.',
    'El archivo estaba dañado: termina en medio del contenido de las páginas {paginas}; lo que había de él se conservó, y cada una puede verse incompleta.',
  ],
  [
    'O arquivo estava danificado: ele termina no meio do conteúdo da página {pagina}, que não pôde ser lido e ficou de fora.',
    'The file was damaged: it ends in the middle of the content of page {pagina}, which could not be read and was left out.',
    'El archivo estaba dañado: termina en medio del contenido de la página {pagina}, que no se pudo leer y quedó fuera.',
  ],
  [
    'O arquivo estava danificado: ele termina no meio do conteúdo das páginas {paginas}, que não pôde ser lido e ficou de fora.',
    'The file was damaged: it ends in the middle of the content of pages {paginas}, which could not be read and was left out.',
    'El archivo estaba dañado: termina en medio del contenido de las páginas {paginas}, que no se pudo leer y quedó fuera.',
  ],
  [
    'O arquivo estava danificado e foi escrito reparado: tinha {antes} bytes e ficou com {depois}.',
    'The file was damaged and was written repaired: it had {antes} bytes and now has {depois}.',
    'El archivo estaba dañado y se escribió reparado: tenía {antes} bytes y quedó con {depois}.',
  ],
  [
    'A árvore de páginas estava danificada; as páginas foram achadas percorrendo o arquivo.',
    'The page tree was damaged; the pages were found by scanning the file.',
    'El árbol de páginas estaba dañado; las páginas se encontraron recorriendo el archivo.',
  ],
  [
    'A árvore de páginas do documento é maior do que o motor lê: as páginas depois da página {pagina} não foram examinadas.',
    'The document’s page tree is larger than the engine reads: the pages after page {pagina} were not examined.',
    'El árbol de páginas del documento es más grande de lo que lee el motor: las páginas después de la página {pagina} no se examinaron.',
  ],
  [
    'O arquivo estava danificado: terminava com uma gravação deixada pela metade, depois da última versão completa; ela ficou de fora do arquivo gravado.',
    'The file was damaged: it ended with a save left half written, after the last complete version; that save was left out of the file written.',
    'El archivo estaba dañado: terminaba con una grabación dejada a medias, después de la última versión completa; esa grabación quedó fuera del archivo grabado.',
  ],
  [
    'O arquivo estava danificado: não foi possível ler {parte}, que ficou de fora do arquivo gravado.',
    'The file was damaged: {parte} could not be read and was left out of the file written.',
    'El archivo estaba dañado: no se pudo leer {parte}, que quedó fuera del archivo grabado.',
  ],
  [
    'O arquivo estava danificado: não foi possível ler {parte}, e gravá-lo deixaria a página em branco; nada foi gravado.',
    'The file was damaged: {parte} could not be read, and writing the file would leave the page blank; nothing was written.',
    'El archivo estaba dañado: no se pudo leer {parte}, y grabarlo dejaría la página en blanco; no se grabó nada.',
  ],
  [
    'O arquivo estava danificado: não foi possível ler {parte}, que ficaria de fora do arquivo gravado; nada foi gravado.',
    'The file was damaged: {parte} could not be read and would be left out of the file written; nothing was written.',
    'El archivo estaba dañado: no se pudo leer {parte}, que quedaría fuera del archivo grabado; no se grabó nada.',
  ],
  [
    'A ParentTree da árvore de marcas está danificada: parte dela não pôde ser lida.',
    'The ParentTree of the tag tree is damaged: part of it could not be read.',
    'El ParentTree del árbol de etiquetas está dañado: parte de él no se pudo leer.',
  ],
  ['O motor deixou uma observação sobre este documento.', 'The engine left a note about this document.', 'El motor dejó una observación sobre este documento.'],
];

/** What part of a damaged file could not be read, inside the sentences above that name it. */
const PARTES_ILEGIVEIS: readonly Traducao[] = [
  ['o conteúdo da página {pagina}', 'the content of page {pagina}', 'el contenido de la página {pagina}'],
  ['os recursos (fontes, imagens) da página {pagina}', 'the resources (fonts, images) of page {pagina}', 'los recursos (fuentes, imágenes) de la página {pagina}'],
  ['uma anotação da página {pagina}', 'an annotation of page {pagina}', 'una anotación de la página {pagina}'],
  ['a miniatura da página {pagina}', 'the thumbnail of page {pagina}', 'la miniatura de la página {pagina}'],
  ['o grupo de transparência da página {pagina}', 'the transparency group of page {pagina}', 'el grupo de transparencia de la página {pagina}'],
  ['uma parte da página {pagina}', 'a part of page {pagina}', 'una parte de la página {pagina}'],
  ['uma parte do documento', 'a part of the document', 'una parte del documento'],
];

/** The notes of the hidden-data survey and removal (`oculto`, `sanitizar`): what it could not look into, and what the file keeps besides the document. */
const OCULTOS: readonly Traducao[] = [
  [
    'O anexo "{nome}" é um PDF que só abre com senha: o que ele tem por dentro não pôde ser examinado, e só sai com a categoria "Anexos".',
    'The attachment "{nome}" is a PDF that opens only with a password: what it holds could not be examined, and it goes only with the category "Attachments".',
    'El adjunto "{nome}" es un PDF que solo se abre con contraseña: lo que tiene dentro no se pudo examinar, y solo sale con la categoría "Adjuntos".',
  ],
  [
    'O anexo "{nome}" guarda um PDF que só abre com senha: o que este tem por dentro não pôde ser examinado, e só sai com a categoria "Anexos".',
    'The attachment "{nome}" holds a PDF that opens only with a password: what that one holds could not be examined, and it goes only with the category "Attachments".',
    'El adjunto "{nome}" guarda un PDF que solo se abre con contraseña: lo que este tiene dentro no se pudo examinar, y solo sale con la categoría "Adjuntos".',
  ],
  [
    'O anexo "{nome}" é um PDF com {n} item de links, ações ou JavaScript: os anexos não são abertos nem limpos por dentro, e o que ele tem só sai com a categoria "Anexos".',
    'The attachment "{nome}" is a PDF with {n} item of links, actions or JavaScript: attachments are not opened or cleaned inside, and what it holds goes only with the category "Attachments".',
    'El adjunto "{nome}" es un PDF con {n} elemento de enlaces, acciones o JavaScript: los adjuntos no se abren ni se limpian por dentro, y lo que tiene solo sale con la categoría "Adjuntos".',
  ],
  [
    'O anexo "{nome}" é um PDF com {n} itens de links, ações ou JavaScript: os anexos não são abertos nem limpos por dentro, e o que ele tem só sai com a categoria "Anexos".',
    'The attachment "{nome}" is a PDF with {n} items of links, actions or JavaScript: attachments are not opened or cleaned inside, and what it holds goes only with the category "Attachments".',
    'El adjunto "{nome}" es un PDF con {n} elementos de enlaces, acciones o JavaScript: los adjuntos no se abren ni se limpian por dentro, y lo que tiene solo sale con la categoría "Adjuntos".',
  ],
  [
    'Uma imagem JPEG 2000 (objeto {objeto}) guarda {n} item de metadados em seu arquivo, mas põe seus dados por posição (uma tabela de fragmentos): tirá-los a estragaria, e ela foi deixada como está.',
    'A JPEG 2000 image (object {objeto}) keeps {n} item of metadata in its file, but places its data by position (a table of fragments): taking it out would spoil the image, and it was left as it is.',
    'Una imagen JPEG 2000 (objeto {objeto}) guarda {n} elemento de metadatos en su archivo, pero coloca sus datos por posición (una tabla de fragmentos): quitarlos la estropearía, y se dejó como está.',
  ],
  [
    'Uma imagem JPEG 2000 (objeto {objeto}) guarda {n} itens de metadados em seu arquivo, mas põe seus dados por posição (uma tabela de fragmentos): tirá-los a estragaria, e ela foi deixada como está.',
    'A JPEG 2000 image (object {objeto}) keeps {n} items of metadata in its file, but places its data by position (a table of fragments): taking them out would spoil the image, and it was left as it is.',
    'Una imagen JPEG 2000 (objeto {objeto}) guarda {n} elementos de metadatos en su archivo, pero coloca sus datos por posición (una tabla de fragmentos): quitarlos la estropearía, y se dejó como está.',
  ],
  [
    'O arquivo guarda uma versão anterior de si mesmo, de antes da última vez em que foi salvo: o que ela tinha (textos apagados, anexos retirados) pode ser recuperado cortando o arquivo.',
    'The file keeps an earlier version of itself, from before the last time it was saved: what that version held (deleted text, removed attachments) can be recovered by cutting the file.',
    'El archivo guarda una versión anterior de sí mismo, de antes de la última vez que se guardó: lo que ella tenía (textos borrados, adjuntos quitados) puede recuperarse cortando el archivo.',
  ],
  [
    'O arquivo guarda {n} versões anteriores de si mesmo, de antes das últimas vezes em que foi salvo: o que elas tinham (textos apagados, anexos retirados) pode ser recuperado cortando o arquivo.',
    'The file keeps {n} earlier versions of itself, from before the last times it was saved: what they held (deleted text, removed attachments) can be recovered by cutting the file.',
    'El archivo guarda {n} versiones anteriores de sí mismo, de antes de las últimas veces que se guardó: lo que ellas tenían (textos borrados, adjuntos quitados) puede recuperarse cortando el archivo.',
  ],
  [
    'O arquivo guarda {n} objeto que o documento não usa mais, mas que qualquer programa que liste os objetos do arquivo lê.',
    'The file keeps {n} object the document no longer uses, but that any program listing the file’s objects reads.',
    'El archivo guarda {n} objeto que el documento ya no usa, pero que cualquier programa que liste los objetos del archivo lee.',
  ],
  [
    'O arquivo guarda {n} objetos que o documento não usa mais, mas que qualquer programa que liste os objetos do arquivo lê.',
    'The file keeps {n} objects the document no longer uses, but that any program listing the file’s objects reads.',
    'El archivo guarda {n} objetos que el documento ya no usa, pero que cualquier programa que liste los objetos del archivo lee.',
  ],
  ...(['byte', 'bytes'] as const).flatMap((b): Traducao[] => [
    [
      `O arquivo guarda {n} ${b} antes do início do documento, que os leitores de PDF não mostram mas qualquer um lê cortando o arquivo.`,
      `The file keeps {n} ${b} before the start of the document, which PDF readers do not show but anyone can read by cutting the file.`,
      `El archivo guarda {n} ${b} antes del comienzo del documento, que los lectores de PDF no muestran pero cualquiera lee cortando el archivo.`,
    ],
    [
      `O arquivo guarda {n} ${b} depois do fim do documento, que os leitores de PDF não mostram mas qualquer um lê cortando o arquivo.`,
      `The file keeps {n} ${b} after the end of the document, which PDF readers do not show but anyone can read by cutting the file.`,
      `El archivo guarda {n} ${b} después del fin del documento, que los lectores de PDF no muestran pero cualquiera lee cortando el archivo.`,
    ],
    ...(
      [
        ['trecho', 'stretch', 'tramo'],
        ['trechos', 'stretches', 'tramos'],
      ] as const
    ).map(
      ([pt, en, es]): Traducao => [
        `O arquivo guarda {n} ${b} entre os objetos do documento ({trechos} ${pt}) que nenhum objeto usa: os leitores de PDF não os mostram, mas qualquer um os lê no arquivo.`,
        `The file keeps {n} ${b} between the document’s objects ({trechos} ${en}) that no object uses: PDF readers do not show them, but anyone can read them in the file.`,
        `El archivo guarda {n} ${b} entre los objetos del documento ({trechos} ${es}) que ningún objeto usa: los lectores de PDF no los muestran, pero cualquiera los lee en el archivo.`,
      ],
    ),
  ]),
  [
    'Uma parte do documento não pôde ser examinada por inteiro e foi contada como se escondesse algo.',
    'A part of the document could not be examined in full and was counted as if it hid something.',
    'Una parte del documento no se pudo examinar por completo y se contó como si escondiera algo.',
  ],
  ['as categorias escolhidas não têm nada neste PDF', 'the chosen categories have nothing in this PDF', 'las categorías elegidas no tienen nada en este PDF'],
];

/** Said after an attachment's note when a PDF attached to it opens only with a password. */
const ANEXO_TRANCADO: Traducao = [
  'Um PDF anexado a ele só abre com senha, e o que este tem por dentro não pôde ser examinado.',
  'A PDF attached to it opens only with a password, and what that one holds could not be examined.',
  'Un PDF adjunto a él solo se abre con contraseña, y lo que este tiene dentro no se pudo examinar.',
];

/** The notes of an edit that breaks a signature the document held, and what an edit left in the versions a signature keeps. */
const ASSINATURAS: readonly Traducao[] = [
  ['A assinatura digital «{nome}» não está no PDF novo.', 'The digital signature «{nome}» is not in the new PDF.', 'La firma digital «{nome}» no está en el PDF nuevo.'],
  [
    'A assinatura digital «{nome}» deixa de valer no PDF novo: a mudança a invalida.',
    'The digital signature «{nome}» no longer holds in the new PDF: the change voids it.',
    'La firma digital «{nome}» deja de valer en el PDF nuevo: el cambio la invalida.',
  ],
  [
    'O que foi tirado continua nas versões anteriores do arquivo, guardadas pela assinatura.',
    'What was taken out remains in the earlier versions of the file, kept by the signature.',
    'Lo que se quitó sigue en las versiones anteriores del archivo, guardadas por la firma.',
  ],
  [
    'O texto antigo continua nas versões anteriores do arquivo, guardadas pela assinatura.',
    'The old text remains in the earlier versions of the file, kept by the signature.',
    'El texto antiguo sigue en las versiones anteriores del archivo, guardadas por la firma.',
  ],
  [
    'O texto novo desce até a margem de baixo da página, abaixo de todo o texto que ela tinha.',
    'The new text runs down into the bottom margin of the page, below all the text it had.',
    'El texto nuevo baja hasta el margen inferior de la página, por debajo de todo el texto que tenía.',
  ],
  [
    'O campo excluído continua nas versões anteriores do arquivo, guardadas pela assinatura.',
    'The deleted field remains in the earlier versions of the file, kept by the signature.',
    'El campo eliminado sigue en las versiones anteriores del archivo, guardadas por la firma.',
  ],
  [
    'O campo excluído continua nas versões anteriores do arquivo, guardadas pelos recursos estendidos do formulário.',
    'The deleted field remains in the earlier versions of the file, kept by the form’s extended features.',
    'El campo eliminado sigue en las versiones anteriores del archivo, guardadas por las funciones ampliadas del formulario.',
  ],
];

/** The notes of filling in a form (and of preparing one): a value its box does not show whole, a field no page shows, what was not kept or recalculated. */
const PREENCHIDOS: readonly Traducao[] = [
  [
    'O campo "{nome}" (página {pagina}) foi preenchido, mas o texto não cabe na caixa: a página mostra inteiras só {cabem} das {linhas} linhas, e o resto não sai na impressão.',
    'The field "{nome}" (page {pagina}) was filled in, but the text does not fit its box: the page shows only {cabem} of the {linhas} lines whole, and the rest does not print.',
    'El campo "{nome}" (página {pagina}) se llenó, pero el texto no cabe en el cuadro: la página muestra enteras solo {cabem} de las {linhas} líneas, y el resto no sale en la impresión.',
  ],
  [
    'O campo "{nome}" (página {pagina}) foi preenchido, mas o texto é mais largo que a caixa: a página o mostra cortado na borda.',
    'The field "{nome}" (page {pagina}) was filled in, but the text is wider than its box: the page shows it cut at the edge.',
    'El campo "{nome}" (página {pagina}) se llenó, pero el texto es más ancho que el cuadro: la página lo muestra cortado en el borde.',
  ],
  [
    'O campo "{nome}" (página {pagina}) foi preenchido, mas a letra é mais alta que a caixa: a página mostra o texto cortado.',
    'The field "{nome}" (page {pagina}) was filled in, but the letters are taller than its box: the page shows the text cut.',
    'El campo "{nome}" (página {pagina}) se llenó, pero la letra es más alta que el cuadro: la página muestra el texto cortado.',
  ],
  [
    'O campo "{nome}" foi preenchido, mas não se sabe em que página ele está: {motivo}.',
    'The field "{nome}" was filled in, but which page it is on cannot be told: {motivo}.',
    'El campo "{nome}" se llenó, pero no se sabe en qué página está: {motivo}.',
  ],
  ...(
    [
      ['está oculto', 'it is hidden', 'está oculto'],
      ['não está em nenhuma página', 'it is on no page', 'no está en ninguna página'],
    ] as const
  ).map(
    ([pt, en, es]): Traducao => [
      `O campo "{nome}" foi preenchido, mas nenhuma página o mostra (${pt}): o valor fica no arquivo, mas não aparece na tela nem na impressão.`,
      `The field "{nome}" was filled in, but no page shows it (${en}): the value stays in the file, but it does not appear on screen or in print.`,
      `El campo "{nome}" se llenó, pero ninguna página lo muestra (${es}): el valor queda en el archivo, pero no aparece en la pantalla ni en la impresión.`,
    ],
  ),
  [
    'O campo "{nome}" (página {pagina}) foi preenchido, mas é uma lista sem opções: a página não mostra o valor, que fica só nos dados do arquivo.',
    'The field "{nome}" (page {pagina}) was filled in, but it is a list without options: the page does not show the value, which stays only in the file’s data.',
    'El campo "{nome}" (página {pagina}) se llenó, pero es una lista sin opciones: la página no muestra el valor, que queda solo en los datos del archivo.',
  ],
  [
    'O campo {campos} é calculado por um script que esta versão não executa: o valor dele não foi recalculado.',
    'The field {campos} is calculated by a script this version does not run: its value was not recalculated.',
    'El campo {campos} se calcula con un script que esta versión no ejecuta: su valor no se recalculó.',
  ],
  [
    'Os campos {campos} são calculados por scripts que esta versão não executa: os valores deles não foram recalculados.',
    'The fields {campos} are calculated by scripts this version does not run: their values were not recalculated.',
    'Los campos {campos} se calculan con scripts que esta versión no ejecuta: sus valores no se recalcularon.',
  ],
  [
    'O campo "{nome}" mostra marcada a opção "{opcao}", mas os botões dele têm o mesmo estado ("{estado}"): o valor guardado no arquivo é "{valor}", e quem lê o valor (dados exportados, outros programas) não sabe qual opção foi escolhida.',
    'The field "{nome}" shows the option "{opcao}" checked, but its buttons share the same state ("{estado}"): the value kept in the file is "{valor}", and whoever reads the value (exported data, other programs) cannot tell which option was chosen.',
    'El campo "{nome}" muestra marcada la opción "{opcao}", pero sus botones tienen el mismo estado ("{estado}"): el valor guardado en el archivo es "{valor}", y quien lee el valor (datos exportados, otros programas) no sabe qué opción se eligió.',
  ],
  [
    'O campo de senha "{nome}" foi preenchido, mas o que se digita num campo de senha não é guardado no arquivo.',
    'The password field "{nome}" was filled in, but what is typed into a password field is not kept in the file.',
    'El campo de contraseña "{nome}" se llenó, pero lo que se escribe en un campo de contraseña no se guarda en el archivo.',
  ],
  // A character the field's font does not draw, in a field filled in or prepared; unless a reader draws the field again, or since the document is signed.
  ...(
    [
      ['foi preenchido', 'was filled in', 'se llenó'],
      ['foi preparado', 'was prepared', 'se preparó'],
    ] as const
  ).flatMap(([pt, en, es]) =>
    (
      [
        ['', '', ''],
        [', a menos que o leitor refaça a aparência do campo', ', unless the reader draws the field’s appearance again', ', a menos que el lector rehaga la apariencia del campo'],
        [
          ' (o documento é assinado: pedir ao leitor que refaça a aparência invalidaria a assinatura)',
          ' (the document is signed: asking the reader to draw the appearance again would void the signature)',
          ' (el documento está firmado: pedir al lector que rehaga la apariencia invalidaría la firma)',
        ],
      ] as const
    ).map(
      ([fim, fimEn, fimEs]): Traducao => [
        `O campo "{nome}" (página {pagina}) ${pt}, mas a fonte do campo não desenha "{letra}" (U+{codigo}): a página mostra "?" no lugar${fim}.`,
        `The field "{nome}" (page {pagina}) ${en}, but the field’s font does not draw "{letra}" (U+{codigo}): the page shows "?" in its place${fimEn}.`,
        `El campo "{nome}" (página {pagina}) ${es}, pero la fuente del campo no dibuja "{letra}" (U+{codigo}): la página muestra "?" en su lugar${fimEs}.`,
      ],
    ),
  ),
];

/** The problems of the accessibility check (`acessibilidade`), as its list shows them. */
const ACESSIBILIDADE: readonly Traducao[] = [
  [
    'A árvore de marcas não tem ParentTree: um leitor de tela não acha, a partir do conteúdo, a marca a que ele pertence.',
    'The tag tree has no ParentTree: a screen reader cannot find, from the content, the tag it belongs to.',
    'El árbol de etiquetas no tiene ParentTree: un lector de pantalla no encuentra, a partir del contenido, la etiqueta a la que pertenece.',
  ],
  [
    'A página {pagina} mostra texto fora de qualquer marca, sem ser artefato ({n} vezes): um leitor de tela não o lê.',
    'Page {pagina} shows text outside every tag, without being an artifact ({n} times): a screen reader does not read it.',
    'La página {pagina} muestra texto fuera de cualquier etiqueta, sin ser artefacto ({n} veces): un lector de pantalla no lo lee.',
  ],
  [
    'A página {pagina} mostra texto fora de qualquer marca, sem ser artefato ({n} vezes, {m} em objetos de formulário): um leitor de tela não o lê.',
    'Page {pagina} shows text outside every tag, without being an artifact ({n} times, {m} in form XObjects): a screen reader does not read it.',
    'La página {pagina} muestra texto fuera de cualquier etiqueta, sin ser artefacto ({n} veces, {m} en objetos de formulario): un lector de pantalla no lo lee.',
  ],
  [
    'A página {pagina} mostra texto em conteúdo marcado que nenhuma marca da árvore lista (MCID {mcid}): um leitor de tela não o lê.',
    'Page {pagina} shows text in marked content that no tag of the tree lists (MCID {mcid}): a screen reader does not read it.',
    'La página {pagina} muestra texto en contenido marcado que ninguna etiqueta del árbol lista (MCID {mcid}): un lector de pantalla no lo lee.',
  ],
  [
    'Uma anotação {tipo} da página {pagina} mostra texto, mas nenhuma marca da árvore a lista: um leitor de tela não o lê.',
    'An annotation ({tipo}) on page {pagina} shows text, but no tag of the tree lists it: a screen reader does not read it.',
    'Una anotación ({tipo}) de la página {pagina} muestra texto, pero ninguna etiqueta del árbol la lista: un lector de pantalla no lo lee.',
  ],
  ['sem tipo', 'untyped', 'sin tipo'],
  ...(
    [
      ['Um link', 'A link', 'Un enlace'],
      ['Um campo de formulário', 'A form field', 'Un campo de formulario'],
    ] as const
  ).map(
    ([pt, en, es]): Traducao => [
      `${pt} da página {pagina} não está em nenhuma marca da árvore: um leitor de tela não o anuncia.`,
      `${en} on page {pagina} is in no tag of the tree: a screen reader does not announce it.`,
      `${es} de la página {pagina} no está en ninguna etiqueta del árbol: un lector de pantalla no lo anuncia.`,
    ],
  ),
  [
    'Parte do conteúdo da página {pagina} não pôde ser lida: o texto fora das marcas não foi procurado nela inteira.',
    'Part of the content of page {pagina} could not be read: text outside the tags was not looked for in all of it.',
    'Parte del contenido de la página {pagina} no se pudo leer: el texto fuera de las etiquetas no se buscó en toda ella.',
  ],
  [
    'A página {pagina} tem conteúdo marcado, mas não tem StructParents: um leitor de tela não acha as marcas a partir dele.',
    'Page {pagina} has marked content but no StructParents: a screen reader cannot find the tags from it.',
    'La página {pagina} tiene contenido marcado, pero no tiene StructParents: un lector de pantalla no encuentra las etiquetas a partir de él.',
  ],
  [
    'A ParentTree não tem a entrada {chave} da página {pagina}: um leitor de tela não acha as marcas a partir do seu conteúdo.',
    'The ParentTree has no entry {chave} of page {pagina}: a screen reader cannot find the tags from its content.',
    'El ParentTree no tiene la entrada {chave} de la página {pagina}: un lector de pantalla no encuentra las etiquetas a partir de su contenido.',
  ],
  [
    'A ParentTree dá para o conteúdo marcado da página {pagina} (MCID {mcid}) outra marca que a que o lista: um leitor de tela o lê no lugar errado.',
    'The ParentTree gives the marked content of page {pagina} (MCID {mcid}) another tag than the one that lists it: a screen reader reads it in the wrong place.',
    'El ParentTree da al contenido marcado de la página {pagina} (MCID {mcid}) otra etiqueta que la que lo lista: un lector de pantalla lo lee en el lugar equivocado.',
  ],
  [
    'O conteúdo das páginas {de} a {ate} não foi lido: o texto fora das marcas não foi procurado nelas.',
    'The content of pages {de} to {ate} was not read: text outside the tags was not looked for in them.',
    'El contenido de las páginas {de} a {ate} no se leyó: el texto fuera de las etiquetas no se buscó en ellas.',
  ],
  [
    'O documento não tem marcas de acessibilidade: um leitor de tela o lê sem títulos, parágrafos nem ordem de leitura. Marque-o automaticamente.',
    'The document has no accessibility tags: a screen reader reads it without headings, paragraphs or reading order. Tag it automatically.',
    'El documento no tiene etiquetas de accesibilidad: un lector de pantalla lo lee sin títulos, párrafos ni orden de lectura. Etiquétalo automáticamente.',
  ],
  [
    'O documento tem marcas, mas não se declara marcado (MarkInfo): alguns leitores as ignoram.',
    'The document has tags but does not declare itself tagged (MarkInfo): some readers ignore them.',
    'El documento tiene etiquetas, pero no se declara etiquetado (MarkInfo): algunos lectores las ignoran.',
  ],
  [
    'O documento não diz o seu idioma: um leitor de tela pode lê-lo com a pronúncia errada.',
    'The document does not say its language: a screen reader may read it with the wrong pronunciation.',
    'El documento no dice su idioma: un lector de pantalla puede leerlo con la pronunciación equivocada.',
  ],
  ['O documento não tem título nas suas propriedades.', 'The document has no title in its properties.', 'El documento no tiene título en sus propiedades.'],
  [
    'O documento tem uma árvore de marcas sem nenhum elemento: um leitor de tela não encontra nela títulos, parágrafos nem ordem de leitura.',
    'The document has a tag tree without any element: a screen reader finds no headings, paragraphs or reading order in it.',
    'El documento tiene un árbol de etiquetas sin ningún elemento: un lector de pantalla no encuentra en él títulos, párrafos ni orden de lectura.',
  ],
  [
    'A árvore de marcas tem mais de {n} elementos: só os primeiros foram verificados.',
    'The tag tree has more than {n} elements: only the first ones were checked.',
    'El árbol de etiquetas tiene más de {n} elementos: solo se verificaron los primeros.',
  ],
  [
    'A marca "{tipo}" não é de um tipo que os leitores de tela conheçam, nem aponta para um no mapa de papéis.',
    'The tag "{tipo}" is not of a type screen readers know, nor does it point to one in the role map.',
    'La etiqueta "{tipo}" no es de un tipo que los lectores de pantalla conozcan, ni apunta a uno en el mapa de roles.',
  ],
  // What a problem is about, on a page or in the document: each sentence twice.
  ...(
    [
      ['', '', ''],
      [' da página {pagina}', ' on page {pagina}', ' de la página {pagina}'],
    ] as const
  ).flatMap(([pt, en, es]): Traducao[] => [
    [
      `A marca "{tipo}"${pt} está escrita dentro de outra, sem objeto próprio: leitores de tela que seguem a norma a ignoram.`,
      `The tag "{tipo}"${en} is written inside another, without an object of its own: screen readers that follow the standard ignore it.`,
      `La etiqueta "{tipo}"${es} está escrita dentro de otra, sin objeto propio: los lectores de pantalla que siguen la norma la ignoran.`,
    ],
    [`Uma figura${pt} não tem texto alternativo.`, `A figure${en} has no alternative text.`, `Una figura${es} no tiene texto alternativo.`],
    [
      `Uma tabela${pt} tem linhas com números diferentes de colunas ({colunas}): um leitor de tela perde a relação entre as células e os seus cabeçalhos.`,
      `A table${en} has rows with different numbers of columns ({colunas}): a screen reader loses the relation between the cells and their headers.`,
      `Una tabla${es} tiene filas con números distintos de columnas ({colunas}): un lector de pantalla pierde la relación entre las celdas y sus encabezados.`,
    ],
    [
      `O conteúdo marcado${pt} é listado por mais de uma marca (MCID {mcids}): um leitor de tela o lê mais de uma vez.`,
      `The marked content${en} is listed by more than one tag (MCID {mcids}): a screen reader reads it more than once.`,
      `El contenido marcado${es} está listado por más de una etiqueta (MCID {mcids}): un lector de pantalla lo lee más de una vez.`,
    ],
  ]),
  [
    'O título H{nivel} vem depois de nenhum título: falta um nível entre eles.',
    'The heading H{nivel} comes after no heading: a level is missing between them.',
    'El título H{nivel} viene después de ningún título: falta un nivel entre ellos.',
  ],
  [
    'O título H{nivel} vem depois de um H{antes}: falta um nível entre eles.',
    'The heading H{nivel} comes after an H{antes}: a level is missing between them.',
    'El título H{nivel} viene después de un H{antes}: falta un nivel entre ellos.',
  ],
  ['Há mais {n} problemas deste tipo, não listados.', 'There are {n} more problems of this kind, not listed.', 'Hay {n} problemas más de este tipo, no listados.'],
];

/** The notes and refusals of the object list and of the comment and link editors a person meets. */
const EDITORES: readonly Traducao[] = [
  [
    'Os objetos da página {pagina} não puderam ser listados de novo para escolher.',
    'The objects of page {pagina} could not be listed again to choose from.',
    'Los objetos de la página {pagina} no se pudieron listar de nuevo para elegir.',
  ],
  ['os objetos da página não puderam ser lidos: {motivo}', 'the objects of the page could not be read: {motivo}', 'los objetos de la página no se pudieron leer: {motivo}'],
  [
    'Um comentário da página {pagina} tem um caractere que a fonte não desenha: ele aparece como "?".',
    'A comment on page {pagina} has a character its font can’t draw: it shows as "?".',
    'Un comentario de la página {pagina} tiene un carácter que la fuente no dibuja: aparece como "?".',
  ],
  [
    'corDaBorda: a caixa de texto não tem borda (a largura dela é 0), não há borda para colorir',
    'the text box has no border (its width is 0): there is no border to colour',
    'el cuadro de texto no tiene borde (su ancho es 0): no hay borde que colorear',
  ],
  ['endereco: escolha um endereço da web ou uma página', 'choose a web address or a page', 'elige una dirección web o una página'],
];

/**
 * The notes the worker tells of a document in its own words, one sentence
 * for each note of the engine: forms and their XFA, damaged files, colours
 * and lines, flattening, PDF/A, redaction and imported data.
 */
const NOTAS: readonly Traducao[] = [
  [
    'Este formulário XFA dinâmico não pôde ser montado em páginas; o documento não foi mudado.',
    'This dynamic XFA form could not be laid out in pages; the document was not changed.',
    'Este formulario XFA dinámico no se pudo armar en páginas; el documento no se cambió.',
  ],
  [
    'O XFA do formulário foi retirado do arquivo; os campos do formulário ficam no lugar dele.',
    'The form’s XFA was taken out of the file; the form’s fields take its place.',
    'El XFA del formulario se quitó del archivo; los campos del formulario quedan en su lugar.',
  ],
  [
    'O modelo XFA do formulário não pôde ser lido: dados que nenhum campo mostrava podem ter saído com o XFA.',
    'The form’s XFA template could not be read: data that no field showed may have gone with the XFA.',
    'No se pudo leer la plantilla XFA del formulario: datos que ningún campo mostraba pueden haberse ido con el XFA.',
  ],
  [
    'Valores dos dados XFA que nenhum campo mostrava saíram com o XFA.',
    'Values of the XFA data that no field showed went with the XFA.',
    'Valores de los datos XFA que ningún campo mostraba se fueron con el XFA.',
  ],
  [
    'Botões que rodavam scripts XFA e campos de imagem do formulário não fazem mais nada.',
    'Buttons that ran XFA scripts and the form’s image fields no longer do anything.',
    'Los botones que ejecutaban scripts XFA y los campos de imagen del formulario ya no hacen nada.',
  ],
  [
    'Os recursos estendidos do Adobe Reader foram retirados do formulário: mudá-lo os invalidaria.',
    'Adobe Reader’s extended features were removed from the form: changing it would void them.',
    'Las funciones ampliadas de Adobe Reader se quitaron del formulario: cambiarlo las anularía.',
  ],
  [
    'Campos tinham valores diferentes dos dados XFA do formulário; os valores dos dados XFA saíram com o XFA.',
    'Fields held values other than the form’s XFA data; the values of the XFA data went with the XFA.',
    'Había campos con valores distintos de los datos XFA del formulario; los valores de los datos XFA se fueron con el XFA.',
  ],
  [
    'Caracteres de controle que os dados XFA não guardam ficaram fora dos dados destes campos: a página mostra o valor, mas um leitor de XFA o mostra sem eles.',
    'Control characters that XFA data cannot hold were left out of these fields’ data: the page shows the value, but an XFA reader shows it without them.',
    'Los caracteres de control que los datos XFA no guardan quedaron fuera de los datos de estos campos: la página muestra el valor, pero un lector de XFA lo muestra sin ellos.',
  ],
  [
    'Os valores de alguns campos não foram gravados nos dados XFA do formulário.',
    'The values of some fields were not written to the form’s XFA data.',
    'Los valores de algunos campos no se escribieron en los datos XFA del formulario.',
  ],
  [
    'As senhas digitadas nos dados XFA do formulário não puderam ser apagadas.',
    'The passwords typed into the form’s XFA data could not be cleared.',
    'No se pudieron borrar las contraseñas escritas en los datos XFA del formulario.',
  ],
  [
    'Os direitos de uso do formulário foram retirados: em outros leitores ele pode abrir com todos os campos bloqueados.',
    'The form’s usage rights were removed: in other readers it may open with all of its fields locked.',
    'Se quitaron los derechos de uso del formulario: en otros lectores puede abrirse con todos los campos bloqueados.',
  ],
  [
    'Valores de campos foram tirados dos dados XFA do formulário, preenchidos por outro leitor.',
    'Field values were taken from the form’s XFA data, filled in by another reader.',
    'Se tomaron valores de campos de los datos XFA del formulario, llenados por otro lector.',
  ],
  [
    'Os valores guardados nos dados XFA do formulário não puderam ser aplicados aos campos.',
    'The values stored in the form’s XFA data could not be applied to the fields.',
    'No se pudieron aplicar a los campos los valores guardados en los datos XFA del formulario.',
  ],
  [
    'Os dados XFA do formulário não puderam ser lidos; ele foi montado sem eles.',
    'The form’s XFA data could not be read; the form was laid out without it.',
    'No se pudieron leer los datos XFA del formulario; se armó sin ellos.',
  ],
  [
    'Os valores dos campos não foram gravados nos dados XFA do formulário.',
    'The field values were not written to the form’s XFA data.',
    'Los valores de los campos no se escribieron en los datos XFA del formulario.',
  ],
  [
    'Uma tabela do formulário tem mais linhas do que as que se montam; só as primeiras aparecem.',
    'A table of the form has more rows than are laid out; only the first ones show.',
    'Una tabla del formulario tiene más filas de las que se arman; solo aparecen las primeras.',
  ],
  [
    'Um campo do formulário tem um caractere que a fonte não desenha: ele aparece como "?".',
    'A form field has a character its font can’t draw: it shows as "?".',
    'Un campo del formulario tiene un carácter que la fuente no dibuja: aparece como "?".',
  ],
  [
    'Os códigos de barras do formulário aparecem como texto, não como barras.',
    'The form’s barcodes show as text, not as bars.',
    'Los códigos de barras del formulario aparecen como texto, no como barras.',
  ],
  ['Uma imagem dos dados do formulário ficou de fora.', 'A picture in the form’s data was left out.', 'Una imagen de los datos del formulario quedó fuera.'],
  ['Uma parte do formulário ficou de fora ao montá-lo.', 'A part of the form was left out when laying it out.', 'Una parte del formulario quedó fuera al armarlo.'],
  ['Um campo de tipo desconhecido ficou em branco.', 'A field of an unknown kind was left blank.', 'Un campo de tipo desconocido quedó en blanco.'],
  [
    'Partes do formulário aparecem só em vistas que não a de impressão.',
    'Parts of the form show only in views other than print.',
    'Partes del formulario aparecen solo en vistas distintas de la de impresión.',
  ],
  ['Parte do formulário não pôde ser montada.', 'Part of the form could not be laid out.', 'Parte del formulario no se pudo armar.'],
  ['O XFA do formulário foi retirado.', 'The form’s XFA was taken out.', 'Se quitó el XFA del formulario.'],
  [
    'A lista de campos do formulário não tinha todos os campos; os que faltavam foram lidos das páginas.',
    'The form’s list of fields did not have all the fields; the missing ones were read from the pages.',
    'La lista de campos del formulario no tenía todos los campos; los que faltaban se leyeron de las páginas.',
  ],
  [
    'Os rótulos das páginas não foram lidos por inteiro; algumas mostram o número da página.',
    'The page labels were not read in full; some pages show their page number.',
    'Las etiquetas de las páginas no se leyeron completas; algunas muestran el número de página.',
  ],
  [
    'A última atualização do arquivo não aponta as anteriores; as páginas foram achadas reconstruindo o arquivo.',
    'The file’s last update does not point to the earlier ones; the pages were found by rebuilding the file.',
    'La última actualización del archivo no apunta a las anteriores; las páginas se encontraron reconstruyendo el archivo.',
  ],
  [
    'Uma lista do formulário tem mais de 1000 itens; os demais ficaram de fora.',
    'A list of the form has more than 1000 items; the rest were left out.',
    'Una lista del formulario tiene más de 1000 elementos; los demás quedaron fuera.',
  ],
  [
    'Algumas cores das páginas ficaram como estavam: degradês, padrões, imagens embutidas no conteúdo, tintas especiais de cor desconhecida, glifos coloridos, imagens que não puderam ser convertidas ou conteúdo que não pôde ser lido.',
    'Some colors of the pages were left as they were: gradients, patterns, images inline in the content, spot inks of unknown color, colored glyphs, images that could not be converted or content that could not be read.',
    'Algunos colores de las páginas quedaron como estaban: degradados, patrones, imágenes incrustadas en el contenido, tintas especiales de color desconocido, glifos de color, imágenes que no se pudieron convertir o contenido que no se pudo leer.',
  ],
  [
    'O conteúdo de algumas páginas não pôde ser lido, e as linhas delas ficaram como estavam.',
    'The content of some pages could not be read, and their lines were left as they were.',
    'No se pudo leer el contenido de algunas páginas, y sus líneas quedaron como estaban.',
  ],
  [
    'Glifos Type 3 ou padrões corrigidos também aparecem em outras páginas ou comentários, que mostram as linhas mais largas também.',
    'Corrected Type 3 glyphs or patterns also appear on other pages or comments, which show the wider lines too.',
    'Los glifos Type 3 o patrones corregidos también aparecen en otras páginas o comentarios, que también muestran las líneas más anchas.',
  ],
  [
    'Campos do formulário que nenhuma página mostrava saíram com o formulário achatado, com os seus valores.',
    'Form fields that no page showed went with the flattened form, with their values.',
    'Los campos del formulario que ninguna página mostraba se fueron con el formulario acoplado, con sus valores.',
  ],
  [
    'Algumas anotações escolhidas para achatar não puderam ser desenhadas e ficaram nas páginas.',
    'Some annotations chosen for flattening could not be drawn and stayed on the pages.',
    'Algunas anotaciones elegidas para acoplar no se pudieron dibujar y quedaron en las páginas.',
  ],
  [
    'Uma fonte embutida não pôde ser usada no texto do formulário; alguns caracteres aparecem como "?".',
    'An embedded font could not be used for the form’s text; some characters show as "?".',
    'No se pudo usar una fuente incrustada en el texto del formulario; algunos caracteres aparecen como "?".',
  ],
  [
    'Uma fonte que o sistema não tem foi trocada por uma parecida, embutida no PDF/A.',
    'A font the system does not have was replaced with a similar one, embedded in the PDF/A.',
    'Una fuente que el sistema no tiene se cambió por una parecida, incrustada en el PDF/A.',
  ],
  [
    'Uma fonte que o documento não embutia foi embutida no PDF/A a partir das fontes do sistema.',
    'A font the document did not embed was embedded in the PDF/A from the system’s fonts.',
    'Una fuente que el documento no incrustaba se incrustó en el PDF/A a partir de las fuentes del sistema.',
  ],
  [
    'Um anexo que não é PDF/A foi retirado: o PDF/A-2 só aceita anexos PDF/A (o PDF/A-3b os mantém).',
    'An attachment that is not PDF/A was removed: PDF/A-2 accepts only PDF/A attachments (PDF/A-3b keeps them).',
    'Se quitó un adjunto que no es PDF/A: el PDF/A-2 solo acepta adjuntos PDF/A (el PDF/A-3b los conserva).',
  ],
  [
    'Os dados XFA do formulário foram retirados; os campos do formulário ficam no lugar deles.',
    'The form’s XFA data was removed; the form’s fields take its place.',
    'Se quitaron los datos XFA del formulario; los campos del formulario quedan en su lugar.',
  ],
  [
    'O JavaScript do documento foi retirado: o PDF/A não aceita scripts.',
    'The document’s JavaScript was removed: PDF/A does not accept scripts.',
    'Se quitó el JavaScript del documento: el PDF/A no acepta scripts.',
  ],
  [
    'A proteção por senha foi retirada: o PDF/A não aceita arquivos cifrados.',
    'The password protection was removed: PDF/A does not accept encrypted files.',
    'Se quitó la protección con contraseña: el PDF/A no acepta archivos cifrados.',
  ],
  [
    'Anotações de multimídia ou de tipos que o PDF/A não conhece foram retiradas.',
    'Multimedia annotations, or annotations of kinds PDF/A does not know, were removed.',
    'Se quitaron anotaciones multimedia o de tipos que el PDF/A no conoce.',
  ],
  [
    'Anotações que estavam ocultas passaram a aparecer, como o PDF/A pede.',
    'Annotations that were hidden now show, as PDF/A requires.',
    'Las anotaciones que estaban ocultas ahora aparecen, como pide el PDF/A.',
  ],
  [
    'Anotações que não saíam na impressão passaram a ser impressas, como o PDF/A pede.',
    'Annotations that did not print now print, as PDF/A requires.',
    'Las anotaciones que no salían en la impresión ahora se imprimen, como pide el PDF/A.',
  ],
  [
    'Ações de botões e campos do formulário foram retiradas: o PDF/A não as aceita.',
    'Actions of the form’s buttons and fields were removed: PDF/A does not accept them.',
    'Se quitaron acciones de botones y campos del formulario: el PDF/A no las acepta.',
  ],
  [
    'A imagem é animada: só o primeiro quadro dela ficou no PDF.',
    'The image is animated: only its first frame went into the PDF.',
    'La imagen es animada: solo su primer cuadro quedó en el PDF.',
  ],
  [
    'O texto tem caracteres nulos (U+0000), que ficaram como espaços em branco.',
    'The text has null characters (U+0000), which became blank spaces.',
    'El texto tiene caracteres nulos (U+0000), que quedaron como espacios en blanco.',
  ],
  [
    'O texto tem caracteres de controle, que ficaram como espaços em branco.',
    'The text has control characters, which became blank spaces.',
    'El texto tiene caracteres de control, que quedaron como espacios en blanco.',
  ],
  [
    'A ação de abertura do documento foi retirada: o PDF/A não a aceita.',
    'The document’s opening action was removed: PDF/A does not accept it.',
    'Se quitó la acción de apertura del documento: el PDF/A no la acepta.',
  ],
  [
    'Ações que o PDF/A não aceita foram retiradas do documento.',
    'Actions that PDF/A does not accept were removed from the document.',
    'Se quitaron del documento acciones que el PDF/A no acepta.',
  ],
  [
    'Um texto mais longo do que o PDF/A aceita foi retirado.',
    'A text longer than PDF/A accepts was removed.',
    'Se quitó un texto más largo de lo que acepta el PDF/A.',
  ],
  [
    'Essas páginas são uma só página que o arquivo lista mais de uma vez: a tarja aplicada nela aparece em cada uma delas.',
    'These pages are a single page that the file lists more than once: the redaction applied to it shows on each of them.',
    'Esas páginas son una sola página que el archivo lista más de una vez: la tachadura aplicada en ella aparece en cada una.',
  ],
  [
    'Nomes dos dados importados não correspondem a nenhum campo deste formulário: os valores deles não foram postos em campo nenhum.',
    'Names in the imported data match no field of this form: their values were not put into any field.',
    'Nombres de los datos importados no corresponden a ningún campo de este formulario: sus valores no se pusieron en ningún campo.',
  ],
  [
    'Campos não aceitaram o valor que os dados importados davam para eles.',
    'Fields did not take the value the imported data gave them.',
    'Algunos campos no aceptaron el valor que les daban los datos importados.',
  ],
  [
    'Comentários marcados para não sair na impressão foram desenhados na página e agora saem na impressão.',
    'Comments set not to print were drawn into the page and now print.',
    'Los comentarios marcados para no salir en la impresión se dibujaron en la página y ahora salen en la impresión.',
  ],
  [
    'Campos marcados para não sair na impressão foram desenhados na página e agora saem na impressão.',
    'Fields set not to print were drawn into the page and now print.',
    'Los campos marcados para no salir en la impresión se dibujaron en la página y ahora salen en la impresión.',
  ],
  [
    'Botões do formulário foram achatados como apareciam na página, não como dizia o valor deles.',
    'The form’s buttons were flattened as they looked on the page, not as their value said.',
    'Los botones del formulario se acoplaron como aparecían en la página, no como decía su valor.',
  ],
  [
    'Páginas tarjadas inteiras tinham ações ao abrir ou fechar (scripts, endereços ou arquivos) que diziam o texto tarjado: essas ações foram retiradas.',
    'Pages redacted whole had actions on opening or closing (scripts, addresses or files) that said the redacted text: those actions were removed.',
    'Páginas tachadas completas tenían acciones al abrir o cerrar (scripts, direcciones o archivos) que decían el texto tachado: esas acciones se quitaron.',
  ],
  [
    'Imagens sob as tarjas guardam a transparência dentro dos dados JPEG 2000, que não puderam ser gravados de novo com a imagem tarjada: elas saíram inteiras da página.',
    'Images under the redactions keep their transparency inside their JPEG 2000 data, which could not be written again with the redacted image: they were taken out of the page whole.',
    'Imágenes bajo las tachaduras guardan la transparencia dentro de los datos JPEG 2000, que no se pudieron escribir de nuevo con la imagen tachada: salieron enteras de la página.',
  ],
  [
    'Campos do formulário tinham o texto tarjado na aparência que mostram ao serem clicados, com o ponteiro em cima ou em outro estado: essas aparências foram retiradas.',
    'Form fields had the redacted text in the look they show when clicked, with the pointer over them or in another state: those looks were removed.',
    'Campos del formulario tenían el texto tachado en la apariencia que muestran al hacer clic, con el puntero encima o en otro estado: esas apariencias se quitaron.',
  ],
  // A field's own note, led by its name.
  [
    'O campo "{campo}" tem uma linha só: as quebras de linha do valor dado viraram espaços.',
    'The field "{campo}" has a single line: the line breaks of the value given became spaces.',
    'El campo "{campo}" tiene una sola línea: los saltos de línea del valor dado se volvieron espacios.',
  ],
  [
    'O valor do campo "{campo}" está gravado como uma lista: foi desenhado o primeiro item, mas outros leitores mostram o campo vazio.',
    'The value of the field "{campo}" is stored as a list: its first item was drawn, but other readers show the field empty.',
    'El valor del campo "{campo}" está guardado como una lista: se dibujó el primer elemento, pero otros lectores muestran el campo vacío.',
  ],
];

/** What the layout of a form noted, kept when its XFA was taken out: these words, then the note. */
const MONTADO: Traducao = [
  'O formulário ficou como foi montado ao retirar o XFA.',
  'The form stayed as it was laid out when its XFA was taken out.',
  'El formulario quedó como se armó al quitar el XFA.',
];

/** A page tree's lists cut short at the page list's limits, as a refusal says it. */
const LISTAS_CORTADAS: readonly Traducao[] = [
  [
    'a árvore de páginas lista mais de 1.000.000 de nós e páginas, mais do que a lista de páginas lê',
    'the page tree lists more than 1,000,000 nodes and pages, more than the page list reads',
    'el árbol de páginas lista más de 1.000.000 de nodos y páginas, más de lo que lee la lista de páginas',
  ],
  [
    'as páginas herdam mais de 1.073.741.824 bytes de atributos (recursos, caixas) ao todo, mais do que a lista de páginas copia',
    'the pages inherit more than 1,073,741,824 bytes of attributes (resources, boxes) in all, more than the page list copies',
    'las páginas heredan más de 1.073.741.824 bytes de atributos (recursos, cajas) en total, más de lo que copia la lista de páginas',
  ],
];

/**
 * What was left out of new documents made of a PDF's pages (joining,
 * splitting, extracting): said of the PDF, or led by its name ("{nome}: ")
 * when several were joined. Counts in {n}; the sentences for one and for
 * many differ.
 */
const DEIXADOS: readonly Traducao[] = [
  [
    '{n} link levava a páginas que ficaram de fora; ele não leva mais a lugar nenhum',
    '{n} link led to pages that were left out; it leads nowhere now',
    '{n} enlace llevaba a páginas que quedaron fuera; ya no lleva a ningún lugar',
  ],
  [
    '{n} links levavam a páginas que ficaram de fora; eles não levam mais a lugar nenhum',
    '{n} links led to pages that were left out; they lead nowhere now',
    '{n} enlaces llevaban a páginas que quedaron fuera; ya no llevan a ningún lugar',
  ],
  [
    '{n} destino com nome (o #nome com que links de outros arquivos levam a um lugar dele) ficou de fora: o arquivo juntado não tem esse nome',
    '{n} named destination (the #name by which links from other files lead to a place in it) was left out: the joined file does not have that name',
    '{n} destino con nombre (el #nombre con el que enlaces de otros archivos llevan a un lugar de él) quedó fuera: el archivo unido no tiene ese nombre',
  ],
  [
    '{n} destinos com nome (o #nome com que links de outros arquivos levam a um lugar dele) ficaram de fora: o arquivo juntado não tem esses nomes',
    '{n} named destinations (the #name by which links from other files lead to a place in it) were left out: the joined file does not have those names',
    '{n} destinos con nombre (el #nombre con el que enlaces de otros archivos llevan a un lugar de él) quedaron fuera: el archivo unido no tiene esos nombres',
  ],
  [
    'os arquivos anexados ao PDF ficaram de fora: eles só acompanham o PDF com todas as páginas',
    'the PDF’s attached files were left out: they come along only with all of its pages',
    'los archivos adjuntos al PDF quedaron fuera: solo acompañan al PDF con todas sus páginas',
  ],
  [
    'o PDF era protegido (senha ou permissões), e o documento novo não tem essa proteção',
    'the PDF was protected (a password or permissions), and the new document is not',
    'el PDF estaba protegido (contraseña o permisos), y el documento nuevo no tiene esa protección',
  ],
  [
    '{n} botão ou gatilho enviava ou limpava só campos do formulário que ficaram de fora; ele veio sem essa ação',
    '{n} button or trigger submitted or reset only form fields that were left out; it came without that action',
    '{n} botón o disparador enviaba o limpiaba solo campos del formulario que quedaron fuera; vino sin esa acción',
  ],
  [
    '{n} botões ou gatilhos enviavam ou limpavam só campos do formulário que ficaram de fora; eles vieram sem essa ação',
    '{n} buttons or triggers submitted or reset only form fields that were left out; they came without that action',
    '{n} botones o disparadores enviaban o limpiaban solo campos del formulario que quedaron fuera; vinieron sin esa acción',
  ],
  [
    '{n} ação mostrava ou escondia só campos ou comentários que ficaram de fora; ela não mostra nem esconde nada agora',
    '{n} action showed or hid only fields or comments that were left out; it shows or hides nothing now',
    '{n} acción mostraba u ocultaba solo campos o comentarios que quedaron fuera; ya no muestra ni oculta nada',
  ],
  [
    '{n} ações mostravam ou escondiam só campos ou comentários que ficaram de fora; elas não mostram nem escondem nada agora',
    '{n} actions showed or hid only fields or comments that were left out; they show or hide nothing now',
    '{n} acciones mostraban u ocultaban solo campos o comentarios que quedaron fuera; ya no muestran ni ocultan nada',
  ],
  [
    '{n} resposta respondia a um comentário que ficou de fora; ela aparece como um comentário próprio',
    '{n} reply answered a comment that was left out; it shows as a comment of its own',
    '{n} respuesta respondía a un comentario que quedó fuera; aparece como un comentario propio',
  ],
  [
    '{n} respostas respondiam a um comentário que ficou de fora; elas aparecem como comentários próprios',
    '{n} replies answered a comment that was left out; they show as comments of their own',
    '{n} respuestas respondían a un comentario que quedó fuera; aparecen como comentarios propios',
  ],
  [
    'a árvore de páginas do PDF lista {n} entrada que não é página (um objeto que falta, um null ou um número): ficou de fora',
    'the PDF’s page tree lists {n} entry that is not a page (a missing object, a null or a number): it was left out',
    'el árbol de páginas del PDF lista {n} entrada que no es una página (un objeto que falta, un null o un número): quedó fuera',
  ],
  [
    'a árvore de páginas do PDF lista {n} entradas que não são página (um objeto que falta, um null ou um número): ficaram de fora',
    'the PDF’s page tree lists {n} entries that are not pages (a missing object, a null or a number): they were left out',
    'el árbol de páginas del PDF lista {n} entradas que no son páginas (un objeto que falta, un null o un número): quedaron fuera',
  ],
  [
    'a raiz da árvore de páginas do PDF conta {contadas} página, e a árvore tem {achadas}: valem as páginas encontradas',
    'the root of the PDF’s page tree counts {contadas} page, and the tree has {achadas}: the pages found are the ones that count',
    'la raíz del árbol de páginas del PDF cuenta {contadas} página, y el árbol tiene {achadas}: valen las páginas encontradas',
  ],
  [
    'a raiz da árvore de páginas do PDF conta {contadas} páginas, e a árvore tem {achadas}: valem as páginas encontradas',
    'the root of the PDF’s page tree counts {contadas} pages, and the tree has {achadas}: the pages found are the ones that count',
    'la raíz del árbol de páginas del PDF cuenta {contadas} páginas, y el árbol tiene {achadas}: valen las páginas encontradas',
  ],
];

/** What did not come into the documents a PDF was split into. */
const PARTES: readonly Traducao[] = [
  [
    'O documento novo veio sem as etiquetas de acessibilidade (tags) do PDF: elas só acompanham um documento com todas as páginas, cada uma uma vez',
    'The new document came without the PDF’s tags: they come along only with a document of all its pages, each once',
    'El documento nuevo vino sin las etiquetas de accesibilidad (tags) del PDF: solo acompañan a un documento con todas las páginas, cada una una vez',
  ],
  [
    'Os documentos {quais} vieram sem as etiquetas de acessibilidade (tags) do PDF: elas só acompanham um documento com todas as páginas, cada uma uma vez',
    'Documents {quais} came without the PDF’s tags: they come along only with a document of all its pages, each once',
    'Los documentos {quais} vinieron sin las etiquetas de accesibilidad (tags) del PDF: solo acompañan a un documento con todas las páginas, cada una una vez',
  ],
  [
    'Os fios de artigo do PDF (a ordem de leitura de um artigo pelas colunas) não vieram nos documentos novos.',
    'The PDF’s article threads (an article’s reading order through its columns) did not come into the new documents.',
    'Los hilos de artículo del PDF (el orden de lectura de un artículo por las columnas) no pasaron a los documentos nuevos.',
  ],
  [
    'As ações que vinham depois do salto de abertura do PDF não vieram nos documentos novos.',
    'The actions that followed the PDF’s opening jump did not come into the new documents.',
    'Las acciones que seguían al salto de apertura del PDF no pasaron a los documentos nuevos.',
  ],
  [
    'A ação de abertura do PDF ({acao}) não veio nos documentos novos.',
    'The PDF’s opening action ({acao}) did not come into the new documents.',
    'La acción de apertura del PDF ({acao}) no pasó a los documentos nuevos.',
  ],
  [
    'As ações do documento ({acoes}), que rodam ao fechar, salvar ou imprimir, não vieram nos documentos novos.',
    'The document actions ({acoes}), which run on closing, saving or printing, did not come into the new documents.',
    'Las acciones del documento ({acoes}), que se ejecutan al cerrar, guardar o imprimir, no pasaron a los documentos nuevos.',
  ],
  [
    'As assinaturas digitais do PDF não valem nos documentos novos: só o PDF assinado, inteiro, as mantém.',
    'The PDF’s digital signatures do not hold in the new documents: only the signed PDF, whole, keeps them.',
    'Las firmas digitales del PDF no valen en los documentos nuevos: solo el PDF firmado, completo, las conserva.',
  ],
];

/** After flattening: a signed file's earlier versions, what was drawn that was set not to print, what stayed. */
const ACHATADOS: Traducao = [
  'O que foi achatado continua, como estava, nas versões anteriores do arquivo, guardadas pela assinatura.',
  'What was flattened is still there, as it was, in the file’s earlier versions, which the signature keeps.',
  'Lo que se acopló sigue, como estaba, en las versiones anteriores del archivo, que la firma guarda.',
];
type Contado = readonly [um: Traducao, muitos: Traducao];
const CAMPOS: Contado = [['campo', 'field', 'campo'], ['campos', 'fields', 'campos']];
const COMENTARIOS: Contado = [['comentário', 'comment', 'comentario'], ['comentários', 'comments', 'comentarios']];
const DESENHADOS: Contado = [
  ['marcado para não sair na impressão foi desenhado na página e agora sai na impressão.', 'set not to print was drawn into the page and now prints.', 'marcado para no salir en la impresión se dibujó en la página y ahora sale en la impresión.'],
  ['marcados para não sair na impressão foram desenhados na página e agora saem na impressão.', 'set not to print were drawn into the page and now print.', 'marcados para no salir en la impresión se dibujaron en la página y ahora salen en la impresión.'],
];
const COMO_ESTAVAM: Contado = [
  [
    'ficou como estava: está oculto, sem aparência para desenhar ou em camadas que o achatamento não leva.',
    'stayed as it was: it is hidden, without an appearance to draw or in layers that flattening does not take.',
    'quedó como estaba: está oculto, sin apariencia para dibujar o en capas que el acoplado no lleva.',
  ],
  [
    'ficaram como estavam: estão ocultos, sem aparência para desenhar ou em camadas que o achatamento não leva.',
    'stayed as they were: they are hidden, without an appearance to draw or in layers that flattening does not take.',
    'quedaron como estaban: están ocultos, sin apariencia para dibujar o en capas que el acoplado no lleva.',
  ],
];
const E: Traducao = ['e', 'and', 'y'];

/** The flattening notes, each count in its own placeholder. */
function achatamento(): Traducao[] {
  const juntar = (...partes: Traducao[]): Traducao => [0, 1, 2].map((i) => partes.map((p) => p[i]).join(' ')) as unknown as Traducao;
  const n = (nome: string): Traducao => [`{${nome}}`, `{${nome}}`, `{${nome}}`];
  const out: Traducao[] = [ACHATADOS];
  for (const tipo of [CAMPOS, COMENTARIOS]) for (const um of [0, 1]) out.push(juntar(n('n'), tipo[um], DESENHADOS[um]));
  for (const tipo of [CAMPOS, COMENTARIOS]) for (const um of [0, 1]) out.push(juntar(n('n'), tipo[um], COMO_ESTAVAM[um]));
  for (const c of [0, 1]) for (const w of [0, 1]) out.push(juntar(n('comentarios'), COMENTARIOS[c], E, n('campos'), CAMPOS[w], COMO_ESTAVAM[1]));
  return out;
}

/** The worker's refusals of a tool a person can meet by the document or by the choices made. */
const RECUSAS: readonly Traducao[] = [
  ['o PDF não tem páginas', 'the PDF has no pages', 'el PDF no tiene páginas'],
  [
    'a página {pagina} não pode ser tarjada com segurança: uma fonte que a página usa não pode ser lida (falta, é null ou não é um dicionário), então não dá para saber onde fica o texto escrito com ela; nada foi alterado',
    'page {pagina} can’t be redacted safely: a font the page uses can’t be read (it is missing, null or not a dictionary), so where the text written with it stands can’t be known; nothing was changed',
    'la página {pagina} no se puede tachar con seguridad: una fuente que usa la página no se puede leer (falta, es null o no es un diccionario), así que no se puede saber dónde está el texto escrito con ella; no se cambió nada',
  ],
  [
    'página {pagina}: o conteúdo passa do limite de 256 MiB que pode ser lido, então não dá para saber o que ela contém',
    'page {pagina}: its content is over the 256 MiB that can be read, so what it holds can’t be known',
    'página {pagina}: el contenido pasa del límite de 256 MiB que se puede leer, así que no se puede saber qué contiene',
  ],
  ['o PDF não está protegido por senha', 'the PDF is not protected by a password', 'el PDF no está protegido con contraseña'],
  [
    'o PDF não tem marcadores no primeiro nível que levem a uma página',
    'the PDF has no top-level bookmarks that lead to a page',
    'el PDF no tiene marcadores de primer nivel que lleven a una página',
  ],
  [
    'os marcadores do primeiro nível levam todos à primeira página: não há o que dividir',
    'the top-level bookmarks all lead to the first page: there is nothing to split',
    'los marcadores de primer nivel llevan todos a la primera página: no hay nada que dividir',
  ],
  [
    'os marcadores do primeiro nível fariam {n} documentos, e o máximo é {maximo}',
    'the top-level bookmarks would make {n} documents, and the most is {maximo}',
    'los marcadores de primer nivel harían {n} documentos, y el máximo es {maximo}',
  ],
  [
    'o documento tem {n} página: com {tamanho} por parte ele fica inteiro',
    'the document has {n} page: with {tamanho} per part it stays whole',
    'el documento tiene {n} página: con {tamanho} por parte queda entero',
  ],
  [
    'o documento tem {n} páginas: com {tamanho} por parte ele fica inteiro',
    'the document has {n} pages: with {tamanho} per part it stays whole',
    'el documento tiene {n} páginas: con {tamanho} por parte queda entero',
  ],
  [
    'o documento {n} passaria de {mb} MB; escolha menos páginas para ele',
    'document {n} would be over {mb} MB; choose fewer pages for it',
    'el documento {n} pasaría de {mb} MB; elige menos páginas para él',
  ],
  [
    'os documentos passariam de {mb} MB juntos; faça menos de uma vez',
    'the documents would be over {mb} MB together; make fewer at a time',
    'los documentos pasarían de {mb} MB juntos; haz menos a la vez',
  ],
  ['uma página só não tem ordem para inverter', 'a single page has no order to reverse', 'una sola página no tiene orden que invertir'],
  [
    'as quatro margens estão em zero: não há o que cortar',
    'all four margins are zero: there is nothing to crop',
    'los cuatro márgenes están en cero: no hay nada que recortar',
  ],
  ['a última página vem antes da primeira', 'the last page comes before the first', 'la última página va antes de la primera'],
  [
    'são {trocar} páginas para trocar e {outras} do outro PDF (que tem {tem})',
    'there are {trocar} pages to replace and {outras} from the other PDF (which has {tem})',
    'son {trocar} páginas para reemplazar y {outras} del otro PDF (que tiene {tem})',
  ],
  [
    'este PDF não tem cabeçalho, rodapé, marca d\'água ou fundo marcados',
    'this PDF has no marked header, footer, watermark or background',
    'este PDF no tiene encabezado, pie de página, marca de agua o fondo marcados',
  ],
  [
    'nada para pôr: escreva um cabeçalho, um rodapé, uma marca d\'água ou escolha um fundo',
    'nothing to add: write a header, a footer or a watermark, or choose a background',
    'nada que poner: escribe un encabezado, un pie de página o una marca de agua, o elige un fondo',
  ],
  ['nenhum campo para preencher', 'no field to fill in', 'ningún campo para llenar'],
  ['não há comentários nem campos visíveis para achatar', 'there are no visible comments or fields to flatten', 'no hay comentarios ni campos visibles para acoplar'],
  ['não há comentários visíveis para achatar', 'there are no visible comments to flatten', 'no hay comentarios visibles para acoplar'],
  ['não há campos visíveis para achatar', 'there are no visible fields to flatten', 'no hay campos visibles para acoplar'],
  [
    'o PDF já está compacto: escrito de novo, ele teria {depois} bytes, e tem {antes}',
    'the PDF is already compact: written anew, it would have {depois} bytes, and it has {antes}',
    'el PDF ya está compacto: escrito de nuevo, tendría {depois} bytes, y tiene {antes}',
  ],
  ['escolha um padrão ou escreva um termo', 'choose a pattern or write a term', 'elige un patrón o escribe un término'],
  [
    'o parágrafo mudou desde que foi aberto: clique nele de novo',
    'the paragraph changed since it was opened: click it again',
    'el párrafo cambió desde que se abrió: haz clic en él de nuevo',
  ],
  [
    'esse texto é a camada de um OCR: use o editar escaneado',
    'this text is an OCR layer: use Edit scanned PDF',
    'ese texto es la capa de un OCR: usa Editar PDF escaneado',
  ],
  ['a fonte {fonte} não entrou no PDF', 'the font {fonte} did not go into the PDF', 'la fuente {fonte} no entró en el PDF'],
  ['o documento não pôde ser lido', 'the document could not be read', 'no se pudo leer el documento'],
  ['erro inesperado no motor', 'an unexpected error in the engine', 'error inesperado en el motor'],
];

/**
 * The accessibility problems whose numbers (MCIDs, column counts) the
 * worker cuts at ten, the rest counted after them ("1, 2, …, 10 e mais 4").
 */
function listasDaAcessibilidade(): Traducao[] {
  const lista = /\((MCID )?\{(mcid|mcids|colunas)\}\)/;
  return ACESSIBILIDADE.filter(([pt]) => lista.test(pt)).map(
    ([pt, en, es]): Traducao => [
      pt.replace(lista, (_, m = '', nome) => `(${m}{${nome}} e mais {mais})`),
      en.replace(lista, (_, m = '', nome) => `(${m}{${nome}} and {mais} more)`),
      es.replace(lista, (_, m = '', nome) => `(${m}{${nome}} y {mais} más)`),
    ],
  );
}

/**
 * The notes of an export about pages left out of the file, and the pages
 * as they name them ("da página 2", "das páginas 1, 2 e 3", "das páginas
 * 1, …, 10 e de mais 4"), a value of their own.
 */
const EXPORTADOS: readonly Traducao[] = [
  ['da página {pagina}', 'of page {pagina}', 'de la página {pagina}'],
  ['das páginas {paginas} e {ultima}', 'of pages {paginas} and {ultima}', 'de las páginas {paginas} y {ultima}'],
  ['das páginas {paginas} e de mais {mais}', 'of pages {paginas} and of {mais} more', 'de las páginas {paginas} y de {mais} más'],
  ...(
    [
      ['ela é', 'it is', 'es'],
      ['elas são', 'they are', 'son'],
    ] as const
  ).map(
    ([pt, en, es]): Traducao => [
      `Nada {paginas} está no arquivo exportado: ${pt} só imagem (uma digitalização sem texto reconhecido), e este formato leva só o texto. Use "Digitalizar e OCR" antes de exportar, ou exporte para o Word, o PowerPoint ou o HTML, que levam as imagens.`,
      `Nothing {paginas} is in the exported file: ${en} only an image (a scan without recognised text), and this format takes only the text. Use "Scan and OCR" before exporting, or export to Word, PowerPoint or HTML, which take the images.`,
      `Nada {paginas} está en el archivo exportado: ${es} solo imagen (una digitalización sin texto reconocido), y este formato lleva solo el texto. Usa "Digitalizar y OCR" antes de exportar, o exporta a Word, PowerPoint o HTML, que llevan las imágenes.`,
    ],
  ),
  [
    'O texto {paginas} não está no arquivo exportado: o PDF não diz que letras a fonte desse texto desenha (falta o mapa de caracteres dela). Use "Digitalizar e OCR" para reconhecer o texto como ele aparece na página.',
    'The text {paginas} is not in the exported file: the PDF does not say which letters that text’s font draws (its character map is missing). Use "Scan and OCR" to recognise the text as it shows on the page.',
    'El texto {paginas} no está en el archivo exportado: el PDF no dice qué letras dibuja la fuente de ese texto (falta su mapa de caracteres). Usa "Digitalizar y OCR" para reconocer el texto como aparece en la página.',
  ],
  [
    'Parte do conteúdo {paginas} ficou de fora do arquivo exportado, por passar dos limites de leitura da exportação (formulários demais ou aninhados fundo demais, texto ou imagens grandes demais, imagens demais para um documento do Word, linhas demais para uma planilha), por estar danificado ou por trazer imagens que a exportação não sabe escrever (JPEG 2000, cores especiais).',
    'Part of the content {paginas} was left out of the exported file, because it went past the export’s reading limits (too many forms or forms nested too deep, text or images too large, too many images for a Word document, too many rows for a spreadsheet), because it was damaged or because it holds images the export cannot write (JPEG 2000, special colours).',
    'Parte del contenido {paginas} quedó fuera del archivo exportado, por pasar de los límites de lectura de la exportación (demasiados formularios o anidados demasiado hondo, texto o imágenes demasiado grandes, demasiadas imágenes para un documento de Word, demasiadas filas para una hoja de cálculo), por estar dañado o por traer imágenes que la exportación no sabe escribir (JPEG 2000, colores especiales).',
  ],
];

/**
 * The worker's refusals of a request as a whole (its code taken off), and
 * those of the options that a person's choices reach: the page builds the
 * options, but the pages, texts, terms and passwords in them are the
 * person's. The option's name before a refusal is the page's, not the
 * person's: the translation leaves it out, as the Portuguese page does not.
 */
const RECUSAS_DO_PEDIDO: readonly Traducao[] = [
  ['isso não é um PDF', 'this is not a PDF', 'esto no es un PDF'],
  ['o PDF passa de 200 MB', 'the PDF is over 200 MB', 'el PDF pasa de 200 MB'],
  ['o PDF está protegido por senha', 'the PDF is protected by a password', 'el PDF está protegido con contraseña'],
  [
    'as permissões do PDF não deixam copiar o texto e as imagens',
    'the PDF’s permissions do not allow copying the text and the images',
    'los permisos del PDF no dejan copiar el texto y las imágenes',
  ],
  ['não deu para ler o PDF: {motivo}', 'couldn’t read the PDF: {motivo}', 'no se pudo leer el PDF: {motivo}'],
  ['o motor falhou: {motivo}', 'the engine failed: {motivo}', 'el motor falló: {motivo}'],
  ['o motor recusou a mudança: {motivo}', 'the engine refused the change: {motivo}', 'el motor rechazó el cambio: {motivo}'],
  [
    'o PDF tem assinatura digital, e a mudança a invalidaria',
    'the PDF has a digital signature, and the change would void it',
    'el PDF tiene firma digital, y el cambio la invalidaría',
  ],
  ['{formato}: este tipo de arquivo não vira PDF', '{formato}: this kind of file does not become a PDF', '{formato}: este tipo de archivo no se convierte en PDF'],
  [
    'Word, Excel e PowerPoint viram PDF pelo LibreOffice, que não está instalado',
    'Word, Excel and PowerPoint files become PDF through LibreOffice, which is not installed',
    'Word, Excel y PowerPoint se convierten en PDF con LibreOffice, que no está instalado',
  ],
  [
    'Word, Excel e PowerPoint viram PDF só no app de computador',
    'Word, Excel and PowerPoint files become PDF only in the desktop app',
    'Word, Excel y PowerPoint se convierten en PDF solo en la app de escritorio',
  ],
  ...(
    [
      ['', '', ''],
      [
        '; mas uma versão anterior do arquivo, guardada nele antes de uma alteração posterior, ainda tem o que foi procurado, e a assinatura do documento guarda essa versão: retirá-la invalidaria a assinatura',
        '; but an earlier version of the file, kept in it before a later change, still holds what was looked for, and the document’s signature keeps that version: removing it would void the signature',
        '; pero una versión anterior del archivo, guardada en él antes de un cambio posterior, todavía tiene lo que se buscó, y la firma del documento guarda esa versión: quitarla invalidaría la firma',
      ],
      [
        '; mas uma versão anterior do arquivo, guardada nele antes de uma alteração posterior, ainda tem o que foi procurado e pode ser lida cortando o arquivo: sanitizar grava o arquivo sem as versões anteriores',
        '; but an earlier version of the file, kept in it before a later change, still holds what was looked for and can be read by cutting the file: Remove hidden information writes the file without the earlier versions',
        '; pero una versión anterior del archivo, guardada en él antes de un cambio posterior, todavía tiene lo que se buscó y puede leerse cortando el archivo: Quitar información oculta graba el archivo sin las versiones anteriores',
      ],
    ] as const
  ).map(
    ([pt, en, es]): Traducao => [
      `nada para tarjar: nenhuma ocorrência, página ou área${pt}`,
      `nothing to redact: no match, page or area${en}`,
      `nada que tachar: ninguna coincidencia, página o área${es}`,
    ],
  ),
  // Why the engine failed, as the shell says after "o motor falhou: ": a limit reached.
  ['a operação passou do limite de {duracao}', 'the operation went past its limit of {duracao}', 'la operación pasó del límite de {duracao}'],
  ['a operação passou do limite de tempo do processador', 'the operation went past its limit of processor time', 'la operación pasó del límite de tiempo del procesador'],
  [
    'o documento é grande demais para esta operação (a resposta passou do limite)',
    'the document is too large for this operation (the answer went past its limit)',
    'el documento es demasiado grande para esta operación (la respuesta pasó del límite)',
  ],
  [
    'o documento é grande demais para esta operação (passou do limite de memória)',
    'the document is too large for this operation (it went past the memory limit)',
    'el documento es demasiado grande para esta operación (pasó del límite de memoria)',
  ],
  ['paginas: diga quais páginas extrair', 'say which pages to extract', 'indica qué páginas extraer'],
  ['paginas: diga quais páginas trocar', 'say which pages to replace', 'indica qué páginas reemplazar'],
  ['{opcao}: a página {pagina} não existe (o documento tem {n})', 'page {pagina} does not exist (the document has {n})', 'la página {pagina} no existe (el documento tiene {n})'],
  ['{opcao}: nenhuma página', 'no page chosen', 'ninguna página elegida'],
  ['texto: falta o texto novo', 'the new text is missing', 'falta el texto nuevo'],
  ['texto com mais de 500 caracteres', 'a text of more than 500 characters', 'un texto de más de 500 caracteres'],
  ['termos: até 500, de até 200 caracteres', 'up to 500 terms, each of up to 200 characters', 'hasta 500 términos, cada uno de hasta 200 caracteres'],
  [
    'mais de {n} ocorrências: escolha menos padrões ou menos páginas',
    'more than {n} matches: choose fewer patterns or fewer pages',
    'más de {n} coincidencias: elige menos patrones o menos páginas',
  ],
  ['aCada: um número inteiro de páginas, de 1 em diante', 'a whole number of pages, from 1 on', 'un número entero de páginas, de 1 en adelante'],
  [
    'aCada: com {tamanho} página por parte seriam {n} documentos, e o máximo é {maximo}',
    'with {tamanho} page per part there would be {n} documents, and the most is {maximo}',
    'con {tamanho} página por parte serían {n} documentos, y el máximo es {maximo}',
  ],
  [
    'aCada: com {tamanho} páginas por parte seriam {n} documentos, e o máximo é {maximo}',
    'with {tamanho} pages per part there would be {n} documents, and the most is {maximo}',
    'con {tamanho} páginas por parte serían {n} documentos, y el máximo es {maximo}',
  ],
  [
    'partes: no máximo {maximo} documentos de uma vez (seriam {n})',
    'at most {maximo} documents at a time (there would be {n})',
    'como máximo {maximo} documentos a la vez (serían {n})',
  ],
  [
    'comentarios: escolha achatar os comentários, os campos ou os dois',
    'choose to flatten the comments, the fields or both',
    'elige acoplar los comentarios, los campos o ambos',
  ],
  [
    'senha: escreva a senha de abrir, a senha do dono ou as duas',
    "write the password to open, the owner's password or both",
    'escribe la contraseña para abrir, la contraseña del propietario o ambas',
  ],
  [
    'senhaDoDono: as permissões escolhidas só valem com a senha do dono; escreva-a ou deixe tudo permitido',
    "the permissions chosen hold only with the owner's password; write it or leave everything allowed",
    'los permisos elegidos solo valen con la contraseña del propietario; escríbela o deja todo permitido',
  ],
];

/**
 * The refusals the page's tools say of their own before anything is sent
 * (catalogo-de-ferramentas), in the worker's words where the worker says
 * the same: the option's name before them is left out, as above.
 */
const RECUSAS_DAS_FERRAMENTAS: readonly Traducao[] = [
  ['{opcao}: {valor} não é um número de página', '{valor} is not a page number', '{valor} no es un número de página'],
  ['{opcao}: {valor} não é um número', '{valor} is not a number', '{valor} no es un número'],
  ['{opcao}: {valor} não é uma cor #RRGGBB', '{valor} is not an #RRGGBB colour', '{valor} no es un color #RRGGBB'],
  ['pagina: falta o número da página', 'the page number is missing', 'falta el número de la página'],
  ['dePagina: o número da página copiada, de 1 a {n}', 'the number of the page copied, from 1 to {n}', 'el número de la página copiada, de 1 a {n}'],
  ['paraPagina: uma página só', 'a single page', 'una sola página'],
  ['estilo: {valor} (1, I, i, A, a ou nenhum)', '{valor} (1, I, i, A, a or none)', '{valor} (1, I, i, A, a o ninguno)'],
  ['nivel: {valor} (1b, 2b, 2u ou 3b)', '{valor} (1b, 2b, 2u or 3b)', '{valor} (1b, 2b, 2u o 3b)'],
  ['PDF/A-{nivel} não está disponível nesta versão', 'PDF/A-{nivel} is not available in this build', 'PDF/A-{nivel} no está disponible en esta versión'],
  ['margens: 4 números, em pontos (esquerda, baixo, direita, cima)', '4 numbers, in points (left, bottom, right, top)', '4 números, en puntos (izquierda, abajo, derecha, arriba)'],
  ['categorias: nenhuma', 'no category chosen', 'ninguna categoría elegida'],
  ['deslocamento: diga quanto deslocar, para a direita ou para baixo', 'say how far to move, to the right or down', 'indica cuánto desplazar, hacia la derecha o hacia abajo'],
  ['endereco: um link leva a um endereço ou a uma página, não aos dois', 'a link leads to an address or to a page, not to both', 'un enlace lleva a una dirección o a una página, no a las dos'],
  ['escolha a marca', 'choose the mark', 'elige la marca'],
  ['escolha ao menos mais um PDF para juntar', 'choose at least one more PDF to join', 'elige al menos un PDF más para unir'],
  ['escolha as imagens que viram PDF', 'choose the images that become a PDF', 'elige las imágenes que se convierten en PDF'],
  ['escolha o arquivo de dados ou o PDF dos comentários', 'choose the data file or the PDF of the comments', 'elige el archivo de datos o el PDF de los comentarios'],
  ['escolha o arquivo que vira PDF', 'choose the file that becomes a PDF', 'elige el archivo que se convierte en PDF'],
  ['escolha o link', 'choose the link', 'elige el enlace'],
  ['escolha o objeto', 'choose the object', 'elige el objeto'],
  ['escolha o outro PDF', 'choose the other PDF', 'elige el otro PDF'],
  ['escolha o que tirar', 'choose what to remove', 'elige qué quitar'],
  ['imagem: escolha o arquivo da imagem nova', 'choose the file of the new image', 'elige el archivo de la imagen nueva'],
  ['imagem: escolha o arquivo da imagem', 'choose the file of the image', 'elige el archivo de la imagen'],
  ['intervalos: escreva ao menos um intervalo de páginas', 'write at least one range of pages', 'escribe al menos un intervalo de páginas'],
  ['largura: ao menos 1 ponto de largura e de altura', 'at least 1 point wide and high', 'al menos 1 punto de ancho y de alto'],
  ['letra: mude o tamanho, a fonte, a cor ou o alinhamento da caixa', 'change the size, the font, the colour or the alignment of the box', 'cambia el tamaño, la fuente, el color o la alineación del cuadro'],
  ['no máximo 100 arquivos', 'at most 100 files', 'como máximo 100 archivos'],
  ['no máximo {n} imagens', 'at most {n} images', 'como máximo {n} imágenes'],
  ['objetos: copie antes os objetos escolhidos na lista', 'copy the objects chosen in the list first', 'copia antes los objetos elegidos en la lista'],
  ['objetos: escolha na lista os objetos da página', "choose the page's objects in the list", 'elige en la lista los objetos de la página'],
  ['objetos: escolha uma caixa de texto acrescentada', 'choose an added text box', 'elige un cuadro de texto añadido'],
  ['objetos: escolha uma caixa de texto ou imagem acrescentada', 'choose an added text box or image', 'elige un cuadro de texto o una imagen añadidos'],
  ['objetos: escolha uma imagem do conteúdo da página', "choose an image of the page's content", 'elige una imagen del contenido de la página'],
  ['objetos: escolha uma imagem só', 'choose a single image', 'elige una sola imagen'],
  ['selecione na página o texto onde o link vai ficar', 'select on the page the text where the link goes', 'selecciona en la página el texto donde irá el enlace'],
  ['texto: escreva o texto da caixa', 'write the text of the box', 'escribe el texto del cuadro'],
  // What the page says when the viewer or the worker left a command without what it needs.
  [
    'Os comentários ainda não foram gravados no documento. Tente salvar de novo.',
    'The comments are not written into the document yet. Try saving again.',
    'Los comentarios todavía no se grabaron en el documento. Intenta guardar de nuevo.',
  ],
  ['o motor não devolveu o formulário preenchido', 'the engine did not give back the filled-in form', 'el motor no devolvió el formulario llenado'],
];

/** The pairs registered, as [Portuguese, English, Spanish]; exported for the tests. */
export function traducoesDoMotor(): Traducao[] {
  const out: Traducao[] = [];
  for (const [pt, en, es] of MOTIVOS) out.push([`${SALVAR[0]}: ${pt}`, `${SALVAR[1]}: ${en}`, `${SALVAR[2]}: ${es}`]);
  // Another reason (the system's own words), or the new content left beside the file.
  out.push([`${SALVAR[0]}: {motivo}`, `${SALVAR[1]}: {motivo}`, `${SALVAR[2]}: {motivo}`]);
  for (const [pt, en, es] of DESTINOS_DOS_DIREITOS) out.push([`${DIREITOS[0]} ${pt}`, `${DIREITOS[1]} ${en}`, `${DIREITOS[2]} ${es}`]);
  // Rights a change does not grant, taken out of an update: the page tells it in the same words of its own.
  const retirados = 'leitor.direitos.retirados';
  const [pt, en, es] = (['pt-BR', 'en-US', 'es-MX'] as const).map((l) => String(DICIONARIO_DO_LEITOR[l]?.[retirados]));
  out.push([pt, en, es]);
  for (const [recusa, aviso] of ARVORES) {
    out.push(recusa);
    out.push(aviso);
    for (const forma of [REFEITAS, PERCORRIDAS]) out.push([forma[0](aviso[0]), forma[1](aviso[1]), forma[2](aviso[2])]);
  }
  out.push(...DANIFICADOS, ...PARTES_ILEGIVEIS, ...NOTAS, ...LISTAS_CORTADAS, ...PARTES, ...RECUSAS, ...achatamento());
  out.push(...OCULTOS, ANEXO_TRANCADO, ...ASSINATURAS, ...PREENCHIDOS, ...ACESSIBILIDADE, ...EDITORES);
  out.push(...listasDaAcessibilidade(), ...EXPORTADOS, ...RECUSAS_DO_PEDIDO, ...RECUSAS_DAS_FERRAMENTAS);
  for (const [pt, en, es] of OCULTOS.slice(2, 4)) out.push([`${pt} ${ANEXO_TRANCADO[0]}`, `${en} ${ANEXO_TRANCADO[1]}`, `${es} ${ANEXO_TRANCADO[2]}`]);
  // The layout's own note follows, in the page's language as a note of its own.
  out.push([`${MONTADO[0]} {nota}`, `${MONTADO[1]} {nota}`, `${MONTADO[2]} {nota}`]);
  for (const [pt, en, es] of DEIXADOS) out.push([pt, en, es], [`{nome}: ${pt}`, `{nome}: ${en}`, `{nome}: ${es}`]);
  return out;
}

registrarTraducoes({
  'en-US': Object.fromEntries(traducoesDoMotor().map(([pt, en]) => [pt, en])),
  'es-MX': Object.fromEntries(traducoesDoMotor().map(([pt, , es]) => [pt, es])),
});
