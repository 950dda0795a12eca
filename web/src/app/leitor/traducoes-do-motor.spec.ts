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
