import { PDFDocument, PDFName, PDFString } from 'pdf-lib';

import { AnotacaoDoVisor, comAparenciasDoMotor, enderecoDoLink, listaDeComentarios } from './comentarios';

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

  it("has the engine draw again, in one edit, the comments the viewer drew, of the kinds it draws and no reply; one by one when it refuses them together", async () => {
    const doc = await PDFDocument.create();
    const comentario = (subtipo: string, nm: string) =>
      doc.context.register(doc.context.obj({ Type: 'Annot', Subtype: subtipo, Rect: [0, 0, 10, 10], NM: PDFString.of(nm) }));
    doc.addPage().node.set(PDFName.of('Annots'), doc.context.obj([comentario('Square', 'a'), comentario('Stamp', 'b'), comentario('Popup', 'a2')]));
    const resposta = doc.context.register(doc.context.obj({ Type: 'Annot', Subtype: 'Text', Rect: [0, 0, 0, 0], NM: PDFString.of('r'), IRT: doc.context.obj([]) }));
    doc.addPage().node.set(PDFName.of('Annots'), doc.context.obj([comentario('Square', 'z'), comentario('Ink', 'c'), resposta]));
    // Both as the viewer writes files and in object streams.
    for (const bytes of [await doc.save({ useObjectStreams: false }), await doc.save()]) {
      const pedidos: unknown[] = [];
      const feito = new Uint8Array([1]);
      const motor = (recusarJuntos: boolean) => async (operacao: string, opcoes: unknown) => {
        pedidos.push([operacao, opcoes]);
        const acoes = (opcoes as { acoes: unknown[] }).acoes;
        if (recusarJuntos && acoes.length > 1) throw new Error('recusado');
        return { relatorio: { feitas: acoes.length }, bytes: feito };
      };
      const nomes = new Set(['a', 'b', 'a2', 'c', 'r']);
      expect(await comAparenciasDoMotor(bytes, nomes, motor(false), 'x.pdf')).toBe(feito);
      const redesenhar = (pagina: number, indice: number) => ({ tipo: 'redesenhar', pagina, indice });
      expect(pedidos).toEqual([['editar-comentarios', { nome: 'x.pdf', acoes: [redesenhar(1, 0), redesenhar(2, 1)] }]]);
      pedidos.length = 0;
      expect(await comAparenciasDoMotor(bytes, nomes, motor(true), 'x.pdf')).toBe(feito);
      expect(pedidos.map((p) => (p as [string, { acoes: unknown[] }])[1].acoes)).toEqual([[redesenhar(1, 0), redesenhar(2, 1)], [redesenhar(1, 0)], [redesenhar(2, 1)]]);
      // Nothing the viewer drew: the engine is not asked.
      pedidos.length = 0;
      expect(await comAparenciasDoMotor(bytes, new Set(['outro']), motor(false), 'x.pdf')).toBe(bytes);
      expect(pedidos).toEqual([]);
      // A comment the page made under usage rights is drawn as still being made; the others as they were.
      await comAparenciasDoMotor(bytes, nomes, motor(false), 'x.pdf', [{ pagina: 2, indice: 1 }, { pagina: 1, indice: 2 }]);
      expect(pedidos).toEqual([['editar-comentarios', { nome: 'x.pdf', acoes: [redesenhar(1, 0), { ...redesenhar(2, 1), criado: true }] }]]);
    }
  });
});
