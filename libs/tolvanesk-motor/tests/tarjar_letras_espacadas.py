#!/usr/bin/python3
"""Makes pages that draw a name letter-spaced, with pikepdf, Ghostscript and
python-docx, and reads a file as the outside readers do.

glifos GAP OUT          "Maria Souza" one glyph a Tj, GAP em between letters,
                        an em between the words (no space glyph)
glifos_apos GAP OUT     the same after "Nome: " on its line
kerning_apos GAP OUT    "Nome: " then the name in one TJ, letters parted by
                        kerning numbers of GAP em, the words by 1 em
tc GAP OUT              "Nome: Maria Souza" in one Tj under GAP em of Tc
girado GAP OUT          the name turned a quarter, one glyph a Tj
objetos OUT             "Ma" and "ria Souza" in two text objects, end to end
lacuna OUT              "Maria" and "Souza" parted by a half-em move, no space
versaletes OUT          "MARIA SOUZA" in small caps: capitals 12, the rest 9
ligaduras OUT           "Sofia Aflalo" with fi and fl ligature glyphs (by name)
ligaduras_mapa OUT      the same, a ToUnicode map reading them
separado OUT            "Mar" and "ia Souza" 0.6 em apart: two words
duas_paginas OUT        "Maria Souza" on page 1, one glyph a Tj (0.25 em) on 2
ordem ORDER GAP OUT     "Cliente Maria Souza" at 72 750, and at 72 700 the name
                        a glyph a text object drawn in ORDER (adiante: as it
                        reads, de_tras: from its end, alternada: every other
                        letter, then the rest), GAP em between letters or,
                        as pN, every letter N points after the one before
postscript OUT          Ghostscript's pdfwrite of ashow and widthshow lines
docx OUT                a Word file: the name with 2 and 3 points of
                        character spacing, and a justified paragraph
html OUT                a page for Chromium: the name under letter-spacing
                        of 0.25 em, after "Nome: " under 0.3 em, and 3 px
linha SPACE TEXT OUT     one text object at 72 700 in Helvetica 12 whose
                        space glyph is SPACE thousandths of an em wide:
                        TEXT is what stands between Td and ET (a Tj or a
                        TJ, with Tc, Tw or Tm before it)
paginas SPACE TEXT... OUT  the same, a page for each TEXT
ler PDF                 what pdftotext (plain, -layout, -raw), mutool and
                        fitz read, as JSON: NFKC, case folded, spaces
                        collapsed
"""

import json
import re
import subprocess
import sys
import tempfile
import unicodedata

WIDTHS = {'M': 833, 'a': 556, 'r': 333, 'i': 222, 'S': 667, 'o': 556, 'u': 556, 'z': 500}


def save(pages, out, tounicode=False, space=None):
    import pikepdf
    pdf = pikepdf.new()
    font = dict(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1, BaseFont=pikepdf.Name.Helvetica,
                Encoding=pikepdf.Dictionary(Type=pikepdf.Name.Encoding, BaseEncoding=pikepdf.Name.WinAnsiEncoding,
                                            Differences=pikepdf.Array([128, pikepdf.Name.fi, pikepdf.Name.fl])))
    if tounicode:
        font['ToUnicode'] = pdf.make_stream(
            b'/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /L def\n'
            b'1 begincodespacerange <00> <FF> endcodespacerange\n'
            b'2 beginbfchar <80> <00660069> <81> <0066006C> endbfchar\n'
            b'endcmap CMapName currentdict /CMap defineresource pop end end')
    if space is not None:
        # The standard widths of Helvetica, but for the space glyph's.
        widths = [278, 278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333, 278, 278] + [556] * 10 + \
                 [278, 278, 584, 584, 584, 556, 1015, 667, 667, 722, 722, 667, 611, 778, 722, 278, 500, 667, 556,
                  833, 722, 778, 667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 278, 278, 278, 469, 556,
                  333, 556, 556, 500, 556, 556, 278, 556, 556, 222, 222, 500, 222, 833, 556, 556, 556, 556, 333,
                  500, 278, 556, 500, 722, 500, 500, 500]
        widths[0] = int(space)
        font.update(FirstChar=32, LastChar=32 + len(widths) - 1, Widths=pikepdf.Array(widths))
    font = pdf.make_indirect(pikepdf.Dictionary(**font))
    for content in pages:
        pdf.add_blank_page(page_size=(612, 792))
        page = pdf.pages[-1]
        page.Resources = pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=font))
        page.Contents = pdf.make_stream(content.encode('latin-1'))
    pdf.save(out)


def one_by_one(x, y, gap, turned=False):
    """The name a glyph a Tj along x (or up the page, turned)."""
    out = []
    for ch in 'Maria Souza':
        if ch == ' ':
            x += 12
            continue
        matrix = f'0 1 -1 0 {y} {x:.3f}' if turned else f'1 0 0 1 {x:.3f} {y}'
        out.append(f'BT /F1 12 Tf {matrix} Tm ({ch}) Tj ET')
        x += WIDTHS[ch] * 12 / 1000 + gap * 12
    return '\n'.join(out)


NOME = 'BT /F1 12 Tf 72 700 Td (Nome: ) Tj ET\n'


def glifos(gap, out):
    save([one_by_one(72, 700, float(gap))], out)


def glifos_apos(gap, out):
    save([NOME + one_by_one(112, 700, float(gap))], out)


def kerning_apos(gap, out):
    parts = ['-1000' if ch == ' ' else f'({ch}) {-float(gap) * 1000:.0f}' for ch in 'Maria Souza']
    save([NOME + f'BT /F1 12 Tf 112 700 Td [{" ".join(parts)}] TJ ET'], out)


def tc(gap, out):
    save([f'BT /F1 12 Tf 72 700 Td (Nome: ) Tj {float(gap) * 12:.3f} Tc (Maria Souza) Tj ET'], out)


def girado(gap, out):
    save([one_by_one(300, 300, float(gap), turned=True)], out)


def objetos(out):
    x = 72 + (833 + 556) * 12 / 1000
    save([f'BT /F1 12 Tf 72 700 Td (Ma) Tj ET BT /F1 12 Tf {x:.3f} 700 Td (ria Souza) Tj ET'], out)


def lacuna(out):
    save([f'BT /F1 12 Tf 72 700 Td (Maria) Tj {(833 + 556 + 333 + 222 + 556) * 12 / 1000 + 6:.3f} 0 Td (Souza) Tj ET'],
         out)


def versaletes(out):
    save(['BT 72 700 Td /F1 12 Tf (M) Tj /F1 9 Tf (ARIA ) Tj /F1 12 Tf (S) Tj /F1 9 Tf (OUZA) Tj ET'], out)


def ligaduras(out, tounicode=False):
    save(['BT /F1 12 Tf 72 700 Td (So\x80a A\x81alo) Tj ET'], out, tounicode)


def ligaduras_mapa(out):
    ligaduras(out, True)


def separado(out):
    save([f'BT /F1 12 Tf 72 700 Td (Mar) Tj {(833 + 556 + 333) * 12 / 1000 + 0.6 * 12:.3f} 0 Td (ia Souza) Tj ET'], out)


def duas_paginas(out):
    save(['BT /F1 12 Tf 72 700 Td (Maria Souza) Tj ET', one_by_one(72, 700, 0.25)], out)


def ordem(order, gap, out):
    x, placed = 72, []
    for ch in 'Maria Souza':
        if ch == ' ':
            x += 12
            continue
        placed.append(f'BT /F1 12 Tf 1 0 0 1 {x:.3f} 700 Tm ({ch}) Tj ET')
        x += float(gap[1:]) if gap.startswith('p') else WIDTHS[ch] * 12 / 1000 + float(gap) * 12
    drawn = {'adiante': placed, 'de_tras': placed[::-1], 'alternada': placed[1::2] + placed[0::2]}[order]
    save(['BT /F1 12 Tf 72 750 Td (Cliente Maria Souza) Tj ET\n' + '\n'.join(drawn)], out)


def linha(space, text, out):
    paginas(space, text, out)


def paginas(space, *texts_and_out):
    *texts, out = texts_and_out
    save([f'BT /F1 12 Tf 72 700 Td {text} ET' for text in texts], out, space=space)


def postscript(out):
    program = ('/Helvetica findfont 12 scalefont setfont\n'
               '72 700 moveto 3 0 (Maria Souza) ashow\n'
               '72 650 moveto 0 0 8#040 (Maria Souza) widthshow\n'
               '72 600 moveto (Nome: ) show 2.4 0 (Maria Souza) ashow\n'
               'showpage\n')
    with tempfile.NamedTemporaryFile('w', suffix='.ps') as ps:
        ps.write(program)
        ps.flush()
        subprocess.run(['gs', '-q', '-dNOPAUSE', '-dBATCH', '-dSAFER', '-sDEVICE=pdfwrite', '-sOutputFile=' + out,
                        ps.name], check=True)


def docx(out):
    import docx as word
    from docx.oxml import OxmlElement
    from docx.oxml.ns import qn
    document = word.Document()
    for twips in (40, 60):
        paragraph = document.add_paragraph()
        paragraph.add_run('Nome: ')
        run = paragraph.add_run('Maria Souza')
        spacing = OxmlElement('w:spacing')
        spacing.set(qn('w:val'), str(twips))
        run._r.get_or_add_rPr().append(spacing)
    paragraph = document.add_paragraph('Maria Souza assinou o contrato de prestacao de servicos com a empresa em '
                                       'janeiro de dois mil e vinte e sete, conforme combinado.')
    paragraph.alignment = 3  # justified
    document.save(out)


def html(out):
    with open(out, 'w') as page:
        page.write('<html><body style="font-family: sans-serif; font-size: 14px">\n'
                   '<p style="letter-spacing: 0.25em">Maria Souza</p>\n'
                   '<p>Nome: <span style="letter-spacing: 0.3em">Maria Souza</span></p>\n'
                   '<p style="letter-spacing: 3px">Maria Souza</p>\n'
                   '</body></html>\n')


def normal(text):
    return re.sub(r'\s+', ' ', unicodedata.normalize('NFKC', text).casefold()).strip()


def ler(pdf):
    import fitz
    read = {}
    for name, command in (('pdftotext', ['pdftotext', pdf, '-']),
                          ('pdftotext -layout', ['pdftotext', '-layout', pdf, '-']),
                          ('pdftotext -raw', ['pdftotext', '-raw', pdf, '-']),
                          ('mutool', ['mutool', 'draw', '-q', '-F', 'txt', pdf])):
        done = subprocess.run(command, capture_output=True, text=True, check=True)
        read[name] = normal(done.stdout)
    with fitz.open(pdf) as document:
        read['fitz'] = normal(' '.join(page.get_text() for page in document))
    print(json.dumps(read))


if __name__ == '__main__':
    globals()[sys.argv[1]](*sys.argv[2:])
