#!/usr/bin/python3
"""A one-page PDF with hidden information of several kinds, a client's name
and CPF in its text and a line painted over by a black rectangle.

fixture.py OUT.pdf
fixture.py OUT.pdf copias
    instead: a page with the client's name, which a link address and a
    document script hold as well.
fixture.py OUT.pdf revisao
    instead: a page whose first revision said "Segredo antigo", which an
    incremental update replaced by "Texto novo": the old words stay in the
    file's bytes, in its earlier revision.
"""
import sys

import pikepdf

if len(sys.argv) > 2 and sys.argv[2] == "revisao":
    def section(objects, start, prev=None):
        """The objects from `start`, then their cross-reference section."""
        body, offsets = b"", {}
        for number, text in objects:
            offsets[number] = start + len(body)
            body += b"%d 0 obj\n%s\nendobj\n" % (number, text)
        xref = start + len(body)
        table = b"xref\n"
        for number in sorted(offsets):
            table += b"%d 1\n%010d 00000 n \n" % (number, offsets[number])
        trailer = b"<< /Size 6 /Root 1 0 R" + (b" /Prev %d" % prev if prev is not None else b"") + b" >>"
        return body + table + b"trailer\n" + trailer + b"\nstartxref\n%d\n%%%%EOF\n" % xref, xref

    def content(words):
        data = b"BT /F1 12 Tf 72 700 Td (" + words + b") Tj ET"
        return b"<< /Length %d >>\nstream\n%s\nendstream" % (len(data), data)

    page = (b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents %d 0 R /Resources << /Font << /F1 "
            b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >>")
    head = b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n"
    first, first_xref = section([(1, b"<< /Type /Catalog /Pages 2 0 R >>"),
                                 (2, b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>"),
                                 (3, page % 4), (4, content(b"Segredo antigo"))], len(head))
    # The table of the first section lists objects 1 to 4 from 0 up: object 0
    # is the free head of the list.
    first = first.replace(b"xref\n1 1\n", b"xref\n0 1\n0000000000 65535 f \n1 1\n", 1)
    first_xref = len(head) + first.index(b"xref\n")
    base = head + first
    update, _ = section([(3, page % 5), (5, content(b"Texto novo"))], len(base), prev=first_xref)
    with open(sys.argv[1], "wb") as out:
        out.write(base + update)
    sys.exit(0)

if len(sys.argv) > 2 and sys.argv[2] == "copias":
    pdf = pikepdf.new()
    font = pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1, BaseFont=pikepdf.Name.Helvetica,
                              Encoding=pikepdf.Name.WinAnsiEncoding)
    page = pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0, 0, 612, 792],
                              Resources=pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=font)),
                              Contents=pdf.make_stream(b"0 g BT /F1 12 Tf 72 700 Td (Cliente: Maria Souza) Tj ET\n"
                                                       b"BT /F1 12 Tf 72 600 Td (Texto publico permanece) Tj ET\n"))
    pdf.pages.append(pikepdf.Page(page))
    link = pdf.make_indirect(pikepdf.Dictionary(
        Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.Link, Rect=[72, 100, 200, 120],
        A=pikepdf.Dictionary(S=pikepdf.Name.URI, URI=pikepdf.String("https://example.com/?cliente=Maria Souza"))))
    pdf.pages[0].obj.Annots = pdf.make_indirect([link])
    pdf.Root.OpenAction = pdf.make_indirect(pikepdf.Dictionary(S=pikepdf.Name.JavaScript,
                                                               JS=pikepdf.String("app.alert('Maria Souza')")))
    pdf.save(sys.argv[1])
    sys.exit(0)

pdf = pikepdf.new()
font = pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1, BaseFont=pikepdf.Name.Helvetica,
                          Encoding=pikepdf.Name.WinAnsiEncoding)
content = ("0 g BT /F1 12 Tf 72 700 Td (Cliente: Maria Souza) Tj ET\n"
           "BT /F1 12 Tf 72 680 Td (CPF 123.456.789-09) Tj ET\n"
           "BT /F1 12 Tf 72 600 Td (Texto publico permanece) Tj ET\n"
           "BT /F1 12 Tf 72 500 Td (Segredo coberto) Tj ET 0 0 0 rg 60 490 200 30 re f\n")
page = pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0, 0, 612, 792],
                          Resources=pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=font)),
                          Contents=pdf.make_stream(content.encode("latin-1")),
                          PieceInfo=pikepdf.Dictionary(Editor=pikepdf.Dictionary(Private=pikepdf.String("x"))))
pdf.pages.append(pikepdf.Page(page))
p = pdf.pages[0]
note = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.Text, Rect=[400, 700, 420, 720],
                                            Contents=pikepdf.String("nota escondida")))
p.obj.Annots = pdf.make_indirect([note])
pdf.attachments["segredo.txt"] = pikepdf.AttachedFileSpec(pdf, b"anexo escondido")
pdf.Root.OpenAction = pdf.make_indirect(pikepdf.Dictionary(S=pikepdf.Name.JavaScript, JS=pikepdf.String("app.alert(1)")))
with pdf.open_outline() as outline:
    outline.root.append(pikepdf.OutlineItem("Capitulo", 0))
with pdf.open_metadata(set_pikepdf_as_editor=False) as meta:
    meta["dc:title"] = "Titulo escondido"
pdf.docinfo["/Author"] = "Autora Escondida"
pdf.save(sys.argv[1])
