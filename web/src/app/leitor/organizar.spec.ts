import { PDFArray, PDFDict, PDFDocument, PDFName, PDFNumber, PDFRef } from 'pdf-lib';

import { PassoDeOrganizar, RecusaDeOrganizar, organizar } from './organizar';

// Bytes of a text of one-byte characters (the test environment's own
// TextEncoder gives arrays pdf-lib does not take for its own).
const bytesDe = (s: string) => Uint8Array.from(s, (c) => c.charCodeAt(0));

// Four pages under two intermediate nodes that give them their size, their
// font and (for the second node) a rotation; an outline entry points at page
// 2 and page 2 carries a text field of the form. Each page draws its name.
function livro(): Uint8Array {
  const objetos: string[] = [
    '<< /Type /Catalog /Pages 2 0 R /Outlines 20 0 R /AcroForm << /Fields [30 0 R] >> >>',
    '<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 4 >>',
    '<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 6 0 R] /Count 2 /MediaBox [0 0 300 400] /Resources << /Font << /F1 9 0 R >> >> >>',
    '<< /Type /Pages /Parent 2 0 R /Kids [7 0 R 8 0 R] /Count 2 /MediaBox [0 0 500 200] /Rotate 90 /Resources << /Font << /F1 9 0 R >> >> >>',
    '<< /Type /Page /Parent 3 0 R /Contents 11 0 R >>',
    '<< /Type /Page /Parent 3 0 R /Contents 12 0 R /Annots [30 0 R] >>',
    '<< /Type /Page /Parent 4 0 R /Contents 13 0 R >>',
    '<< /Type /Page /Parent 4 0 R /Contents 14 0 R >>',
    '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>',
  ];
  const corpo = (n: number) => `BT /F1 12 Tf 20 20 Td (PAGINA${n}) Tj ET`;
  const extras: Record<number, string> = {
    11: `<< /Length ${corpo(1).length} >>\nstream\n${corpo(1)}\nendstream`,
    12: `<< /Length ${corpo(2).length} >>\nstream\n${corpo(2)}\nendstream`,
    13: `<< /Length ${corpo(3).length} >>\nstream\n${corpo(3)}\nendstream`,
    14: `<< /Length ${corpo(4).length} >>\nstream\n${corpo(4)}\nendstream`,
    20: '<< /Type /Outlines /First 21 0 R /Last 21 0 R /Count 1 >>',
    21: '<< /Title (Segunda) /Parent 20 0 R /Dest [6 0 R /Fit] >>',
    30: '<< /Type /Annot /Subtype /Widget /FT /Tx /T (campo) /Rect [10 10 100 30] /P 6 0 R >>',
  };
  let texto = '%PDF-1.7\n';
  const posicoes: [number, number][] = [];
  const todos: [number, string][] = [...objetos.map((o, i) => [i + 1, o] as [number, string]), ...Object.entries(extras).map(([n, o]) => [Number(n), o] as [number, string])];
  for (const [n, o] of todos) {
    posicoes.push([n, texto.length]);
    texto += `${n} 0 obj\n${o}\nendobj\n`;
  }
  const maior = Math.max(...todos.map(([n]) => n));
  const xref = texto.length;
  texto += `xref\n0 ${maior + 1}\n`;
  const por = new Map(posicoes);
  for (let n = 0; n <= maior; n++) texto += por.has(n) ? `${String(por.get(n)).padStart(10, '0')} 00000 n \n` : '0000000000 65535 f \n';
  texto += `trailer\n<< /Size ${maior + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return bytesDe(texto);
}

async function outro(nomes: string[]): Promise<Uint8Array> {
  const d = await PDFDocument.create();
  for (const n of nomes) d.addPage([200, 200]).drawText(n, { x: 10, y: 10, size: 12 });
  return d.save({ useObjectStreams: false });
}

/** Each page of the result: its marker, its media box and its rotation. */
async function paginas(bytes: Uint8Array): Promise<{ nome: string; caixa: number[]; giro: number }[]> {
  const d = await PDFDocument.load(bytes);
  return d.getPages().map((p) => {
    const conteudo = p.node.Contents();
    const fluxo = conteudo as unknown as { getContents?: () => Uint8Array } | undefined;
    const texto = typeof fluxo?.getContents === 'function' ? new TextDecoder().decode(fluxo.getContents()) : '';
    const m = /\((PAGINA\d)\)/.exec(texto);
    const caixa = p.node.MediaBox().asArray().map((n) => (n as PDFNumber).asNumber());
    return { nome: m ? m[1] : 'outra', caixa, giro: p.getRotation().angle };
  });
}

const P = { 1: [0, 0, 300, 400], 2: [0, 0, 300, 400], 3: [0, 0, 500, 200], 4: [0, 0, 500, 200] } as Record<number, number[]>;
const pg = (n: number, giro?: number) => ({ nome: `PAGINA${n}`, caixa: P[n], giro: giro ?? (n >= 3 ? 90 : 0) });

describe('organising pages with pdf-lib', () => {
  const casos: [string, PassoDeOrganizar, unknown[]][] = [
    ['moving the last page first keeps what each page inherited', { tipo: 'mover', de: 3, para: 0 }, [pg(4), pg(1), pg(2), pg(3)]],
    ['moving the first page last', { tipo: 'mover', de: 0, para: 3 }, [pg(2), pg(3), pg(4), pg(1)]],
    ['rotating adds to the inherited rotation', { tipo: 'girar', paginas: [0, 2], graus: 90 }, [pg(1, 90), pg(2), pg(3, 180), pg(4)]],
    ['rotating back past zero', { tipo: 'girar', paginas: [0], graus: -90 }, [pg(1, 270), pg(2), pg(3), pg(4)]],
    ['duplicating puts each copy after its page', { tipo: 'duplicar', paginas: [3, 0] }, [pg(1), pg(1), pg(2), pg(3), pg(4), pg(4)]],
    ['deleting', { tipo: 'excluir', paginas: [1, 2] }, [pg(1), pg(4)]],
  ];
  it.each(casos)('%s', async (_, passo, esperado) => {
    expect(await paginas(await organizar(livro(), passo))).toEqual(esperado);
  });

  it('inserts the pages of another file at the place chosen, or the ones listed', async () => {
    const dele = await outro(['A', 'B', 'C']);
    const todas = await paginas(await organizar(livro(), { tipo: 'inserir', outro: dele, em: 1 }));
    expect(todas.map((p) => p.nome)).toEqual(['PAGINA1', 'outra', 'outra', 'outra', 'PAGINA2', 'PAGINA3', 'PAGINA4']);
    expect(todas[1].caixa).toEqual([0, 0, 200, 200]);
    const duas = await paginas(await organizar(livro(), { tipo: 'inserir', outro: dele, em: 4, paginas: [2, 0] }));
    expect(duas.map((p) => p.nome)).toEqual(['PAGINA1', 'PAGINA2', 'PAGINA3', 'PAGINA4', 'outra', 'outra']);
  });

  it('a deleted page leaves the file: its content, its field and the outline entry pointing at it', async () => {
    const bytes = await organizar(livro(), { tipo: 'excluir', paginas: [1] });
    const d = await PDFDocument.load(bytes);
    expect(d.getPageCount()).toBe(3);
    const objetos = d.context.enumerateIndirectObjects();
    // No second page object, no content stream of it.
    const paginasNoArquivo = objetos.filter(([, o]) => o instanceof PDFDict && o.get(PDFName.of('Type')) === PDFName.of('Page'));
    expect(paginasNoArquivo).toHaveLength(3);
    expect(new TextDecoder('latin1').decode(bytes)).not.toContain('PAGINA2');
    const campos = d.catalog.lookup(PDFName.of('AcroForm'), PDFDict).lookup(PDFName.of('Fields'), PDFArray);
    expect(campos.size()).toBe(0);
    const entrada = d.catalog.lookup(PDFName.of('Outlines'), PDFDict).lookup(PDFName.of('First'), PDFDict);
    const destino = entrada.lookup(PDFName.of('Dest'), PDFArray);
    expect(destino.get(0) instanceof PDFRef).toBe(false);
  });

  const recusas: [string, PassoDeOrganizar, string][] = [
    ['every page', { tipo: 'excluir', paginas: [0, 1, 2, 3] }, 'organizar.todas'],
    ['a page past the end', { tipo: 'girar', paginas: [4], graus: 90 }, 'organizar.semPagina'],
    ['a rotation off the right angles', { tipo: 'girar', paginas: [0], graus: 45 }, 'organizar.graus'],
    ['a place past the end', { tipo: 'mover', de: 0, para: 9 }, 'organizar.semPagina'],
  ];
  it.each(recusas)('refuses %s', async (_, passo, chave) => {
    await expect(organizar(livro(), passo)).rejects.toSatisfy((e: unknown) => e instanceof RecusaDeOrganizar && e.chave === chave);
  });

  it('refuses another file that is no PDF, and one that asks for a password, in its own words', async () => {
    await expect(organizar(livro(), { tipo: 'inserir', outro: bytesDe('nada'), em: 0 })).rejects.toSatisfy(
      (e: unknown) => e instanceof RecusaDeOrganizar && e.chave === 'organizar.outroIlegivel',
    );
    // An /Encrypt entry in the trailer is what pdf-lib refuses.
    const cifrado = new TextDecoder('latin1').decode(await outro(['A'])).replace('trailer\n<<', 'trailer\n<< /Encrypt << /Filter /Standard /V 1 /R 2 /O <00> /U <00> /P -4 >>');
    await expect(organizar(livro(), { tipo: 'inserir', outro: bytesDe(cifrado), em: 0 })).rejects.toSatisfy(
      (e: unknown) => e instanceof RecusaDeOrganizar && e.chave === 'organizar.outroComSenha',
    );
  });
});
