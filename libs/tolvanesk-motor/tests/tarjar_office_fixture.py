#!/usr/bin/python3
"""Writes a flat OpenDocument text for LibreOffice to turn into a PDF.

office OUT.fodt
    three Letter pages in Liberation Sans with one-inch margins. Page 1: a
    heading "Maria Souza" (a bookmark once exported), the client's name and
    CPF, a public line, and a PNG (144 x 72 px, red left half, blue right
    half) framed at 1 in, 5 in from the top left, 2 in by 1 in. Page 2: an
    account number, a public line, a JPEG (plain green) in the same frame
    and the same PNG again at 4 in, 8 in. Page 3: one secret line and the
    PNG at 1 in, 5 in.
"""
import base64
import io
import sys

from PIL import Image

RED, BLUE, GREEN = (200, 30, 30), (30, 30, 200), (30, 160, 30)


def png():
    image = Image.new("RGB", (144, 72), RED)
    image.paste(BLUE, (72, 0, 144, 72))
    data = io.BytesIO()
    image.save(data, "PNG")
    return data.getvalue()


def jpeg():
    data = io.BytesIO()
    Image.new("RGB", (144, 72), GREEN).save(data, "JPEG", quality=90)
    return data.getvalue()


def frame(name, page, x, y, data, mime):
    return (f'<draw:frame draw:name="{name}" draw:style-name="At" text:anchor-type="page" text:anchor-page-number="{page}" '
            f'svg:x="{x}in" svg:y="{y}in" svg:width="2in" svg:height="1in">'
            f'<draw:image loext:mime-type="{mime}"><office:binary-data>'
            f'{base64.b64encode(data).decode()}</office:binary-data></draw:image></draw:frame>')


def office(out):
    frames = [frame("png1", 1, 1, 5, png(), "image/png"), frame("jpg2", 2, 1, 5, jpeg(), "image/jpeg"),
              frame("png2", 2, 4, 8, png(), "image/png"), frame("png3", 3, 1, 5, png(), "image/png")]
    body = ['<text:h text:style-name="H" text:outline-level="1">Maria Souza</text:h>',
            '<text:p text:style-name="P">Cliente: Maria Souza</text:p>',
            '<text:p text:style-name="P">CPF 123.456.789-09</text:p>',
            '<text:p text:style-name="P">Texto publico permanece</text:p>',
            '<text:p text:style-name="Break">Conta 987654 reservada</text:p>',
            '<text:p text:style-name="P">Rodape publico</text:p>',
            '<text:p text:style-name="Break">Pagina inteira secreta</text:p>']
    sans = 'fo:font-family="\'Liberation Sans\'"'
    document = f'''<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 xmlns:loext="urn:org:documentfoundation:names:experimental:office:xmlns:loext:1.0"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
<office:automatic-styles>
 <style:page-layout style:name="L"><style:page-layout-properties fo:page-width="8.5in" fo:page-height="11in"
  fo:margin-top="1in" fo:margin-bottom="1in" fo:margin-left="1in" fo:margin-right="1in"/></style:page-layout>
 <style:style style:name="P" style:family="paragraph"><style:text-properties {sans} fo:font-size="12pt"/></style:style>
 <style:style style:name="H" style:family="paragraph"><style:text-properties {sans} fo:font-size="16pt"/></style:style>
 <style:style style:name="At" style:family="graphic"><style:graphic-properties style:wrap="run-through"
  style:horizontal-pos="from-left" style:horizontal-rel="page" style:vertical-pos="from-top" style:vertical-rel="page"/>
 </style:style>
 <style:style style:name="Break" style:family="paragraph" style:parent-style-name="P">
  <style:paragraph-properties fo:break-before="page"/></style:style>
</office:automatic-styles>
<office:master-styles><style:master-page style:name="Standard" style:page-layout-name="L"/></office:master-styles>
<office:body><office:text>{"".join(frames)}{"".join(body)}</office:text></office:body>
</office:document>
'''
    with open(out, "w", encoding="utf-8") as f:
        f.write(document)


if __name__ == "__main__":
    {"office": office}[sys.argv[1]](sys.argv[2])
