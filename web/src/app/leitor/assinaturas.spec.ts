import { PDFDocument, PDFName } from 'pdf-lib';

import { fontesDaPagina, fontesReconhecidas } from './assinaturas';

/** The signatures of the fonts of a page, as the page sends them. */
const assinaturasDaPagina = async (bytes: Uint8Array, indice: number) => (await fontesDaPagina(bytes, indice)).fontes.map((f) => f.assinatura);

/** A one-page PDF whose resources hold the fonts given, each built from its dictionary entries. */
async function comFontes(fontes: Record<string, (doc: PDFDocument) => Record<string, unknown>>): Promise<Uint8Array> {
  const doc = await PDFDocument.create();
  const pagina = doc.addPage([200, 200]);
  for (const [nome, fazer] of Object.entries(fontes)) {
    pagina.node.setFontDictionary(PDFName.of(nome), doc.context.register(doc.context.obj(fazer(doc) as never)));
  }
  return doc.save();
}

const cmap = (corpo: string) => `/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n${corpo}\nendcmap end end`;

describe('the signatures of a page’s fonts', () => {
  it('reads a simple font through its encoding, its differences and its descriptor', async () => {
    const bytes = await comFontes({
      F1: (doc) => ({
        Type: 'Font',
        Subtype: 'TrueType',
        BaseFont: 'ABCDEF+Exemplo-BoldItalic',
        FirstChar: 97,
        Widths: [500, 0, 600, 700],
        Encoding: doc.context.obj({ Differences: [99, 'eacute', 'e'] }),
        FontDescriptor: doc.context.register(doc.context.obj({ Type: 'FontDescriptor', Flags: 32, ItalicAngle: -12, XHeight: 480 })),
      }),
    });
    expect(await assinaturasDaPagina(bytes, 0)).toEqual([
      // b has no width; c is named eacute, which is no single character; d became e.
      { fonte: 'ABCDEF+Exemplo-BoldItalic', larguras: [['a', 0.5], ['e', 0.7]], formas: ['a', 'e'], negrito: true, italico: true, angulo: -12, alturaX: 0.48, deSimbolos: false },
    ]);
  });

  it('reads a composite font through its ToUnicode map and both forms of its widths, once per name; Type 3 fonts are left out', async () => {
    const unicode = (doc: PDFDocument) =>
      doc.context.register(doc.context.flateStream(cmap('2 beginbfchar\n<0003> <0052>\n<0004> <D83DDE00>\nendbfchar\n1 beginbfrange\n<0010> <0012> <0073>\nendbfrange')));
    const composta = (doc: PDFDocument) => ({
      Type: 'Font',
      Subtype: 'Type0',
      BaseFont: 'Composta',
      Encoding: 'Identity-H',
      ToUnicode: unicode(doc),
      DescendantFonts: [doc.context.obj({ Type: 'Font', Subtype: 'CIDFontType2', W: [3, [650, 900], 16, 18, 400] })],
    });
    const bytes = await comFontes({
      F1: composta,
      F2: composta,
      F3: () => ({ Type: 'Font', Subtype: 'Type3', FirstChar: 97, Widths: [500] }),
    });
    expect(await assinaturasDaPagina(bytes, 0)).toEqual([
      { fonte: 'Composta', larguras: [['R', 0.65], ['😀', 0.9], ['s', 0.4], ['t', 0.4], ['u', 0.4]], formas: ['R', 's', 't'] },
    ]);
  });

  it('keeps for each letter of `formas` the first code that shows it, and whether the file embeds the program', async () => {
    const unicode = (doc: PDFDocument) =>
      doc.context.register(doc.context.flateStream(cmap('2 beginbfchar\n<0003> <0052>\n<0007> <0052>\nendbfchar\n1 beginbfrange\n<0010> <0011> <0073>\nendbfrange')));
    const programa = (doc: PDFDocument) => doc.context.register(doc.context.flateStream(new Uint8Array([0, 1, 0, 0])));
    const bytes = await comFontes({
      F1: (doc) => ({
        Type: 'Font',
        Subtype: 'Type0',
        BaseFont: 'Composta',
        Encoding: 'Identity-H',
        ToUnicode: unicode(doc),
        DescendantFonts: [
          doc.context.obj({
            Type: 'Font',
            Subtype: 'CIDFontType2',
            W: [3, [650], 7, [650], 16, 17, 400],
            FontDescriptor: doc.context.register(doc.context.obj({ Type: 'FontDescriptor', Flags: 32, FontFile2: programa(doc) })),
          }),
        ],
      }),
      F2: (doc) => ({
        Type: 'Font',
        Subtype: 'Type1',
        BaseFont: 'Simples',
        FirstChar: 97,
        Widths: [500, 0, 600, 700, 700],
        Encoding: doc.context.obj({ Differences: [99, 'eacute', 'e', 'e'] }),
        FontDescriptor: doc.context.register(doc.context.obj({ Type: 'FontDescriptor', Flags: 32 })),
      }),
    });
    const { fontes } = await fontesDaPagina(bytes, 0);
    expect(fontes.map((f) => [f.assinatura.fonte, f.assinatura.formas, Object.fromEntries(f.codigos), f.embutida])).toEqual([
      ['Composta', ['R', 's', 't'], { R: '0003', s: '0010', t: '0011' }, true],
      ['Simples', ['a', 'e'], { a: '61', e: '64' }, false],
    ]);
  });

  it('takes the engine’s names from its answer, and nothing from what is not one', () => {
    expect(fontesReconhecidas({ fontes: [['A', { familia: 'DejaVu Sans', mesmasMedidas: true, forma: 0.996 }], ['B', { mesmasMedidas: true }], 'C', ['D', { familia: 'Tinos', forma: null }]] })).toEqual([
      { fonte: 'A', familia: 'DejaVu Sans', mesmasMedidas: true, forma: 0.996 },
      { fonte: 'D', familia: 'Tinos', mesmasMedidas: false },
    ]);
    expect(fontesReconhecidas({ fontes: {} })).toEqual([]);
    expect(fontesReconhecidas(null)).toEqual([]);
  });
});
