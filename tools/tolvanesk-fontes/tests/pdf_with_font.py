"""Writes a one-page PDF that sets TEXT in FONT.ttf, embedded as a simple
TrueType font with WinAnsiEncoding.

usage: pdf_with_font.py FONT.ttf TEXT OUT.pdf
TEXT is printable ASCII.
"""
import sys

import pikepdf
from fontTools.ttLib import TTFont


def main(font_path, text, out_path):
    data = open(font_path, 'rb').read()
    font = TTFont(font_path)
    scale = 1000 / font['head'].unitsPerEm
    cmap = font.getBestCmap()
    widths = []
    for code in range(32, 127):
        name = cmap.get(code)
        widths.append(round(font['hmtx'][name][0] * scale) if name else 0)
    head = font['head']
    pdf = pikepdf.new()
    descriptor = pdf.make_indirect(pikepdf.Dictionary(
        Type=pikepdf.Name.FontDescriptor, FontName=pikepdf.Name('/Documento'), Flags=32,
        FontBBox=[round(v * scale) for v in (head.xMin, head.yMin, head.xMax, head.yMax)], ItalicAngle=0,
        Ascent=round(font['hhea'].ascent * scale), Descent=round(font['hhea'].descent * scale), CapHeight=700,
        StemV=80, FontFile2=pdf.make_stream(data)))
    truetype = pdf.make_indirect(pikepdf.Dictionary(
        Type=pikepdf.Name.Font, Subtype=pikepdf.Name.TrueType, BaseFont=pikepdf.Name('/Documento'), FirstChar=32,
        LastChar=126, Widths=widths, Encoding=pikepdf.Name.WinAnsiEncoding, FontDescriptor=descriptor))
    escaped = text.replace('\\', '\\\\').replace('(', '\\(').replace(')', '\\)')
    content = f'BT /F1 40 Tf 10 30 Td ({escaped}) Tj ET'.encode('latin-1')
    page = pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0, 0, 40 * len(text) // 2 + 40, 90],
                              Resources=pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=truetype)),
                              Contents=pdf.make_stream(content))
    pdf.pages.append(pikepdf.Page(page))
    pdf.save(out_path)


if __name__ == '__main__':
    main(sys.argv[1], sys.argv[2], sys.argv[3])
