// The Portuguese sentences of the engine worker and of the shell that a
// person meets most on the editor page, in English and Spanish: a save the
// shell could not write, what became of a form's usage rights, a page
// tree that was damaged, and a file that was damaged and read or written
// repaired. The worker and the shell speak Portuguese; the
// page shows each line of its message in its own language where a
// translation is registered here (the page's table of service messages),
// and as it came otherwise.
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
  ['O motor deixou uma observação sobre este documento.', 'The engine left a note about this document.', 'El motor dejó una observación sobre este documento.'],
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
  out.push(...DANIFICADOS);
  return out;
}

registrarTraducoes({
  'en-US': Object.fromEntries(traducoesDoMotor().map(([pt, en]) => [pt, en])),
  'es-MX': Object.fromEntries(traducoesDoMotor().map(([pt, , es]) => [pt, es])),
});
