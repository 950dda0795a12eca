#!/usr/bin/python3
"""Checks a tagged PDF the way a reader of its structure relies on it.

  check_tagged.py [--edited] FILE

Every text-showing operator inside marked content that has an MCID, every
painting operator inside /Artifact, marked content never nested and every
BDC or BMC closed by one EMC; on each page the MCIDs 0 ... n-1 once each;
each MCID's parent tree entry an element whose K lists that MCID and whose
page is that page; StructParents keys distinct and below ParentTreeNextKey;
every structure type standard through the RoleMap; MarkInfo Marked true.
Without ParentTreeNextKey, the keys must be distinct only. With --edited
(a file whose tags were edited, some content made artifact), a page's MCIDs
must be distinct but may leave gaps, and text may stand in /Artifact.
Prints one line per fault and exits 1 when there is one, 0 otherwise.
"""
import sys

import pikepdf

STANDARD = set("""Document DocumentFragment Part Art Sect Div BlockQuote Caption TOC TOCI
Index NonStruct Private Aside Title FENote P H H1 H2 H3 H4 H5 H6 L LI Lbl LBody Table TR TH
TD THead TBody TFoot Span Quote Note Reference BibEntry Code Link Annot Ruby RB RT RP Warichu
WT WP Figure Formula Form Sub Em Strong Artifact""".split())

TEXT_OPS = {"Tj", "TJ", "'", '"'}
PAINT_OPS = {"f", "F", "f*", "S", "s", "B", "B*", "b", "b*", "sh", "Do", "INLINE IMAGE", "BI"}

faults = []


def fault(text):
    faults.append(text)


def number_tree(node, out, depth=0):
    if depth > 64:
        fault("parent tree nested too deeply")
        return
    if "/Nums" in node:
        nums = node.Nums
        for i in range(0, len(nums) - 1, 2):
            out.append((int(nums[i]), nums[i + 1]))
    if "/Kids" in node:
        for kid in node.Kids:
            number_tree(kid, out, depth + 1)


def element_page(element):
    seen = 0
    while element is not None and seen < 1000:
        if "/Pg" in element:
            return element.Pg.objgen
        element = element.get("/P")
        seen += 1
    return None


def lists_mcid(element, mcid):
    k = element.get("/K")
    if k is None:
        return False
    items = list(k) if isinstance(k, pikepdf.Array) else [k]
    for item in items:
        if isinstance(item, int) and int(item) == mcid:
            return True
        if isinstance(item, pikepdf.Dictionary) and item.get("/Type") == "/MCR" and int(item.get("/MCID", -1)) == mcid:
            return True
    return False


def resolve_role(name, role_map):
    for _ in range(12):
        if name in STANDARD:
            return name
        mapped = role_map.get("/" + name) if role_map is not None else None
        if mapped is None or not isinstance(mapped, pikepdf.Name) or str(mapped)[1:] == name:
            return name
        name = str(mapped)[1:]
    return name


def check(path, edited):
    pdf = pikepdf.open(path)
    root = pdf.Root
    mark = root.get("/MarkInfo")
    if mark is None or mark.get("/Marked") is not True:
        fault("MarkInfo Marked is not true")
    tree = root.get("/StructTreeRoot")
    if tree is None:
        fault("no StructTreeRoot")
        return
    role_map = tree.get("/RoleMap")
    entries = []
    if "/ParentTree" in tree:
        number_tree(tree.ParentTree, entries)
    parent_tree = dict(entries)
    if len(parent_tree) != len(entries):
        fault("a parent tree key is listed twice")
    next_key = tree.get("/ParentTreeNextKey")
    next_key = int(next_key) if next_key is not None else None

    # Every structure type, walked from the root.
    stack = [tree.get("/K")]
    seen = set()
    while stack:
        item = stack.pop()
        if item is None:
            continue
        if isinstance(item, pikepdf.Array):
            stack.extend(reversed(list(item)))
            continue
        if not isinstance(item, pikepdf.Dictionary) or "/S" not in item:
            continue
        if item.is_indirect:
            if item.objgen in seen:
                continue
            seen.add(item.objgen)
        s = str(item.S)[1:]
        if resolve_role(s, role_map) not in STANDARD:
            fault(f"structure type {s} is not standard through the RoleMap")
        stack.append(item.get("/K"))

    keys = set()
    for number, page in enumerate(pdf.pages, start=1):
        key = page.obj.get("/StructParents")
        mcids = []
        depth = 0
        current_mcid = None
        artifact = False
        for operands, operator in pikepdf.parse_content_stream(page):
            op = str(operator)
            if op in ("BDC", "BMC"):
                if depth > 0:
                    fault(f"page {number}: nested marked content")
                depth += 1
                tag = str(operands[0])
                artifact = tag == "/Artifact"
                current_mcid = None
                if op == "BDC" and isinstance(operands[1], pikepdf.Dictionary) and "/MCID" in operands[1]:
                    current_mcid = int(operands[1].MCID)
                    mcids.append(current_mcid)
            elif op == "EMC":
                if depth == 0:
                    fault(f"page {number}: EMC without BDC")
                else:
                    depth -= 1
                current_mcid = None
                artifact = False
            elif op in TEXT_OPS:
                if depth == 0 or (current_mcid is None and not (edited and artifact)):
                    fault(f"page {number}: {op} outside marked content with an MCID")
            elif op in PAINT_OPS:
                if depth == 0 or not artifact:
                    fault(f"page {number}: {op} outside /Artifact")
        if depth != 0:
            fault(f"page {number}: {depth} marked-content sequence(s) left open")
        if edited:
            if len(set(mcids)) != len(mcids):
                fault(f"page {number}: an MCID is used twice: {mcids}")
        elif sorted(mcids) != list(range(len(mcids))):
            fault(f"page {number}: MCIDs are not 0 ... n-1 once each: {mcids}")
        if mcids and key is None:
            fault(f"page {number}: marked content but no StructParents")
        if key is None:
            continue
        key = int(key)
        if key in keys:
            fault(f"page {number}: StructParents {key} used twice")
        keys.add(key)
        if next_key is not None and key >= next_key:
            fault(f"page {number}: StructParents {key} is not below ParentTreeNextKey {next_key}")
        parents = parent_tree.get(key)
        if parents is None:
            fault(f"page {number}: no parent tree entry under {key}")
            continue
        for mcid in set(mcids):
            if mcid >= len(parents) or not isinstance(parents[mcid], pikepdf.Dictionary):
                fault(f"page {number}: MCID {mcid} has no element in the parent tree")
                continue
            element = parents[mcid]
            if not lists_mcid(element, mcid):
                fault(f"page {number}: the parent tree element of MCID {mcid} does not list it in K")
            if element_page(element) != page.obj.objgen:
                fault(f"page {number}: the parent tree element of MCID {mcid} names another page")


def main():
    args = sys.argv[1:]
    edited = args[:1] == ["--edited"]
    if edited:
        args = args[1:]
    if len(args) != 1:
        print(__doc__, file=sys.stderr)
        return 2
    check(args[0], edited)
    for text in faults:
        print(text)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
