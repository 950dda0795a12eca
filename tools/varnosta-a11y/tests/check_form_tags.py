#!/usr/bin/python3
"""Checks what tagging form fields wrote, against the file before.

  check_form_tags.py BEFORE AFTER

Counts the distinct indirect widget annotations of BEFORE's pages without
a StructParent of 0 or more (each once, on its first page); in AFTER each
of them must have a StructParent whose ParentTree value is a Form element
with an OBJR naming the widget and its first page as Pg, the Form's own Pg
that page and its P the tree's Document element. Prints "widgets N" and
one line per fault; exits 1 when there is one.
"""
import sys

import pikepdf


def widgets(pdf):
    """Every distinct indirect widget with its first page, in page order,
    and whether it is untagged. Saving renumbers objects, so the two files
    are compared by these positions."""
    out = []
    seen = set()
    for page in pdf.pages:
        for annot in page.obj.get("/Annots", []):
            if not annot.is_indirect or annot.get("/Subtype") != "/Widget":
                continue
            if annot.objgen in seen:
                continue
            seen.add(annot.objgen)
            key = annot.get("/StructParent")
            untagged = not (isinstance(key, int) and int(key) >= 0)
            out.append((annot.objgen, page.obj.objgen, untagged))
    return out


def main():
    before = pikepdf.open(sys.argv[1])
    after = pikepdf.open(sys.argv[2])
    old = widgets(before)
    new = widgets(after)
    print(f"widgets {sum(1 for w in old if w[2])}")
    if len(old) != len(new):
        print("the widget count changed")
        return 1
    tagged = [n for o, n in zip(old, new) if o[2]]
    tree = after.Root.StructTreeRoot
    nums = {}
    flat = tree.ParentTree.Nums
    for i in range(0, len(flat) - 1, 2):
        nums[int(flat[i])] = flat[i + 1]
    document = tree.K[0] if isinstance(tree.K, pikepdf.Array) else tree.K
    faults = []
    for widget, page, _ in tagged:
        annot = after.get_object(widget)
        key = annot.get("/StructParent")
        if not isinstance(key, int) or int(key) not in nums:
            faults.append(f"{widget}: no StructParent in the parent tree")
            continue
        form = nums[int(key)]
        k = form.get("/K")
        if form.get("/S") != "/Form" or k is None or k.get("/Type") != "/OBJR":
            faults.append(f"{widget}: the parent tree value is not a Form with an OBJR")
            continue
        if k.Obj.objgen != widget or k.Pg.objgen != page or form.Pg.objgen != page:
            faults.append(f"{widget}: the Form names another widget or page")
        if form.P.objgen != document.objgen:
            faults.append(f"{widget}: the Form is not under the Document element")
    for text in faults:
        print(text)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
