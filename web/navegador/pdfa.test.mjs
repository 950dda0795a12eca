// The PDF/A tools of the editor page over the real engine worker. A corpus
// file that uses Helvetica without embedding it and has comments without
// appearances is checked (each finding listed with its clause, the mended
// ones marked so), converted to PDF/A-2b and saved: the saved file passes
// qpdf --check, exiftool reads pdfaid part 2 conformance B, pdffonts finds
// every font embedded, pdftotext keeps its words and our own check finds
// nothing; checked again in the page it is already PDF/A; undo gives the
// original bytes back; the page tells the notices of the conversion (a font
// embedded). A file with an attachment that is no PDF/A converts to PDF/A-3b
// with the attachment kept, and to PDF/A-2b with it dropped and the person
// told. A level this build lacks says so.
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { dirname, join } from 'node:path';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { exigir } from './ambiente.mjs';
import { MOTOR, editorComMotor } from './motor-vivo.mjs';

const CORPUS = join(process.env.TOLVANESK_SHARED_DIR ?? new URL('../../../shared', import.meta.url).pathname, 'corpus');
const ANOTADO = join(CORPUS, 'pypdf/024-annotations/annotated_pdf.pdf');
const ANEXO = join(CORPUS, 'pypdf/025-attachment/with-attachment.pdf');
const PREFLIGHT = join(dirname(MOTOR), 'varnosta-preflight');
const PROGRAMAS = ['qpdf', 'pdftotext', 'pdffonts', 'exiftool', 'pdfdetach'];

function semFerramenta() {
  const base = exigir();
  if (base) return base;
  const falta = PROGRAMAS.filter((p) => spawnSync('which', [p]).status !== 0);
  const motivo = falta.length
    ? `missing ${falta.join(', ')}`
    : !existsSync(MOTOR) || !existsSync(PREFLIGHT)
      ? `no engine worker and varnosta-preflight at ${MOTOR} (TOLVANESK_MOTOR)`
      : [ANOTADO, ANEXO].some((f) => !existsSync(f))
        ? `no corpus at ${CORPUS}`
        : null;
  if (motivo && process.env.CI) throw new Error(motivo);
  return motivo;
}
const motivo = semFerramenta();

const saida = (programa, args) => execFileSync(programa, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });

/** The share of the words of `antes` (each counted as often as it occurs) that `depois` has too. */
function palavrasMantidas(antes, depois) {
  const contar = (texto) => {
    const m = new Map();
    for (const w of texto.split(/\s+/).filter(Boolean)) m.set(w, (m.get(w) ?? 0) + 1);
    return m;
  };
  const a = contar(antes);
  const b = contar(depois);
  let total = 0;
  let mantidas = 0;
  for (const [w, n] of a) {
    total += n;
    mantidas += Math.min(n, b.get(w) ?? 0);
  }
  return total === 0 ? 1 : mantidas / total;
}

/** What the outside tools and our own check say of a file converted from `original` at PDF/A-`parte`b. */
function conferirPdfa(original, caminho, parte) {
  const qpdf = spawnSync('qpdf', ['--check', caminho], { encoding: 'utf8' });
  expect(qpdf.status, qpdf.stdout + qpdf.stderr).toBe(0);
  const id = saida('exiftool', ['-XMP-pdfaid:all', caminho]);
  expect(id).toMatch(new RegExp(`^Part\\s+: ${parte}$`, 'm'));
  expect(id).toMatch(/^Conformance\s+: B$/m);
  // pdffonts: a header of two lines, then one font a line, "emb" the fifth column from the end.
  const fontes = saida('pdffonts', [caminho]).split('\n').slice(2).filter(Boolean);
  for (const f of fontes) expect(f.trim().split(/\s+/).at(-5), f).toBe('yes');
  expect(palavrasMantidas(saida('pdftotext', [original, '-']), saida('pdftotext', [caminho, '-']))).toBeGreaterThanOrEqual(0.99);
  const nosso = spawnSync(PREFLIGHT, ['check', caminho, '--level', `${parte}b`], { encoding: 'utf8' });
  expect(nosso.status, nosso.stdout + nosso.stderr).toBe(0);
  return fontes;
}

const anexos = (caminho) => saida('pdfdetach', ['-list', caminho]).split('\n').slice(1).filter(Boolean).length;

describe.skipIf(motivo)('the PDF/A tools over the engine worker', () => {
  let p, mensagem, salvar, ferramenta, agir, desfazerAte, abrir, fechar;

  beforeAll(async () => {
    ({ p, mensagem, salvar, ferramenta, agir, desfazerAte, abrir, fechar } = await editorComMotor(ANOTADO, 'anotado.pdf'));
  }, 120000);

  afterAll(async () => {
    await fechar?.();
  });

  const achados = () => p.$$eval('[data-testid=pdfa-achado]', (ls) => ls.map((l) => ({ clausula: l.dataset.clausula, corrigivel: l.dataset.corrigivel, texto: l.textContent.trim() })));
  // The page says a report's words, then each of its notices, a line each.
  const linhas = (dito) => (dito ?? '').split('\n').map((l) => l.trim());

  it('checks, converts to PDF/A-2b, saves a file the outside tools accept, and undoes', async () => {
    const antes = await salvar();
    await ferramenta('verificar-pdfa');
    const dito = await agir('verificar-pdfa');
    expect(dito).toMatch(/^\d+ problemas para PDF\/A-2b\. A conversão corrige tudo\.$/);
    const lista = await achados();
    expect(lista.length).toBe(Number(dito.split(' ')[0]));
    expect(lista).toContainEqual({ clausula: '6.2.11.4.1', corrigivel: 'true', texto: '6.2.11.4.1 · A fonte Helvetica não está embutida. (a conversão corrige)' });
    expect(lista.filter((a) => a.clausula === '6.3.3').map((a) => a.texto)).toContain('6.3.3 · página 1 · Uma anotação do tipo Text não tem aparência desenhada. (a conversão corrige)');

    await ferramenta('converter-pdfa');
    const convertida = linhas(await agir('converter-pdfa'));
    expect(convertida[0]).toBe('Documento convertido para PDF/A-2b.');
    expect(convertida).toContain('Uma fonte que o documento não embutia foi embutida no PDF/A a partir das fontes do sistema.');
    const convertido = await salvar();
    const fontes = conferirPdfa(antes, convertido, 2);
    expect(fontes.some((f) => f.includes('Helvetica'))).toBe(true);

    // The converted document is the page's: checked again, nothing is left.
    await ferramenta('verificar-pdfa');
    expect(await agir('verificar-pdfa')).toBe('O documento já é PDF/A-2b: nada a corrigir.');
    expect(await achados()).toEqual([]);
    expect(await desfazerAte(antes)).toBe('Desfeito: Converter para PDF/A');
  });

  it('keeps a non-PDF/A attachment in PDF/A-3b, drops it with a notice in PDF/A-2b; a level this build lacks says so', async () => {
    // The findings of the document open before are not shown over the next one.
    await ferramenta('verificar-pdfa');
    await agir('verificar-pdfa');
    expect((await achados()).length).toBeGreaterThan(0);
    await abrir(ANEXO, 'anexo.pdf');
    await expect.poll(achados, { timeout: 10000 }).toEqual([]);
    const antes = await salvar();
    expect(anexos(antes)).toBe(1);
    const casos = [
      ['3b', 3, 1, false],
      ['2b', 2, 0, true],
    ];
    for (const [nivel, parte, ficam, avisado] of casos) {
      await ferramenta('converter-pdfa');
      await p.selectOption('[data-testid=campo-nivel]', nivel);
      const dito = linhas(await agir('converter-pdfa'));
      expect(dito[0]).toBe(`Documento convertido para PDF/A-${nivel}.`);
      expect(dito.some((a) => a.startsWith('Um anexo que não é PDF/A foi retirado'))).toBe(avisado);
      const convertido = await salvar();
      conferirPdfa(antes, convertido, parte);
      expect(anexos(convertido), nivel).toBe(ficam);
      expect(await desfazerAte(antes)).toBe('Desfeito: Converter para PDF/A');
    }
    await ferramenta('converter-pdfa');
    await p.selectOption('[data-testid=campo-nivel]', '1b');
    expect(await agir('converter-pdfa')).toBe('PDF/A-1b não está disponível nesta versão');
    expect(await p.isDisabled('[data-testid=leitor-desfazer]')).toBe(true);
    expect(await mensagem()).toBe('PDF/A-1b não está disponível nesta versão');
  });
});
