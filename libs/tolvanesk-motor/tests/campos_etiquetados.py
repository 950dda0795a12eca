#!/usr/bin/python3
"""A tagged form as office suites write one, made with pikepdf, and what its
structure tree holds afterwards.

make OUT.pdf [inplace]
    a page with the tagged line "Hello" (MCID 0) and three filled text
    fields a, b, c (values VALOR-A, VALOR-B, VALOR-C, tooltips DICA-A,
    DICA-B, DICA-C), each widget tagged by a Form element holding an OBJR
    (StructParent 1, 2, 3). Document K: P (MCID 0 and c's Form), a's Form,
    Div (holding only P2, holding only b's Form). The parent tree is a tree
    of two leaves with Limits: [0 1] and [2 3]. With "inplace", b's Form
    element is written in place inside P2's K. A second page is blank.
tree IN.pdf
    the structure tree as one line of JSON: each element as [type, kids],
    a kid being "mcid N", "objr FIELD" (naming one of the field's widgets,
    "objr FIELD (no widget)" when the object named is none), or the element
    itself; then the
    parent tree as key -> the type of the element it leads to (its field
    for a Form), the leaves' Limits, and the fields the file still holds.
"""
import json
import sys

import pikepdf
from pikepdf import Array, Dictionary, Name, String


def make(out, inplace):
    pdf = pikepdf.new()
    pdf.add_blank_page(page_size=(300, 300))
    pdf.add_blank_page(page_size=(300, 300))
    page = pdf.pages[0]
    font = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica))
    page.Resources = Dictionary(Font=Dictionary(Helv=font))
    page.Contents = pdf.make_stream(b"/P <</MCID 0>> BDC BT /Helv 12 Tf 20 260 Td (Hello) Tj ET EMC")
    page.StructParents = 0
    page.Tabs = Name.S
    root = pdf.make_indirect(Dictionary(Type=Name.StructTreeRoot))
    document = pdf.make_indirect(Dictionary(Type=Name.StructElem, S=Name.Document, P=root))
    p1 = pdf.make_indirect(Dictionary(Type=Name.StructElem, S=Name.P, P=document, Pg=page.obj))
    div = pdf.make_indirect(Dictionary(Type=Name.StructElem, S=Name.Div, P=document, Alt=String("ALT-DIV")))
    p2 = pdf.make_indirect(Dictionary(Type=Name.StructElem, S=Name.P, P=div))
    fields = []
    forms = {}
    for i, name in enumerate("abc"):
        y = 200 - 40 * i
        value = "VALOR-" + name.upper()
        ap = pdf.make_stream(
            ("/Tx BMC BT /Helv 10 Tf 2 5 Td (%s) Tj ET EMC" % value).encode(),
            Type=Name.XObject, Subtype=Name.Form, BBox=[0, 0, 150, 20],
            Resources=Dictionary(Font=Dictionary(Helv=font)))
        widget = pdf.make_indirect(Dictionary(
            Type=Name.Annot, Subtype=Name.Widget, FT=Name.Tx, T=String(name), V=String(value),
            TU=String("DICA-" + name.upper()), Rect=[20, y, 170, y + 20], F=4, P=page.obj,
            DA=String("/Helv 10 Tf 0 g"), AP=Dictionary(N=ap), StructParent=i + 1))
        fields.append(widget)
        parent = {"a": document, "b": p2, "c": p1}[name]
        form = Dictionary(Type=Name.StructElem, S=Name.Form, P=parent, Pg=page.obj,
                          K=Dictionary(Type=Name.OBJR, Obj=widget, Pg=page.obj))
        if not (inplace and name == "b"):
            form = pdf.make_indirect(form)
        forms[name] = form
    page.Annots = Array(fields)
    p1.K = Array([0, forms["c"]])
    p2.K = Array([forms["b"]])
    div.K = Array([p2])
    document.K = Array([p1, forms["a"], div])
    root.K = document
    # The widgets' keys lead to their own elements; b's in-place element
    # cannot be named, so its key leads to the P that holds it.
    b_target = p2 if inplace else forms["b"]
    leaf1 = pdf.make_indirect(Dictionary(Limits=[0, 1], Nums=[0, Array([p1]), 1, forms["a"]]))
    leaf2 = pdf.make_indirect(Dictionary(Limits=[2, 3], Nums=[2, b_target, 3, forms["c"]]))
    root.ParentTree = pdf.make_indirect(Dictionary(Kids=[leaf1, leaf2]))
    root.ParentTreeNextKey = 4
    pdf.Root.StructTreeRoot = root
    pdf.Root.MarkInfo = Dictionary(Marked=True)
    pdf.Root.AcroForm = Dictionary(Fields=Array(fields), DA=String("/Helv 10 Tf 0 g"),
                                   DR=Dictionary(Font=Dictionary(Helv=font)))
    pdf.save(out)


def tree(path):
    pdf = pikepdf.open(path)
    root = pdf.Root.StructTreeRoot

    def kids_of(e):
        k = e.get("/K")
        if k is None:
            return []
        return list(k) if isinstance(k, Array) else [k]

    def show(e):
        if isinstance(e, int):
            return "mcid %d" % e
        if isinstance(e, Dictionary) and e.get("/Type") == "/OBJR":
            named = e.Obj
            field = named.T if "/T" in named else named.Parent.T
            return "objr " + str(field) + ("" if named.get("/Subtype") == "/Widget" else " (no widget)")
        if isinstance(e, Dictionary) and "/S" in e:
            shown = [str(e.S)[1:], [show(k) for k in kids_of(e)]]
            if "/Alt" in e:
                shown.append(str(e.Alt))
            return shown
        return repr(e)

    def element_name(e):
        if isinstance(e, Array):
            return [element_name(x) for x in e]
        name = str(e.S)[1:]
        if name == "Form" and kids_of(e):
            named = kids_of(e)[0].Obj
            name += " " + str(named.T if "/T" in named else named.Parent.T)
        return name

    keys = {}
    limits = []
    for leaf in root.ParentTree.Kids:
        nums = leaf.Nums
        for i in range(0, len(nums), 2):
            keys[int(nums[i])] = element_name(nums[i + 1])
        limits.append([int(x) for x in leaf.Limits])
    held = sorted(str(o.T) for o in pdf.objects if isinstance(o, Dictionary) and "/FT" in o)
    print(json.dumps({"tree": show(root.K), "parents": keys, "limits": limits, "fields": held}))


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2], len(sys.argv) > 3 and sys.argv[3] == "inplace")
    else:
        tree(sys.argv[2])
