// The editor's export tools over the real engine worker: a Word document
// made by python3-docx and printed to PDF by LibreOffice is opened in the
// page, and each of the Word, PowerPoint, HTML, RTF and Markdown tools saves
// a file through motor_exportar. Each file is judged by outside tools: the
// packages by unzip and xmllint and read back by python3-docx or by their
// slide texts, the HTML by html5lib's strict parser, the RTF printed again
// by LibreOffice and read by pdftotext, the Markdown with its markers taken
// off; every one holds the words pdftotext reads on the page. A package
// entry the worker's test program fails on purpose, and a document whose
// permissions forbid copying, are refused in the worker's words, and nothing
// is saved. A page whose forms nest deeper than the export reads is exported
// with its deepest text left out, and the page tells the person which page;
// a scan without recognised text exported to Markdown is named the same way.
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { exigir } from './ambiente.mjs';
import { MOTOR, MOTOR_DE_TESTE, editorComMotor } from './motor-vivo.mjs';

const PY = '/usr/bin/python3';
/** Two pages, the second drawing 60 forms inside one another. */
const FORMULARIOS_ANINHADOS = new URL('../../libs/tolvanesk-motor/tests/formularios_aninhados.py', import.meta.url).pathname;
const PROGRAMAS = ['soffice', 'pdftotext', 'pdfimages', 'qpdf', 'unzip', 'xmllint'];

function semFerramenta() {
  const base = exigir();
  if (base) return base;
  const falta = PROGRAMAS.filter((p) => spawnSync('which', [p]).status !== 0);
  for (const m of ['docx', 'html5lib', 'pikepdf']) if (spawnSync(PY, ['-c', `import ${m}`]).status !== 0) falta.push(`python3-${m}`);
  const motivo = falta.length
    ? `missing ${falta.join(', ')}`
    : !existsSync(MOTOR) || !existsSync(MOTOR_DE_TESTE)
      ? `no engine worker and its test program at ${MOTOR} (TOLVANESK_MOTOR)`
      : null;
  if (motivo && process.env.CI) throw new Error(motivo);
  return motivo;
}
const motivo = semFerramenta();

/** A page that draws one picture and no text, written with pikepdf. */
const IMAGEM_SO = `
import sys, zlib, pikepdf
pdf = pikepdf.new()
pdf.add_blank_page(page_size=(200, 200))
img = pikepdf.Stream(pdf, zlib.compress(bytes([200, 30, 30]) * (50 * 50)))
img.Type = pikepdf.Name.XObject
img.Subtype = pikepdf.Name.Image
img.Width = 50
img.Height = 50
img.ColorSpace = pikepdf.Name.DeviceRGB
img.BitsPerComponent = 8
img.Filter = pikepdf.Name.FlateDecode
page = pdf.pages[0]
page.Resources = pikepdf.Dictionary(XObject=pikepdf.Dictionary(Im0=img))
page.Contents = pdf.make_stream(b"q 150 0 0 150 25 25 cm /Im0 Do Q")
pdf.save(sys.argv[1])
`;

// Headings of two levels, paragraphs that end in full stops, a bulleted
// list and a table whose first row spans two cells.
const FONTE = `
import sys, docx
from docx.shared import Pt
doc = docx.Document()
doc.styles["Normal"].font.size = Pt(11)
doc.styles["Heading 1"].font.size = Pt(20)
doc.styles["Heading 2"].font.size = Pt(14)
doc.styles["Heading 2"].font.bold = True
doc.add_heading("Annual report", 1)
doc.add_paragraph("The first paragraph tells what the report holds and ends here.")
doc.add_heading("Figures", 2)
doc.add_paragraph("A second paragraph introduces the list below it.")
for t in ("Apples grow on trees.", "Pears grow there too."):
    doc.add_paragraph(t, style="List Bullet")
t = doc.add_table(rows=3, cols=3)
t.style = "Table Grid"
t.cell(0, 0).merge(t.cell(0, 1)).text = "Harvest of the whole year in both regions together"
t.cell(0, 2).text = "Total"
for r, row in enumerate([("North", "12", "40"), ("South", "7", "31")], 1):
    for c, v in enumerate(row):
        t.cell(r, c).text = v
doc.save(sys.argv[1])
`;

// The Word file as python3-docx reads it: style|text per paragraph, then the
// table's cell texts, then the number of sections.
const LER_DOCX = `
import sys, docx
d = docx.Document(sys.argv[1])
for p in d.paragraphs:
    if p.text.strip():
        print(p.style.name + "|" + p.text.strip())
for t in d.tables:
    for r in t._tbl.tr_lst:
        print("row|" + "|".join(tc.xpath("string(.)") for tc in r.tc_lst))
print("sections|%d" % len(d.sections))
`;

// The HTML through html5lib's strict parser; its body's text.
const LER_HTML = `
import sys, html5lib
doc = html5lib.HTMLParser(strict=True, namespaceHTMLElements=False).parse(open(sys.argv[1], "rb"))
print(" ".join(doc.find("body").itertext()))
`;

const palavras = (t) => t.normalize('NFKC').match(/[\p{L}\p{N}]+/gu) ?? [];

/** Of the page's words, the share the text holds (each word as often as the page has it). */
function parteDasPalavras(pagina, texto) {
  const resto = new Map();
  for (const w of palavras(texto)) resto.set(w, (resto.get(w) ?? 0) + 1);
  let achadas = 0;
  const faltam = [];
  for (const w of pagina) {
    const n = resto.get(w) ?? 0;
    if (n > 0) {
      achadas++;
      resto.set(w, n - 1);
    } else faltam.push(w);
  }
  return { parte: achadas / pagina.length, faltam };
}

/** unzip -t passes and every XML part is well formed, with no NaN or infinity in an attribute. */
function conferirPacote(arquivo) {
  const teste = spawnSync('unzip', ['-t', arquivo], { encoding: 'utf8' });
  expect(teste.status, teste.stdout + teste.stderr).toBe(0);
  const nomes = execFileSync('unzip', ['-Z1', arquivo], { encoding: 'utf8' }).split('\n').filter((n) => /\.(xml|rels)$/.test(n));
  expect(nomes).toContain('[Content_Types].xml');
  for (const nome of nomes) {
    // unzip reads the name as a pattern: its brackets are escaped.
    const xml = execFileSync('unzip', ['-p', arquivo, nome.replace(/[[\]*?]/g, '\\$&')]);
    const lint = spawnSync('xmllint', ['--noout', '-'], { input: xml, encoding: 'utf8' });
    expect(lint.status, `${nome}: ${lint.stderr}`).toBe(0);
    expect(xml.toString('utf8'), nome).not.toMatch(/="[-+]?(nan|inf|infinity)"/i);
  }
  return nomes;
}

describe.skipIf(motivo)('the export tools over the engine worker', () => {
  let trabalho, fonte, pdf, paginaPalavras;
  let p, erros, pasta, mensagem, salvar, ferramenta, agir, abrir, fechar, falharEntrada;
  const perfil = () => `-env:UserInstallation=file://${trabalho}/perfil`;

  beforeAll(async () => {
    trabalho = mkdtempSync(join(tmpdir(), 'tolvanesk-exportacoes-'));
    fonte = join(trabalho, 'relatorio.docx');
    execFileSync(PY, ['-c', FONTE, fonte]);
    execFileSync('soffice', ['--headless', perfil(), '--convert-to', 'pdf', '--outdir', trabalho, fonte], { timeout: 240000, stdio: 'ignore' });
    pdf = join(trabalho, 'relatorio.pdf');
    paginaPalavras = palavras(execFileSync('pdftotext', [pdf, '-'], { encoding: 'utf8' }));
    expect(paginaPalavras.length).toBeGreaterThan(30);
    ({ p, erros, pasta, mensagem, salvar, ferramenta, agir, abrir, fechar, falharEntrada } = await editorComMotor(pdf, 'relatorio.pdf'));
  }, 300000);

  afterAll(async () => {
    await fechar?.();
    if (trabalho) rmSync(trabalho, { recursive: true, force: true });
  });

  const exportados = () => readdirSync(pasta).filter((n) => n.startsWith('exportado-'));

  /** Runs a tool's export and answers the path of the file it saved. */
  async function exportar(id, extensao) {
    await ferramenta(id);
    const dito = await agir('exportar');
    expect(dito).toMatch(new RegExp(`^Exportado: exportado-\\d+\\.${extensao}$`));
    const arquivo = join(pasta, dito.slice('Exportado: '.length));
    expect(existsSync(arquivo)).toBe(true);
    return arquivo;
  }

  /** Every word of the page is in the text, but for the known differences named. */
  function comAsPalavrasDaPagina(texto, conhecidas = []) {
    const { parte, faltam } = parteDasPalavras(paginaPalavras, texto);
    expect(faltam).toEqual(conhecidas);
    expect(parte).toBe(1 - conhecidas.length / paginaPalavras.length);
  }

  it('word: a package python3-docx reads, with the headings, paragraphs, list and table of the source', async () => {
    const docx = await exportar('word', 'docx');
    expect(conferirPacote(docx)).toContain('word/document.xml');
    const lido = execFileSync(PY, ['-c', LER_DOCX, docx], { encoding: 'utf8' }).trim().split('\n');
    expect(lido).toContain('Heading 1|Annual report');
    expect(lido).toContain('Heading 2|Figures');
    for (const t of ['The first paragraph tells what the report holds and ends here.', 'A second paragraph introduces the list below it.']) {
      expect(lido).toContain(`Normal|${t}`);
    }
    // LibreOffice prints the bullets in the Symbol font's private-use code.
    expect(lido.filter((l) => /^Normal\|\uf0b7 (Apples|Pears)/.test(l))).toHaveLength(2);
    expect(lido).toContain('row|Harvest of the whole year in both regions together|Total');
    expect(lido.at(-1)).toBe('sections|1');
    comAsPalavrasDaPagina(lido.join('\n'));
  });

  it('powerpoint: one slide whose texts hold the page words', async () => {
    const pptx = await exportar('powerpoint', 'pptx');
    const partes = conferirPacote(pptx);
    const slides = partes.filter((n) => /^ppt\/slides\/slide\d+\.xml$/.test(n));
    expect(slides).toEqual(['ppt/slides/slide1.xml']);
    const textos = execFileSync('xmllint', ['--xpath', '//*[local-name()="t"]/text()', '-'], { input: execFileSync('unzip', ['-p', pptx, slides[0]]), encoding: 'utf8' });
    comAsPalavrasDaPagina(textos);
  });

  it('html: html5lib parses it strictly, and its body holds the page words', async () => {
    const html = await exportar('html', 'html');
    const corpo = spawnSync(PY, ['-c', LER_HTML, html], { encoding: 'utf8' });
    expect(corpo.status, corpo.stderr).toBe(0);
    comAsPalavrasDaPagina(corpo.stdout);
  });

  it('rtf: LibreOffice prints it again with the page words', async () => {
    const rtf = await exportar('rtf', 'rtf');
    const escrito = readFileSync(rtf, 'latin1');
    expect(escrito.startsWith('{\\rtf1')).toBe(true);
    // The file's own text, its control words taken off, holds every word.
    comAsPalavrasDaPagina(escrito.replace(/\\[a-z]+-?\d* ?/g, ' ').replace(/[{}]/g, ' '));
    const volta = join(trabalho, 'rtf');
    execFileSync('soffice', ['--headless', perfil(), '--convert-to', 'pdf', '--outdir', volta, rtf], { timeout: 240000, stdio: 'ignore' });
    const impresso = execFileSync('pdftotext', [join(volta, rtf.split('/').at(-1).replace(/\.rtf$/, '.pdf')), '-'], { encoding: 'utf8' });
    // The table's last column leaves room for the cells' padding: "Total"
    // comes back whole.
    comAsPalavrasDaPagina(impresso);
    expect(impresso).toMatch(/\bTotal\b/);
  }, 300000);

  it('markdown: the headings marked, the table piped, and the page words once the marks are off', async () => {
    const md = readFileSync(await exportar('markdown', 'md'), 'utf8');
    expect(md).toMatch(/^# Annual report$/m);
    expect(md).toMatch(/^## Figures$/m);
    expect(md).toMatch(/^\| North \| 12 \| 40 \|$/m);
    comAsPalavrasDaPagina(md.replace(/\\(.)/g, '$1').replace(/^#+ |\||^---.*$/gm, ' '));
  });

  it('a package entry the worker cannot write is refused in its words, and nothing is saved', async () => {
    const ja = exportados();
    const antes = await salvar();
    falharEntrada('word/document.xml');
    try {
      await ferramenta('word');
      expect(await agir('exportar')).toContain('the ZIP archive could not be written: word/document.xml: refused on purpose by the test program');
    } finally {
      falharEntrada(null);
    }
    expect(exportados()).toEqual(ja);
    expect(readFileSync(await salvar()).equals(readFileSync(antes))).toBe(true);
    expect(erros).toEqual([]);
  });

  it('a document whose permissions forbid copying is refused in the worker words, and nothing is saved', async () => {
    const fechado = join(trabalho, 'fechado.pdf');
    execFileSync('qpdf', ['--encrypt', '', 'dono', '256', '--extract=n', '--', pdf, fechado]);
    await abrir(fechado, 'fechado.pdf');
    const antes = await salvar();
    const ja = exportados();
    await ferramenta('word');
    expect(await agir('exportar')).toBe('as permissões do PDF não deixam copiar o texto e as imagens');
    expect(exportados()).toEqual(ja);
    expect(readFileSync(await salvar()).equals(readFileSync(antes))).toBe(true);
    expect(await p.isDisabled('[data-testid=leitor-desfazer]')).toBe(true);
    expect(erros).toEqual([]);
  });

  it('a file that left content out: the page names the page whose nested forms the export holds only in part', async () => {
    const fundo = join(trabalho, 'fundo.pdf');
    execFileSync(PY, [FORMULARIOS_ANINHADOS, fundo]);
    const lidas = execFileSync('pdftotext', [fundo, '-'], { encoding: 'utf8' });
    expect(lidas).toContain('Level60');
    await abrir(fundo, 'fundo.pdf');
    // The bridge answers as the shell: the worker's report with the name.
    await ferramenta('markdown');
    const dito = await agir('exportar');
    const [linha, nota] = dito.split('\n');
    expect(linha).toMatch(/^Exportado: exportado-\d+\.md$/);
    expect(nota).toBe(
      'Parte do conteúdo da página 2 ficou de fora do arquivo exportado, por passar dos limites de leitura da exportação (formulários demais ou aninhados fundo demais, texto ou imagens grandes demais, imagens demais para um documento do Word, linhas demais para uma planilha), por estar danificado ou por trazer imagens que a exportação não sabe escrever (JPEG 2000, cores especiais).',
    );
    // What the sentence is about: the outer levels are in the file, the deepest are not.
    const md = readFileSync(join(pasta, linha.slice('Exportado: '.length)), 'utf8');
    expect(md).toMatch(/\bLevel1\b/);
    expect(md).not.toContain('Level60');
    expect(erros).toEqual([]);
  });

  it('a scan without recognised text: the page says the Markdown file holds nothing of it, and why', async () => {
    const scan = join(trabalho, 'scan.pdf');
    // One page that only draws a picture, as a scanner writes it.
    execFileSync(PY, ['-c', IMAGEM_SO, scan]);
    expect(execFileSync('pdftotext', [scan, '-'], { encoding: 'utf8' }).trim()).toBe('');
    expect(execFileSync('pdfimages', ['-list', scan], { encoding: 'utf8' }).trim().split('\n')).toHaveLength(3);
    await abrir(scan, 'scan.pdf');
    await ferramenta('markdown');
    const dito = await agir('exportar');
    const [linha, nota] = dito.split('\n');
    expect(linha).toMatch(/^Exportado: exportado-\d+\.md$/);
    expect(nota).toBe(
      'Nada da página 1 está no arquivo exportado: ela é só imagem (uma digitalização sem texto reconhecido), e este formato leva só o texto. Use "Digitalizar e OCR" antes de exportar, ou exporte para o Word, o PowerPoint ou o HTML, que levam as imagens.',
    );
    expect(readFileSync(join(pasta, linha.slice('Exportado: '.length)), 'utf8').trim()).toBe('');
    expect(erros).toEqual([]);
  });
});
