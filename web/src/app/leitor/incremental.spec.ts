import { PDFDict, PDFDocument, PDFHexString, PDFName, PDFRef, PDFString } from 'pdf-lib';

import { atualizacaoIncremental, lerDireitosDaMudanca } from './incremental';

/**
 * A one-page form (its text field "Nome") whose usage rights grant
 * `concede`; `doAutor`: their signature is also a signature field's value
 * (the author's, then); `certificado`: /Perms names a certification too.
 */
async function formulario(concede: Record<string, string[]>, { doAutor = false, certificado = false } = {}): Promise<{ bytes: Uint8Array; assinatura: PDFRef }> {
  const doc = await PDFDocument.create();
  const pagina = doc.addPage([300, 300]);
  const ctx = doc.context;
  const campo = ctx.register(ctx.obj({ Type: 'Annot', Subtype: 'Widget', FT: 'Tx', T: PDFString.of('Nome'), Rect: [50, 200, 250, 230], P: pagina.ref }));
  const parametros = ctx.obj({ Type: 'TransformParams', V: PDFName.of('2.2') });
  for (const [chave, nomes] of Object.entries(concede)) parametros.set(PDFName.of(chave), ctx.obj(nomes.map((n) => PDFName.of(n))));
  const referencia = ctx.obj({ Type: 'SigRef', TransformMethod: 'UR3', TransformParams: parametros });
  const assinatura = ctx.register(ctx.obj({ Type: 'Sig', Filter: 'Adobe.PPKLite', SubFilter: 'adbe.pkcs7.detached', Reference: [referencia], ByteRange: [0, 10, 20, 10], Contents: PDFHexString.of('3082') }));
  const campos = [campo];
  if (doAutor) campos.push(ctx.register(ctx.obj({ Type: 'Annot', Subtype: 'Widget', FT: 'Sig', T: PDFString.of('Autor'), Rect: [0, 0, 0, 0], P: pagina.ref, V: assinatura })));
  pagina.node.set(PDFName.of('Annots'), ctx.obj(campos));
  doc.catalog.set(PDFName.of('AcroForm'), ctx.obj({ Fields: campos }));
  const perms = ctx.obj({ UR3: assinatura });
  if (certificado) perms.set(PDFName.of('DocMDP'), ctx.register(ctx.obj({ Type: 'Sig', Filter: 'Adobe.PPKLite', Contents: PDFHexString.of('3082') })));
  doc.catalog.set(PDFName.of('Perms'), perms);
  return { bytes: await doc.save({ useObjectStreams: false }), assinatura };
}

/** The form rewritten whole as the viewer does, with a note added or its field filled in. */
async function mudado(bytes: Uint8Array, mudanca: 'nota' | 'campo'): Promise<Uint8Array> {
  const doc = await PDFDocument.load(bytes, { updateMetadata: false });
  const ctx = doc.context;
  const pagina = doc.getPages()[0];
  if (mudanca === 'nota') {
    const nota = ctx.register(ctx.obj({ Type: 'Annot', Subtype: 'Text', Rect: [100, 100, 124, 124], Contents: PDFString.of('Nota') }));
    pagina.node.Annots()?.push(nota);
  } else {
    const campo = ctx.lookup(pagina.node.Annots()?.get(0), PDFDict);
    campo.set(PDFName.of('V'), PDFString.of('Maria'));
  }
  return doc.save({ useObjectStreams: false });
}

/** The entries of an update's cross-reference table, by object number. */
function entradas(secao: Uint8Array): Map<number, string> {
  const linhas = new TextDecoder('latin1').decode(secao).split(/\r?\n/);
  const out = new Map<number, string>();
  let n = -1;
  for (const l of linhas.slice(linhas.indexOf('xref') + 1)) {
    if (l.startsWith('trailer')) break;
    const cabeca = /^(\d+) \d+$/.exec(l);
    if (cabeca) n = Number(cabeca[1]);
    else out.set(n++, l.trim());
  }
  return out;
}

describe('usage rights in an update of the page', () => {
  // What they grant of a change is the worker's to judge (direitos-de-uso, with its own tests): its answer as the page reads it.
  it('are judged by the worker, and an answer that does not read judges nothing', () => {
    const criados = [{ pagina: 1, indice: 2 }];
    const casos: [unknown, ReturnType<typeof lerDireitosDaMudanca> | 'recusa'][] = [
      [{ comDireitos: false, restam: false }, null],
      [{ comDireitos: true, concedida: true, restam: true, pedidos: [{ chave: 'Annots', nome: 'Create' }], criados }, { concedida: true, restam: true, criados }],
      [{ comDireitos: true, concedida: false, restam: false, pedidos: [], criados: [] }, { concedida: false, restam: false, criados: [] }],
      [{ comDireitos: true, concedida: 'sim', restam: true, criados: [] }, 'recusa'],
      [{ comDireitos: true, concedida: true, restam: true }, 'recusa'],
      [{ comDireitos: true, concedida: true, restam: true, criados: [{ pagina: 0, indice: 0 }] }, 'recusa'],
      [{ comDireitos: true, concedida: true, restam: true, criados: [{ pagina: 1, indice: 0.5 }] }, 'recusa'],
      [null, 'recusa'],
      [{}, 'recusa'],
    ];
    for (const [resposta, esperado] of casos) {
      if (esperado === 'recusa') expect(() => lerDireitosDaMudanca(resposta), JSON.stringify(resposta)).toThrow();
      else expect(lerDireitosDaMudanca(resposta), JSON.stringify(resposta)).toEqual(esperado);
    }
  });

  it('taken out, leave the catalog and free their signature, the certification kept', async () => {
    const { bytes, assinatura } = await formulario({ Form: ['FillIn'] }, { certificado: true });
    const update = await atualizacaoIncremental(bytes, await mudado(bytes, 'nota'), true);
    expect(update).not.toBeNull();
    expect(Array.from(update!.subarray(0, bytes.length))).toEqual(Array.from(bytes));
    const depois = await PDFDocument.load(update!, { updateMetadata: false });
    const perms = depois.context.lookup(depois.catalog.get(PDFName.of('Perms')), PDFDict);
    expect(perms.keys().map((k) => k.asString())).toEqual(['/DocMDP']);
    expect(entradas(update!.subarray(bytes.length)).get(assinatura.objectNumber)).toBe('0000000000 00001 f');
    // Kept, nothing is freed.
    const mantido = entradas((await atualizacaoIncremental(bytes, await mudado(bytes, 'nota'), false))!.subarray(bytes.length));
    expect([...mantido.values()].filter((e) => e.endsWith('f'))).toEqual([]);
  });
});
