// Large PDFs written here for the heavy tests and the benchmark: many text
// pages, or few pages of big uncompressed images (random bytes, so that no
// filter can shrink them).
import { randomFillSync } from 'node:crypto';
import { closeSync, openSync, writeSync } from 'node:fs';

/** Writes a PDF whose objects come from `objetos(escrever)`; answers its size. */
function escreverPdf(caminho, montar) {
  const fd = openSync(caminho, 'w');
  let pos = 0;
  const offsets = [];
  const bruto = (b) => {
    const buf = typeof b === 'string' ? Buffer.from(b, 'latin1') : b;
    writeSync(fd, buf);
    pos += buf.length;
  };
  const objeto = (n, ...partes) => {
    offsets[n] = pos;
    bruto(`${n} 0 obj\n`);
    for (const p of partes) bruto(p);
    bruto('\nendobj\n');
  };
  bruto('%PDF-1.7\n%\xe2\xe3\xcf\xd3\n');
  const total = montar(objeto);
  const xref = pos;
  bruto(`xref\n0 ${total + 1}\n0000000000 65535 f \n`);
  for (let i = 1; i <= total; i++) bruto(`${String(offsets[i]).padStart(10, '0')} 00000 n \n`);
  bruto(`trailer\n<</Size ${total + 1}/Root 1 0 R>>\nstartxref\n${xref}\n%%EOF\n`);
  closeSync(fd);
  return pos;
}

/** `n` pages of A4, each saying "Pagina K". */
export function pdfDePaginas(caminho, n) {
  return escreverPdf(caminho, (objeto) => {
    const kids = Array.from({ length: n }, (_, i) => `${4 + 2 * i} 0 R`).join(' ');
    objeto(1, '<</Type/Catalog/Pages 2 0 R>>');
    objeto(2, `<</Type/Pages/Count ${n}/Kids[${kids}]>>`);
    objeto(3, '<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>');
    for (let i = 0; i < n; i++) {
      const conteudo = `BT /F1 36 Tf 72 720 Td (Pagina ${i + 1}) Tj ET`;
      objeto(4 + 2 * i, `<</Type/Page/Parent 2 0 R/MediaBox[0 0 595 842]/Resources<</Font<</F1 3 0 R>>>>/Contents ${5 + 2 * i} 0 R>>`);
      objeto(5 + 2 * i, `<</Length ${conteudo.length}>>\nstream\n${conteudo}\nendstream`);
    }
    return 3 + 2 * n;
  });
}

/** Pages of one 2400 × 1000 RGB image each, until the file passes `bytes`. */
export function pdfDeImagens(caminho, bytes) {
  const [w, h] = [2400, 1000];
  const n = Math.ceil(bytes / (w * h * 3));
  return escreverPdf(caminho, (objeto) => {
    const kids = Array.from({ length: n }, (_, i) => `${3 + 3 * i} 0 R`).join(' ');
    objeto(1, '<</Type/Catalog/Pages 2 0 R>>');
    objeto(2, `<</Type/Pages/Count ${n}/Kids[${kids}]>>`);
    const amostras = Buffer.alloc(w * h * 3);
    for (let i = 0; i < n; i++) {
      const conteudo = 'q 842 0 0 351 0 245 cm /Im0 Do Q';
      objeto(3 + 3 * i, `<</Type/Page/Parent 2 0 R/MediaBox[0 0 842 842]/Resources<</XObject<</Im0 ${5 + 3 * i} 0 R>>>>/Contents ${4 + 3 * i} 0 R>>`);
      objeto(4 + 3 * i, `<</Length ${conteudo.length}>>\nstream\n${conteudo}\nendstream`);
      randomFillSync(amostras);
      objeto(5 + 3 * i, `<</Type/XObject/Subtype/Image/Width ${w}/Height ${h}/ColorSpace/DeviceRGB/BitsPerComponent 8/Length ${amostras.length}>>\nstream\n`, amostras, '\nendstream');
    }
    return 2 + 3 * n;
  });
}
