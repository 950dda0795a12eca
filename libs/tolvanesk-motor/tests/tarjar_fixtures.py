#!/usr/bin/python3
"""Makes the redaction and audit fixtures with pikepdf.

marks OUT.pdf
    three Helvetica pages: a client's name and CPF on page 1 (the name also
    in a bookmark title), an account number on page 2 and a whole secret
    page 3; every page keeps a public line.
covered OUT.pdf
    page 1: a black line under a black rectangle painted after it, a black
    line under a white rectangle, a black rectangle painted before a line;
    page 2: a line under a pending Redact mark; page 3: two lines, each
    painted over by a black box of its own.
cropped OUT.pdf
    two pages cropped to [100 100 300 300] of their 612 x 792 media box,
    each with a line inside the crop, one outside it, one beyond the media
    box and one far to its left, and a blue square outside the crop.
"""
import sys

import pikepdf


def page(pdf, content):
    font = pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1,
                              BaseFont=pikepdf.Name.Helvetica, Encoding=pikepdf.Name.WinAnsiEncoding)
    p = pikepdf.Page(pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0, 0, 612, 792],
                                        Resources=pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=font)),
                                        Contents=pdf.make_stream(content.encode("latin-1"))))
    pdf.pages.append(p)
    return pdf.pages[-1]


def line(x, y, text):
    return f"BT /F1 12 Tf {x} {y} Td ({text}) Tj ET\n"


def marks(out):
    pdf = pikepdf.new()
    page(pdf, "0 g\n" + line(72, 700, "Cliente: Maria Souza") + line(72, 680, "CPF 123.456.789-09")
         + line(72, 600, "Texto publico permanece"))
    page(pdf, "0 g\n" + line(72, 700, "Conta 987654 reservada") + line(72, 100, "Rodape publico"))
    page(pdf, "0 g\n" + line(72, 500, "Pagina inteira secreta"))
    with pdf.open_outline() as outline:
        outline.root.append(pikepdf.OutlineItem("Maria Souza", 0))
    pdf.save(out)


def covered(out):
    pdf = pikepdf.new()
    page(pdf, "0 g\n" + line(72, 700, "Segredo coberto") + "0 0 0 rg 60 690 200 30 re f\n"
         + "0 g\n" + line(72, 600, "Texto sob branco") + "1 1 1 rg 60 590 200 30 re f\n"
         + "0 0 0 rg 60 490 200 30 re f\n" + "1 g\n" + line(72, 500, "Branco sobre preto"))
    p2 = page(pdf, "0 g\n" + line(72, 700, "Marca pendente") + line(72, 400, "Livre"))
    mark = pdf.make_indirect(pikepdf.Dictionary(
        Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.Redact, Rect=[60, 690, 260, 720],
        QuadPoints=[60, 720, 260, 720, 60, 690, 260, 690], IC=[0, 0, 0]))
    p2.obj.Annots = pdf.make_indirect([mark])
    page(pdf, "0 g\n" + line(72, 700, "Primeira caixa") + line(72, 500, "Segunda caixa")
         + "0 0 0 rg 60 690 200 30 re f 60 490 200 30 re f\n")
    pdf.save(out)


def cropped(out):
    pdf = pikepdf.new()
    for _ in range(2):
        p = page(pdf, "0 g\n" + line(120, 200, "Dentro do recorte") + line(400, 500, "Fora do recorte")
                 + line(5000, 5000, "Alem da pagina") + line(-90000, 3, "Longe a esquerda")
                 + "0 0 1 rg 350 600 50 50 re f\n")
        p.obj.CropBox = [100, 100, 300, 300]
    pdf.save(out)


if __name__ == "__main__":
    {"marks": marks, "covered": covered, "cropped": cropped}[sys.argv[1]](sys.argv[2])
