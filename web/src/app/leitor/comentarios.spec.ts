import { AnotacaoDoVisor, enderecoDoLink, listaDeComentarios } from './comentarios';

const em = (type: number, pageIndex: number, y: number, extra: Partial<AnotacaoDoVisor> = {}): AnotacaoDoVisor => ({
  type,
  pageIndex,
  rect: { origin: { x: 10, y } },
  ...extra,
});

describe('the comments list', () => {
  it('keeps only comments, by page and then from the top down, equal tops in their order', () => {
    const lista = listaDeComentarios([
      em(1, 1, 50, { contents: 'segunda', author: 'Ana' }),
      em(2, 0, 10),
      em(3, 0, 300, { contents: 'a\r\nb\rc' }),
      em(17, 0, 100, { contents: 'anexo.txt', author: '' }),
      em(16, 0, 5),
      em(20, 0, 6),
      em(9, 0, 300),
      em(0, 0, 1),
    ]);
    expect(lista).toEqual([
      { pagina: 1, tipo: 'FileAttachment', conteudo: 'anexo.txt', autor: null },
      { pagina: 1, tipo: 'FreeText', conteudo: 'a\nb\nc', autor: null },
      { pagina: 1, tipo: 'Highlight', conteudo: null, autor: null },
      { pagina: 2, tipo: 'Text', conteudo: 'segunda', autor: 'Ana' },
    ]);
  });

  it('opens outside only web, e-mail and phone addresses', () => {
    const casos: [string, string | null][] = [
      [' https://example.org/a%20b ', 'https://example.org/a%20b'],
      ['HTTP://Example.org', 'http://example.org/'],
      ['mailto:ana@example.org', 'mailto:ana@example.org'],
      ['tel:+5511999999999', 'tel:+5511999999999'],
      ['javascript:alert(1)', null],
      ['file:///etc/passwd', null],
      ['data:text/html,oi', null],
      ['/relativo', null],
      ['', null],
    ];
    for (const [uri, esperado] of casos) expect(enderecoDoLink(uri)).toBe(esperado);
  });
});
