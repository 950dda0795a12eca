#!/usr/bin/python3
"""The reachable indirect structure elements of PDF files, read with pikepdf.

  structure_walk.py FILE...

One JSON line per file: {"tree": [element, ...], "parent_tree": facts}, each
element as `varnosta-a11y tree` prints it, the facts {"max_plus_one": N,
"next_key": N or null, "kids": bool}, or null when the structure tree root
has no ParentTree.

Elements are listed in depth-first pre-order from the StructTreeRoot's K,
each indirect element once at its first place; depth counts the indirect
elements above it; page is its own /Pg or the nearest ancestor's; parent the
nearest indirect element above it; mcids the MCIDs its own K lists.
"""
import json
import sys

import pikepdf

STANDARD = set("""Document DocumentFragment Part Art Sect Div BlockQuote Caption TOC TOCI
Index NonStruct Private Aside Title FENote P H H1 H2 H3 H4 H5 H6 L LI Lbl LBody Table TR TH
TD THead TBody TFoot Span Quote Note Reference BibEntry Code Link Annot Ruby RB RT RP Warichu
WT WP Figure Formula Form Sub Em Strong Artifact""".split())


def ref(objgen):
    return f"{objgen[0]} {objgen[1]} R" if objgen else None


def name_text(value):
    return str(value)[1:] if isinstance(value, pikepdf.Name) else None


def resolve_role(name, role_map):
    current = name
    for _ in range(12):
        if current in STANDARD:
            return current
        if role_map is None or ("/" + current) not in role_map:
            return current
        mapped = role_map["/" + current]
        if not isinstance(mapped, pikepdf.Name) or str(mapped)[1:] == current:
            return current
        current = str(mapped)[1:]
    return current


def direct_mcids(element):
    k = element.get("/K")
    if k is None:
        return []
    if isinstance(k, pikepdf.Array) and not k.is_indirect:
        items = list(k)
    else:
        items = [k]
    out = []
    for item in items:
        if isinstance(item, bool):
            continue
        if isinstance(item, int):
            out.append(int(item))
        elif isinstance(item, pikepdf.Dictionary) and not isinstance(item, pikepdf.Stream):
            if item.get("/Type") == "/MCR":
                mcid = item.get("/MCID")
                if isinstance(mcid, int) and not isinstance(mcid, bool):
                    out.append(int(mcid))
                elif isinstance(mcid, float) and mcid.is_integer():
                    out.append(int(mcid))
    return out


def page_of(element, inherited):
    pg = element.get("/Pg")
    if pg is not None and pg.is_indirect:
        return pg.objgen
    return inherited


def tree(pdf):
    out = []
    root = pdf.Root.get("/StructTreeRoot")
    if not isinstance(root, pikepdf.Dictionary):
        return out
    role_map = root.get("/RoleMap")
    if not isinstance(role_map, pikepdf.Dictionary):
        role_map = None
    if "/K" not in root:
        return out
    stack = [(root.K, None, None, 0)]
    visited = set()
    while stack:
        value, page, parent, depth = stack.pop()
        if isinstance(value, pikepdf.Array) and not value.is_indirect:
            for entry in reversed(list(value)):
                stack.append((entry, page, parent, depth))
            continue
        if not isinstance(value, pikepdf.Object):
            continue
        if value.is_indirect:
            if value.objgen in visited:
                continue
            visited.add(value.objgen)
            if isinstance(value, pikepdf.Array):
                for entry in reversed(list(value)):
                    stack.append((entry, page, parent, depth))
                continue
            if not isinstance(value, pikepdf.Dictionary) or "/S" not in value:
                continue
            own = page_of(value, page)
            if "/K" in value:
                stack.append((value.K, own, value.objgen, depth + 1))
            s = name_text(value.S)
            out.append({"id": ref(value.objgen), "S": s,
                        "role": resolve_role(s, role_map) if s is not None else None,
                        "depth": depth, "page": ref(own), "parent": ref(parent),
                        "mcids": direct_mcids(value)})
        elif isinstance(value, pikepdf.Dictionary) and "/S" in value:
            own = page_of(value, page)
            if "/K" in value:
                stack.append((value.K, own, parent, depth))
    return out


def parent_tree(pdf):
    root = pdf.Root.get("/StructTreeRoot")
    if not isinstance(root, pikepdf.Dictionary) or "/ParentTree" not in root:
        return None
    keys = []
    kids = False

    def walk(node, level):
        nonlocal kids
        if level > 64:
            return
        if "/Nums" in node:
            nums = node.Nums
            for i in range(0, len(nums) - 1, 2):
                keys.append(int(nums[i]))
        if "/Kids" in node:
            kids = True
            for kid in node.Kids:
                walk(kid, level + 1)

    walk(root.ParentTree, 0)
    next_key = root.get("/ParentTreeNextKey")
    return {"max_plus_one": max(keys) + 1 if keys else 0,
            "next_key": int(next_key) if next_key is not None else None, "kids": kids}


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    for path in sys.argv[1:]:
        pdf = pikepdf.open(path)
        print(json.dumps({"tree": tree(pdf), "parent_tree": parent_tree(pdf)}))
    return 0


if __name__ == "__main__":
    sys.exit(main())
