#!/usr/bin/python3
"""Writes an XDP text into a one-page PDF as an XFA array of packets
(preamble, template, datasets, form, postamble) with NeedsRendering true
and Helvetica in the form's default resources.
The datasets and form packets are the XDP's own, or empty ones when it has
none. Prints OK."""
import re
import sys

import pikepdf

DATASETS = ('<xfa:datasets xmlns:xfa="http://www.xfa.org/schema/xfa-data/1.0/">'
            '<xfa:data/></xfa:datasets>')
FORM = '<form xmlns="http://www.xfa.org/schema/xfa-form/2.8/"/>'


def packet(text, name, fallback=None):
    """The first element whose qualified name ends in `name`, start tag to
    end tag (or an empty element)."""
    start = re.search(r"<((?:[\w.-]+:)?" + name + r")[\s/>]", text)
    if start is None:
        if fallback is None:
            sys.exit("no <" + name + "> packet")
        return fallback
    qname = start.group(1)
    open_end = text.index(">", start.start())
    if text[open_end - 1] == "/":
        return text[start.start():open_end + 1]
    close = "</" + qname + ">"
    end = text.index(close, open_end) + len(close)
    return text[start.start():end]


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        text = f.read()
    root = re.search(r"<xdp:xdp[^>]*>", text)
    if root is None:
        sys.exit("no <xdp:xdp> element")
    parts = [
        ("preamble", text[:root.end()]),
        ("template", packet(text, "template")),
        ("datasets", packet(text, "datasets", DATASETS)),
        ("form", packet(text, "form", FORM)),
        ("postamble", "</xdp:xdp>"),
    ]
    pdf = pikepdf.new()
    pdf.add_blank_page(page_size=(612, 792))
    xfa = pikepdf.Array()
    for name, body in parts:
        xfa.append(pikepdf.String(name))
        xfa.append(pikepdf.Stream(pdf, body.encode("utf-8")))
    # A form's default resources name the fonts its text uses; XFA readers
    # take their typefaces from there.
    descriptor = pikepdf.Dictionary(
        Type=pikepdf.Name.FontDescriptor, FontName=pikepdf.Name.Helvetica,
        FontFamily=pikepdf.String("Helvetica"), FontWeight=400, Flags=32,
        FontBBox=pikepdf.Array([-166, -225, 1000, 931]), ItalicAngle=0,
        Ascent=718, Descent=-207, CapHeight=718, StemV=88)
    font = pdf.make_indirect(pikepdf.Dictionary(
        Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1,
        BaseFont=pikepdf.Name.Helvetica, Encoding=pikepdf.Name.WinAnsiEncoding,
        FontDescriptor=pdf.make_indirect(descriptor)))
    resources = pikepdf.Dictionary(Font=pikepdf.Dictionary(Helv=font))
    pdf.Root.AcroForm = pikepdf.Dictionary(Fields=pikepdf.Array(), XFA=xfa, DR=resources)
    pdf.Root.NeedsRendering = True
    pdf.save(sys.argv[2])
    print("OK")


if __name__ == "__main__":
    main()
