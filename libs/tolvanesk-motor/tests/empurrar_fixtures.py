#!/usr/bin/python3
"""Pages for the push below a grown paragraph, made with pikepdf.

empurrar_fixtures.py OUT.pdf KIND

Every page has a Helvetica paragraph at y 700 ("Short paragraph here.").
plain: a filled rectangle, a text line and an image right below it;
clip: the same with the paragraph drawn inside a clipping rectangle;
footer: the paragraph near the page's bottom, a rule in the lowest 7%;
frame: a stroked frame tight around the paragraph, a text line below;
across: a line that crosses the paragraph's bottom, a text line below.
"""
import sys
import zlib

import pikepdf


def page(out, kind):
    pdf = pikepdf.new()
    img = pikepdf.Stream(pdf, zlib.compress(bytes([200, 30, 30]) * 4), Type=pikepdf.Name.XObject,
                         Subtype=pikepdf.Name.Image, Width=2, Height=2, ColorSpace=pikepdf.Name.DeviceRGB,
                         BitsPerComponent=8, Filter=pikepdf.Name.FlateDecode)
    font = pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1, BaseFont=pikepdf.Name.Helvetica,
                              Encoding=pikepdf.Name.WinAnsiEncoding)
    y = 80 if kind == "footer" else 700
    text = b"BT /F1 12 Tf 72 %d Td (Short paragraph here.) Tj ET\n" % y
    below = b"0 0 1 rg 72 650 200 38 re f\n0 g\nBT /F1 12 Tf 72 630 Td (Below text line.) Tj ET\n" \
            b"q 100 0 0 50 72 570 cm /Im1 Do Q\n"
    content = {
        "plain": text + below,
        "clip": b"q 60 680 300 40 re W n\n" + text + b"Q\n" + below,
        "footer": text + b"0.5 w 72 45 m 300 45 l S\n",
        "frame": b"1 w 70 694 120 20 re S\n" + text + b"BT /F1 12 Tf 72 630 Td (Below text line.) Tj ET\n",
        "across": text + b"1 w 100 690 m 100 720 l S\nBT /F1 12 Tf 72 630 Td (Below text line.) Tj ET\n",
    }[kind]
    resources = pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=font), XObject=pikepdf.Dictionary(Im1=img))
    pdf.pages.append(pikepdf.Page(pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0, 0, 612, 792],
                                                     Resources=resources,
                                                     Contents=pikepdf.Stream(pdf, content))))
    pdf.save(out)


if __name__ == "__main__":
    page(sys.argv[1], sys.argv[2])
