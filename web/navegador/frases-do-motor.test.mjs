// The worker's sentences a person meets, read from its sources, each with
// its English and Spanish on the page: the notes of a damaged file, of the
// hidden-data survey, of a broken signature, of filling in a form, of the
// accessibility check, of the object list and of the comment and link
// editors, and (in Spanish: English shows the check's own
// message) the findings of the PDF/A check. A sentence the worker gains
// without a translation here fails this file, named.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

import { describe, expect, it } from 'vitest';

const FUNCOES = new URL('../../libs/tolvanesk-motor/src/funcoes/', import.meta.url).pathname;

/** The string literals of a C++ source, adjacent ones joined, in order; comments left out. */
function literais(arquivo) {
  const src = readFileSync(join(FUNCOES, arquivo), 'utf8');
  const out = [];
  let atual = null;
  let i = 0;
  while (i < src.length) {
    const c = src[i];
    if (c === '/' && src[i + 1] === '/') i = src.indexOf('\n', i) < 0 ? src.length : src.indexOf('\n', i);
    else if (c === '/' && src[i + 1] === '*') i = src.indexOf('*/', i) + 2;
    else if (c === "'") i = src.indexOf("'", i + (src[i + 1] === '\\' ? 3 : 2)) + 1;
    else if (c === '"') {
      let j = i + 1;
      while (src[j] !== '"') j += src[j] === '\\' ? 2 : 1;
      const texto = JSON.parse(src.slice(i, j + 1));
      atual = atual === null ? { texto, inicio: i } : { ...atual, texto: atual.texto + texto };
      i = j + 1;
      continue;
    } else if (/\s/.test(c)) {
      i++;
      continue;
    } else i++;
    if (atual) out.push(atual);
    atual = null;
  }
  if (atual) out.push(atual);
  return out;
}

/** A sentence: a capital first and a full stop last. */
const frase = (t) => /^[A-ZÁÉÍÓÚÂÊÔÃÕÇ]/.test(t.trim()) && t.trim().endsWith('.');

/** What each file of the worker says that the page must translate. */
const FRASES = {
  'avisos.cpp': (l) => l.filter((x) => frase(x.texto)),
  'compactar.cpp': (l) => l.filter((x) => x.texto.startsWith('O arquivo estava danificado')),
  'oculto.cpp': (l) => l.filter((x) => frase(x.texto) || x.texto.startsWith('as categorias escolhidas')),
  'assinaturas_quebradas.cpp': (l) => l.filter((x) => frase(x.texto)),
  'objetos.cpp': (l) => l.filter((x) => frase(x.texto) || x.texto.startsWith('os objetos da página não puderam ser lidos')),
  'editar_comentarios.cpp': (l) => l.filter((x) => frase(x.texto) || x.texto.startsWith('corDaBorda: a caixa de texto')),
  'editar_links.cpp': (l) => l.filter((x) => x.texto.startsWith('endereco: escolha')),
  'formulario.cpp': (l) => l.filter((x) => frase(x.texto)),
  'texto/editar.cpp': (l) => l.filter((x) => x.texto.includes('continua nas versões anteriores do arquivo')),
  'preparar_formulario.cpp': (l) => l.filter((x) => x.texto.includes('continua nas versões anteriores do arquivo')),
  'acessibilidade.cpp': (l) => l.filter((x) => frase(x.texto)),
};

/**
 * The worker's sentence as a pattern: each value it puts in (`{}`, `{:g}`,
 * `{nome}`) any text, and what follows a lead (a sentence that ends in a
 * space, another put after it) any text too.
 */
const padrao = (t) => {
  const partes = t.replace(/\s+/g, ' ').trimStart().split(/\{[^}]*\}/).map((p) => p.replace(/[.*+?^${}()|[\]\\]/g, '\\$&'));
  return new RegExp(`^${partes.join('[\\s\\S]+?').replace(/ $/, ' [\\s\\S]+')}$`);
};
/** A registered sentence with each of its values given. */
const exemplo = (t) => t.replace(/\{[A-Za-z0-9_]+\}/g, '7').replace(/\s+/g, ' ').trim();

describe("the worker's sentences on the English and Spanish page", async () => {
  const { traduzirDoServidor } = await import('../src/app/idioma/servidor.ts');
  const { traducoesDoMotor } = await import('../src/app/leitor/traducoes-do-motor.ts');
  const { traducoesDoPdfa } = await import('../src/app/leitor/traducoes-do-pdfa.ts');
  const registradas = traducoesDoMotor().map(([pt]) => exemplo(pt));
  const doPdfa = traducoesDoPdfa().map(([pt]) => exemplo(pt));

  /** The worker's sentences that no registered sentence renders in `idiomas`. */
  const semTraducao = (frases, entre, idiomas) =>
    frases.filter((f) => {
      const p = padrao(f);
      const achada = entre.find((r) => p.test(r));
      return !achada || idiomas.some((i) => traduzirDoServidor(achada, i) === achada);
    });

  it('every note and refusal of these files has its English and Spanish', () => {
    for (const [arquivo, escolher] of Object.entries(FRASES)) {
      const frases = escolher(literais(arquivo)).map((x) => x.texto);
      expect(frases.length, arquivo).toBeGreaterThan(0);
      expect(semTraducao(frases, registradas, ['en-US', 'es-MX']), arquivo).toEqual([]);
    }
  });

  it("every refusal the page's tools say before sending has its English and Spanish", () => {
    // Each `erro:` of the catalogue, a value put in (`${...}`) as any text.
    const src = readFileSync(new URL('../src/app/leitor/catalogo-de-ferramentas.ts', import.meta.url), 'utf8');
    const frases = [...src.matchAll(/\berro: (?:'([^']*)'|"([^"]*)"|`([^`]*)`)/g)].map((m) => (m[1] ?? m[2] ?? m[3]).replace(/\$\{[^}]*\}/g, '{}'));
    expect(frases.length).toBeGreaterThan(40);
    // Each with its values given, as the person meets it.
    const comValores = [...new Set(frases)].map((f) => f.replace(/\{\}/g, '7'));
    expect(comValores.filter((f) => ['en-US', 'es-MX'].some((i) => traduzirDoServidor(f, i) === f))).toEqual([]);
  });

  it("every finding of the PDF/A check has its Spanish, and the check's last word too", () => {
    // Its two tables pair the check's message (or clause) with the Portuguese sentence.
    const src = readFileSync(join(FUNCOES, 'pdfa_textos.cpp'), 'utf8');
    const todos = literais('pdfa_textos.cpp');
    const daTabela = (nome) => {
      const inicio = src.indexOf(`${nome}[] = {`);
      const fim = src.indexOf('};', inicio);
      expect(inicio, nome).toBeGreaterThan(0);
      return todos.filter((x) => x.inicio > inicio && x.inicio < fim).filter((_, i) => i % 2 === 1);
    };
    const frases = [...daTabela('finding_sentences'), ...daTabela('clause_sentences'), todos.at(-1)].map((x) => x.texto);
    expect(frases.at(-1)).toBe('O arquivo não segue uma regra do PDF/A.');
    expect(frases.length).toBeGreaterThan(170);
    expect(semTraducao(frases, doPdfa, ['es-MX'])).toEqual([]);
  });

  it('a value that is a sentence of its own is in the page language too', () => {
    const casos = [
      ['O arquivo estava danificado: não foi possível ler o conteúdo da página 3, que ficou de fora do arquivo gravado.', 'en-US', 'The file was damaged: the content of page 3 could not be read and was left out of the file written.'],
      ['O arquivo estava danificado: não foi possível ler uma anotação da página 2, e gravá-lo deixaria a página em branco; nada foi gravado.', 'es-MX', 'El archivo estaba dañado: no se pudo leer una anotación de la página 2, y grabarlo dejaría la página en blanco; no se grabó nada.'],
      ['O arquivo estava danificado: não foi possível ler o conteúdo da página 3, que ficaria de fora do arquivo gravado; nada foi gravado.', 'es-MX', 'El archivo estaba dañado: no se pudo leer el contenido de la página 3, que quedaría fuera del archivo grabado; no se grabó nada.'],
      ['Não deu para salvar: o disco só permite leitura', 'en-US', 'Couldn’t save: the disk is read-only'],
      ['relatorio.pdf: 1 link levava a páginas que ficaram de fora; ele não leva mais a lugar nenhum', 'en-US', 'relatorio.pdf: 1 link led to pages that were left out; it leads nowhere now'],
      ['A fonte Helvetica não está embutida.', 'es-MX', 'La fuente Helvetica no está incrustada.'],
      [
        'O formulário ficou como foi montado ao retirar o XFA. Um campo de tipo desconhecido ficou em branco.',
        'es-MX',
        'El formulario quedó como se armó al quitar el XFA. Un campo de tipo desconocido quedó en blanco.',
      ],
      ['A assinatura digital «Assinatura1» deixa de valer no PDF novo: a mudança a invalida.', 'es-MX', 'La firma digital «Assinatura1» deja de valer en el PDF nuevo: el cambio la invalida.'],
    ];
    for (const [texto, idioma, esperado] of casos) expect(traduzirDoServidor(texto, idioma), texto).toBe(esperado);
  });
});
