"""One-page files whose glyphs stand apart, made with reportlab (and, for the
symbol font, fontTools and pikepdf), for the word checks beside pdftotext.

usage: text_fixtures.py KIND OUT
  chart    character charts: glyphs drawn one by one a full em apart, and
           accented capitals set the same way
  tracked  widely tracked headings and spaced form labels above body text
           with a little tracking
  cjk      Chinese and Korean lines whose characters stand apart, beside
           lines set tight
  symbol   a symbolic TrueType font, not described by a ToUnicode map, whose
           cmap is a Microsoft symbol (3,0) subtable and whose glyph names
           are the private-use code points uniF0xx
"""
import sys

DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
WQY = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"
NANUM = "/usr/share/fonts/truetype/nanum/NanumGothic.ttf"


def canvas_for(out):
    from reportlab.pdfgen import canvas
    return canvas.Canvas(out, pagesize=(612, 792), pageCompression=0)


def register(name, path, index=0):
    from reportlab.pdfbase import pdfmetrics
    from reportlab.pdfbase.ttfonts import TTFont
    pdfmetrics.registerFont(TTFont(name, path, subfontIndex=index))


def one_by_one(c, font, size, x, y, text, pitch_em):
    c.setFont(font, size)
    for i, ch in enumerate(text):
        c.drawString(x + i * pitch_em * size, y, ch)


def tracked(c, font, size, x, y, text, tracking_em):
    t = c.beginText(x, y)
    t.setFont(font, size)
    t.setCharSpace(tracking_em * size)
    t.textOut(text)
    c.drawText(t)


def chart(out):
    register("DejaVu", DEJAVU)
    c = canvas_for(out)
    y = 740
    for font in ("Helvetica", "DejaVu"):
        for pitch in (1.0, 1.5):
            one_by_one(c, font, 12, 50, y, "0123456789:;<=>?", pitch)
            y -= 24
            one_by_one(c, font, 12, 50, y, "ÑÕÖØÙÚÛÜÝàáâãäå", pitch)
            y -= 24
    # Body text below the chart: its words stay whole.
    c.setFont("DejaVu", 10)
    c.drawString(50, y, "Each glyph of the chart above stands in a cell of its own.")
    c.save()


def tracked_page(out):
    register("DejaVu", DEJAVU)
    c = canvas_for(out)
    tracked(c, "Helvetica-Bold", 18, 50, 730, "ANNUAL REPORT", 0.5)
    tracked(c, "DejaVu", 12, 50, 700, "Summary of accounts", 0.3)
    # A form's labels, spaced by character spacing and cell by cell.
    tracked(c, "Helvetica", 9, 50, 670, "NAME", 0.6)
    one_by_one(c, "Helvetica", 9, 250, 670, "DATE", 1.2)
    # Body text with a light tracking keeps its words.
    tracked(c, "DejaVu", 10, 50, 640, "Revenue grew in every region this year.", 0.04)
    tracked(c, "Helvetica", 10, 50, 625, "Costs fell by a fifth over the period.", 0.08)
    c.save()


def cjk(out):
    register("Wqy", WQY)
    register("Nanum", NANUM)
    c = canvas_for(out)
    tracked(c, "Wqy", 12, 50, 730, "年度报告", 1.0)
    tracked(c, "Wqy", 12, 50, 700, "中文字符间距", 0.3)
    one_by_one(c, "Wqy", 12, 50, 670, "表格标题", 1.5)
    tracked(c, "Wqy", 12, 50, 640, "这一行的字符紧密排列", 0)
    tracked(c, "Nanum", 12, 50, 610, "연간보고서", 0.5)
    one_by_one(c, "Nanum", 12, 50, 580, "성명", 2.0)
    tracked(c, "Nanum", 12, 50, 550, "한국어문장", 0)
    c.save()


def symbol(out):
    import io

    import pikepdf
    from fontTools.fontBuilder import FontBuilder
    from fontTools.pens.ttGlyphPen import TTGlyphPen

    codes = [ord(ch) for ch in " 0123456789+=<>()[]"]
    names = [".notdef"] + ["uniF0%02X" % code for code in codes]
    pen = TTGlyphPen(None)
    pen.moveTo((50, 0))
    pen.lineTo((450, 0))
    pen.lineTo((450, 600))
    pen.lineTo((50, 600))
    pen.closePath()
    square = pen.glyph()
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder(names)
    fb.setupCharacterMap({0xF000 + code: names[i + 1] for i, code in enumerate(codes)})
    fb.setupGlyf({n: square for n in names})
    fb.setupHorizontalMetrics({n: (500, 50) for n in names})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": "SymbolMT", "styleName": "Regular"})
    fb.setupOS2()
    fb.setupPost(keepGlyphNames=True)
    for table in fb.font["cmap"].tables:
        table.platformID, table.platEncID = 3, 0
    fb.font["cmap"].tables = [t for t in fb.font["cmap"].tables if t.format == 4][:1]
    buffer = io.BytesIO()
    fb.save(buffer)

    pdf = pikepdf.new()
    program = pikepdf.Stream(pdf, buffer.getvalue())
    program.Length1 = len(buffer.getvalue())
    descriptor = pdf.make_indirect(pikepdf.Dictionary(
        Type=pikepdf.Name.FontDescriptor, FontName=pikepdf.Name("/ABCDEF+SymbolMT"), Flags=4,
        FontBBox=[0, -200, 1000, 800], ItalicAngle=0, Ascent=800, Descent=-200, CapHeight=600, StemV=80,
        FontFile2=program))
    font = pdf.make_indirect(pikepdf.Dictionary(
        Type=pikepdf.Name.Font, Subtype=pikepdf.Name.TrueType, BaseFont=pikepdf.Name("/ABCDEF+SymbolMT"),
        FirstChar=32, LastChar=93, Widths=[500] * 62, FontDescriptor=descriptor))
    content = b"BT /F1 14 Tf 50 700 Td (2+2=4 \\(1<3\\) [5>4]) Tj 0 -20 Td (7 = 3+4) Tj ET"
    page = pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0, 0, 612, 792],
                              Resources=pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=font)),
                              Contents=pdf.make_stream(content))
    pdf.pages.append(pikepdf.Page(page))
    pdf.save(out)


if __name__ == "__main__":
    kinds = {"chart": chart, "tracked": tracked_page, "cjk": cjk, "symbol": symbol}
    if len(sys.argv) != 3 or sys.argv[1] not in kinds:
        sys.exit(__doc__)
    kinds[sys.argv[1]](sys.argv[2])
