#!/usr/bin/python3
# Files whose scripts and actions lie where no pass over the pages meets
# them: scripts_run_test.cpp runs oculto and sanitizar on them.
#   scripts_fixtures.py KIND OUT
import os
import sys

from pikepdf import Array, Dictionary, Name, String

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from oculto_fixtures import base, js  # noqa: E402


# A page object no page tree lists, named by a bookmark's destination (or
# by a link's on the first page): its link and its widget run their
# scripts for any reader that follows the destination.
def straypage(pdf, page, via_link):
    link = pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Link, Rect=[0, 0, 10, 10],
                                        A=js("Straylinksecret")))
    widget = pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Widget, FT=Name.Btn, Ff=65536,
                                          T=String("go"), Rect=[20, 0, 30, 10],
                                          A=Dictionary(S=Name.Launch, F=String("Straywidgetsecret.exe"))))
    stray = pdf.make_indirect(Dictionary(Type=Name.Page, MediaBox=[0, 0, 612, 792], Annots=Array([link, widget]),
                                         AA=Dictionary(O=js("Strayopensecret"))))
    if via_link:
        page.obj.Annots = Array([pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Square,
                                                              Rect=[72, 400, 172, 420], Contents=String("note"),
                                                              Dest=Array([stray, Name.Fit])))])
        return
    item = pdf.make_indirect(Dictionary(Title=String("Chapter"), Dest=Array([stray, Name.Fit])))
    root = pdf.make_indirect(Dictionary(Type=Name.Outlines, First=item, Last=item, Count=1))
    item.Parent = root
    pdf.Root.Outlines = root


def main():
    kind, out = sys.argv[1], sys.argv[2]
    pdf, page, _font = base()
    straypage(pdf, page, kind == "straypage-comment")
    pdf.save(out)


if __name__ == "__main__":
    main()
