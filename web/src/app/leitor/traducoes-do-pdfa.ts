// The findings of the worker's PDF/A check in Spanish: each sentence as the
// check tells it in Portuguese (one for each message of the check, one for
// each clause it has no message of its own for, and the last word for any
// other), with the same values in it. English needs none here: the page
// shows the check's own English message.
import { registrarTraducoes } from '../idioma/servidor';

/** [Portuguese, Spanish]; each `{}` stands for the value the worker puts in its place, in order. */
const ACHADOS: readonly (readonly [pt: string, es: string])[] = [
  ['O arquivo não começa com uma linha de cabeçalho %PDF-1.0 a %PDF-1.7.', 'El archivo no empieza con una línea de encabezado %PDF-1.0 a %PDF-1.7.'],
  [
    'O cabeçalho do arquivo não é seguido de um comentário com quatro bytes acima de 127.',
    'El encabezado del archivo no va seguido de un comentario con cuatro bytes por encima de 127.',
  ],
  ['O documento está cifrado (protegido por senha).', 'El documento está cifrado (protegido con contraseña).'],
  ['Há dados depois da última marca de fim de arquivo (%%EOF).', 'Hay datos después de la última marca de fin de archivo (%%EOF).'],
  [
    'Uma referência de assinatura traz um resumo (digest) próprio (DigestLocation, DigestMethod ou DigestValue).',
    'Una referencia de firma trae un resumen (digest) propio (DigestLocation, DigestMethod o DigestValue).',
  ],
  [
    'O dicionário de permissões (Perms) tem a entrada {}, além de UR3 e DocMDP.',
    'El diccionario de permisos (Perms) tiene la entrada {}, además de UR3 y DocMDP.',
  ],
  ['O arquivo não tem identificador (ID) no trailer.', 'El archivo no tiene identificador (ID) en el trailer.'],
  ['O identificador do arquivo (ID) não é formado por dois textos não vazios.', 'El identificador del archivo (ID) no está formado por dos textos no vacíos.'],
  ['A palavra stream de um fluxo não é seguida de CR LF ou de um único LF.', 'La palabra stream de un flujo no va seguida de CR LF o de un único LF.'],
  ['A palavra endstream de um fluxo não vem depois de um fim de linha.', 'La palabra endstream de un flujo no viene después de un fin de línea.'],
  ['O comprimento (Length) de um fluxo não bate com os bytes dos seus dados.', 'La longitud (Length) de un flujo no coincide con los bytes de sus datos.'],
  ['Um fluxo tem os seus dados num arquivo externo.', 'Un flujo tiene sus datos en un archivo externo.'],
  ['Um fluxo usa compressão LZW.', 'Un flujo usa compresión LZW.'],
  [
    'A árvore de páginas é maior do que a verificação lê: as páginas depois da página {} não foram examinadas.',
    'El árbol de páginas es más grande de lo que lee la verificación: las páginas después de la página {} no se examinaron.',
  ],
  ['Uma imagem embutida no conteúdo usa compressão LZW.', 'Una imagen incrustada en el contenido usa compresión LZW.'],
  ['Um número inteiro passa do limite de 32 bits.', 'Un número entero pasa del límite de 32 bits.'],
  ['Um número real passa dos limites de tamanho do PDF/A.', 'Un número real pasa de los límites de tamaño del PDF/A.'],
  ['Um texto do arquivo tem mais de 32767 bytes.', 'Un texto del archivo tiene más de 32767 bytes.'],
  [
    'Um texto hexadecimal do conteúdo tem um número ímpar de dígitos ou caracteres que não são dígitos.',
    'Un texto hexadecimal del contenido tiene un número impar de dígitos o caracteres que no son dígitos.',
  ],
  [
    'Um texto hexadecimal de um objeto do arquivo tem um número ímpar de dígitos ou caracteres que não são dígitos.',
    'Un texto hexadecimal de un objeto del archivo tiene un número impar de dígitos o caracteres que no son dígitos.',
  ],
  ['Um nome do arquivo tem mais de 127 bytes.', 'Un nombre del archivo tiene más de 127 bytes.'],
  ['Um CMap leva um código de caractere a um CID acima de 65535.', 'Un CMap lleva un código de carácter a un CID por encima de 65535.'],
  ['A página {} tem uma caixa menor que 3 ou maior que 14400 unidades.', 'La página {} tiene una caja menor que 3 o mayor que 14400 unidades.'],
  [
    'Cores de dispositivo são usadas, mas não há perfil de saída (output intent) PDF/A.',
    'Se usan colores de dispositivo, pero no hay perfil de salida (output intent) PDF/A.',
  ],
  [
    'Parte do conteúdo não pôde ser lida para conferir as cores de dispositivo.',
    'Parte del contenido no se pudo leer para revisar los colores de dispositivo.',
  ],
  ['Os perfis de saída (output intents) apontam perfis de cor diferentes.', 'Los perfiles de salida (output intents) apuntan a perfiles de color distintos.'],
  [
    'Um perfil de saída (output intent) aponta um perfil de cor fora do arquivo (DestOutputProfileRef).',
    'Un perfil de salida (output intent) apunta a un perfil de color fuera del archivo (DestOutputProfileRef).',
  ],
  ['O perfil ICC do perfil de saída PDF/A não é válido: {}.', 'El perfil ICC del perfil de salida PDF/A no es válido: {}.'],
  [
    'O perfil de saída PDF/A é da classe de dispositivo {}, não de impressora nem de monitor.',
    'El perfil de salida PDF/A es de la clase de dispositivo {}, no de impresora ni de monitor.',
  ],
  ['O perfil de saída PDF/A descreve cores {}, não cinza, RGB nem CMYK.', 'El perfil de salida PDF/A describe colores {}, no gris, RGB ni CMYK.'],
  ['O perfil de um espaço de cor ICCBased não é válido: {}.', 'El perfil de un espacio de color ICCBased no es válido: {}.'],
  [
    'Um espaço de cor CMYK ICCBased é pintado com sobreimpressão ligada no modo 1.',
    'Un espacio de color CMYK ICCBased se pinta con la sobreimpresión activada en el modo 1.',
  ],
  [
    'DeviceGray é usado sem espaço de cor DefaultGray nem perfil de saída PDF/A.',
    'DeviceGray se usa sin espacio de color DefaultGray ni perfil de salida PDF/A.',
  ],
  [
    'DeviceGray é o espaço alternativo de uma cor especial (Separation ou DeviceN), sem DefaultGray nem perfil de saída PDF/A.',
    'DeviceGray es el espacio alternativo de un color especial (Separation o DeviceN), sin DefaultGray ni perfil de salida PDF/A.',
  ],
  [
    'DeviceGray é a base de um espaço de cor indexado, sem DefaultGray nem perfil de saída PDF/A.',
    'DeviceGray es la base de un espacio de color indexado, sin DefaultGray ni perfil de salida PDF/A.',
  ],
  [
    'DeviceRGB é usado sem espaço de cor DefaultRGB nem perfil de saída PDF/A RGB.',
    'DeviceRGB se usa sin espacio de color DefaultRGB ni perfil de salida PDF/A RGB.',
  ],
  [
    'DeviceRGB é o espaço alternativo de uma cor especial (Separation ou DeviceN), sem DefaultRGB nem perfil de saída PDF/A RGB.',
    'DeviceRGB es el espacio alternativo de un color especial (Separation o DeviceN), sin DefaultRGB ni perfil de salida PDF/A RGB.',
  ],
  [
    'DeviceRGB é a base de um espaço de cor indexado, sem DefaultRGB nem perfil de saída PDF/A RGB.',
    'DeviceRGB es la base de un espacio de color indexado, sin DefaultRGB ni perfil de salida PDF/A RGB.',
  ],
  [
    'DeviceCMYK é usado sem espaço de cor DefaultCMYK nem perfil de saída PDF/A CMYK.',
    'DeviceCMYK se usa sin espacio de color DefaultCMYK ni perfil de salida PDF/A CMYK.',
  ],
  [
    'DeviceCMYK é o espaço alternativo de uma cor especial (Separation ou DeviceN), sem DefaultCMYK nem perfil de saída PDF/A CMYK.',
    'DeviceCMYK es el espacio alternativo de un color especial (Separation o DeviceN), sin DefaultCMYK ni perfil de salida PDF/A CMYK.',
  ],
  [
    'DeviceCMYK é a base de um espaço de cor indexado, sem DefaultCMYK nem perfil de saída PDF/A CMYK.',
    'DeviceCMYK es la base de un espacio de color indexado, sin DefaultCMYK ni perfil de salida PDF/A CMYK.',
  ],
  [
    'Cores especiais chamadas {} diferem no espaço alternativo ou na função de tom.',
    'Colores especiales llamados {} difieren en el espacio alternativo o en la función de tono.',
  ],
  [
    'A cor especial {} de um espaço DeviceN não está no seu dicionário Colorants.',
    'El color especial {} de un espacio DeviceN no está en su diccionario Colorants.',
  ],
  [
    'Um estado gráfico usa a intenção de reprodução {}, que não é uma das padrão.',
    'Un estado gráfico usa la intención de reproducción {}, que no es una de las estándar.',
  ],
  ['O conteúdo usa a intenção de reprodução {}, que não é uma das padrão.', 'El contenido usa la intención de reproducción {}, que no es una de las estándar.'],
  ['O conteúdo define uma intenção de reprodução (ri) que não é um nome.', 'El contenido define una intención de reproducción (ri) que no es un nombre.'],
  ['Uma imagem usa a intenção de reprodução {}, que não é uma das padrão.', 'Una imagen usa la intención de reproducción {}, que no es una de las estándar.'],
  ['Uma imagem tem uma intenção de reprodução (Intent) que não é um nome.', 'Una imagen tiene una intención de reproducción (Intent) que no es un nombre.'],
  ['Uma retícula é do tipo {}: só os tipos 1 e 5 são aceitos.', 'Una trama es del tipo {}: solo se aceptan los tipos 1 y 5.'],
  ['A retícula do colorante {} não tem função de transferência.', 'La trama del colorante {} no tiene función de transferencia.'],
  ['Um estado gráfico usa o modo de mesclagem {}, que a ISO 32000-1 não define.', 'Un estado gráfico usa el modo de fusión {}, que la ISO 32000-1 no define.'],
  [
    'Um grupo de transparência mescla em {}, que o perfil de saída PDF/A não descreve.',
    'Un grupo de transparencia se fusiona en {}, que el perfil de salida PDF/A no describe.',
  ],
  [
    'A página {} tem transparência, mas nem espaço de mesclagem independente de dispositivo nem perfil de saída PDF/A.',
    'La página {} tiene transparencia, pero ni espacio de fusión independiente del dispositivo ni perfil de salida PDF/A.',
  ],
  ['Uma imagem pede interpolação.', 'Una imagen pide interpolación.'],
  ['Uma imagem embutida no conteúdo pede interpolação.', 'Una imagen incrustada en el contenido pide interpolación.'],
  ['Uma imagem tem imagens alternativas ou dados OPI.', 'Una imagen tiene imágenes alternativas o datos OPI.'],
  ['Um objeto de formulário (form XObject) tem dados OPI.', 'Un objeto de formulario (form XObject) tiene datos OPI.'],
  [
    'Um objeto de formulário (form XObject) traz código PostScript (PS ou Subtype2 PS).',
    'Un objeto de formulario (form XObject) trae código PostScript (PS o Subtype2 PS).',
  ],
  [
    'Um objeto de formulário (form XObject) aponta uma página de outro arquivo (Ref).',
    'Un objeto de formulario (form XObject) apunta a una página de otro archivo (Ref).',
  ],
  ['O arquivo tem objetos PostScript, que o PDF/A não aceita.', 'El archivo tiene objetos PostScript, que el PDF/A no acepta.'],
  ['A fonte {} não está embutida.', 'La fuente {} no está incrustada.'],
  ['Uma fonte não está embutida.', 'Una fuente no está incrustada.'],
  ['O programa embutido da fonte {} não pode ser lido.', 'El programa incrustado de la fuente {} no se puede leer.'],
  ['O programa embutido de uma fonte não pode ser lido.', 'El programa incrustado de una fuente no se puede leer.'],
  [
    'O programa embutido da fonte {} não tem o glifo de um caractere que o texto mostra.',
    'El programa incrustado de la fuente {} no tiene el glifo de un carácter que el texto muestra.',
  ],
  [
    'O programa embutido de uma fonte não tem o glifo de um caractere que o texto mostra.',
    'El programa incrustado de una fuente no tiene el glifo de un carácter que el texto muestra.',
  ],
  ['A fonte {} mostra caracteres sem correspondência em Unicode.', 'La fuente {} muestra caracteres sin correspondencia en Unicode.'],
  ['Uma fonte mostra {} sem correspondência em Unicode.', 'Una fuente muestra {} sin correspondencia en Unicode.'],
  [
    'Não se pode mostrar que os caracteres da fonte composta {} correspondem a Unicode.',
    'No se puede mostrar que los caracteres de la fuente compuesta {} corresponden a Unicode.',
  ],
  [
    'Não se pode mostrar que os caracteres de uma fonte composta correspondem a Unicode.',
    'No se puede mostrar que los caracteres de una fuente compuesta corresponden a Unicode.',
  ],
  [
    'A fonte TrueType CID {} não diz como seus CIDs levam aos glifos (CIDToGIDMap).',
    'La fuente TrueType CID {} no dice cómo sus CID llevan a los glifos (CIDToGIDMap).',
  ],
  [
    'Uma fonte TrueType CID não diz como seus CIDs levam aos glifos (CIDToGIDMap).',
    'Una fuente TrueType CID no dice cómo sus CID llevan a los glifos (CIDToGIDMap).',
  ],
  [
    'O CIDSystemInfo da fonte {} não indica a coleção de caracteres do seu CMap.',
    'El CIDSystemInfo de la fuente {} no indica la colección de caracteres de su CMap.',
  ],
  [
    'O CIDSystemInfo de uma fonte não indica a coleção de caracteres do seu CMap.',
    'El CIDSystemInfo de una fuente no indica la colección de caracteres de su CMap.',
  ],
  ['A fonte {} usa um CMap que não está embutido nem é um dos padrões.', 'La fuente {} usa un CMap que no está incrustado ni es uno de los estándar.'],
  ['Uma fonte usa um CMap que não está embutido nem é um dos padrões.', 'Una fuente usa un CMap que no está incrustado ni es uno de los estándar.'],
  [
    'O CMap da fonte {} declara um sentido de escrita (WMode) diferente do que o seu programa dá.',
    'El CMap de la fuente {} declara un sentido de escritura (WMode) distinto del que da su programa.',
  ],
  [
    'O CMap de uma fonte declara um sentido de escrita (WMode) diferente do que o seu programa dá.',
    'El CMap de una fuente declara un sentido de escritura (WMode) distinto del que da su programa.',
  ],
  ['O CIDSet da fonte {} não lista todos os glifos do seu programa.', 'El CIDSet de la fuente {} no lista todos los glifos de su programa.'],
  ['O CIDSet de uma fonte não lista todos os glifos do seu programa.', 'El CIDSet de una fuente no lista todos los glifos de su programa.'],
  ['O CharSet da fonte {} não lista todos os glifos do seu programa.', 'El CharSet de la fuente {} no lista todos los glifos de su programa.'],
  ['O CharSet de uma fonte não lista todos os glifos do seu programa.', 'El CharSet de una fuente no lista todos los glifos de su programa.'],
  ['As larguras da fonte {} não batem com as do seu programa embutido.', 'Los anchos de la fuente {} no coinciden con los de su programa incrustado.'],
  ['As larguras de uma fonte não batem com as do seu programa embutido.', 'Los anchos de una fuente no coinciden con los de su programa incrustado.'],
  ['As larguras da fonte Type 3 {} não batem com as dos seus glifos.', 'Los anchos de la fuente Type 3 {} no coinciden con los de sus glifos.'],
  ['As larguras de uma fonte Type 3 não batem com as dos seus glifos.', 'Los anchos de una fuente Type 3 no coinciden con los de sus glifos.'],
  ['A fonte TrueType simbólica {} tem uma codificação (Encoding).', 'La fuente TrueType simbólica {} tiene una codificación (Encoding).'],
  ['Uma fonte TrueType simbólica tem uma codificação (Encoding).', 'Una fuente TrueType simbólica tiene una codificación (Encoding).'],
  [
    'A fonte TrueType simbólica {} tem uma tabela cmap de várias partes sem a (3,0).',
    'La fuente TrueType simbólica {} tiene una tabla cmap de varias partes sin la (3,0).',
  ],
  [
    'Uma fonte TrueType simbólica tem uma tabela cmap de várias partes sem a (3,0).',
    'Una fuente TrueType simbólica tiene una tabla cmap de varias partes sin la (3,0).',
  ],
  [
    'A fonte TrueType não simbólica {} não usa a codificação WinAnsiEncoding nem a MacRomanEncoding.',
    'La fuente TrueType no simbólica {} no usa la codificación WinAnsiEncoding ni la MacRomanEncoding.',
  ],
  [
    'Uma fonte TrueType não simbólica não usa a codificação WinAnsiEncoding nem a MacRomanEncoding.',
    'Una fuente TrueType no simbólica no usa la codificación WinAnsiEncoding ni la MacRomanEncoding.',
  ],
  [
    'A fonte TrueType não simbólica {} tem diferenças de codificação fora da lista de glifos da Adobe, ou não tem a tabela cmap (3,1).',
    'La fuente TrueType no simbólica {} tiene diferencias de codificación fuera de la lista de glifos de Adobe, o no tiene la tabla cmap (3,1).',
  ],
  [
    'Uma fonte TrueType não simbólica tem diferenças de codificação fora da lista de glifos da Adobe, ou não tem a tabela cmap (3,1).',
    'Una fuente TrueType no simbólica tiene diferencias de codificación fuera de la lista de glifos de Adobe, o no tiene la tabla cmap (3,1).',
  ],
  ['Anotações do tipo {} não são aceitas.', 'No se aceptan anotaciones del tipo {}.'],
  ['Uma anotação do tipo {} não sai na impressão, ou está oculta.', 'Una anotación del tipo {} no sale en la impresión, o está oculta.'],
  ['Uma anotação do tipo {} não tem aparência desenhada.', 'Una anotación del tipo {} no tiene apariencia dibujada.'],
  [
    'O dicionário de aparências de uma anotação do tipo {} tem outras entradas além da normal (N).',
    'El diccionario de apariencias de una anotación del tipo {} tiene otras entradas además de la normal (N).',
  ],
  [
    'A aparência normal de uma anotação do tipo {} é um dicionário de estados, não um único fluxo.',
    'La apariencia normal de una anotación del tipo {} es un diccionario de estados, no un único flujo.',
  ],
  [
    'A aparência normal de um botão é um único fluxo, não um dicionário de estados.',
    'La apariencia normal de un botón es un único flujo, no un diccionario de estados.',
  ],
  ['Um campo de formulário tem uma ação (A).', 'Un campo de formulario tiene una acción (A).'],
  ['Um campo de formulário tem ações adicionais (AA).', 'Un campo de formulario tiene acciones adicionales (AA).'],
  ['Um campo de formulário tem ações adicionais.', 'Un campo de formulario tiene acciones adicionales.'],
  [
    'O formulário pede que o leitor desenhe as aparências dos campos (NeedAppearances).',
    'El formulario pide que el lector dibuje las apariencias de los campos (NeedAppearances).',
  ],
  ['O formulário traz um formulário XFA.', 'El formulario trae un formulario XFA.'],
  ['O documento pede que o leitor monte um formulário XFA (NeedsRendering).', 'El documento pide que el lector arme un formulario XFA (NeedsRendering).'],
  ['Uma ação do tipo {} não é aceita.', 'No se acepta una acción del tipo {}.'],
  ['O documento tem JavaScript.', 'El documento tiene JavaScript.'],
  ['Uma anotação do tipo {} tem ações adicionais.', 'Una anotación del tipo {} tiene acciones adicionales.'],
  ['A página {} tem ações adicionais.', 'La página {} tiene acciones adicionales.'],
  ['O documento tem ações adicionais (AA).', 'El documento tiene acciones adicionales (AA).'],
  ['O documento não tem metadados XMP.', 'El documento no tiene metadatos XMP.'],
  ['O cabeçalho de um pacote XMP tem o atributo {}.', 'El encabezado de un paquete XMP tiene el atributo {}.'],
  ['Os metadados {object} não podem ser lidos como XMP.', 'Los metadatos {object} no se pueden leer como XMP.'],
  [
    'O fluxo de metadados do catálogo não diz que é de metadados XMP (Type Metadata e Subtype XML).',
    'El flujo de metadatos del catálogo no dice que es de metadatos XMP (Type Metadata y Subtype XML).',
  ],
  ['Uma configuração de camadas não tem nome (Name).', 'Una configuración de capas no tiene nombre (Name).'],
  ['Duas configurações de camadas têm o mesmo nome (Name).', 'Dos configuraciones de capas tienen el mismo nombre (Name).'],
  ['Uma configuração de camadas liga e desliga camadas por conta própria (AS).', 'Una configuración de capas activa y desactiva capas por su cuenta (AS).'],
  ['A ordem (Order) de uma configuração de camadas deixa de fora algumas camadas.', 'El orden (Order) de una configuración de capas deja fuera algunas capas.'],
  ['Os metadados não identificam o arquivo como {}.', 'Los metadatos no identifican el archivo como {}.'],
  [
    'A entrada {} do dicionário de informações não concorda com os metadados XMP.',
    'La entrada {} del diccionario de información no concuerda con los metadatos XMP.',
  ],
  ['Os metadados dão pdfaid:{} mais de uma vez.', 'Los metadatos dan pdfaid:{} más de una vez.'],
  [
    'A propriedade XMP {property} dos metadados {object} deveria ter um valor do tipo {type}.',
    'La propiedad XMP {property} de los metadatos {object} debería tener un valor del tipo {type}.',
  ],
  [
    'A propriedade XMP {property} dos metadados {object}, escrita {written}, deveria ter um valor do tipo {type}.',
    'La propiedad XMP {property} de los metadatos {object}, escrita {written}, debería tener un valor del tipo {type}.',
  ],
  [
    'A propriedade XMP {property} dos metadados {object} não é predefinida nem descrita por um esquema de extensão.',
    'La propiedad XMP {property} de los metadatos {object} no es predefinida ni está descrita por un esquema de extensión.',
  ],
  [
    'Os metadados {object} escrevem o espaço de nomes {namespace} com o prefixo {written}, não {prefix}.',
    'Los metadatos {object} escriben el espacio de nombres {namespace} con el prefijo {written}, no {prefix}.',
  ],
  [
    'Os metadados {object} escrevem o espaço de nomes {namespace} sem prefixo, não com {prefix}.',
    'Los metadatos {object} escriben el espacio de nombres {namespace} sin prefijo, no con {prefix}.',
  ],
  [
    'A lista de esquemas de extensão dos metadados {object} não tem um rdf:Bag.',
    'La lista de esquemas de extensión de los metadatos {object} no tiene un rdf:Bag.',
  ],
  [
    'A lista de esquemas de extensão dos metadados {object} tem {found}, não um rdf:Bag.',
    'La lista de esquemas de extensión de los metadatos {object} tiene {found}, no un rdf:Bag.',
  ],
  [
    'O esquema de extensão XMP {schema} dos metadados {object} tem a entrada {entry} vazia.',
    'El esquema de extensión XMP {schema} de los metadatos {object} tiene la entrada {entry} vacía.',
  ],
  [
    'O esquema de extensão XMP {schema} dos metadados {object} não tem a entrada {entry}.',
    'El esquema de extensión XMP {schema} de los metadatos {object} no tiene la entrada {entry}.',
  ],
  [
    'O esquema de extensão XMP {schema} dos metadados {object} descreve {item} com a entrada {entry} vazia.',
    'El esquema de extensión XMP {schema} de los metadatos {object} describe {item} con la entrada {entry} vacía.',
  ],
  [
    'O esquema de extensão XMP {schema} dos metadados {object} descreve {item} sem a entrada {entry}.',
    'El esquema de extensión XMP {schema} de los metadatos {object} describe {item} sin la entrada {entry}.',
  ],
  [
    'Um anexo não é um arquivo PDF/A: o PDF/A-2 só aceita anexos PDF/A (o PDF/A-3 aceita os demais).',
    'Un adjunto no es un archivo PDF/A: el PDF/A-2 solo acepta adjuntos PDF/A (el PDF/A-3 acepta los demás).',
  ],
  ['Um anexo não diz a sua relação com o documento (AFRelationship).', 'Un adjunto no dice su relación con el documento (AFRelationship).'],
  ['A especificação de um anexo não tem o nome F ou UF.', 'La especificación de un adjunto no tiene el nombre F o UF.'],
  ['Um anexo não tem tipo MIME (Subtype).', 'Un adjunto no tiene tipo MIME (Subtype).'],
  ['Um anexo não está associado ao documento nem a uma parte dele (AF).', 'Un adjunto no está asociado al documento ni a una parte de él (AF).'],
  ['O cabeçalho do arquivo não segue o PDF/A.', 'El encabezado del archivo no sigue el PDF/A.'],
  ['O trailer do arquivo (identificador ou cifragem) não segue o PDF/A.', 'El trailer del archivo (identificador o cifrado) no sigue el PDF/A.'],
  ['Um fluxo do arquivo não está escrito como o PDF/A pede.', 'Un flujo del archivo no está escrito como lo pide el PDF/A.'],
  ['Um fluxo usa um filtro que o PDF/A não aceita.', 'Un flujo usa un filtro que el PDF/A no acepta.'],
  ['Um texto hexadecimal do arquivo não segue o PDF/A.', 'Un texto hexadecimal del archivo no sigue el PDF/A.'],
  ['Uma imagem embutida no conteúdo usa um filtro que o PDF/A não aceita.', 'Una imagen incrustada en el contenido usa un filtro que el PDF/A no acepta.'],
  ['Um valor do arquivo passa dos limites que o PDF/A impõe.', 'Un valor del archivo pasa de los límites que impone el PDF/A.'],
  ['O perfil de saída (output intent) não serve ao PDF/A.', 'El perfil de salida (output intent) no sirve para el PDF/A.'],
  ['Um espaço de cor ICCBased não serve ao PDF/A.', 'Un espacio de color ICCBased no sirve para el PDF/A.'],
  ['Cores de dispositivo são usadas sem um perfil que as descreva.', 'Se usan colores de dispositivo sin un perfil que los describa.'],
  ['Uma cor especial não segue o PDF/A.', 'Un color especial no sigue el PDF/A.'],
  [
    'Um espaço de cor indexado usa cores de dispositivo sem um perfil que as descreva.',
    'Un espacio de color indexado usa colores de dispositivo sin un perfil que los describa.',
  ],
  ['Um estado gráfico usa algo que o PDF/A não aceita.', 'Un estado gráfico usa algo que el PDF/A no acepta.'],
  ['Uma imagem usa algo que o PDF/A não aceita.', 'Una imagen usa algo que el PDF/A no acepta.'],
  ['Um objeto de formulário usa algo que o PDF/A não aceita.', 'Un objeto de formulario usa algo que el PDF/A no acepta.'],
  ['Um objeto de formulário aponta outro arquivo.', 'Un objeto de formulario apunta a otro archivo.'],
  ['O arquivo tem objetos PostScript.', 'El archivo tiene objetos PostScript.'],
  ['A transparência do documento não segue o PDF/A.', 'La transparencia del documento no sigue el PDF/A.'],
  ['Uma fonte composta não concorda com o seu CMap.', 'Una fuente compuesta no concuerda con su CMap.'],
  ['Uma fonte TrueType CID não diz como seus CIDs levam aos glifos.', 'Una fuente TrueType CID no dice cómo sus CID llevan a los glifos.'],
  ['O CMap de uma fonte não segue o PDF/A.', 'El CMap de una fuente no sigue el PDF/A.'],
  ['Uma fonte não está embutida por inteiro.', 'Una fuente no está incrustada por completo.'],
  ['A lista de glifos de uma fonte não está completa.', 'La lista de glifos de una fuente no está completa.'],
  ['As larguras de uma fonte não batem com as do seu programa.', 'Los anchos de una fuente no coinciden con los de su programa.'],
  ['A codificação de uma fonte TrueType não segue o PDF/A.', 'La codificación de una fuente TrueType no sigue el PDF/A.'],
  ['Uma anotação é de um tipo que o PDF/A não aceita.', 'Una anotación es de un tipo que el PDF/A no acepta.'],
  ['Uma anotação não sai na impressão.', 'Una anotación no sale en la impresión.'],
  ['A aparência de uma anotação não segue o PDF/A.', 'La apariencia de una anotación no sigue el PDF/A.'],
  ['Um campo de formulário não segue o PDF/A.', 'Un campo de formulario no sigue el PDF/A.'],
  ['O formulário é XFA, que o PDF/A não aceita.', 'El formulario es XFA, que el PDF/A no acepta.'],
  ['O documento tem uma ação que o PDF/A não aceita.', 'El documento tiene una acción que el PDF/A no acepta.'],
  ['O documento tem ações adicionais.', 'El documento tiene acciones adicionales.'],
  ['Os metadados XMP faltam ou não estão escritos como o PDF/A pede.', 'Los metadatos XMP faltan o no están escritos como lo pide el PDF/A.'],
  ['Uma propriedade dos metadados XMP tem um valor do tipo errado.', 'Una propiedad de los metadatos XMP tiene un valor del tipo equivocado.'],
  ['Os metadados XMP têm uma propriedade não descrita.', 'Los metadatos XMP tienen una propiedad no descrita.'],
  [
    'Um esquema de extensão dos metadados XMP não está escrito como o PDF/A pede.',
    'Un esquema de extensión de los metadatos XMP no está escrito como lo pide el PDF/A.',
  ],
  ['Os metadados não identificam o arquivo como PDF/A.', 'Los metadatos no identifican el archivo como PDF/A.'],
  ['Um texto não tem correspondência em Unicode.', 'Un texto no tiene correspondencia en Unicode.'],
  ['Um anexo não segue o PDF/A.', 'Un adjunto no sigue el PDF/A.'],
  ['Os metadados XMP não estão de acordo com o dicionário de informações.', 'Los metadatos XMP no concuerdan con el diccionario de información.'],
  ['O arquivo não segue uma regra do PDF/A.', 'El archivo no sigue una regla del PDF/A.'],
];

/** The pairs registered, each `{}` named by its place; exported for the tests. */
export function traducoesDoPdfa(): [pt: string, es: string][] {
  const nomear = (s: string) => {
    let n = 0;
    return s.replace(/\{\}/g, () => `{v${++n}}`);
  };
  return ACHADOS.map(([pt, es]) => [nomear(pt), nomear(es)]);
}

registrarTraducoes({ 'es-MX': Object.fromEntries(traducoesDoPdfa()) });
