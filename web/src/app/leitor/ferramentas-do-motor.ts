// The tools that reach the engine operations after the twenty: extracting
// and splitting pages, passwords, compacting, links, flattening, hairlines,
// importing form data or comments, and accessibility tags (a table header's
// scope, a table undone among them). Their texts, what their reports say in words, and
// the readers of the answers the page takes apart: the new documents of an
// extraction, the links of a document, the tags of its structure tree.
import { Dicionario, Parametros, formatarTamanho, traduzir } from '../idioma/idiomas';

export const DICIONARIO_DAS_FERRAMENTAS_DO_MOTOR: Dicionario = {
  'pt-BR': {
    'ferramenta.links': 'Links',
    'ferramenta.achatar': 'Achatar comentários e campos',
    'ferramenta.importar-dados': 'Importar dados do formulário ou comentários',
    'ferramenta.linhas-finas': 'Corrigir linhas finas',
    'ferramenta.acessibilidade': 'Acessibilidade',
    'ferr.extrair.paginas': 'Páginas a extrair (por exemplo 1-3, 7)',
    'ferr.extrair.acao': 'Extrair para um novo PDF',
    'ferr.dividir.modo': 'Dividir',
    'ferr.dividir.modo.intervalos': 'Em intervalos de páginas',
    'ferr.dividir.modo.a-cada': 'A cada tantas páginas',
    'ferr.dividir.modo.marcadores': 'Nos marcadores do primeiro nível',
    'ferr.dividir.intervalos': 'Intervalos, um por linha (por exemplo 1-3)',
    'ferr.dividir.aCada': 'Páginas por documento',
    'ferr.dividir.acao': 'Dividir em novos PDFs',
    'ferr.proteger.senha': 'Senha para abrir',
    'ferr.proteger.senhaDoDono': 'Senha do dono (para mudar as permissões)',
    'ferr.proteger.imprimir': 'Impressão',
    'ferr.proteger.imprimir.nao': 'Não deixar imprimir',
    'ferr.proteger.imprimir.baixa': 'Em baixa resolução',
    'ferr.proteger.imprimir.alta': 'Em alta resolução',
    'ferr.proteger.mudancas': 'Mudanças',
    'ferr.proteger.mudancas.nenhuma': 'Nenhuma',
    'ferr.proteger.mudancas.paginas': 'Inserir, excluir e girar páginas',
    'ferr.proteger.mudancas.campos': 'Preencher campos e assinar',
    'ferr.proteger.mudancas.comentarios': 'Comentar, preencher campos e assinar',
    'ferr.proteger.mudancas.tudo': 'Tudo, menos montar as páginas',
    'ferr.proteger.copiar': 'Deixar copiar texto e imagens',
    'ferr.proteger.leitorDeTela': 'Deixar leitores de tela ler o texto',
    'ferr.proteger.nivel': 'Criptografia',
    'ferr.proteger.nivel.aes-256': 'AES de 256 bits (Acrobat X e depois)',
    'ferr.proteger.nivel.aes-128': 'AES de 128 bits (Acrobat 7 e depois)',
    'ferr.proteger.nivel.rc4-128': 'RC4 de 128 bits (Acrobat 5 e depois)',
    'ferr.proteger.nivel.rc4-40': 'RC4 de 40 bits (Acrobat 3 e depois)',
    'ferr.proteger.metadados': 'Criptografar também os metadados',
    'ferr.proteger.senhaAtual': 'Senha do dono, para tirar ou trocar a proteção',
    'ferr.proteger.tirar': 'Tirar a senha',
    'ferr.compactar.acao': 'Compactar',
    'ferr.links.endereco': 'Endereço da web do link',
    'ferr.links.paraPagina': 'Ou a página para onde o link leva',
    'ferr.links.borda': 'Com moldura',
    'ferr.links.cor': 'Cor da moldura',
    'ferr.links.listar': 'Ver os links',
    'ferr.links.adicionar': 'Pôr um link no texto selecionado',
    'ferr.links.daWeb': 'Achar endereços da web no texto',
    'ferr.links.removerTodos': 'Tirar todos os links',
    'ferr.achatar.comentarios': 'Achatar os comentários',
    'ferr.achatar.campos': 'Achatar os campos do formulário',
    'ferr.importar.dados': 'Arquivo de dados (FDF, XFDF, XML, CSV) ou PDF dos comentários',
    'ferr.linhas.limite': 'Corrigir linhas mais finas que (pt)',
    'ferr.linhas.largura': 'Largura nova (pt)',
    'ferr.linhas.tipo3': 'Também nas letras Type 3',
    'ferr.linhas.padroes': 'Também nos padrões de preenchimento',
    'ferr.a11y.relatorio': 'Ver as marcas e os problemas',
    'ferr.a11y.automatico': 'Marcar o documento automaticamente',
    'ferr.a11y.campos': 'Marcar os campos do formulário',
    'relatorio.partes': { one: '{n} documento novo com {paginas}.', other: '{n} documentos novos.' },
    'relatorio.partes.salvas': { one: '{n} documento salvo na pasta {pasta}.', other: '{n} documentos salvos na pasta {pasta}.' },
    'relatorio.partes.cancelado': 'Os documentos novos não foram salvos.',
    'relatorio.partes.paginas': { one: '{n} página', other: '{n} páginas' },
    'relatorio.partes.nome': '{nome}-{n}.pdf',
    'relatorio.proteger': 'Protegido com {nivel}: o PDF agora pede a senha para abrir.',
    'relatorio.proteger.dono': 'Protegido com {nivel}: as permissões só mudam com a senha do dono.',
    'relatorio.tirarSenha': 'A senha foi tirada do PDF.',
    'relatorio.tirarSenha.semDono': 'Para tirar ou trocar a proteção, abra o PDF com a senha do dono ou escreva-a no campo.',
    'relatorio.compactar': 'Compactado de {antes} para {depois}.',
    'relatorio.compactar.reparado': 'O arquivo estava danificado e foi escrito reparado: de {antes} para {depois}.',
    'relatorio.links': { one: '{n} link.', other: '{n} links.' },
    'relatorio.links.nenhum': 'O documento não tem links.',
    'relatorio.editarLinks': { one: '{n} mudança nos links.', other: '{n} mudanças nos links.' },
    'relatorio.achatar': 'Achatados: {comentarios} e {campos}.',
    'relatorio.achatar.comentarios': { one: '{n} comentário', other: '{n} comentários' },
    'relatorio.achatar.campos': { one: '{n} campo', other: '{n} campos' },
    'relatorio.importarDados': 'Importado de {nome}.',
    'relatorio.linhasFinas': { one: 'Linhas finas corrigidas em {n} página.', other: 'Linhas finas corrigidas em {n} páginas.' },
    'relatorio.acessibilidade': { one: '{n} marca; {problemas}.', other: '{n} marcas; {problemas}.' },
    'relatorio.acessibilidade.problemas': { one: '{n} problema', other: '{n} problemas' },
    'relatorio.acessibilidade.semMarcas': 'O documento não tem marcas de acessibilidade.',
    'relatorio.marcarAcessibilidade': { one: 'O documento tem agora {n} marca: {tipos}.', other: 'O documento tem agora {n} marcas: {tipos}.' },
    'painel.links.titulo': 'Links do documento',
    'painel.links.pagina': 'Página {pagina} · {destino}',
    'painel.links.paraPagina': 'vai para a página {pagina}',
    'painel.links.semDestino': 'sem destino',
    'painel.links.remover': 'Tirar',
    'painel.links.mudar': 'Levar ao endereço ou página acima',
    'painel.links.moldura': 'Dar a moldura escolhida acima',
    'painel.links.levar': 'Levar ao texto selecionado',
    'painel.links.selecaoNaPagina': 'Selecione na página {pagina} o texto para onde o link vai.',
    'painel.links.semSelecao': 'Selecione na página o texto onde o link vai ficar.',
    'painel.links.semDestinoEscolhido': 'Escreva o endereço da web ou a página para onde o link leva.',
    'painel.a11y.problemas': 'Problemas',
    'painel.a11y.nenhumProblema': 'Nenhum problema nas verificações feitas.',
    'painel.a11y.marcas': 'Marcas, na ordem de leitura',
    'painel.a11y.cortadas': 'A lista mostra só as primeiras marcas.',
    'painel.a11y.tipo': 'Tipo da marca',
    'painel.a11y.alt': 'Texto alternativo',
    'painel.a11y.salvarAlt': 'Guardar o texto',
    'painel.a11y.subir': 'Ler antes',
    'painel.a11y.descer': 'Ler depois',
    'painel.a11y.decorativa': 'Só decoração',
    'painel.a11y.artefato': 'Não é conteúdo',
    'painel.a11y.propriedade': 'Propriedade',
    'painel.a11y.propriedade.idioma': 'Idioma (como pt-BR)',
    'painel.a11y.propriedade.titulo': 'Título',
    'painel.a11y.propriedade.texto-real': 'Texto que representa',
    'painel.a11y.propriedade.resumo': 'Resumo da tabela',
    'painel.a11y.valor': 'Valor da propriedade (vazio a tira)',
    'painel.a11y.salvarPropriedade': 'Salvar a propriedade',
    'painel.a11y.elemento': '{tipo} · página {pagina}',
    'painel.a11y.elementoSemPagina': '{tipo}',
    'painel.a11y.escopo': 'Alcance do cabeçalho',
    'painel.a11y.escopo.escolher': 'Escolha o alcance',
    'painel.a11y.escopo.Row': 'Linha',
    'painel.a11y.escopo.Column': 'Coluna',
    'painel.a11y.escopo.Both': 'Linha e coluna',
    'painel.a11y.escopo.nenhum': 'Sem alcance (tirar)',
    'painel.a11y.desfazerTabela': 'Desfazer a tabela',
  },
  'en-US': {
    'ferramenta.links': 'Links',
    'ferramenta.achatar': 'Flatten comments and fields',
    'ferramenta.importar-dados': 'Import form data or comments',
    'ferramenta.linhas-finas': 'Fix hairlines',
    'ferramenta.acessibilidade': 'Accessibility',
    'ferr.extrair.paginas': 'Pages to extract (for example 1-3, 7)',
    'ferr.extrair.acao': 'Extract to a new PDF',
    'ferr.dividir.modo': 'Split',
    'ferr.dividir.modo.intervalos': 'By page ranges',
    'ferr.dividir.modo.a-cada': 'Every so many pages',
    'ferr.dividir.modo.marcadores': 'At the top-level bookmarks',
    'ferr.dividir.intervalos': 'Ranges, one per line (for example 1-3)',
    'ferr.dividir.aCada': 'Pages per document',
    'ferr.dividir.acao': 'Split into new PDFs',
    'ferr.proteger.senha': 'Password to open',
    'ferr.proteger.senhaDoDono': "Owner's password (to change the permissions)",
    'ferr.proteger.imprimir': 'Printing',
    'ferr.proteger.imprimir.nao': 'Do not allow printing',
    'ferr.proteger.imprimir.baixa': 'At low resolution',
    'ferr.proteger.imprimir.alta': 'At high resolution',
    'ferr.proteger.mudancas': 'Changes',
    'ferr.proteger.mudancas.nenhuma': 'None',
    'ferr.proteger.mudancas.paginas': 'Insert, delete and rotate pages',
    'ferr.proteger.mudancas.campos': 'Fill in fields and sign',
    'ferr.proteger.mudancas.comentarios': 'Comment, fill in fields and sign',
    'ferr.proteger.mudancas.tudo': 'Everything but assembling pages',
    'ferr.proteger.copiar': 'Allow copying text and images',
    'ferr.proteger.leitorDeTela': 'Allow screen readers to read the text',
    'ferr.proteger.nivel': 'Encryption',
    'ferr.proteger.nivel.aes-256': '256-bit AES (Acrobat X and later)',
    'ferr.proteger.nivel.aes-128': '128-bit AES (Acrobat 7 and later)',
    'ferr.proteger.nivel.rc4-128': '128-bit RC4 (Acrobat 5 and later)',
    'ferr.proteger.nivel.rc4-40': '40-bit RC4 (Acrobat 3 and later)',
    'ferr.proteger.metadados': 'Encrypt the metadata too',
    'ferr.proteger.senhaAtual': "Owner's password, to remove or change the protection",
    'ferr.proteger.tirar': 'Remove the password',
    'ferr.compactar.acao': 'Compact',
    'ferr.links.endereco': "The link's web address",
    'ferr.links.paraPagina': 'Or the page the link goes to',
    'ferr.links.borda': 'With a frame',
    'ferr.links.cor': 'Colour of the frame',
    'ferr.links.listar': 'See the links',
    'ferr.links.adicionar': 'Link the selected text',
    'ferr.links.daWeb': 'Find web addresses in the text',
    'ferr.links.removerTodos': 'Remove every link',
    'ferr.achatar.comentarios': 'Flatten the comments',
    'ferr.achatar.campos': 'Flatten the form fields',
    'ferr.importar.dados': 'Data file (FDF, XFDF, XML, CSV) or the PDF of the comments',
    'ferr.linhas.limite': 'Fix lines thinner than (pt)',
    'ferr.linhas.largura': 'New width (pt)',
    'ferr.linhas.tipo3': 'In Type 3 letters too',
    'ferr.linhas.padroes': 'In fill patterns too',
    'ferr.a11y.relatorio': 'See the tags and the problems',
    'ferr.a11y.automatico': 'Tag the document automatically',
    'ferr.a11y.campos': 'Tag the form fields',
    'relatorio.partes': { one: '{n} new document with {paginas}.', other: '{n} new documents.' },
    'relatorio.partes.salvas': { one: '{n} document saved in the folder {pasta}.', other: '{n} documents saved in the folder {pasta}.' },
    'relatorio.partes.cancelado': 'The new documents were not saved.',
    'relatorio.partes.paginas': { one: '{n} page', other: '{n} pages' },
    'relatorio.partes.nome': '{nome}-{n}.pdf',
    'relatorio.proteger': 'Protected with {nivel}: the PDF now asks for its password to open.',
    'relatorio.proteger.dono': "Protected with {nivel}: the permissions change only with the owner's password.",
    'relatorio.tirarSenha': 'The password was removed from the PDF.',
    'relatorio.tirarSenha.semDono': "To remove or change the protection, open the PDF with the owner's password or type it in the field.",
    'relatorio.compactar': 'Compacted from {antes} to {depois}.',
    'relatorio.compactar.reparado': 'The file was damaged and was written repaired: from {antes} to {depois}.',
    'relatorio.links': { one: '{n} link.', other: '{n} links.' },
    'relatorio.links.nenhum': 'The document has no links.',
    'relatorio.editarLinks': { one: '{n} change to the links.', other: '{n} changes to the links.' },
    'relatorio.achatar': 'Flattened: {comentarios} and {campos}.',
    'relatorio.achatar.comentarios': { one: '{n} comment', other: '{n} comments' },
    'relatorio.achatar.campos': { one: '{n} field', other: '{n} fields' },
    'relatorio.importarDados': 'Imported from {nome}.',
    'relatorio.linhasFinas': { one: 'Hairlines fixed on {n} page.', other: 'Hairlines fixed on {n} pages.' },
    'relatorio.acessibilidade': { one: '{n} tag; {problemas}.', other: '{n} tags; {problemas}.' },
    'relatorio.acessibilidade.problemas': { one: '{n} problem', other: '{n} problems' },
    'relatorio.acessibilidade.semMarcas': 'The document has no accessibility tags.',
    'relatorio.marcarAcessibilidade': { one: 'The document now has {n} tag: {tipos}.', other: 'The document now has {n} tags: {tipos}.' },
    'painel.links.titulo': "The document's links",
    'painel.links.pagina': 'Page {pagina} · {destino}',
    'painel.links.paraPagina': 'goes to page {pagina}',
    'painel.links.semDestino': 'no target',
    'painel.links.remover': 'Remove',
    'painel.links.mudar': 'Point at the address or page above',
    'painel.links.moldura': 'Give it the frame chosen above',
    'painel.links.levar': 'Move it to the selected text',
    'painel.links.selecaoNaPagina': 'Select on page {pagina} the text the link moves to.',
    'painel.links.semSelecao': 'Select the text on the page where the link goes.',
    'painel.links.semDestinoEscolhido': 'Type the web address or the page the link goes to.',
    'painel.a11y.problemas': 'Problems',
    'painel.a11y.nenhumProblema': 'No problem in the checks made.',
    'painel.a11y.marcas': 'Tags, in reading order',
    'painel.a11y.cortadas': 'The list shows only the first tags.',
    'painel.a11y.tipo': "Tag's type",
    'painel.a11y.alt': 'Alternate text',
    'painel.a11y.salvarAlt': 'Keep the text',
    'painel.a11y.subir': 'Read earlier',
    'painel.a11y.descer': 'Read later',
    'painel.a11y.decorativa': 'Decoration only',
    'painel.a11y.artefato': 'Not content',
    'painel.a11y.propriedade': 'Property',
    'painel.a11y.propriedade.idioma': 'Language (such as en-US)',
    'painel.a11y.propriedade.titulo': 'Title',
    'painel.a11y.propriedade.texto-real': 'Text it stands for',
    'painel.a11y.propriedade.resumo': 'Table summary',
    'painel.a11y.valor': 'Value of the property (empty takes it away)',
    'painel.a11y.salvarPropriedade': 'Save the property',
    'painel.a11y.elemento': '{tipo} · page {pagina}',
    'painel.a11y.elementoSemPagina': '{tipo}',
    'painel.a11y.escopo': "The header's scope",
    'painel.a11y.escopo.escolher': 'Choose the scope',
    'painel.a11y.escopo.Row': 'Row',
    'painel.a11y.escopo.Column': 'Column',
    'painel.a11y.escopo.Both': 'Row and column',
    'painel.a11y.escopo.nenhum': 'No scope (take away)',
    'painel.a11y.desfazerTabela': 'Undo the table',
  },
  'es-MX': {
    'ferramenta.links': 'Vínculos',
    'ferramenta.achatar': 'Acoplar comentarios y campos',
    'ferramenta.importar-dados': 'Importar datos del formulario o comentarios',
    'ferramenta.linhas-finas': 'Corregir líneas finas',
    'ferramenta.acessibilidade': 'Accesibilidad',
    'ferr.extrair.paginas': 'Páginas a extraer (por ejemplo 1-3, 7)',
    'ferr.extrair.acao': 'Extraer a un PDF nuevo',
    'ferr.dividir.modo': 'Dividir',
    'ferr.dividir.modo.intervalos': 'En intervalos de páginas',
    'ferr.dividir.modo.a-cada': 'Cada tantas páginas',
    'ferr.dividir.modo.marcadores': 'En los marcadores del primer nivel',
    'ferr.dividir.intervalos': 'Intervalos, uno por línea (por ejemplo 1-3)',
    'ferr.dividir.aCada': 'Páginas por documento',
    'ferr.dividir.acao': 'Dividir en PDF nuevos',
    'ferr.proteger.senha': 'Contraseña para abrir',
    'ferr.proteger.senhaDoDono': 'Contraseña del propietario (para cambiar los permisos)',
    'ferr.proteger.imprimir': 'Impresión',
    'ferr.proteger.imprimir.nao': 'No permitir imprimir',
    'ferr.proteger.imprimir.baixa': 'En baja resolución',
    'ferr.proteger.imprimir.alta': 'En alta resolución',
    'ferr.proteger.mudancas': 'Cambios',
    'ferr.proteger.mudancas.nenhuma': 'Ninguno',
    'ferr.proteger.mudancas.paginas': 'Insertar, eliminar y girar páginas',
    'ferr.proteger.mudancas.campos': 'Llenar campos y firmar',
    'ferr.proteger.mudancas.comentarios': 'Comentar, llenar campos y firmar',
    'ferr.proteger.mudancas.tudo': 'Todo, menos armar las páginas',
    'ferr.proteger.copiar': 'Permitir copiar texto e imágenes',
    'ferr.proteger.leitorDeTela': 'Permitir que los lectores de pantalla lean el texto',
    'ferr.proteger.nivel': 'Cifrado',
    'ferr.proteger.nivel.aes-256': 'AES de 256 bits (Acrobat X y posteriores)',
    'ferr.proteger.nivel.aes-128': 'AES de 128 bits (Acrobat 7 y posteriores)',
    'ferr.proteger.nivel.rc4-128': 'RC4 de 128 bits (Acrobat 5 y posteriores)',
    'ferr.proteger.nivel.rc4-40': 'RC4 de 40 bits (Acrobat 3 y posteriores)',
    'ferr.proteger.metadados': 'Cifrar también los metadatos',
    'ferr.proteger.senhaAtual': 'Contraseña del propietario, para quitar o cambiar la protección',
    'ferr.proteger.tirar': 'Quitar la contraseña',
    'ferr.compactar.acao': 'Compactar',
    'ferr.links.endereco': 'Dirección web del vínculo',
    'ferr.links.paraPagina': 'O la página a la que lleva el vínculo',
    'ferr.links.borda': 'Con marco',
    'ferr.links.cor': 'Color del marco',
    'ferr.links.listar': 'Ver los vínculos',
    'ferr.links.adicionar': 'Vincular el texto seleccionado',
    'ferr.links.daWeb': 'Buscar direcciones web en el texto',
    'ferr.links.removerTodos': 'Quitar todos los vínculos',
    'ferr.achatar.comentarios': 'Acoplar los comentarios',
    'ferr.achatar.campos': 'Acoplar los campos del formulario',
    'ferr.importar.dados': 'Archivo de datos (FDF, XFDF, XML, CSV) o PDF de los comentarios',
    'ferr.linhas.limite': 'Corregir líneas más finas que (pt)',
    'ferr.linhas.largura': 'Ancho nuevo (pt)',
    'ferr.linhas.tipo3': 'También en las letras Type 3',
    'ferr.linhas.padroes': 'También en los patrones de relleno',
    'ferr.a11y.relatorio': 'Ver las etiquetas y los problemas',
    'ferr.a11y.automatico': 'Etiquetar el documento automáticamente',
    'ferr.a11y.campos': 'Etiquetar los campos del formulario',
    'relatorio.partes': { one: '{n} documento nuevo con {paginas}.', other: '{n} documentos nuevos.' },
    'relatorio.partes.salvas': { one: '{n} documento guardado en la carpeta {pasta}.', other: '{n} documentos guardados en la carpeta {pasta}.' },
    'relatorio.partes.cancelado': 'Los documentos nuevos no se guardaron.',
    'relatorio.partes.paginas': { one: '{n} página', other: '{n} páginas' },
    'relatorio.partes.nome': '{nome}-{n}.pdf',
    'relatorio.proteger': 'Protegido con {nivel}: el PDF ahora pide la contraseña para abrirse.',
    'relatorio.proteger.dono': 'Protegido con {nivel}: los permisos solo cambian con la contraseña del propietario.',
    'relatorio.tirarSenha': 'Se quitó la contraseña del PDF.',
    'relatorio.tirarSenha.semDono': 'Para quitar o cambiar la protección, abra el PDF con la contraseña del propietario o escríbala en el campo.',
    'relatorio.compactar': 'Compactado de {antes} a {depois}.',
    'relatorio.compactar.reparado': 'El archivo estaba dañado y se escribió reparado: de {antes} a {depois}.',
    'relatorio.links': { one: '{n} vínculo.', other: '{n} vínculos.' },
    'relatorio.links.nenhum': 'El documento no tiene vínculos.',
    'relatorio.editarLinks': { one: '{n} cambio en los vínculos.', other: '{n} cambios en los vínculos.' },
    'relatorio.achatar': 'Acoplados: {comentarios} y {campos}.',
    'relatorio.achatar.comentarios': { one: '{n} comentario', other: '{n} comentarios' },
    'relatorio.achatar.campos': { one: '{n} campo', other: '{n} campos' },
    'relatorio.importarDados': 'Importado de {nome}.',
    'relatorio.linhasFinas': { one: 'Líneas finas corregidas en {n} página.', other: 'Líneas finas corregidas en {n} páginas.' },
    'relatorio.acessibilidade': { one: '{n} etiqueta; {problemas}.', other: '{n} etiquetas; {problemas}.' },
    'relatorio.acessibilidade.problemas': { one: '{n} problema', other: '{n} problemas' },
    'relatorio.acessibilidade.semMarcas': 'El documento no tiene etiquetas de accesibilidad.',
    'relatorio.marcarAcessibilidade': { one: 'El documento tiene ahora {n} etiqueta: {tipos}.', other: 'El documento tiene ahora {n} etiquetas: {tipos}.' },
    'painel.links.titulo': 'Vínculos del documento',
    'painel.links.pagina': 'Página {pagina} · {destino}',
    'painel.links.paraPagina': 'lleva a la página {pagina}',
    'painel.links.semDestino': 'sin destino',
    'painel.links.remover': 'Quitar',
    'painel.links.mudar': 'Llevar a la dirección o página de arriba',
    'painel.links.moldura': 'Darle el marco elegido arriba',
    'painel.links.levar': 'Llevarlo al texto seleccionado',
    'painel.links.selecaoNaPagina': 'Seleccione en la página {pagina} el texto adonde irá el vínculo.',
    'painel.links.semSelecao': 'Seleccione en la página el texto donde irá el vínculo.',
    'painel.links.semDestinoEscolhido': 'Escriba la dirección web o la página a la que lleva el vínculo.',
    'painel.a11y.problemas': 'Problemas',
    'painel.a11y.nenhumProblema': 'Ningún problema en las verificaciones hechas.',
    'painel.a11y.marcas': 'Etiquetas, en orden de lectura',
    'painel.a11y.cortadas': 'La lista muestra solo las primeras etiquetas.',
    'painel.a11y.tipo': 'Tipo de la etiqueta',
    'painel.a11y.alt': 'Texto alternativo',
    'painel.a11y.salvarAlt': 'Guardar el texto',
    'painel.a11y.subir': 'Leer antes',
    'painel.a11y.descer': 'Leer después',
    'painel.a11y.decorativa': 'Solo decoración',
    'painel.a11y.artefato': 'No es contenido',
    'painel.a11y.propriedade': 'Propiedad',
    'painel.a11y.propriedade.idioma': 'Idioma (como es-MX)',
    'painel.a11y.propriedade.titulo': 'Título',
    'painel.a11y.propriedade.texto-real': 'Texto que representa',
    'painel.a11y.propriedade.resumo': 'Resumen de la tabla',
    'painel.a11y.valor': 'Valor de la propiedad (vacío la quita)',
    'painel.a11y.salvarPropriedade': 'Guardar la propiedad',
    'painel.a11y.elemento': '{tipo} · página {pagina}',
    'painel.a11y.elementoSemPagina': '{tipo}',
    'painel.a11y.escopo': 'Alcance del encabezado',
    'painel.a11y.escopo.escolher': 'Elija el alcance',
    'painel.a11y.escopo.Row': 'Fila',
    'painel.a11y.escopo.Column': 'Columna',
    'painel.a11y.escopo.Both': 'Fila y columna',
    'painel.a11y.escopo.nenhum': 'Sin alcance (quitar)',
    'painel.a11y.desfazerTabela': 'Deshacer la tabla',
  },
};

const numero = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
const lista = (v: unknown): Record<string, unknown>[] =>
  Array.isArray(v) ? v.filter((x): x is Record<string, unknown> => typeof x === 'object' && x !== null && !Array.isArray(x)) : [];
const objeto = (v: unknown): Record<string, unknown> => (typeof v === 'object' && v !== null && !Array.isArray(v) ? (v as Record<string, unknown>) : {});

/** The encryption levels by the engine's names, in the form's order. */
export const NIVEIS = ['aes-256', 'aes-128', 'rc4-128', 'rc4-40'] as const;
const NOMES_DOS_NIVEIS: Record<string, string> = { 'aes-256': 'AES-256', 'aes-128': 'AES-128', 'rc4-128': 'RC4-128', 'rc4-40': 'RC4-40' };

/** What an operation after the twenty did, in a sentence of the language given; null for the others. */
export function palavrasDoMotor(operacao: string, relatorio: unknown, idioma: string): string | null {
  const r = objeto(relatorio);
  const t = (chave: string, p: Parametros = {}) => traduzir(DICIONARIO_DAS_FERRAMENTAS_DO_MOTOR, idioma, 'relatorio.' + chave, p);
  switch (operacao) {
    case 'extrair-paginas':
    case 'dividir-pdf': {
      const partes = lista(r['partes']);
      const paginas = partes.length === 1 && Array.isArray(partes[0]['paginas']) ? (partes[0]['paginas'] as unknown[]).length : 0;
      return t('partes', { n: partes.length, paginas: t('partes.paginas', { n: paginas }) });
    }
    case 'proteger-com-senha': {
      const nivel = NOMES_DOS_NIVEIS[String(r['nivel'])] ?? String(r['nivel'] ?? '');
      return t(r['pedeSenha'] === true ? 'proteger' : 'proteger.dono', { nivel });
    }
    case 'tirar-senha':
      return t('tirarSenha');
    case 'compactar':
      return t(r['reparado'] === true ? 'compactar.reparado' : 'compactar', { antes: formatarTamanho(idioma, numero(r['antes'])), depois: formatarTamanho(idioma, numero(r['depois'])) });
    case 'links': {
      const n = lista(r['links']).length;
      return n === 0 ? t('links.nenhum') : t('links', { n });
    }
    case 'editar-links':
      return t('editarLinks', { n: numero(r['feitas']) });
    case 'achatar':
      return t('achatar', { comentarios: t('achatar.comentarios', { n: numero(r['comentarios']) }), campos: t('achatar.campos', { n: numero(r['campos']) }) });
    case 'importar-dados':
      return t('importarDados', { nome: String(r['nome'] ?? '') });
    case 'corrigir-linhas-finas':
      return t('linhasFinas', { n: numero(r['paginas']) });
    case 'acessibilidade': {
      if (r['marcado'] !== true) return t('acessibilidade.semMarcas');
      const total = Object.values(objeto(r['tipos'])).reduce<number>((a, b) => a + numero(b), 0);
      return t('acessibilidade', { n: total, problemas: t('acessibilidade.problemas', { n: lista(r['problemas']).length }) });
    }
    case 'marcar-acessibilidade': {
      const tipos = Object.entries(objeto(r['tipos'])).filter(([, n]) => numero(n) > 0);
      const total = tipos.reduce((a, [, n]) => a + numero(n), 0);
      return t('marcarAcessibilidade', { n: total, tipos: tipos.map(([k, n]) => `${numero(n)} ${k}`).join(', ') });
    }
    default:
      return null;
  }
}

/** One new document of an extraction or a split. */
export interface ParteDaResposta {
  readonly bytes: Uint8Array;
  /** Its pages in the document it came from, from 1. */
  readonly paginas: readonly number[];
  readonly titulo: string;
}

/**
 * The new documents of an answer made of parts: the answer's bytes cut by
 * the sizes the report gives, in order; null when they do not add up to the
 * bytes or a part is not a PDF.
 */
export function partesDaResposta(relatorio: unknown, bytes: Uint8Array | null): ParteDaResposta[] | null {
  const partes = lista(objeto(relatorio)['partes']);
  if (!bytes || partes.length === 0) return null;
  const out: ParteDaResposta[] = [];
  let pos = 0;
  for (const p of partes) {
    const n = numero(p['tamanho']);
    if (!Number.isSafeInteger(n) || n < 5 || pos + n > bytes.length) return null;
    const b = bytes.subarray(pos, pos + n);
    if (String.fromCharCode(...b.subarray(0, 5)) !== '%PDF-') return null;
    out.push({ bytes: b, paginas: Array.isArray(p['paginas']) ? (p['paginas'] as unknown[]).map(numero) : [], titulo: typeof p['titulo'] === 'string' ? p['titulo'] : '' });
    pos += n;
  }
  return pos === bytes.length ? out : null;
}

/** The numbered names of `n` new documents made of the document `nome`. */
export function nomesDasPartes(nome: string, n: number, idioma: string): string[] {
  const base = nome.replace(/\.pdf$/i, '') || 'documento';
  return Array.from({ length: n }, (_, i) => traduzir(DICIONARIO_DAS_FERRAMENTAS_DO_MOTOR, idioma, 'relatorio.partes.nome', { nome: base, n: String(i + 1) }));
}

/** One link of the `links` report. */
export interface LinkDaLista {
  readonly pagina: number;
  readonly indice: number;
  readonly editavel: boolean;
  readonly endereco: string | null;
  readonly paraPagina: number | null;
}

export function linksDoRelatorio(relatorio: unknown): LinkDaLista[] {
  return lista(objeto(relatorio)['links']).map((l) => {
    const destino = objeto(l['destino']);
    return {
      pagina: numero(l['pagina']),
      indice: numero(l['indice']),
      editavel: l['editavel'] !== false,
      endereco: typeof destino['endereco'] === 'string' ? destino['endereco'] : null,
      paraPagina: typeof destino['pagina'] === 'number' ? destino['pagina'] : null,
    };
  });
}

/** A tag of the structure tree as the `acessibilidade` report lists it. */
export interface MarcaDaLista {
  readonly id: readonly [number, number];
  readonly tipo: string;
  readonly papel: string;
  readonly pagina: number | null;
  readonly pai: readonly [number, number] | null;
  readonly texto: string;
  readonly alt: string | null;
}

const idDe = (v: unknown): [number, number] | null =>
  Array.isArray(v) && v.length === 2 && v.every((x) => Number.isSafeInteger(x) && x >= 0) ? [v[0] as number, v[1] as number] : null;

export function marcasDoRelatorio(relatorio: unknown): MarcaDaLista[] {
  const out: MarcaDaLista[] = [];
  for (const e of lista(objeto(relatorio)['elementos'])) {
    const id = idDe(e['id']);
    if (!id) continue;
    out.push({
      id,
      tipo: String(e['tipo'] ?? ''),
      papel: String(e['papel'] ?? ''),
      pagina: typeof e['pagina'] === 'number' ? e['pagina'] : null,
      pai: idDe(e['pai']),
      texto: typeof e['texto'] === 'string' ? e['texto'] : '',
      alt: typeof e['alt'] === 'string' ? e['alt'] : null,
    });
  }
  return out;
}

/** The problems of the `acessibilidade` report, in its words. */
export function problemasDoRelatorio(relatorio: unknown): { codigo: string; texto: string }[] {
  return lista(objeto(relatorio)['problemas']).map((p) => ({ codigo: String(p['codigo'] ?? ''), texto: String(p['texto'] ?? '') }));
}

/** The properties a tag of this type is given from the panel: its language, title and the text it stands for; a table's summary too. */
export function propriedadesDaMarca(m: MarcaDaLista): readonly string[] {
  return m.papel === 'Table' ? ['idioma', 'titulo', 'texto-real', 'resumo'] : ['idioma', 'titulo', 'texto-real'];
}

/** The scopes a table header's tag can be given, by the engine's names; 'nenhum' takes it away. */
export const ESCOPOS = ['Row', 'Column', 'Both', 'nenhum'] as const;

/** The types a tag can be turned into from the panel: paragraph and the six heading levels. */
export const TIPOS_DE_TEXTO = ['P', 'H1', 'H2', 'H3', 'H4', 'H5', 'H6'] as const;

/**
 * The sibling before and after a tag in reading order: the nearest tag of
 * the list with the same parent, that a move can put it before or after.
 */
export function vizinhas(marcas: readonly MarcaDaLista[], i: number): { antes: MarcaDaLista | null; depois: MarcaDaLista | null } {
  const m = marcas[i];
  const mesmoPai = (x: MarcaDaLista) => (x.pai === null ? m.pai === null : m.pai !== null && x.pai[0] === m.pai[0] && x.pai[1] === m.pai[1]);
  let antes: MarcaDaLista | null = null;
  for (let k = i - 1; k >= 0; k--) {
    if (mesmoPai(marcas[k])) {
      antes = marcas[k];
      break;
    }
  }
  let depois: MarcaDaLista | null = null;
  for (let k = i + 1; k < marcas.length; k++) {
    if (mesmoPai(marcas[k])) {
      depois = marcas[k];
      break;
    }
  }
  return { antes, depois };
}
