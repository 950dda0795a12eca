#!/usr/bin/python3
"""The redaction bench's file.

make OUT.pdf PAGES TERMS
    PAGES Helvetica pages, each with every term once (termo00 ...) among
    filler lines, written with pikepdf.
"""
import sys


def make(out, pages, terms):
    import pikepdf
    pdf = pikepdf.new()
    font = pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1, BaseFont=pikepdf.Name.Helvetica)
    for p in range(pages):
        lines = []
        for t in range(terms):
            y = 760 - 14 * t
            lines.append(f"BT /F1 10 Tf 40 {y} Td (Linha {p}.{t} com termo{t:02d} no meio do texto) Tj ET")
        page = pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0, 0, 612, 792],
                                  Resources=pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=font)),
                                  Contents=pdf.make_stream("\n".join(lines).encode("latin-1")))
        pdf.pages.append(pikepdf.Page(page))
    pdf.save(out)


if __name__ == "__main__":
    make(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
