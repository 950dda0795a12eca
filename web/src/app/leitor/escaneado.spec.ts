import { comoMostrado, retanguloComoMostrado } from './comentarios-no-lugar';
import { ApoioDaLeitura, ChamarOMotor, FalhaDoEscaneado, aplicarTextoEscaneado, bytesDaFonteLida, bytesDaVariante, caixaComGiro, caixaSemGiro, comTextosNovos, etapaDoReconhecimento, falhaDoReconhecimento, girarRgba, lerAreaEscaneada, linhasLidas, quebrar, soOQueMudou } from './escaneado';
import { lerTrueType } from './fonte-truetype';

type Pedido = { operacao: string; opcoes: Record<string, unknown>; arquivos: Uint8Array[] };

/** An engine that answers from a list, one answer per call, and keeps what it was sent. */
function motor(respostas: unknown[]): { chamar: ChamarOMotor; pedidos: Pedido[] } {
  const pedidos: Pedido[] = [];
  const chamar: ChamarOMotor = async (operacao, opcoes, arquivos) => {
    pedidos.push({ operacao, opcoes: JSON.parse(JSON.stringify(opcoes)), arquivos: arquivos.map((a) => a.slice()) });
    const r = respostas.shift();
    return r instanceof Array ? { relatorio: r[0], bytes: r[1] } : { relatorio: r, bytes: null };
  };
  return { chamar, pedidos };
}

const AREA = { rgba: new Uint8Array([10, 20, 30, 255, 200, 210, 220, 255]), largura: 2, altura: 1, escala: 2, caixa: [5, 6, 1, 0.5] as const, rotacao: 0 };

function apoio(reconhecidas: { rgba?: Uint8Array } = {}): ApoioDaLeitura {
  return {
    reconhecer: async (rgba) => {
      reconhecidas.rgba = rgba.slice();
      return [{ texto: 'abc', cantos: [{ u: 0, v: 0 }, { u: 1, v: 1 }] }];
    },
    catalogo: async () => new Uint8Array([1, 2, 3]),
    arquivoDaFonte: async (chave) => new TextEncoder().encode(`arquivo de ${chave}`),
    desenhar: async (_chave, texto, _corpo, largura, altura) => new Uint8Array(largura * altura).fill(texto.length),
  };
}

describe('reading a scanned area', () => {
  it('answers the drawings and font files asked for as ranges into one package each, until the lines come', async () => {
    const { chamar, pedidos } = motor([
      { invertida: false },
      { precisa: { desenhos: [{ fonte: 'a', texto: 'xy', corpo: 10, largura: 2, altura: 2, base: 1 }, { fonte: 'b', texto: 'z', corpo: 10, largura: 3, altura: 1, base: 1 }] } },
      { precisa: { fontes: ['a', 'b'] } },
      [{ linhas: [{ texto: 'abc', caixa: { x: 1, y: 2, width: 3, height: 4 }, tamanho: 11, negrito: true }], fontes: [{ chave: 'doc-0', dados: [1, 2] }] }, new Uint8Array([5, 6, 7])],
    ]);
    const { lido, fontes: pacoteLido } = await lerAreaEscaneada(chamar, AREA, apoio());
    expect(linhasLidas(lido)).toEqual([{ texto: 'abc', caixa: [1, 2, 3, 4], tamanho: 11, negrito: true }]);
    // The last answer's package holds the document fonts its report names.
    expect([...(bytesDaFonteLida(lido, pacoteLido, 'doc-0') ?? [])]).toEqual([6, 7]);
    expect(bytesDaFonteLida(lido, pacoteLido, 'outra')).toBeNull();
    expect(pedidos.map((p) => p.operacao)).toEqual(['ler-area', 'ler-area', 'ler-area', 'ler-area']);
    expect(pedidos[0].opcoes).toEqual({ largura: 2, altura: 1, etapa: 'fundo' });
    const ultimo = pedidos[3];
    expect(ultimo.opcoes['desenhos']).toEqual([
      { fonte: 'a', texto: 'xy', corpo: 10, largura: 2, altura: 2, base: 1, dados: [0, 4] },
      { fonte: 'b', texto: 'z', corpo: 10, largura: 3, altura: 1, base: 1, dados: [4, 3] },
    ]);
    expect([...ultimo.arquivos[2]]).toEqual([2, 2, 2, 2, 1, 1, 1]);
    const fontes = ultimo.opcoes['fontes'] as { chave: string; dados: [number, number] }[];
    expect(fontes.map((f) => new TextDecoder().decode(ultimo.arquivos[3].subarray(f.dados[0], f.dados[0] + f.dados[1])))).toEqual(['arquivo de a', 'arquivo de b']);
    expect(ultimo.opcoes).toMatchObject({ escala: 2, caixa: [5, 6, 1, 0.5], catalogo: 1, pacoteDeDesenhos: 2, pacoteDeFontes: 3, invertida: false });
    expect([...ultimo.arquivos[1]]).toEqual([1, 2, 3]);
  });

  it('sends and recognises the pixels inverted when the stage finds light text on dark, and leaves the caller’s pixels alone', async () => {
    const visto: { rgba?: Uint8Array } = {};
    const { chamar, pedidos } = motor([{ invertida: true }, { linhas: [] }]);
    await lerAreaEscaneada(chamar, AREA, apoio(visto));
    expect([...visto.rgba!]).toEqual([245, 235, 225, 255, 55, 45, 35, 255]);
    expect([...pedidos[1].arquivos[0]]).toEqual([...visto.rgba!]);
    expect(pedidos[1].opcoes['invertida']).toBe(true);
    expect([...AREA.rgba]).toEqual([10, 20, 30, 255, 200, 210, 220, 255]);
  });

  it.each([
    ['an engine that keeps asking', Array.from({ length: 8 }, () => ({ precisa: { fontes: ['a'] } })), 'escaneado.semFim'],
    ['an answer that is not a report', ['não'], 'escaneado.semResposta'],
    ['a report without lines', [{ blocos: [] }], 'escaneado.semResposta'],
  ])('gives up on %s', async (_nome, respostas, chave) => {
    const { chamar, pedidos } = motor([{ invertida: false }, ...respostas]);
    await expect(lerAreaEscaneada(chamar, AREA, apoio())).rejects.toEqual(new FalhaDoEscaneado(chave));
    expect(pedidos.length).toBeLessThanOrEqual(7);
  });

  it('does not call the engine on an area with no recognised text', async () => {
    const { chamar, pedidos } = motor([{ invertida: false }]);
    const sem = { ...apoio(), reconhecer: async () => [] };
    await expect(lerAreaEscaneada(chamar, AREA, sem)).rejects.toEqual(new FalhaDoEscaneado('escaneado.semLinhas'));
    expect(pedidos).toHaveLength(1);
  });
});

describe('applying new text', () => {
  it('answers the widths asked for, once, and leaves out what the page cannot measure', async () => {
    const variantes = [{ chave: 'v0', dados: [1, 2] }];
    const { chamar, pedidos } = motor([
      [{ precisa: { medidas: [{ fonte: 'v0', textos: ['ab', 'c'] }, { fonte: 'sem', textos: ['d'] }] }, variantes }, new Uint8Array([9, 8, 7])],
      [{ rascunhos: [{ rascunho: { subtype: 'square' } }], blocos: [], variantes }, new Uint8Array([9, 8, 7])],
    ]);
    const medidos: string[] = [];
    const aplicado = await aplicarTextoEscaneado(chamar, { linhas: [] }, new Uint8Array([4, 4]), async (fonte, textos, vs, pacote) => {
      medidos.push(`${fonte}:${[...(bytesDaVariante(vs, pacote, fonte) ?? [])].join(',')}`);
      return fonte === 'sem' ? null : textos.map((t) => (t === 'c' ? null : t.length / 2));
    });
    expect(medidos).toEqual(['v0:8,7', 'sem:']);
    expect(pedidos[0].opcoes).toEqual({ lido: { linhas: [] } });
    expect(pedidos[1].opcoes['medidas']).toEqual([{ fonte: 'v0', larguras: [['ab', 1]] }]);
    // Both calls carry the read area's document fonts.
    expect(pedidos.map((p) => p.arquivos.map((a) => [...a]))).toEqual([[[4, 4]], [[4, 4]]]);
    expect(aplicado.rascunhos).toEqual([{ subtype: 'square' }]);
    expect([...aplicado.pacote]).toEqual([9, 8, 7]);
  });

  it.each([
    ['fits on one row', 'ab cd', 10, ['ab cd']],
    ['breaks at the last space that fits', 'ab cd ef', 5, ['ab cd', 'ef']],
    ['keeps a word wider than the box on its own row', 'abcdefgh ij', 4, ['abcdefgh', 'ij']],
    ['keeps an empty paragraph', '', 4, ['']],
  ])('breaks a paragraph that %s', (_nome, texto, caixa, linhas) => {
    expect(quebrar(texto, caixa, (t) => t.length)).toEqual(linhas);
  });

  it('replaces only the texts given, line by line', () => {
    const lido = { papel: [1, 2, 3], linhas: [{ texto: 'a', tamanho: 9 }, { texto: 'b', tamanho: 10 }] };
    expect(comTextosNovos(lido, ['A'])).toEqual({ papel: [1, 2, 3], linhas: [{ texto: 'A', tamanho: 9 }, { texto: 'b', tamanho: 10 }] });
  });

  it.each([
    ['past the package', [2, 5]],
    ['empty', [0, 0]],
    ['not whole', [0.5, 1]],
    ['not a pair', [0]],
  ])('finds no variant whose range is %s', (_nome, dados) => {
    expect(bytesDaVariante([{ chave: 'v', dados }], new Uint8Array(4), 'v')).toBeNull();
  });
});

describe('areas of turned pages', () => {
  // A 200 × 300 pt page turned by 0 to 3 quarters, as the viewer turns it.
  it.each([0, 1, 2, 3])('turns a box as the viewer shows the page turned %i quarters, and back', (giro) => {
    const f = { largura: 200, altura: 300, giro };
    const caixa = [10, 20, 30, 40] as const;
    const [x0, y0, x1, y1] = retanguloComoMostrado([10, 20, 40, 60], f);
    expect(caixaComGiro(caixa, f)).toEqual([x0, y0, x1 - x0, y1 - y0]);
    expect(caixaSemGiro(caixaComGiro(caixa, f), f)).toEqual([...caixa]);
  });

  it.each([0, 1, 2, 3])('turns a picture of the unturned page as the viewer shows it turned %i quarters', (giro) => {
    // 3 × 2 pixels, each holding its own number; each lands where the viewer shows its middle.
    const rgba = new Uint8Array(3 * 2 * 4).map((_, i) => Math.floor(i / 4));
    const g = girarRgba(rgba, 3, 2, giro);
    expect([g.largura, g.altura]).toEqual(giro % 2 ? [2, 3] : [3, 2]);
    for (let y = 0; y < 2; y++) {
      for (let x = 0; x < 3; x++) {
        const [mx, my] = comoMostrado([x + 0.5, y + 0.5], { largura: 3, altura: 2, giro });
        expect(g.rgba[(Math.floor(my) * g.largura + Math.floor(mx)) * 4], `${x},${y}`).toBe(y * 3 + x);
      }
    }
  });
});

describe('the TrueType faces the answer is painted in', () => {
  it.each([
    ['nothing', new Uint8Array(0)],
    ['a cut directory', new Uint8Array([0, 1, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0])],
    ['text', new TextEncoder().encode('not a font at all, but long enough')],
  ])('reads no face from %s', (_nome, bytes) => {
    expect(lerTrueType(bytes)).toBeNull();
  });
});

describe('painting only what changed', () => {
  const quadrado = (linha: number) => ({ subtype: 'square', linha });
  const texto = (linhas: number[]) => ({ subtype: 'free-text', linhas });
  it('keeps the records of the changed lines and of the paragraphs they are set in again', () => {
    // Lines 0 and 1 a paragraph set as one record, lines 2 and 3 each alone.
    const rascunhos = [quadrado(0), quadrado(1), quadrado(2), quadrado(3), texto([0, 1]), texto([2]), texto([3])];
    const aplicado = { rascunhos, linhasDosRascunhos: [[0], [1], [2], [3], [0, 1], [2], [3]], variantes: [], pacote: new Uint8Array() };
    const so = (mudadas: number[]) => soOQueMudou(aplicado, new Set(mudadas)).rascunhos;
    expect(so([3])).toEqual([quadrado(3), texto([3])]);
    // A change in the paragraph's second line paints the whole paragraph again.
    expect(so([1])).toEqual([quadrado(0), quadrado(1), texto([0, 1])]);
    expect(so([])).toEqual([]);
    // An answer that does not name its lines is painted whole.
    const semLinhas = { rascunhos, variantes: [], pacote: new Uint8Array() };
    expect(soOQueMudou(semLinhas, new Set([3])).rascunhos).toEqual(rascunhos);
    expect(soOQueMudou({ ...aplicado, linhasDosRascunhos: [null, [1], [2], [3], [0, 1], [2], [3]] }, new Set([3])).rascunhos).toEqual([quadrado(0), quadrado(3), texto([3])]);
  });

  it('sends the width of each new text in the standard face when the area has no catalogue face, as pdf-lib measures it', async () => {
    const linhas = [
      { texto: 'Contas da casa', negrito: false, tamanho: 12 },
      { texto: 'Total', negrito: true, tamanho: 10 },
      { texto: 'ação €', negrito: false, tamanho: 9 },
      { texto: '漢字', negrito: false, tamanho: 9 },
    ];
    const { PDFDocument, StandardFonts } = await import('pdf-lib');
    const doc = await PDFDocument.create();
    const [comum, negrito] = await Promise.all([doc.embedFont(StandardFonts.TimesRoman), doc.embedFont(StandardFonts.TimesRomanBold)]);
    const resposta = { rascunhos: [], variantes: [], blocos: [] };
    const sem = motor([resposta]);
    await aplicarTextoEscaneado(sem.chamar, { familia: 'times', linhas, semCatalogo: true }, new Uint8Array(), async () => null);
    expect(sem.pedidos[0].opcoes['larguraPadrao']).toEqual([comum.widthOfTextAtSize('Contas da casa', 12), negrito.widthOfTextAtSize('Total', 10), comum.widthOfTextAtSize('ação €', 9), null]);
    // With a catalogue face the engine sets no line in a standard face.
    const com = motor([resposta]);
    await aplicarTextoEscaneado(com.chamar, { familia: 'helvetica', linhas, catalogo: { comum: {}, negrito: {} } }, new Uint8Array(), async () => null);
    expect(com.pedidos[0].opcoes).not.toHaveProperty('larguraPadrao');
  });

  it('reads the lines of each record from the answer', async () => {
    const { chamar } = motor([{ rascunhos: [{ rascunho: { subtype: 'square' }, linhas: [0] }, { rascunho: { subtype: 'free-text' }, linhas: 'x' }], variantes: [], blocos: [] }]);
    const r = await aplicarTextoEscaneado(chamar, { linhas: [] }, new Uint8Array(), async () => null);
    expect(r.linhasDosRascunhos).toEqual([[0], null]);
  });
});

describe('the text recognition in the page', () => {
  const te = (chave: string, p?: Readonly<Record<string, unknown>>) => `${chave}${p ? ' ' + JSON.stringify(p) : ''}`;
  it('says each step, with the share done when it is known', () => {
    expect(etapaDoReconhecimento({ etapa: 'carregando', feito: 0, total: null }, te)).toEqual({ texto: 'escaneado.carregando', fracao: null });
    const parte = etapaDoReconhecimento({ etapa: 'carregando', feito: 5 * 1024 * 1024, total: 20 * 1024 * 1024 }, te);
    expect(parte?.fracao).toBe(0.25);
    expect(parte?.texto).toBe('escaneado.carregandoParte {"feito":"5","total":"20"}');
    expect(etapaDoReconhecimento({ etapa: 'detectando' }, te)).toEqual({ texto: 'escaneado.detectando', fracao: null });
    expect(etapaDoReconhecimento({ etapa: 'reconhecendo', feito: 6, total: 12 }, te)).toEqual({ texto: 'escaneado.reconhecendo {"feito":6,"total":12}', fracao: 0.5 });
    expect(etapaDoReconhecimento({ etapa: 'outra' }, te)).toBeNull();
  });

  it('names what failed to load', () => {
    const erro = (detalhe: unknown) => Object.assign(new Error('English text'), { detalhe });
    const rec = '/ocr/PP-OCRv6_small_rec_onnx_infer.tar';
    const det = '/ocr/PP-OCRv6_small_det_onnx_infer.tar';
    expect(falhaDoReconhecimento(erro({ tipo: 'download', arquivo: rec, status: 404 }), te)).toBe(
      `escaneado.semArquivoDoOcr {"qual":"escaneado.modeloDeReconhecimento","arquivo":"${rec}","status":404}`,
    );
    expect(falhaDoReconhecimento(erro({ tipo: 'download', arquivo: det, status: null }), te)).toBe(`escaneado.arquivoDoOcrInacessivel {"qual":"escaneado.modeloDeDeteccao","arquivo":"${det}"}`);
    expect(falhaDoReconhecimento(erro({ tipo: 'arquivo', arquivo: det, membro: 'inference.yml' }), te)).toBe(
      `escaneado.arquivoDoOcrIncompleto {"qual":"escaneado.modeloDeDeteccao","arquivo":"${det}","membro":"inference.yml"}`,
    );
    expect(falhaDoReconhecimento(erro({ tipo: 'modelo', arquivo: rec, achado: 'X', esperado: 'Y' }), te)).toBe(
      `escaneado.outroModeloDoOcr {"qual":"escaneado.modeloDeReconhecimento","arquivo":"${rec}","achado":"X","esperado":"Y"}`,
    );
    expect(falhaDoReconhecimento(erro({ tipo: 'runtime', arquivo: '/ort/ort.wasm.min.mjs' }), te)).toBe('escaneado.semExecucaoDoOcr {"arquivo":"/ort/ort.wasm.min.mjs"}');
    expect(falhaDoReconhecimento(new Error('Timed out'), te)).toBe('escaneado.ocrFalhou {"motivo":"Timed out"}');
  });
});
