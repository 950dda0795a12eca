import { traduzirDoServidor } from '../idioma/servidor';
import { traducoesDoMotor } from './traducoes-do-motor';

describe("the worker's and the shell's sentences on the page", () => {
  it('show in English and Spanish; a reason the page does not know stays under the words of the save', () => {
    const DIREITOS = 'Os direitos de uso do formulário (os recursos estendidos do Adobe Reader) foram retirados: não valem mais no arquivo, que foi gravado de novo.';
    const ARVORE = 'A árvore de páginas estava danificada: listava um de seus nós de novo. Foi refeita com as páginas mostradas aqui, as de cada nó uma vez só.';
    const casos: [string, 'pt-BR' | 'en-US' | 'es-MX', string][] = [
      ['Não deu para salvar: não há espaço livre no disco', 'en-US', 'Couldn’t save: there is no free space on the disk'],
      ['Não deu para salvar: o disco só permite leitura', 'es-MX', 'No se pudo guardar: el disco solo permite lectura'],
      ['Não deu para salvar: No space left on device (os error 28)', 'en-US', 'Couldn’t save: No space left on device (os error 28)'],
      [DIREITOS, 'en-US', "The form's usage rights (Adobe Reader's extended features) were removed: they no longer hold in the file, which was written anew."],
      [DIREITOS, 'pt-BR', DIREITOS],
      [ARVORE, 'es-MX', 'El árbol de páginas estaba dañado: listaba uno de sus nodos de nuevo. Se rehízo con las páginas que se muestran aquí, las de cada nodo una sola vez.'],
      ['a árvore de páginas falta', 'en-US', 'the page tree is missing'],
      ['O arquivo estava danificado; o índice dos seus objetos foi reconstruído ao lê-lo.', 'en-US', 'The file was damaged; the index of its objects was rebuilt when reading it.'],
      [
        'O arquivo estava danificado: ele termina no meio do conteúdo das páginas 2, 5; o que havia dele foi mantido, e cada uma pode aparecer incompleta.',
        'es-MX',
        'El archivo estaba dañado: termina en medio del contenido de las páginas 2, 5; lo que había de él se conservó, y cada una puede verse incompleta.',
      ],
      [
        'O arquivo estava danificado: ele termina no meio do conteúdo da página 3, que não pôde ser lido e ficou de fora.',
        'en-US',
        'The file was damaged: it ends in the middle of the content of page 3, which could not be read and was left out.',
      ],
      ['O arquivo estava danificado e foi escrito reparado: tinha 1200 bytes e ficou com 900.', 'en-US', 'The file was damaged and was written repaired: it had 1200 bytes and now has 900.'],
      ['O motor deixou uma observação sobre este documento.', 'es-MX', 'El motor dejó una observación sobre este documento.'],
      ['PDF salvo com outra coisa', 'en-US', 'PDF salvo com outra coisa'],
    ];
    for (const [texto, idioma, esperado] of casos) expect(traduzirDoServidor(texto, idioma), `${texto} (${idioma})`).toBe(esperado);
  });

  it("show the worker's notes of forms, PDF/A, flattening, redaction, imports, pages left out and its refusals in English and Spanish", () => {
    const casos: [string, 'en-US' | 'es-MX', string][] = [
      // XFA
      ['O XFA do formulário foi retirado.', 'en-US', 'The form’s XFA was taken out.'],
      [
        'Os dados XFA do formulário não puderam ser lidos; ele foi montado sem eles.',
        'es-MX',
        'No se pudieron leer los datos XFA del formulario; se armó sin ellos.',
      ],
      [
        'O formulário ficou como foi montado ao retirar o XFA. Parte do formulário não pôde ser montada.',
        'en-US',
        'The form stayed as it was laid out when its XFA was taken out. Part of the form could not be laid out.',
      ],
      [
        'O campo "Nome: completo" tem uma linha só: as quebras de linha do valor dado viraram espaços.',
        'es-MX',
        'El campo "Nome: completo" tiene una sola línea: los saltos de línea del valor dado se volvieron espacios.',
      ],
      // PDF/A
      ['O JavaScript do documento foi retirado: o PDF/A não aceita scripts.', 'en-US', 'The document’s JavaScript was removed: PDF/A does not accept scripts.'],
      ['A proteção por senha foi retirada: o PDF/A não aceita arquivos cifrados.', 'es-MX', 'Se quitó la protección con contraseña: el PDF/A no acepta archivos cifrados.'],
      // Flattening
      [
        'Campos marcados para não sair na impressão foram desenhados na página e agora saem na impressão.',
        'en-US',
        'Fields set not to print were drawn into the page and now print.',
      ],
      [
        'Botões do formulário foram achatados como apareciam na página, não como dizia o valor deles.',
        'es-MX',
        'Los botones del formulario se acoplaron como aparecían en la página, no como decía su valor.',
      ],
      // Redaction
      [
        'Essas páginas são uma só página que o arquivo lista mais de uma vez: a tarja aplicada nela aparece em cada uma delas.',
        'en-US',
        'These pages are a single page that the file lists more than once: the redaction applied to it shows on each of them.',
      ],
      [
        'Páginas tarjadas inteiras tinham ações ao abrir ou fechar (scripts, endereços ou arquivos) que diziam o texto tarjado: essas ações foram retiradas.',
        'es-MX',
        'Páginas tachadas completas tenían acciones al abrir o cerrar (scripts, direcciones o archivos) que decían el texto tachado: esas acciones se quitaron.',
      ],
      // Import
      ['Campos não aceitaram o valor que os dados importados davam para eles.', 'en-US', 'Fields did not take the value the imported data gave them.'],
      // Damaged files, colors
      [
        'A última atualização do arquivo não aponta as anteriores; as páginas foram achadas reconstruindo o arquivo.',
        'es-MX',
        'La última actualización del archivo no apunta a las anteriores; las páginas se encontraron reconstruyendo el archivo.',
      ],
      // A refusal cut at the page list's limits.
      [
        'a árvore de páginas lista mais de 1.000.000 de nós e páginas, mais do que a lista de páginas lê',
        'en-US',
        'the page tree lists more than 1,000,000 nodes and pages, more than the page list reads',
      ],
      // Left out of joined or split documents, with and without the file's name.
      ['3 links levavam a páginas que ficaram de fora; eles não levam mais a lugar nenhum', 'en-US', '3 links led to pages that were left out; they lead nowhere now'],
      [
        'contrato.pdf: 1 resposta respondia a um comentário que ficou de fora; ela aparece como um comentário próprio',
        'es-MX',
        'contrato.pdf: 1 respuesta respondía a un comentario que quedó fuera; aparece como un comentario propio',
      ],
      [
        'anexo: b.pdf: o PDF era protegido (senha ou permissões), e o documento novo não tem essa proteção',
        'en-US',
        'anexo: b.pdf: the PDF was protected (a password or permissions), and the new document is not',
      ],
      [
        'a raiz da árvore de páginas do PDF conta 12 páginas, e a árvore tem 10: valem as páginas encontradas',
        'es-MX',
        'la raíz del árbol de páginas del PDF cuenta 12 páginas, y el árbol tiene 10: valen las páginas encontradas',
      ],
      ['A ação de abertura do PDF (JavaScript) não veio nos documentos novos.', 'en-US', 'The PDF’s opening action (JavaScript) did not come into the new documents.'],
      [
        'Os documentos 2, 3 vieram sem as etiquetas de acessibilidade (tags) do PDF: elas só acompanham um documento com todas as páginas, cada uma uma vez',
        'es-MX',
        'Los documentos 2, 3 vinieron sin las etiquetas de accesibilidad (tags) del PDF: solo acompañan a un documento con todas las páginas, cada una una vez',
      ],
      // Flattening's counted notes.
      [
        '1 campo marcado para não sair na impressão foi desenhado na página e agora sai na impressão.',
        'en-US',
        '1 field set not to print was drawn into the page and now prints.',
      ],
      [
        '2 comentários e 1 campo ficaram como estavam: estão ocultos, sem aparência para desenhar ou em camadas que o achatamento não leva.',
        'es-MX',
        '2 comentarios y 1 campo quedaron como estaban: están ocultos, sin apariencia para dibujar o en capas que el acoplado no lleva.',
      ],
      // Refusals a person meets by the document or the choices made.
      ['o PDF não está protegido por senha', 'en-US', 'the PDF is not protected by a password'],
      [
        'o PDF já está compacto: escrito de novo, ele teria 5120 bytes, e tem 4096',
        'es-MX',
        'el PDF ya está compacto: escrito de nuevo, tendría 5120 bytes, y tiene 4096',
      ],
      ['o documento tem 3 páginas: com 5 por parte ele fica inteiro', 'en-US', 'the document has 3 pages: with 5 per part it stays whole'],
      // The refusals of a request, and those of the options a person's choices reach, without the option's name.
      ['o motor recusou a mudança: the page tree is damaged', 'en-US', 'the engine refused the change: the page tree is damaged'],
      ['nada para tarjar: nenhuma ocorrência, página ou área', 'es-MX', 'nada que tachar: ninguna coincidencia, página o área'],
      ['isso não é um PDF', 'es-MX', 'esto no es un PDF'],
      ['o motor falhou: a operação passou do limite de 2 min', 'en-US', 'the engine failed: the operation went past its limit of 2 min'],
      ['o motor falhou: erro inesperado no motor', 'es-MX', 'el motor falló: error inesperado en el motor'],
      ['Os comentários ainda não foram gravados no documento. Tente salvar de novo.', 'en-US', 'The comments are not written into the document yet. Try saving again.'],
      ['pagina: a página 9 não existe (o documento tem 4)', 'en-US', 'page 9 does not exist (the document has 4)'],
      ['acoes[0].pagina: a página 9 não existe (o documento tem 4)', 'es-MX', 'la página 9 no existe (el documento tiene 4)'],
      ['paginas: diga quais páginas extrair', 'en-US', 'say which pages to extract'],
      ['texto com mais de 500 caracteres', 'es-MX', 'un texto de más de 500 caracteres'],
      ['aCada: com 1 página por parte seriam 300 documentos, e o máximo é 256', 'en-US', 'with 1 page per part there would be 300 documents, and the most is 256'],
      ['senha: escreva a senha de abrir, a senha do dono ou as duas', 'es-MX', 'escribe la contraseña para abrir, la contraseña del propietario o ambas'],
      // A list of numbers cut at ten, the rest counted.
      [
        'A página 2 mostra texto em conteúdo marcado que nenhuma marca da árvore lista (MCID 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 e mais 4): um leitor de tela não o lê.',
        'en-US',
        'Page 2 shows text in marked content that no tag of the tree lists (MCID 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 and 4 more): a screen reader does not read it.',
      ],
      [
        'Uma tabela da página 3 tem linhas com números diferentes de colunas (1, 2, 3, 4, 5, 6, 7, 8, 9, 10 e mais 2): um leitor de tela perde a relação entre as células e os seus cabeçalhos.',
        'es-MX',
        'Una tabla de la página 3 tiene filas con números distintos de columnas (1, 2, 3, 4, 5, 6, 7, 8, 9, 10 y 2 más): un lector de pantalla pierde la relación entre las celdas y sus encabezados.',
      ],
      ['O conteúdo marcado é listado por mais de uma marca (MCID 3, 4): um leitor de tela o lê mais de uma vez.', 'en-US', 'The marked content is listed by more than one tag (MCID 3, 4): a screen reader reads it more than once.'],
      // An export's pages left out, as the note names them.
      [
        'Nada da página 2 está no arquivo exportado: ela é só imagem (uma digitalização sem texto reconhecido), e este formato leva só o texto. Use "Digitalizar e OCR" antes de exportar, ou exporte para o Word, o PowerPoint ou o HTML, que levam as imagens.',
        'en-US',
        'Nothing of page 2 is in the exported file: it is only an image (a scan without recognised text), and this format takes only the text. Use "Scan and OCR" before exporting, or export to Word, PowerPoint or HTML, which take the images.',
      ],
      [
        'O texto das páginas 1, 2 e 3 não está no arquivo exportado: o PDF não diz que letras a fonte desse texto desenha (falta o mapa de caracteres dela). Use "Digitalizar e OCR" para reconhecer o texto como ele aparece na página.',
        'es-MX',
        'El texto de las páginas 1, 2 y 3 no está en el archivo exportado: el PDF no dice qué letras dibuja la fuente de ese texto (falta su mapa de caracteres). Usa "Digitalizar y OCR" para reconocer el texto como aparece en la página.',
      ],
      [
        'Parte do conteúdo das páginas 1, 3, 5, 7, 9, 11, 13, 15, 17, 19 e de mais 2 ficou de fora do arquivo exportado, por passar dos limites de leitura da exportação (formulários demais ou aninhados fundo demais, texto ou imagens grandes demais, imagens demais para um documento do Word, linhas demais para uma planilha), por estar danificado ou por trazer imagens que a exportação não sabe escrever (JPEG 2000, cores especiais).',
        'en-US',
        'Part of the content of pages 1, 3, 5, 7, 9, 11, 13, 15, 17, 19 and of 2 more was left out of the exported file, because it went past the export’s reading limits (too many forms or forms nested too deep, text or images too large, too many images for a Word document, too many rows for a spreadsheet), because it was damaged or because it holds images the export cannot write (JPEG 2000, special colours).',
      ],
    ];
    for (const [texto, idioma, esperado] of casos) expect(traduzirDoServidor(texto, idioma), `${texto} (${idioma})`).toBe(esperado);
  });

  it('give each sentence one English and one Spanish text of its own', () => {
    const pares = traducoesDoMotor();
    expect(new Set(pares.map(([pt]) => pt)).size).toBe(pares.length);
    for (const [pt, en, es] of pares) {
      expect(en.trim() !== '' && es.trim() !== '' && en !== pt && es !== pt && en !== es, pt).toBe(true);
    }
  });
});
