// The findings of the PDF/A check in the person's words: one Portuguese
// sentence for each message the check writes, with the same values in it,
// and a sentence for each clause where a message is not in the table.
#include "funcoes/pdfa_textos.hpp"

namespace tolvanesk::motor {

namespace preflight = varnosta::preflight;

namespace {

// One row of the translation table. Both views point at string literals, which last as long as the
// program, so a row owns nothing and a view taken from it can be handed out freely. The pair is
// made of templates, not of finished messages: the values of a finding are put in after the row is
// found, which lets one row serve every page number or font name.
struct FindingSentence {
  // This is the lookup key and is compared byte for byte with the finding's `template_text`,
  // placeholders included. A change of one letter, space or brace in the check's wording makes the
  // row unreachable, and no error tells it: the person then gets the general sentence of the
  // clause, without the values. The check's wording and this column therefore have to change
  // together.
  std::string_view message;  // the check's English template
  // An unnamed {} takes the finding's single argument, so no row has more than one of them; rows
  // that need several values name them, as {property}, {object} and {type}. Named placeholders
  // must keep the English spelling inside the Portuguese text, since they are looked up by name
  // and are not words to translate. The sentence ends in a full stop because pdfa_break_notes sets
  // several of them side by side with only a space between.
  std::string_view texto;    // its Portuguese template, with the same placeholders
};

// The rows are searched from the top and the keys differ from one another, so their order and the
// group headings serve the reader only. Messages about fonts mostly come in two wordings, with the
// font's name and without it, and each needs its own row: "The font {} isn't embedded" does not
// cover "A font isn't embedded". Where a text is split over several source lines, the compiler
// joins the pieces with nothing between them, so the space at the end of a piece is part of the
// key and losing it breaks the match.
constexpr FindingSentence finding_sentences[] = {
    // The file.
    {"The file doesn't start with a %PDF-1.0 to %PDF-1.7 header line",
     "O arquivo não começa com uma linha de cabeçalho %PDF-1.0 a %PDF-1.7."},
    {"The file header isn't followed by a comment of four bytes above 127",
     "O cabeçalho do arquivo não é seguido de um comentário com quatro bytes acima de 127."},
    {"The document is encrypted", "O documento está cifrado (protegido por senha)."},
    {"Data follows the file's last end-of-file marker (%%EOF)",
     "Há dados depois da última marca de fim de arquivo (%%EOF)."},
    {"A signature reference has a digest of its own (DigestLocation, DigestMethod or DigestValue)",
     "Uma referência de assinatura traz um resumo (digest) próprio (DigestLocation, DigestMethod ou DigestValue)."},
    {"The permissions dictionary has the entry {}, not only UR3 and DocMDP",
     "O dicionário de permissões (Perms) tem a entrada {}, além de UR3 e DocMDP."},
    {"The trailer has no file identifier (ID)", "O arquivo não tem identificador (ID) no trailer."},
    {"The file identifier (ID) in the trailer isn't two non-empty strings",
     "O identificador do arquivo (ID) não é formado por dois textos não vazios."},
    {"A stream keyword isn't followed by CR LF or by a single LF",
     "A palavra stream de um fluxo não é seguida de CR LF ou de um único LF."},
    {"An endstream keyword isn't preceded by an end of line",
     "A palavra endstream de um fluxo não vem depois de um fim de linha."},
    {"A stream's Length doesn't match the bytes of its data",
     "O comprimento (Length) de um fluxo não bate com os bytes dos seus dados."},
    {"A stream refers to an external file", "Um fluxo tem os seus dados num arquivo externo."},
    {"A stream uses LZW compression", "Um fluxo usa compressão LZW."},
    {"The page tree is larger than the check reads: the pages after page {} were not checked",
     "A árvore de páginas é maior do que a verificação lê: as páginas depois da página {} não foram examinadas."},
    {"An inline image uses LZW compression", "Uma imagem embutida no conteúdo usa compressão LZW."},
    {"An integer is outside the 32-bit range", "Um número inteiro passa do limite de 32 bits."},
    {"A real number is outside \u00b13.403 \u00d7 10\u00b3\u2078, or nonzero but within \u00b11.175 \u00d7 "
     "10\u207b\u00b3\u2078",
     "Um número real passa dos limites de tamanho do PDF/A."},
    {"A string is longer than 32767 bytes", "Um texto do arquivo tem mais de 32767 bytes."},
    {"A hexadecimal string in content has an odd number of digits, or bytes other than digits and white space",
     "Um texto hexadecimal do conteúdo tem um número ímpar de dígitos ou caracteres que não são dígitos."},
    {"A hexadecimal string in an object has an odd number of digits, or bytes other than digits and white space",
     "Um texto hexadecimal de um objeto do arquivo tem um número ímpar de dígitos ou caracteres que não são dígitos."},
    {"A name is longer than 127 bytes", "Um nome do arquivo tem mais de 127 bytes."},
    {"A CMap maps a character code to a CID above 65535",
     "Um CMap leva um código de caractere a um CID acima de 65535."},
    {"Page {} has a boundary smaller than 3 or larger than 14400 units",
     "A página {} tem uma caixa menor que 3 ou maior que 14400 unidades."},
    // Colour.
    {"Device colour is used, but there is no PDF/A output intent",
     "Cores de dispositivo são usadas, mas não há perfil de saída (output intent) PDF/A."},
    {"Some content could not be read for device colour",
     "Parte do conteúdo não pôde ser lida para conferir as cores de dispositivo."},
    {"The output intents name different destination profiles",
     "Os perfis de saída (output intents) apontam perfis de cor diferentes."},
    {"An output intent refers to a profile outside the file (DestOutputProfileRef)",
     "Um perfil de saída (output intent) aponta um perfil de cor fora do arquivo (DestOutputProfileRef)."},
    {"The PDF/A output intent's profile isn't a valid ICC profile: {}",
     "O perfil ICC do perfil de saída PDF/A não é válido: {}."},
    {"The PDF/A output intent's profile is of the device class {}, not a printer or display",
     "O perfil de saída PDF/A é da classe de dispositivo {}, não de impressora nem de monitor."},
    {"The PDF/A output intent's profile describes {} colour, not gray, RGB or CMYK",
     "O perfil de saída PDF/A descreve cores {}, não cinza, RGB nem CMYK."},
    {"An ICCBased colour space's profile isn't valid: {}", "O perfil de um espaço de cor ICCBased não é válido: {}."},
    {"An ICCBased CMYK colour space is painted in with overprinting on and overprint mode 1",
     "Um espaço de cor CMYK ICCBased é pintado com sobreimpressão ligada no modo 1."},
    {"DeviceGray is used without a DefaultGray colour space or a PDF/A output intent",
     "DeviceGray é usado sem espaço de cor DefaultGray nem perfil de saída PDF/A."},
    {"DeviceGray is the alternate space of a Separation or DeviceN colour space, without a DefaultGray colour "
     "space or a PDF/A output intent",
     "DeviceGray é o espaço alternativo de uma cor especial (Separation ou DeviceN), sem DefaultGray nem perfil de "
     "saída PDF/A."},
    {"DeviceGray is the base of an Indexed colour space, without a DefaultGray colour space or a PDF/A output "
     "intent",
     "DeviceGray é a base de um espaço de cor indexado, sem DefaultGray nem perfil de saída PDF/A."},
    {"DeviceRGB is used without a DefaultRGB colour space or an RGB PDF/A output intent",
     "DeviceRGB é usado sem espaço de cor DefaultRGB nem perfil de saída PDF/A RGB."},
    {"DeviceRGB is the alternate space of a Separation or DeviceN colour space, without a DefaultRGB colour space "
     "or an RGB PDF/A output intent",
     "DeviceRGB é o espaço alternativo de uma cor especial (Separation ou DeviceN), sem DefaultRGB nem perfil de "
     "saída PDF/A RGB."},
    {"DeviceRGB is the base of an Indexed colour space, without a DefaultRGB colour space or an RGB PDF/A output "
     "intent",
     "DeviceRGB é a base de um espaço de cor indexado, sem DefaultRGB nem perfil de saída PDF/A RGB."},
    {"DeviceCMYK is used without a DefaultCMYK colour space or a CMYK PDF/A output intent",
     "DeviceCMYK é usado sem espaço de cor DefaultCMYK nem perfil de saída PDF/A CMYK."},
    {"DeviceCMYK is the alternate space of a Separation or DeviceN colour space, without a DefaultCMYK colour "
     "space or a CMYK PDF/A output intent",
     "DeviceCMYK é o espaço alternativo de uma cor especial (Separation ou DeviceN), sem DefaultCMYK nem perfil de "
     "saída PDF/A CMYK."},
    {"DeviceCMYK is the base of an Indexed colour space, without a DefaultCMYK colour space or a CMYK PDF/A "
     "output intent",
     "DeviceCMYK é a base de um espaço de cor indexado, sem DefaultCMYK nem perfil de saída PDF/A CMYK."},
    {"Separation colour spaces named {} differ in their alternate space or tint transform",
     "Cores especiais chamadas {} diferem no espaço alternativo ou na função de tom."},
    {"The spot colour {} of a DeviceN colour space isn't in its Colorants dictionary",
     "A cor especial {} de um espaço DeviceN não está no seu dicionário Colorants."},
    {"A graphics state has the rendering intent {}, which isn't a standard one",
     "Um estado gráfico usa a intenção de reprodução {}, que não é uma das padrão."},
    {"Content sets the rendering intent {}, which isn't a standard one",
     "O conteúdo usa a intenção de reprodução {}, que não é uma das padrão."},
    {"Content sets a rendering intent that isn't a name",
     "O conteúdo define uma intenção de reprodução (ri) que não é um nome."},
    {"An image has the rendering intent {}, which isn't a standard one",
     "Uma imagem usa a intenção de reprodução {}, que não é uma das padrão."},
    {"An image has a rendering intent that isn't a name",
     "Uma imagem tem uma intenção de reprodução (Intent) que não é um nome."},
    {"A halftone has type {}: only types 1 and 5 are allowed",
     "Uma retícula é do tipo {}: só os tipos 1 e 5 são aceitos."},
    {"The halftone for the colorant {} has no transfer function",
     "A retícula do colorante {} não tem função de transferência."},
    {"A graphics state uses the blend mode {}, which ISO 32000-1 doesn't define",
     "Um estado gráfico usa o modo de mesclagem {}, que a ISO 32000-1 não define."},
    {"A transparency group blends in {}, which the PDF/A output intent doesn't describe",
     "Um grupo de transparência mescla em {}, que o perfil de saída PDF/A não descreve."},
    {"Page {} has transparency but no device-independent blending colour space or PDF/A output intent",
     "A página {} tem transparência, mas nem espaço de mesclagem independente de dispositivo nem perfil de saída "
     "PDF/A."},
    // Images and XObjects.
    {"An image asks to be interpolated", "Uma imagem pede interpolação."},
    {"An inline image asks to be interpolated", "Uma imagem embutida no conteúdo pede interpolação."},
    {"An image has alternates or OPI information", "Uma imagem tem imagens alternativas ou dados OPI."},
    {"A form XObject has OPI information", "Um objeto de formulário (form XObject) tem dados OPI."},
    {"A form XObject carries PostScript (PS or Subtype2 PS)",
     "Um objeto de formulário (form XObject) traz código PostScript (PS ou Subtype2 PS)."},
    {"A form XObject refers to a page of another file (Ref)",
     "Um objeto de formulário (form XObject) aponta uma página de outro arquivo (Ref)."},
    {"PostScript XObjects aren't allowed", "O arquivo tem objetos PostScript, que o PDF/A não aceita."},
    // Fonts.
    {"The font {} isn't embedded", "A fonte {} não está embutida."},
    {"A font isn't embedded", "Uma fonte não está embutida."},
    {"The embedded program of the font {} can't be read", "O programa embutido da fonte {} não pode ser lido."},
    {"A font's embedded program can't be read", "O programa embutido de uma fonte não pode ser lido."},
    {"The embedded program of the font {} has no glyph for a code the text shows",
     "O programa embutido da fonte {} não tem o glifo de um caractere que o texto mostra."},
    {"A font's embedded program has no glyph for a code the text shows",
     "O programa embutido de uma fonte não tem o glifo de um caractere que o texto mostra."},
    {"The font {} shows codes without a Unicode mapping",
     "A fonte {} mostra caracteres sem correspondência em Unicode."},
    {"A font shows {} without a Unicode mapping", "Uma fonte mostra {} sem correspondência em Unicode."},
    {"The codes of the composite font {} can't be shown to map to Unicode",
     "Não se pode mostrar que os caracteres da fonte composta {} correspondem a Unicode."},
    {"A composite font's codes can't be shown to map to Unicode",
     "Não se pode mostrar que os caracteres de uma fonte composta correspondem a Unicode."},
    {"The TrueType CIDFont of the font {} has no CIDToGIDMap stream or Identity",
     "A fonte TrueType CID {} não diz como seus CIDs levam aos glifos (CIDToGIDMap)."},
    {"A TrueType CIDFont has no CIDToGIDMap stream or Identity",
     "Uma fonte TrueType CID não diz como seus CIDs levam aos glifos (CIDToGIDMap)."},
    {"The CIDSystemInfo of the font {} doesn't name the character collection of its CMap",
     "O CIDSystemInfo da fonte {} não indica a coleção de caracteres do seu CMap."},
    {"A CIDFont's CIDSystemInfo doesn't name the character collection of its CMap",
     "O CIDSystemInfo de uma fonte não indica a coleção de caracteres do seu CMap."},
    {"The font {} uses a CMap that is neither embedded nor a standard one",
     "A fonte {} usa um CMap que não está embutido nem é um dos padrões."},
    {"A font uses a CMap that is neither embedded nor a standard one",
     "Uma fonte usa um CMap que não está embutido nem é um dos padrões."},
    {"The WMode of the CMap of the font {} differs from its program's",
     "O CMap da fonte {} declara um sentido de escrita (WMode) diferente do que o seu programa dá."},
    {"The WMode of a font's CMap differs from its program's",
     "O CMap de uma fonte declara um sentido de escrita (WMode) diferente do que o seu programa dá."},
    {"The CIDSet of the font {} doesn't list every glyph of its program",
     "O CIDSet da fonte {} não lista todos os glifos do seu programa."},
    {"A font's CIDSet doesn't list every glyph of its program",
     "O CIDSet de uma fonte não lista todos os glifos do seu programa."},
    {"The CharSet of the font {} doesn't list every glyph of its program",
     "O CharSet da fonte {} não lista todos os glifos do seu programa."},
    {"A font's CharSet doesn't list every glyph of its program",
     "O CharSet de uma fonte não lista todos os glifos do seu programa."},
    {"The widths of the font {} don't match its embedded program",
     "As larguras da fonte {} não batem com as do seu programa embutido."},
    {"A font's widths don't match its embedded program",
     "As larguras de uma fonte não batem com as do seu programa embutido."},
    {"The widths of the Type 3 font {} don't match its glyph procedures",
     "As larguras da fonte Type 3 {} não batem com as dos seus glifos."},
    {"A Type 3 font's widths don't match its glyph procedures",
     "As larguras de uma fonte Type 3 não batem com as dos seus glifos."},
    {"The symbolic TrueType font {} has an Encoding entry", "A fonte TrueType simbólica {} tem uma codificação (Encoding)."},
    {"A symbolic TrueType font has an Encoding entry", "Uma fonte TrueType simbólica tem uma codificação (Encoding)."},
    {"The symbolic TrueType font {} has a cmap of several subtables without a (3,0) one",
     "A fonte TrueType simbólica {} tem uma tabela cmap de várias partes sem a (3,0)."},
    {"A symbolic TrueType font has a cmap of several subtables without a (3,0) one",
     "Uma fonte TrueType simbólica tem uma tabela cmap de várias partes sem a (3,0)."},
    {"The non-symbolic TrueType font {} isn't encoded in WinAnsiEncoding or MacRomanEncoding",
     "A fonte TrueType não simbólica {} não usa a codificação WinAnsiEncoding nem a MacRomanEncoding."},
    {"A non-symbolic TrueType font isn't encoded in WinAnsiEncoding or MacRomanEncoding",
     "Uma fonte TrueType não simbólica não usa a codificação WinAnsiEncoding nem a MacRomanEncoding."},
    {"The non-symbolic TrueType font {} has Differences outside the Adobe Glyph List or no (3,1) cmap",
     "A fonte TrueType não simbólica {} tem diferenças de codificação fora da lista de glifos da Adobe, ou não tem "
     "a tabela cmap (3,1)."},
    {"A non-symbolic TrueType font has Differences outside the Adobe Glyph List or no (3,1) cmap",
     "Uma fonte TrueType não simbólica tem diferenças de codificação fora da lista de glifos da Adobe, ou não tem "
     "a tabela cmap (3,1)."},
    // Annotations and forms.
    {"{} annotations aren't allowed", "Anotações do tipo {} não são aceitas."},
    {"A {} annotation isn't set to print, or is hidden", "Uma anotação do tipo {} não sai na impressão, ou está oculta."},
    {"A {} annotation has no appearance stream", "Uma anotação do tipo {} não tem aparência desenhada."},
    {"A {} annotation's appearance dictionary has entries other than N",
     "O dicionário de aparências de uma anotação do tipo {} tem outras entradas além da normal (N)."},
    {"A {} annotation's normal appearance is a subdictionary, not one stream",
     "A aparência normal de uma anotação do tipo {} é um dicionário de estados, não um único fluxo."},
    {"A button's normal appearance is one stream, not a subdictionary of states",
     "A aparência normal de um botão é um único fluxo, não um dicionário de estados."},
    {"A Widget annotation has an action (A)", "Um campo de formulário tem uma ação (A)."},
    {"A Widget annotation has additional actions (AA)", "Um campo de formulário tem ações adicionais (AA)."},
    {"A form field has additional actions", "Um campo de formulário tem ações adicionais."},
    {"The form asks viewers to make appearances (NeedAppearances)",
     "O formulário pede que o leitor desenhe as aparências dos campos (NeedAppearances)."},
    {"The form carries an XFA form (XFA)", "O formulário traz um formulário XFA."},
    {"The document asks viewers to lay out an XFA form (NeedsRendering)",
     "O documento pede que o leitor monte um formulário XFA (NeedsRendering)."},
    // Actions.
    {"A {} action isn't allowed", "Uma ação do tipo {} não é aceita."},
    {"The document has document-level JavaScript", "O documento tem JavaScript."},
    {"A {} annotation has additional actions", "Uma anotação do tipo {} tem ações adicionais."},
    {"Page {} has additional actions", "A página {} tem ações adicionais."},
    {"The document has additional actions (/AA)", "O documento tem ações adicionais (AA)."},
    // Metadata.
    {"The document has no XMP metadata", "O documento não tem metadados XMP."},
    {"An XMP packet's header has the {} attribute", "O cabeçalho de um pacote XMP tem o atributo {}."},
    {"The metadata stream {object} can't be read as XMP", "Os metadados {object} não podem ser lidos como XMP."},
    {"The catalog's metadata stream doesn't have Type Metadata and Subtype XML",
     "O fluxo de metadados do catálogo não diz que é de metadados XMP (Type Metadata e Subtype XML)."},
    // Optional content.
    {"An optional content configuration has no Name", "Uma configuração de camadas não tem nome (Name)."},
    {"Two optional content configurations have the same Name",
     "Duas configurações de camadas têm o mesmo nome (Name)."},
    {"An optional content configuration switches groups by itself (AS)",
     "Uma configuração de camadas liga e desliga camadas por conta própria (AS)."},
    {"The Order of an optional content configuration leaves out some of its groups",
     "A ordem (Order) de uma configuração de camadas deixa de fora algumas camadas."},
    {"The metadata doesn't identify the file as {}", "Os metadados não identificam o arquivo como {}."},
    {"The document information entry {} doesn't agree with its XMP equivalent",
     "A entrada {} do dicionário de informações não concorda com os metadados XMP."},
    {"The metadata gives pdfaid:{} more than once", "Os metadados dão pdfaid:{} mais de uma vez."},
    {"The XMP property {property} in metadata stream {object} should have the value type {type}",
     "A propriedade XMP {property} dos metadados {object} deveria ter um valor do tipo {type}."},
    {"The XMP property {property} in metadata stream {object}, written {written}, should have the value type {type}",
     "A propriedade XMP {property} dos metadados {object}, escrita {written}, deveria ter um valor do tipo {type}."},
    {"The XMP property {property} in metadata stream {object} is neither predefined nor described by an extension "
     "schema",
     "A propriedade XMP {property} dos metadados {object} não é predefinida nem descrita por um esquema de "
     "extensão."},
    {"Metadata stream {object} writes the namespace {namespace} with the prefix {written}, not {prefix}",
     "Os metadados {object} escrevem o espaço de nomes {namespace} com o prefixo {written}, não {prefix}."},
    {"Metadata stream {object} writes the namespace {namespace} without a prefix, not with {prefix}",
     "Os metadados {object} escrevem o espaço de nomes {namespace} sem prefixo, não com {prefix}."},
    {"The XMP extension schema container in metadata stream {object} holds no rdf:Bag",
     "A lista de esquemas de extensão dos metadados {object} não tem um rdf:Bag."},
    {"The XMP extension schema container in metadata stream {object} holds {found}, not one rdf:Bag",
     "A lista de esquemas de extensão dos metadados {object} tem {found}, não um rdf:Bag."},
    {"The XMP extension schema {schema} in metadata stream {object} has an empty {entry} entry",
     "O esquema de extensão XMP {schema} dos metadados {object} tem a entrada {entry} vazia."},
    {"The XMP extension schema {schema} in metadata stream {object} has no {entry} entry",
     "O esquema de extensão XMP {schema} dos metadados {object} não tem a entrada {entry}."},
    {"The XMP extension schema {schema} in metadata stream {object} describes {item} with an empty {entry} entry",
     "O esquema de extensão XMP {schema} dos metadados {object} descreve {item} com a entrada {entry} vazia."},
    {"The XMP extension schema {schema} in metadata stream {object} describes {item} without a {entry} entry",
     "O esquema de extensão XMP {schema} dos metadados {object} descreve {item} sem a entrada {entry}."},
    // Embedded files.
    {"Embedded files must be PDF/A files themselves (use PDF/A-3 for others)",
     "Um anexo não é um arquivo PDF/A: o PDF/A-2 só aceita anexos PDF/A (o PDF/A-3 aceita os demais)."},
    {"An embedded file has no AFRelationship", "Um anexo não diz a sua relação com o documento (AFRelationship)."},
    {"An embedded file's specification lacks its F or UF name", "A especificação de um anexo não tem o nome F ou UF."},
    {"An embedded file has no MIME type (Subtype)", "Um anexo não tem tipo MIME (Subtype)."},
    {"An embedded file isn't associated with the document or a part of it (AF)",
     "Um anexo não está associado ao documento nem a uma parte dele (AF)."},
};

// One row of the fallback table, keyed by the clause a finding cites. Many messages can share a
// clause, so its sentence has to be true of all of them, and is therefore more general than the
// rows above. It carries no placeholders: pdfa_finding_texto returns it as it stands, without the
// rendering step, and a {} written here would reach the person as it is.
struct ClauseSentence {
  std::string_view clause;
  // Written as a full sentence with its full stop, like the texts of the first table, because
  // callers receive either kind from the same function and cannot tell which they got.
  std::string_view texto;
};

// For a message the table above does not hold.
constexpr ClauseSentence clause_sentences[] = {
    {"6.1.2", "O cabeçalho do arquivo não segue o PDF/A."},
    {"6.1.3", "O trailer do arquivo (identificador ou cifragem) não segue o PDF/A."},
    {"6.1.7.1", "Um fluxo do arquivo não está escrito como o PDF/A pede."},
    {"6.1.7.2", "Um fluxo usa um filtro que o PDF/A não aceita."},
    {"6.1.6", "Um texto hexadecimal do arquivo não segue o PDF/A."},
    {"6.1.10", "Uma imagem embutida no conteúdo usa um filtro que o PDF/A não aceita."},
    {"6.1.13", "Um valor do arquivo passa dos limites que o PDF/A impõe."},
    {"6.2.3", "O perfil de saída (output intent) não serve ao PDF/A."},
    {"6.2.4.2", "Um espaço de cor ICCBased não serve ao PDF/A."},
    {"6.2.4.3", "Cores de dispositivo são usadas sem um perfil que as descreva."},
    {"6.2.4.4", "Uma cor especial não segue o PDF/A."},
    {"6.2.4.5", "Um espaço de cor indexado usa cores de dispositivo sem um perfil que as descreva."},
    {"6.2.5", "Um estado gráfico usa algo que o PDF/A não aceita."},
    {"6.2.8", "Uma imagem usa algo que o PDF/A não aceita."},
    {"6.2.9.1", "Um objeto de formulário usa algo que o PDF/A não aceita."},
    {"6.2.9.2", "Um objeto de formulário aponta outro arquivo."},
    {"6.2.9.3", "O arquivo tem objetos PostScript."},
    {"6.2.10", "A transparência do documento não segue o PDF/A."},
    {"6.2.11.3.1", "Uma fonte composta não concorda com o seu CMap."},
    {"6.2.11.3.2", "Uma fonte TrueType CID não diz como seus CIDs levam aos glifos."},
    {"6.2.11.3.3", "O CMap de uma fonte não segue o PDF/A."},
    {"6.2.11.4.1", "Uma fonte não está embutida por inteiro."},
    {"6.2.11.4.2", "A lista de glifos de uma fonte não está completa."},
    {"6.2.11.5", "As larguras de uma fonte não batem com as do seu programa."},
    {"6.2.11.6", "A codificação de uma fonte TrueType não segue o PDF/A."},
    {"6.3.1", "Uma anotação é de um tipo que o PDF/A não aceita."},
    {"6.3.2", "Uma anotação não sai na impressão."},
    {"6.3.3", "A aparência de uma anotação não segue o PDF/A."},
    {"6.4.1", "Um campo de formulário não segue o PDF/A."},
    {"6.4.2", "O formulário é XFA, que o PDF/A não aceita."},
    {"6.5.1", "O documento tem uma ação que o PDF/A não aceita."},
    {"6.5.2", "O documento tem ações adicionais."},
    {"6.6.2.1", "Os metadados XMP faltam ou não estão escritos como o PDF/A pede."},
    {"6.6.2.3.1", "Uma propriedade dos metadados XMP tem um valor do tipo errado."},
    {"6.6.2.3.2", "Os metadados XMP têm uma propriedade não descrita."},
    {"6.6.2.3.3", "Um esquema de extensão dos metadados XMP não está escrito como o PDF/A pede."},
    {"6.6.4", "Os metadados não identificam o arquivo como PDF/A."},
    {"6.2.11.7.2", "Um texto não tem correspondência em Unicode."},
    {"6.8", "Um anexo não segue o PDF/A."},
    {"6.6.3", "Os metadados XMP não estão de acordo com o dicionário de informações."},
};

}  // namespace

// Returns the Portuguese template with its placeholders still unfilled; filling them is left to
// the caller, who has the finding's values. The view returned points into the constant table and
// not into the argument, so it stays valid after the argument is gone.
std::optional<std::string_view> pdfa_sentence_template(std::string_view message_template) {
  // A plain scan from the top, run anew for each finding that is put into words. The first equal
  // key wins, so a second row with the same message would never be reached, and correcting a
  // sentence there would change nothing.
  for (const FindingSentence& s : finding_sentences) {
    // The argument has to be the template and not the rendered message. "Page {} has additional
    // actions" finds its row, while "Page 3 has additional actions" finds none, since the 3 stands
    // where the key has its braces.
    if (s.message == message_template) return s.texto;
  }
  // The empty optional tells "no row" apart from any text, and is what sends pdfa_finding_texto on
  // to the clauses. It is an ordinary outcome and not a failure: a message the check gains later
  // arrives here until a row is written for it.
  return std::nullopt;
}

// Goes from the most exact sentence to the most general: the message's own, then its clause's,
// then one that fits any finding. With the template "Page {} has additional actions" and the
// argument 3, the first step gives "A página 3 tem ações adicionais." With a template that has no
// row and the clause 6.5.2, the second gives "O documento tem ações adicionais." The finding's
// English message is not read here; the callers report it beside this text, so a general sentence
// does not lose the detail.
std::string pdfa_finding_texto(const preflight::PdfaFinding& finding) {
  // The lookup uses the template the finding carries, which is why a finding must keep its
  // template and its values apart and not only the finished message. The clause is not looked at
  // in this step, so a known message gets the same sentence under whichever clause it is cited.
  if (std::optional<std::string_view> texto = pdfa_sentence_template(finding.template_text)) {
    // The Portuguese template is rendered with the same argument and named arguments as the
    // finding carries for its English one, which is what keeps the two texts telling the same
    // values. The values themselves are not translated: a font name, an action type or a namespace
    // appears in the sentence as the check gave it.
    return preflight::render_finding_message(*texto, finding.argument, finding.named_arguments);
  }
  // Reached only when the message has no row of its own. From here on the argument and the named
  // arguments are not used, so the person learns which kind of rule is broken but not which page,
  // font or entry breaks it.
  for (const ClauseSentence& s : clause_sentences) {
    // The text is copied into a string because the function returns an owned one, as the rendered
    // sentence has to be; the row itself is only a view of a literal.
    if (s.clause == finding.clause) return std::string(s.texto);
  }
  // The last resort, for a clause that has no row either. It keeps the result from being empty,
  // which matters to pdfa_break_notes: it joins these texts after a colon, and an empty one would
  // leave its sentence without an ending. A new clause in the check therefore works before a row
  // is added for it, only with less to say.
  return "O arquivo não segue uma regra do PDF/A.";
}

}  // namespace tolvanesk::motor
