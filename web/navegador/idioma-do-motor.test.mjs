// The worker's and the shell's Portuguese sentences on the English and the
// Spanish page, over the real worker. In English: the note of an engine edit
// on a file whose page tree lists a node twice, the worker's note that a
// form's usage rights left with an edit they do not grant, and a save the
// shell could not write; each is shown in English, and the file saved holds
// the edit (qpdf, pikepdf). In Spanish: the findings of the PDF/A check, each
// with its values (the font's name), the hidden-data survey's note of what
// the file keeps after its end, with the count of the bytes there, and the
// problems of the accessibility check.
import { spawnSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { PY, pikepdf, semFerramenta } from './leitores.mjs';
import { ESPERA, editorComMotor } from './motor-vivo.mjs';
import { chamadasDe, responder } from './ponte-viva.mjs';
import { noVisor } from './visor.mjs';

const motivo = semFerramenta({ programas: ['qpdf', PY], modulos: ['pikepdf'] });

/** A one-page file of the given objects (numbered from 1), with a classic cross-reference table; `depois`, bytes after its end. */
function escrever(caminho, objetos, depois = '') {
  let pdf = '%PDF-1.7\n';
  const em = [];
  objetos.forEach((o, i) => {
    em.push(pdf.length);
    pdf += `${i + 1} 0 obj\n${o}\nendobj\n`;
  });
  const x = pdf.length;
  pdf += `xref\n0 ${objetos.length + 1}\n0000000000 65535 f \n${em.map((a) => `${String(a).padStart(10, '0')} 00000 n \n`).join('')}`;
  pdf += `trailer\n<< /Size ${objetos.length + 1} /Root 1 0 R >>\nstartxref\n${x}\n%%EOF\n${depois}`;
  writeFileSync(caminho, pdf, 'latin1');
}

const PAGINA = '<< /Type /Page /Parent 3 0 R /MediaBox [0 0 200 200] /Contents 5 0 R /Resources << /Font << /F1 6 0 R >> >> >>';
const CONTEUDO = '<< /Length 40 >>\nstream\nBT /F1 12 Tf 20 100 Td (Pagina um) Tj ET\nendstream';
const FONTE = '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>';

const limpo = (f) => {
  const r = spawnSync('qpdf', ['--check', f], { encoding: 'utf8' });
  expect([0, 3], r.stdout + r.stderr).toContain(r.status);
};

describe.skipIf(motivo)("the worker's and the shell's sentences on the English page", () => {
  let p, pasta, mensagem, salvar, ferramenta, agir, abrir, fechar;
  const arquivo = (nome) => join(pasta, nome);

  beforeAll(async () => {
    const inicial = join(process.env.TMPDIR ?? '/tmp', `idioma-do-motor-${process.pid}.pdf`);
    escrever(inicial, ['<< /Type /Catalog /Pages 3 0 R >>', '<< >>', '<< /Type /Pages /Kids [4 0 R] /Count 1 >>', PAGINA, CONTEUDO, FONTE]);
    ({ p, pasta, mensagem, salvar, ferramenta, agir, abrir, fechar } = await editorComMotor(inicial, 'inicial.pdf', {}, { locale: 'en-US' }));
  }, 120000);

  afterAll(async () => {
    await fechar?.();
  });

  it("an engine edit's note of a damaged page tree, and of usage rights the edit voids", async () => {
    // The tree lists its node 3 twice.
    escrever(arquivo('arvore.pdf'), [
      '<< /Type /Catalog /Pages 2 0 R >>',
      '<< /Type /Pages /Kids [3 0 R 3 0 R] /Count 2 >>',
      '<< /Type /Pages /Parent 2 0 R /Kids [4 0 R] /Count 1 >>',
      PAGINA,
      CONTEUDO,
      FONTE,
    ]);
    // A form whose usage rights grant only filling it in.
    escrever(arquivo('direitos.pdf'), [
      '<< /Type /Catalog /Pages 3 0 R /Perms << /UR3 2 0 R >> >>',
      '<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /ByteRange [0 10 20 10] /Contents <3082> ' +
        '/Reference [<< /Type /SigRef /TransformMethod /UR3 /TransformParams << /Type /TransformParams /V /2.2 /Form [/FillIn] >> >>] >>',
      '<< /Type /Pages /Kids [4 0 R] /Count 1 >>',
      PAGINA,
      CONTEUDO,
      FONTE,
    ]);
    const casos = [
      ['arvore.pdf', 'The page tree was damaged: it listed one of its nodes again. It was rebuilt with the pages shown here, each node’s pages once.', false],
      [
        'direitos.pdf',
        "The form's usage rights (Adobe Reader's extended features) were removed: they hold only while the file changes in the ways they grant (filling in, commenting or, where they grant it, adding or removing fields), and this change is not one of them.",
        true,
      ],
    ];
    for (const [nome, nota, direitos] of casos) {
      await abrir(arquivo(nome), nome);
      await ferramenta('rotulos');
      await p.fill('[data-testid=campo-prefixo]', 'Anexo-');
      const dito = await agir('rotulos');
      expect(dito, nome).toContain(nota);
      expect(dito, nome).not.toMatch(/árvore|direitos de uso/);
      const salvo = await salvar();
      limpo(salvo);
      expect(pikepdf(salvo, "[str(pdf.Root.PageLabels.Nums[1].P), '/UR3' in pdf.Root.get('/Perms', {})]"), nome).toEqual(['Anexo-', false]);
      if (direitos) expect(pikepdf(arquivo(nome), "'/UR3' in pdf.Root.Perms")).toBe(true);
    }
  });

  it('a save the shell could not write, in English; the next save writes the note', async () => {
    await abrir(join(process.env.TMPDIR ?? '/tmp', `idioma-do-motor-${process.pid}.pdf`), 'nota.pdf');
    await noVisor(
      p,
      'cap("annotation").forDocument(id).createAnnotation(0, { type: 1, id: crypto.randomUUID(), pageIndex: 0, contents: "Nota da pagina",' +
        ' rect: { origin: { x: 100, y: 100 }, size: { width: 24, height: 24 } }, color: "#FFCD45", opacity: 1 })',
    );
    await expect.poll(() => p.$('[data-testid=leitor-nao-salvo]').then((e) => e !== null), ESPERA).toBe(true);
    await responder(p, 'leitor_salvar', { erro: 'Não deu para salvar: não há espaço livre no disco' });
    const antes = (await chamadasDe(p, 'leitor_salvar')).length;
    await p.click('[data-testid=leitor-salvar]');
    await expect.poll(mensagem, ESPERA).toBe('Couldn’t save: there is no free space on the disk');
    expect((await chamadasDe(p, 'leitor_salvar')).length).toBe(antes + 1);
    await responder(p, 'leitor_salvar', null);
    const salvo = await salvar();
    limpo(salvo);
    expect(pikepdf(salvo, "[str(a.get('/Contents', '')) for a in pdf.pages[0].get('/Annots', []) if a.get('/Subtype') == '/Text']")).toEqual(['Nota da pagina']);
  });

  it("a tool's refusal, the page's own and the worker's, in English without the option's name; nothing changes", async () => {
    await abrir(join(process.env.TMPDIR ?? '/tmp', `idioma-do-motor-${process.pid}.pdf`), 'recusas.pdf');
    const casos = [
      ['extrair', 'extrair-paginas', () => p.fill('[data-testid=campo-paginas]', '9'), 'page 9 does not exist (the document has 1)'],
      ['ocultar', 'tarjar', () => undefined, 'nothing to redact: no match, page or area'],
    ];
    for (const [qual, acao, preparar, dito] of casos) {
      await ferramenta(qual);
      await preparar();
      expect(await agir(acao), qual).toBe(dito);
      expect(await p.$('[data-testid=leitor-nao-salvo]'), qual).toBeNull();
    }
  });
});

const SEGREDO = 'Segredo depois do fim\n';

describe.skipIf(motivo)("the worker's sentences on the Spanish page", () => {
  let p, ferramenta, agir, fechar, caminho;

  beforeAll(async () => {
    caminho = join(process.env.TMPDIR ?? '/tmp', `idioma-do-motor-es-${process.pid}.pdf`);
    // Helvetica, not embedded, and a line of text after the end-of-file marker.
    escrever(caminho, ['<< /Type /Catalog /Pages 3 0 R >>', '<< >>', '<< /Type /Pages /Kids [4 0 R] /Count 1 >>', PAGINA, CONTEUDO, FONTE], SEGREDO);
    ({ p, ferramenta, agir, fechar } = await editorComMotor(caminho, 'cauda.pdf', {}, { locale: 'es-MX' }));
  }, 120000);

  afterAll(async () => {
    await fechar?.();
  });

  it('the findings of the PDF/A check, each in Spanish with its values', async () => {
    await ferramenta('verificar-pdfa');
    await agir('verificar-pdfa');
    const textos = await p.$$eval('[data-testid=pdfa-achado]', (ls) => ls.map((l) => l.textContent.replace(/\s+/g, ' ').trim()));
    for (const frase of [
      'La fuente Helvetica no está incrustada.',
      'El documento no tiene metadatos XMP.',
      'Hay datos después de la última marca de fin de archivo (%%EOF).',
      'El archivo no tiene identificador (ID) en el trailer.',
    ])
      expect(textos.some((t) => t.includes(frase)), `${frase} in ${JSON.stringify(textos)}`).toBe(true);
    expect(textos.length).toBeGreaterThanOrEqual(4);
    // No finding is left in the worker's Portuguese.
    expect(textos.filter((t) => /\bnão\b|\bnem\b|embutida|arquivo/.test(t))).toEqual([]);
  });

  it("the hidden-data survey's note of the bytes after the end, with their count", async () => {
    // Every byte after the last end-of-file marker and the line end that
    // closes it (the line end belongs to the marker).
    const bytes = readFileSync(caminho);
    const fim = bytes.lastIndexOf('%%EOF') + 5;
    const inicio = fim + (bytes[fim] === 0x0d ? (bytes[fim + 1] === 0x0a ? 2 : 1) : bytes[fim] === 0x0a ? 1 : 0);
    const depois = bytes.length - inicio;
    expect(bytes.subarray(inicio).toString('latin1')).toBe(SEGREDO);
    await ferramenta('sanitizar');
    const dito = await agir('oculto');
    expect(dito.split('\n')).toContain(
      `El archivo guarda ${depois} bytes después del fin del documento, que los lectores de PDF no muestran pero cualquiera lee cortando el archivo.`,
    );
    expect(dito).not.toMatch(/\bguarda \d+ bytes depois\b/);
  });

  it('the problems of the accessibility check, each in Spanish', async () => {
    await ferramenta('acessibilidade');
    await agir('acessibilidade');
    const problemas = await p.$$eval('[data-testid=a11y-problemas] li', (li) => li.map((x) => [x.getAttribute('data-codigo'), x.textContent.trim()]));
    expect(problemas).toEqual(
      expect.arrayContaining([
        ['sem-marcas', 'El documento no tiene etiquetas de accesibilidad: un lector de pantalla lo lee sin títulos, párrafos ni orden de lectura. Etiquétalo automáticamente.'],
        ['sem-idioma', 'El documento no dice su idioma: un lector de pantalla puede leerlo con la pronunciación equivocada.'],
        ['sem-titulo', 'El documento no tiene título en sus propiedades.'],
      ]),
    );
    expect(problemas.filter(([, t]) => /\bnão\b/.test(t))).toEqual([]);
  });
});
