// The worker's Portuguese sentences on the Spanish page, over the real
// worker: the findings of the PDF/A check, each in Spanish with its values
// (the font's name), and the hidden-data survey's note of what the file
// keeps after its end, with the count the worker found. The bytes the note
// speaks of are in the file, where the note says (read back here).
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { semFerramenta } from './leitores.mjs';
import { editorComMotor } from './motor-vivo.mjs';

const motivo = semFerramenta({ programas: [] });

const SEGREDO = 'Segredo depois do fim\n';

/** A one-page file in Helvetica, not embedded, with a line of text after its end-of-file marker. */
function escrever(caminho) {
  const objetos = [
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>',
    '<< /Length 40 >>\nstream\nBT /F1 12 Tf 20 100 Td (Pagina um) Tj ET\nendstream',
    '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>',
  ];
  let pdf = '%PDF-1.7\n';
  const em = [];
  objetos.forEach((o, i) => {
    em.push(pdf.length);
    pdf += `${i + 1} 0 obj\n${o}\nendobj\n`;
  });
  const x = pdf.length;
  pdf += `xref\n0 ${objetos.length + 1}\n0000000000 65535 f \n${em.map((a) => `${String(a).padStart(10, '0')} 00000 n \n`).join('')}`;
  pdf += `trailer\n<< /Size ${objetos.length + 1} /Root 1 0 R >>\nstartxref\n${x}\n%%EOF\n${SEGREDO}`;
  writeFileSync(caminho, pdf, 'latin1');
}

describe.skipIf(motivo)("the worker's sentences on the Spanish page", () => {
  let p, ferramenta, agir, fechar, caminho;

  beforeAll(async () => {
    caminho = join(process.env.TMPDIR ?? '/tmp', `idioma-do-motor-es-${process.pid}.pdf`);
    escrever(caminho);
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
    // Every byte after the last end-of-file marker, its line's end too.
    const bytes = readFileSync(caminho);
    const depois = bytes.length - (bytes.lastIndexOf('%%EOF') + 5);
    expect(bytes.subarray(-depois).toString('latin1')).toBe(`\n${SEGREDO}`);
    await ferramenta('sanitizar');
    const dito = await agir('oculto');
    expect(dito.split('\n')).toContain(
      `El archivo guarda ${depois} bytes después del fin del documento, que los lectores de PDF no muestran pero cualquiera lee cortando el archivo.`,
    );
    expect(dito).not.toMatch(/\bguarda \d+ bytes depois\b/);
  });
});
