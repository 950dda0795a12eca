#!/usr/bin/python3
"""A one-page PDF with hidden information of several kinds, a client's name
and CPF in its text and a line painted over by a black rectangle.

fixture.py OUT.pdf
fixture.py OUT.pdf copias
    instead: a page with the client's name, which a link address and a
    document script hold as well.
"""
import sys

import pikepdf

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
