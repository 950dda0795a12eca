#!/usr/bin/python3
# Files whose scripts, actions and comments lie where no pass over the
# pages meets them, or inside an attached PDF: scripts_run_test.cpp runs
# oculto and sanitizar on them.
#   scripts_fixtures.py KIND OUT
import io
import os
import sys

from pikepdf import Array, Dictionary, Name, String

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from oculto_fixtures import base, js  # noqa: E402


# A page object no page tree lists: its link and its widget run their
# scripts for any reader that goes to it.
def stray_page(pdf):
    link = pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Link, Rect=[0, 0, 10, 10],
                                        A=js("Straylinksecret")))
    widget = pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Widget, FT=Name.Btn, Ff=65536,
                                          T=String("go"), Rect=[20, 0, 30, 10],
                                          A=Dictionary(S=Name.Launch, F=String("Straywidgetsecret.exe"))))
    return pdf.make_indirect(Dictionary(Type=Name.Page, MediaBox=[0, 0, 612, 792], Annots=Array([link, widget]),
                                        AA=Dictionary(O=js("Strayopensecret"))))


def bookmark(pdf, page):
    item = pdf.make_indirect(Dictionary(Title=String("Chapter"), Dest=Array([stray_page(pdf), Name.Fit])))
    root = pdf.make_indirect(Dictionary(Type=Name.Outlines, First=item, Last=item, Count=1))
    item.Parent = root
    pdf.Root.Outlines = root


# Named only as a comment's page.
def comment_page(pdf, page):
    page.obj.Annots = Array([pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Square, Rect=[72, 400, 172, 420],
                                                          Contents=String("note"), P=stray_page(pdf)))])


# Named only as the page of an article bead.
def bead_page(pdf, page):
    thread = pdf.make_indirect(Dictionary(Type=Name.Thread, I=Dictionary(Title=String("Story"))))
    bead = pdf.make_indirect(Dictionary(Type=Name.Bead, T=thread, P=stray_page(pdf), R=[0, 0, 10, 10]))
    bead.N = bead
    bead.V = bead
    thread.F = bead
    pdf.Root.Threads = [thread]


# Named only as the page of a structure element.
def element_page(pdf, page):
    root = pdf.make_indirect(Dictionary(Type=Name.StructTreeRoot))
    root.K = pdf.make_indirect(Dictionary(Type=Name.StructElem, S=Name.P, P=root, Pg=stray_page(pdf), K=0))
    pdf.Root.StructTreeRoot = root


# An annotation no page lists that a reply on the page answers: its
# action and its triggers stay with it.
def replied(pdf, page):
    hidden = pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Square, Rect=[72, 400, 172, 420],
                                          A=js("Straylinksecret"), AA=Dictionary(E=js("Strayopensecret"))))
    page.obj.Annots = Array([pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Text, Rect=[72, 400, 92, 420],
                                                          Contents=String("reply"), IRT=hidden, RT=Name.R))])


# A script written as an entry of the document information dictionary,
# whose entries are texts as a rule.
def info_entry(pdf, _page):
    pdf.docinfo = pdf.make_indirect(Dictionary(Title=String("Report"), Zzz=js("Straylinksecret")))


# A page no page tree lists whose one comment says Straycommentsecret; the
# caller names the page where it likes.
def comment_only_page(pdf):
    note = pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Square, Rect=[72, 400, 172, 420],
                                        Contents=String("Straycommentsecret")))
    page = pdf.make_indirect(Dictionary(Type=Name.Page, MediaBox=[0, 0, 612, 792], Annots=Array([note])))
    note.P = page
    return page, note


def bookmark_comment(pdf, _page):
    stray, _note = comment_only_page(pdf)
    item = pdf.make_indirect(Dictionary(Title=String("Chapter"), Dest=Array([stray, Name.Fit])))
    root = pdf.make_indirect(Dictionary(Type=Name.Outlines, First=item, Last=item, Count=1))
    item.Parent = root
    pdf.Root.Outlines = root


def bead_comment(pdf, _page):
    stray, _note = comment_only_page(pdf)
    thread = pdf.make_indirect(Dictionary(Type=Name.Thread, I=Dictionary(Title=String("Story"))))
    bead = pdf.make_indirect(Dictionary(Type=Name.Bead, T=thread, P=stray, R=[0, 0, 10, 10]))
    bead.N = bead
    bead.V = bead
    thread.F = bead
    pdf.Root.Threads = [thread]


# The element names the page and tags the comment itself: one comment.
def element_comment(pdf, _page):
    stray, note = comment_only_page(pdf)
    root = pdf.make_indirect(Dictionary(Type=Name.StructTreeRoot))
    root.K = pdf.make_indirect(Dictionary(Type=Name.StructElem, S=Name.Annot, P=root, Pg=stray,
                                          K=Dictionary(Type=Name.OBJR, Obj=note)))
    pdf.Root.StructTreeRoot = root


# The document opens on an attached PDF (GoToE), whose own opening runs
# Innerscriptsecret.
def gotoe(pdf, _page):
    inner, _inner_page, _font = base()
    inner.Root.OpenAction = js("Innerscriptsecret")
    data = io.BytesIO()
    inner.save(data)
    ef = pdf.make_stream(data.getvalue(), Type=Name.EmbeddedFile, Subtype=Name("/application#2Fpdf"))
    spec = pdf.make_indirect(Dictionary(Type=Name.Filespec, F=String("inner.pdf"), UF=String("inner.pdf"),
                                        EF=Dictionary(F=ef)))
    pdf.Root.Names = Dictionary(EmbeddedFiles=Dictionary(Names=Array([String("inner.pdf"), spec])))
    pdf.Root.OpenAction = Dictionary(S=Name.GoToE, T=Dictionary(R=Name.C, N=String("inner.pdf")))


MAKERS = {"info-entry": info_entry, "bookmark": bookmark, "comment-page": comment_page, "bead-page": bead_page,
          "element-page": element_page, "replied": replied, "bookmark-comment": bookmark_comment,
          "bead-comment": bead_comment, "element-comment": element_comment, "gotoe": gotoe}


def main():
    kind, out = sys.argv[1], sys.argv[2]
    pdf, page, _font = base()
    MAKERS[kind](pdf, page)
    pdf.save(out)


if __name__ == "__main__":
    main()
