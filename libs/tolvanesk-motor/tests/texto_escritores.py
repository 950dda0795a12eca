#!/usr/bin/python3
"""Writes small pages the way real writers write them, for the text edit
tests: FOLDER gets writer.pdf (LibreOffice from a .docx made with
python-docx: runs of several fonts, bold and italic in one line, a
justified paragraph, a table, a header and a footer, small capitals,
Portuguese accents), ligature.pdf (LibreOffice: words drawn with a
ligature of a subset that has no glyph for its letters alone), chrome.pdf (Chromium from HTML: letter spacing,
inline spans in other fonts and colours) and ghost.pdf (Ghostscript's
pdfwrite from PostScript); with "layout", indent.pdf and columns.pdf
(LibreOffice: indents, a table, two columns; see layout()).

With "office", office.pdf, note.pdf and titles.pdf (LibreOffice: a
heading, a one-column table with a shaded header row right under body
text, a short row over a longer first cell, a bulleted list; a footnote and
a small space after each paragraph; centred titles; soft hyphens and a
highlight; see office()).

texto_escritores.py FOLDER [layout|office]
"""
import os
import subprocess
import sys

import docx
from docx.enum.text import WD_ALIGN_PARAGRAPH, WD_COLOR_INDEX
from docx.oxml import OxmlElement
from docx.oxml.ns import qn
from docx.shared import Cm, Pt


def writer(folder):
    d = docx.Document()
    section = d.sections[0]
    section.header.paragraphs[0].text = "Cabeçalho do relatório anual"
    section.footer.paragraphs[0].text = "Rodapé com número da página"
    p = d.add_paragraph()
    for text, bold, italic in (("O contrato ", False, False), ("principal", True, False),
                               (" foi assinado em ", False, False), ("São Paulo", False, True),
                               (" pela coordenação.", False, False)):
        r = p.add_run(text)
        r.bold, r.italic, r.font.name = bold, italic, "Liberation Serif"
    p = d.add_paragraph("O contrato segue justificado com várias palavras para que a linha seja esticada "
                        "pelo alinhamento e o contrato apareça de novo nesta linha longa que continua por "
                        "mais de uma linha na página inteira.")
    p.alignment = WD_ALIGN_PARAGRAPH.JUSTIFY
    for r in p.runs:
        r.font.name = "DejaVu Sans"
    d.add_paragraph().add_run("Versalete contrato").font.small_caps = True
    table = d.add_table(rows=2, cols=2)
    for i, row in enumerate(table.rows):
        for j, cell in enumerate(row.cells):
            cell.text = f"célula {i}{j} contrato"
    source = os.path.join(folder, "writer.docx")
    d.save(source)
    subprocess.run(["soffice", "--headless", f"-env:UserInstallation=file://{folder}/lo", "--convert-to", "pdf",
                    "--outdir", folder, source], check=True, capture_output=True, timeout=300)


def convert(folder, source):
    subprocess.run(["soffice", "--headless", f"-env:UserInstallation=file://{folder}/lo", "--convert-to", "pdf",
                    "--outdir", folder, source], check=True, capture_output=True, timeout=300)


BODY = ("O contrato de prestação de serviços foi revisto pela coordenação e segue para a assinatura "
        "das partes depois da leitura em voz alta, como manda o regimento interno da casa, e da "
        "conferência de cada anexo pelo setor jurídico responsável.")


def layout(folder):
    # indent.pdf: a paragraph with a first-line indent of 1.25 cm
    # (over three times its 11 points), one with a hanging indent, a
    # paragraph of one row right above a ruled table of three columns (no
    # space between them).
    # columns.pdf: two columns, a title of one row centred in the first.
    d = docx.Document()
    normal = d.styles["Normal"]
    normal.font.name, normal.font.size = "Liberation Serif", Pt(11)
    d.add_paragraph(BODY).paragraph_format.first_line_indent = Cm(1.25)
    p = d.add_paragraph("Recuo pendente: " + BODY)
    p.paragraph_format.left_indent, p.paragraph_format.first_line_indent = Cm(1.5), Cm(-1.5)
    d.add_paragraph("Parágrafo antes da tabela, de uma linha só.").paragraph_format.space_after = Pt(0)
    table = d.add_table(rows=2, cols=3)
    table.style = "Table Grid"
    for i, row in enumerate(table.rows):
        for j, cell in enumerate(row.cells):
            cell.text = f"Célula {i}{j} do quadro"
    d.add_paragraph("Texto depois da tabela.")
    source = os.path.join(folder, "indent.docx")
    d.save(source)
    convert(folder, source)

    two_columns(folder, "columns", "Título centrado na coluna", 3)


def two_columns(folder, name, title, paragraphs):
    # Two columns, a title of one row centred in the first, body paragraphs.
    d = docx.Document()
    normal = d.styles["Normal"]
    normal.font.name, normal.font.size = "Liberation Serif", Pt(11)
    columns = OxmlElement("w:cols")
    columns.set(qn("w:num"), "2")
    columns.set(qn("w:space"), "720")
    d.sections[0]._sectPr.append(columns)
    d.add_paragraph(title).alignment = WD_ALIGN_PARAGRAPH.CENTER
    for _ in range(paragraphs):
        d.add_paragraph(BODY)
    source = os.path.join(folder, name + ".docx")
    d.save(source)
    convert(folder, source)


def office(folder):
    # office.pdf: a Heading 1 (Carlito Bold 14 on 11 pt body text), a
    # justified paragraph, a row right above a one-column ruled table
    # whose header row is shaded, a short row right above another, a
    # bulleted list (Symbol's bullet) and a justified paragraph.
    d = docx.Document()
    normal = d.styles["Normal"]
    normal.font.name, normal.font.size = "Liberation Serif", Pt(11)
    d.add_heading("Relatório da coordenação", level=1)
    d.add_paragraph(BODY).alignment = WD_ALIGN_PARAGRAPH.JUSTIFY
    d.add_paragraph("Corpo logo acima do quadro de uma coluna, sem espaço depois.").paragraph_format.space_after = Pt(0)
    table = d.add_table(rows=3, cols=1)
    table.style = "Table Grid"
    for row, text in zip(table.rows, ("Cabeçalho do quadro", "Primeira linha do quadro com um texto mais comprido",
                                      "Fim do quadro")):
        row.cells[0].text = text
    shading = OxmlElement("w:shd")
    shading.set(qn("w:val"), "clear")
    shading.set(qn("w:fill"), "D9D9D9")
    table.rows[0].cells[0]._tc.get_or_add_tcPr().append(shading)
    d.add_paragraph("Curto.").paragraph_format.space_after = Pt(0)
    table = d.add_table(rows=2, cols=1)
    table.style = "Table Grid"
    table.rows[0].cells[0].text = "Uma célula primeira bem mais longa que o parágrafo curto acima dela"
    table.rows[1].cells[0].text = "Segunda célula"
    for item in ("Primeiro item da lista de tarefas", "Segundo item da lista", "Terceiro item"):
        d.add_paragraph(item, style="List Bullet")
    d.add_paragraph(BODY).alignment = WD_ALIGN_PARAGRAPH.JUSTIFY
    source = os.path.join(folder, "office.docx")
    d.save(source)
    convert(folder, source)
    # note.pdf: two justified paragraphs 0.2 cm apart (less than half a
    # row), the first with a footnote.
    note = ('<text:note text:id="n1" text:note-class="footnote"><text:note-citation>1</text:note-citation>'
            '<text:note-body><text:p text:style-name="Standard">O prazo corre a partir da assinatura.</text:p>'
            '</text:note-body></text:note>')
    source = os.path.join(folder, "note.fodt")
    with open(source, "w", encoding="utf-8") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>'
                '<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
                'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
                'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
                'xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" '
                'office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text"><office:styles>'
                '<style:style style:name="Standard" style:family="paragraph"><style:text-properties '
                'style:font-name="Liberation Serif" fo:font-family="\'Liberation Serif\'" fo:font-size="11pt"/>'
                '</style:style><style:style style:name="Justo" style:family="paragraph" '
                'style:parent-style-name="Standard"><style:paragraph-properties fo:text-align="justify" '
                'fo:margin-bottom="0.2cm"/></style:style></office:styles><office:body><office:text>'
                f'<text:p text:style-name="Justo">{BODY} Uma nota explica o prazo{note} que vale para todos.'
                f'</text:p><text:p text:style-name="Justo">{BODY}</text:p></office:text></office:body>'
                '</office:document>')
    convert(folder, source)
    two_columns(folder, "titles", "Título na coluna", 2)
    # soft.pdf: a justified paragraph whose long words carry soft hyphens
    # (U+00AD), which LibreOffice draws as "-" where it cuts one at a row's
    # end, and a highlighted one.
    d = docx.Document()
    d.styles["Normal"].font.name, d.styles["Normal"].font.size = "Liberation Serif", Pt(11)
    long_word = "extra\u00adordi\u00adnaria\u00admente"
    d.add_paragraph(f"O contrato de prestação de serviços foi revisto pela coordenação {long_word} e {long_word} "
                    f"aprovado com {long_word} cuidado pela equipe {long_word} responsável do setor jurídico, que "
                    f"o anexou ao processo {long_word} em curso.").alignment = WD_ALIGN_PARAGRAPH.JUSTIFY
    # Then a paragraph highlighted whole, left aligned: LibreOffice draws
    # one box behind each row's letters.
    marked = d.add_paragraph().add_run("Marcado: " + BODY)
    marked.font.highlight_color = WD_COLOR_INDEX.YELLOW
    source = os.path.join(folder, "soft.docx")
    d.save(source)
    convert(folder, source)


def ligature(folder):
    # DejaVu Serif's "ff" ligature: the subset shows "f" in it alone.
    d = docx.Document()
    for r in d.add_paragraph("The official office staff affirm this plan").runs:
        r.font.name = "DejaVu Serif"
    source = os.path.join(folder, "ligature.docx")
    d.save(source)
    subprocess.run(["soffice", "--headless", f"-env:UserInstallation=file://{folder}/lo", "--convert-to", "pdf",
                    "--outdir", folder, source], check=True, capture_output=True, timeout=300)


def chrome(folder):
    page = os.path.join(folder, "chrome.html")
    with open(page, "w", encoding="utf-8") as f:
        f.write("<html><body style=\"font-family:'DejaVu Serif'\">"
                "<p style='letter-spacing:2px'>Spaced letters contrato here</p>"
                "<p>Inline <span style=\"color:red;font-family:'Liberation Mono'\">mono contrato</span> and "
                "<b>bold contrato</b> end.</p></body></html>")
    subprocess.run(["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--no-pdf-header-footer",
                    f"--user-data-dir={folder}/chrome-profile", f"--print-to-pdf={folder}/chrome.pdf", page],
                   check=True, capture_output=True, timeout=300)


def ghost(folder):
    source = os.path.join(folder, "ghost.ps")
    with open(source, "w") as f:
        f.write("%!PS\n/Times-Roman findfont 14 scalefont setfont 72 700 moveto (Ghost contrato words line one) show\n"
                "/Helvetica-Bold findfont 12 scalefont setfont 72 670 moveto (Second contrato line bold) show\n"
                "showpage\n")
    subprocess.run(["gs", "-q", "-dNOPAUSE", "-dBATCH", "-sDEVICE=pdfwrite", f"-sOutputFile={folder}/ghost.pdf",
                    source], check=True, capture_output=True, timeout=300)


if __name__ == "__main__":
    folder = os.path.abspath(sys.argv[1])
    if sys.argv[2:] == ["layout"]:
        layout(folder)
        names = ("indent.pdf", "columns.pdf")
    elif sys.argv[2:] == ["office"]:
        office(folder)
        names = ("office.pdf", "note.pdf", "titles.pdf", "soft.pdf")
    else:
        writer(folder)
        ligature(folder)
        chrome(folder)
        ghost(folder)
        names = ("writer.pdf", "ligature.pdf", "chrome.pdf", "ghost.pdf")
    for name in names:
        if not os.path.exists(os.path.join(folder, name)):
            sys.exit(f"{name} was not written")
