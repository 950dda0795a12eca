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

  it('give each sentence one English and one Spanish text of its own', () => {
    const pares = traducoesDoMotor();
    expect(new Set(pares.map(([pt]) => pt)).size).toBe(pares.length);
    for (const [pt, en, es] of pares) {
      expect(en.trim() !== '' && es.trim() !== '' && en !== pt && es !== pt && en !== es, pt).toBe(true);
    }
  });
});
