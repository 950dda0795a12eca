"""Fixtures for the redaction tests of text drawn in composite fonts, of
font maps written as ranges and of form fields named after the word.

    font_text_fixtures.py KIND OUT.pdf

Each page has a redaction mark over the word to remove (see each KIND).
"""
import sys

import pikepdf
from pikepdf import Array, Dictionary, Name


def mark(pdf, page, x0, y0, x1, y1):
    annot = pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Redact, Rect=[x0, y0, x1, y1],
                                         QuadPoints=[x0, y1, x1, y1, x0, y0, x1, y0]))
    page.obj.Annots = pdf.make_indirect(Array([annot]))


def page_with(pdf, content, fonts):
    pdf.pages.append(pikepdf.Page(Dictionary(Type=Name.Page, MediaBox=[0, 0, 612, 792],
                                             Resources=Dictionary(Font=Dictionary(fonts)),
                                             Contents=pdf.make_stream(content))))
    return pdf.pages[-1]


def japanese_font(pdf, encoding, widths):
    """HeiseiMin-W3 (not embedded) over Adobe-Japan1, without a ToUnicode map."""
    descendant = pdf.make_indirect(Dictionary(
        Type=Name.Font, Subtype=Name.CIDFontType0, BaseFont=Name("/HeiseiMin-W3"),
        CIDSystemInfo=Dictionary(Registry=pikepdf.String("Adobe"), Ordering=pikepdf.String("Japan1"), Supplement=2),
        FontDescriptor=pdf.make_indirect(Dictionary(
            Type=Name.FontDescriptor, FontName=Name("/HeiseiMin-W3"), Flags=6, FontBBox=[-123, -257, 1001, 910],
            ItalicAngle=0, Ascent=723, Descent=-241, CapHeight=709, StemV=69)),
        DW=1000, W=widths))
    return pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type0, BaseFont=Name("/HeiseiMin-W3"),
                                        Encoding=encoding, DescendantFonts=[descendant]))


def unijis(out):
    """reportlab's own CID font (UniJIS-UCS2-H): "公開秘密公開" at 20 pt from
    x 72, the mark over 秘密 (x 112 to 152); "Public text" below."""
    from reportlab.pdfbase import pdfmetrics
    from reportlab.pdfbase.cidfonts import UnicodeCIDFont
    from reportlab.pdfgen import canvas
    pdfmetrics.registerFont(UnicodeCIDFont("HeiseiMin-W3"))
    c = canvas.Canvas(out, pagesize=(612, 792))
    c.setFont("HeiseiMin-W3", 20)
    c.drawString(72, 700, "公開秘密公開")
    c.setFont("Helvetica", 12)
    c.drawString(72, 600, "Public text")
    c.save()
    pdf = pikepdf.open(out, allow_overwriting_input=True)
    mark(pdf, pdf.pages[0], 112, 695, 152, 720)
    pdf.save(out)


def rksj(out, used=False):
    """Shift-JIS codes of one and two bytes (90ms-RKSJ-H): "AB秘密CD公開" at
    20 pt from x 72, the Latin letters half wide (CIDs 231 to 325 at 500):
    A 72-82, B 82-92, 秘 92-112, 密 112-132, C 132-142, D 142-152, 公開 to
    192; the mark over 秘密. With `used`, the encoding is an embedded CMap
    that only uses 90ms-RKSJ-H, with neither code space nor ranges of its
    own."""
    pdf = pikepdf.new()
    encoding = Name("/90ms-RKSJ-H")
    if used:
        cmap = (b"/CIDInit /ProcSet findresource begin 12 dict begin\n/90ms-RKSJ-H usecmap\nbegincmap\n"
                b"/CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 2 >> def\n"
                b"/CMapName /Test-Used-H def /CMapType 1 def\n"
                b"endcmap CMapName currentdict /CMap defineresource pop end end\n")
        encoding = pdf.make_stream(cmap, Type=Name.CMap, CMapName=Name("/Test-Used-H"), UseCMap=Name("/90ms-RKSJ-H"),
                                   CIDSystemInfo=Dictionary(Registry=pikepdf.String("Adobe"),
                                                            Ordering=pikepdf.String("Japan1"), Supplement=2))
    font = japanese_font(pdf, encoding, [231, 325, 500])
    text = b"AB" + "秘密".encode("cp932") + b"CD" + "公開".encode("cp932")
    page = page_with(pdf, b"BT /F1 20 Tf 72 700 Td <" + text.hex().encode() + b"> Tj ET", {"/F1": font})
    mark(pdf, page, 93, 695, 131, 720)
    pdf.save(out)


def embedded(out):
    """An embedded encoding CMap: one-byte codes 20-7E to CIDs 1-95 (half
    wide) and two-byte codes 8000-FFFF to the CIDs of their value less
    0x8000 (full wide). The text "ab漢字cd": a 72-82, b 82-92, 漢 92-112, 字 112-132, c, d to 152; the mark
    over 漢字."""
    pdf = pikepdf.new()
    cmap = (b"/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
            b"/CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 2 >> def\n"
            b"/CMapName /Test-Mixed-H def /CMapType 1 def\n"
            b"2 begincodespacerange <00> <7F> <8000> <FFFF> endcodespacerange\n"
            b"2 begincidrange <20> <7E> 1 <8000> <FFFF> 0 endcidrange\n"
            b"endcmap CMapName currentdict /CMap defineresource pop end end\n")
    encoding = pdf.make_stream(cmap, Type=Name.CMap, CMapName=Name("/Test-Mixed-H"),
                               CIDSystemInfo=Dictionary(Registry=pikepdf.String("Adobe"),
                                                        Ordering=pikepdf.String("Japan1"), Supplement=2))
    font = japanese_font(pdf, encoding, [1, 95, 500])
    # 漢 is CID 1533 and 字 CID 2248 in Adobe-Japan1.
    cids = [1533, 2248]
    text = b"ab" + b"".join((0x8000 + c).to_bytes(2, "big") for c in cids) + b"cd"
    page = page_with(pdf, b"BT /F1 20 Tf 72 700 Td <" + text.hex().encode() + b"> Tj ET", {"/F1": font})
    mark(pdf, page, 93, 695, 131, 720)
    pdf.save(out)


WORD_DIGITS = "".join(f"{ord(c):04X}" for c in "SEGREDO")


def ranges(out, shown_again=False):
    """Font maps that give glyphs the word through ranges. F1 (Helvetica)
    maps 80-82 from "SEGREDO" on (SEGREDO, SEGREDP, SEGREDQ) and 90-91 by an
    array (SEGREDO, "!"); F2 (a composite font in 90ms-RKSJ-H) maps the
    two-byte codes 889F-88A0 from "SEGREDO". Page 1 shows 80, 90 and "A" 889F
    under marks, "Texto publico" beside; page 2 shows 81 82 91 in F1 and
    "A" 88A0 in F2 (with `shown_again`, 80 and "A" 889F as well)."""
    pdf = pikepdf.new()
    simple_map = ("/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                  "/CMapName /Adobe-Identity-UCS def /CMapType 2 def\n"
                  "1 begincodespacerange <00> <FF> endcodespacerange\n"
                  f"2 beginbfrange <20> <7E> <0020> <80> <82> <{WORD_DIGITS}> endbfrange\n"
                  f"1 beginbfrange <90> <91> [<{WORD_DIGITS}> <0021>] endbfrange\n"
                  "endcmap CMapName currentdict /CMap defineresource pop end end\n")
    f1 = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica,
                                      ToUnicode=pdf.make_stream(simple_map.encode("ascii"))))
    composite_map = ("/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                     "/CMapName /Adobe-Japan1-UCS def /CMapType 2 def\n"
                     "2 begincodespacerange <00> <80> <8140> <FFFC> endcodespacerange\n"
                     "1 beginbfrange <20> <7E> <0020> endbfrange\n"
                     f"1 beginbfrange <889F> <88A0> <{WORD_DIGITS}> endbfrange\n"
                     "endcmap CMapName currentdict /CMap defineresource pop end end\n")
    f2 = japanese_font(pdf, Name("/90ms-RKSJ-H"), [231, 325, 500])
    f2.ToUnicode = pdf.make_stream(composite_map.encode("ascii"))
    fonts = {"/F1": f1, "/F2": f2}
    first = page_with(pdf, b"BT /F1 12 Tf 72 700 Td (Texto publico) Tj ET\n"
                           b"BT /F1 12 Tf 72 600 Td (\\200) Tj ET\n"
                           b"BT /F1 12 Tf 72 500 Td (\\220) Tj ET\n"
                           b"BT /F2 20 Tf 72 400 Td <41889F> Tj ET\n", fonts)
    second = b"BT /F1 12 Tf 72 700 Td (\\201\\202\\221) Tj ET\nBT /F2 20 Tf 72 600 Td <4188A0> Tj ET\n"
    if shown_again:
        second += b"BT /F1 12 Tf 72 500 Td (\\200) Tj ET\nBT /F2 20 Tf 72 400 Td <41889F> Tj ET\n"
    page_with(pdf, second, fonts)
    # One mark over the three marked glyphs: the composite one starts after
    # "A" (10 points wide at 20 points).
    annots = []
    for x0, y0, x1, y1 in [(70, 595, 300, 612), (70, 495, 300, 512), (83, 395, 110, 420)]:
        annots.append(pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Redact, Rect=[x0, y0, x1, y1],
                                                   QuadPoints=[x0, y1, x1, y1, x0, y0, x1, y0])))
    first.obj.Annots = pdf.make_indirect(Array(annots))
    pdf.save(out)


def field_names(out):
    """A form whose names say the word: the page shows "Cliente Maria
    Souza" (Helvetica 12 at 72, 700; the mark over "Maria Souza"); a text
    field named "Maria Souza" with the tooltip "Nome de Maria Souza" and
    the export name "Maria Souza"; a parent "Maria Souza dados" with the
    kid "cpf"; "Total", calculated from "Maria Souza"; "field1" (the name
    the first renamed field would take) with the tooltip "Dica publica";
    "Maria Souza avulso", a widget of the page that the form does not list."""
    pdf = pikepdf.new()
    helv = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica,
                                        Encoding=Name.WinAnsiEncoding))
    page = page_with(pdf, b"BT /F1 12 Tf 72 700 Td (Cliente Maria Souza) Tj ET", {"/F1": helv})

    def widget(y, **entries):
        return pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Widget, Rect=[72, y, 272, y + 20],
                                            P=page.obj, F=4, FT=Name.Tx, DA=pikepdf.String("/Helv 10 Tf 0 g"),
                                            **entries))
    name = widget(600, T=pikepdf.String("Maria Souza"), TU=pikepdf.String("Nome de Maria Souza"),
                  TM=pikepdf.String("Maria Souza"), V=pikepdf.String("7"))
    parent = pdf.make_indirect(Dictionary(T=pikepdf.String("Maria Souza dados"), FT=Name.Tx))
    kid = widget(560, T=pikepdf.String("cpf"), Parent=parent, V=pikepdf.String("123"))
    parent.Kids = [kid]
    calculate = pdf.make_indirect(Dictionary(S=Name.JavaScript, JS=pikepdf.String(
        'AFSimple_Calculate("SUM", new Array ("Maria Souza"));')))
    total = widget(520, T=pikepdf.String("Total"), AA=Dictionary(C=calculate))
    other = widget(480, T=pikepdf.String("field1"), TU=pikepdf.String("Dica publica"))
    # A field only its page reaches, not listed in the form's fields.
    alone = widget(440, T=pikepdf.String("Maria Souza avulso"))
    page.obj.Annots = pdf.make_indirect(Array([name, kid, total, other, alone]))
    pdf.Root.AcroForm = Dictionary(Fields=[name, parent, total, other], CO=[total],
                                   DR=Dictionary(Font=Dictionary(Helv=helv)), DA=pikepdf.String("/Helv 10 Tf 0 g"))
    mark_annot = pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Redact, Rect=[111, 695, 190, 712],
                                              QuadPoints=[111, 712, 190, 712, 111, 695, 190, 695]))
    page.obj.Annots.append(mark_annot)
    pdf.save(out)


# Helvetica's advances of the letters below, in thousandths.
HELVETICA = {"A": 667, "b": 556, " ": 278, "S": 667, "o": 556, "u": 556, "z": 500, "a": 556}


def standard_widths(out):
    """Helvetica without Widths or Encoding (StandardEncoding), not embedded
    on pages 1 to 3 and embedded (a copy of Nimbus Sans, whose own encoding
    is StandardEncoding) on pages 4 to 6, showing "Ab XXX Souza end" on a
    page per X: code 200 (octal), which the encoding leaves undefined
    (.notdef, no advance), and the codes of fi and dotlessi, glyphs that are
    no WinAnsi character. The mark covers the word where the glyphs' own
    advances put it."""
    pdf = pikepdf.new()
    helv = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica))
    data = open("/usr/share/fonts/X11/Type1/NimbusSans-Regular.pfb", "rb").read()
    segments = []
    at = 0
    while at + 6 <= len(data) and data[at] == 0x80 and data[at + 1] in (1, 2):
        n = int.from_bytes(data[at + 2:at + 6], "little")
        segments.append(data[at + 6:at + 6 + n])
        at += 6 + n
    program = pdf.make_stream(b"".join(segments), Length1=len(segments[0]), Length2=len(segments[1]),
                              Length3=sum(len(x) for x in segments[2:]))
    embedded = pdf.make_indirect(Dictionary(
        Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica,
        FontDescriptor=pdf.make_indirect(Dictionary(
            Type=Name.FontDescriptor, FontName=Name.Helvetica, Flags=32, FontBBox=[-200, -300, 1200, 1000],
            ItalicAngle=0, Ascent=718, Descent=-207, CapHeight=718, StemV=88, FontFile=program))))
    for font in (helv, embedded):
        for code, advance in ((0o200, 0), (0o256, 500), (0o365, 278)):
            content = b"BT /F1 12 Tf 72 700 Td (Ab %s Souza end) Tj ET" % (b"\\%03o" % code * 3)
            page = page_with(pdf, content, {"/F1": font})
            x0 = 72 + (sum(HELVETICA[c] for c in "Ab  ") + 3 * advance) * 12 / 1000
            x1 = x0 + sum(HELVETICA[c] for c in "Souza") * 12 / 1000
            mark(pdf, page, x0 - 0.5, 695, x1 + 0.5, 712)
    pdf.save(out)


if __name__ == "__main__":
    {"unijis": unijis, "rksj": rksj, "embedded": embedded, "usecmap": lambda out: rksj(out, True), "ranges": ranges,
     "ranges-shown": lambda out: ranges(out, True), "field-names": field_names,
     "standard-widths": standard_widths}[sys.argv[1]](sys.argv[2])
