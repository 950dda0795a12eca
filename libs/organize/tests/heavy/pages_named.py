"""Counts, per place, the page references of a PDF that name no page of
its page tree: the tags' /Pg, article beads' /P, bookmarks' and named
destinations' pages, the opening page, the jumps of the pages' annotations
(/Dest, /A and its /Next chain) and the actions on events (/AA) of the
document, the pages, their annotations and the form's fields; and the
widgets that pages show but the form's /Fields does not reach. Prints one "place count" line a
place.
"""
import sys

import pikepdf
from pikepdf import Name

LIMIT = 200000


def main(path):
    pdf = pikepdf.open(path)
    pages = {p.obj.objgen for p in pdf.pages}
    counts = {"tags": 0, "beads": 0, "bookmarks": 0, "names": 0, "open": 0, "jumps": 0, "widgets": 0}

    def gone(value):
        if isinstance(value, pikepdf.Array):
            if len(value) == 0 or isinstance(value[0], int):
                return False
            value = value[0]
        if isinstance(value, pikepdf.Dictionary):
            return value.objgen not in pages
        return value is None

    def destination(value):
        if isinstance(value, pikepdf.Dictionary) and "/D" in value:
            return value.D
        return value

    root = pdf.Root
    tree = root.get("/StructTreeRoot")
    if isinstance(tree, pikepdf.Dictionary):
        # Marked content names its page through its element's /Pg or an
        # ancestor's; a reference to a freed page is written as no entry.
        stack, seen, budget = [(tree, None)], set(), LIMIT
        while stack and budget:
            budget -= 1
            node, page = stack.pop()
            if not isinstance(node, pikepdf.Dictionary):
                continue
            if node.is_indirect:
                if node.objgen in seen:
                    continue
                seen.add(node.objgen)
            if "/Pg" in node:
                page = node.Pg
                if gone(page):
                    counts["tags"] += 1
            kids = node.get("/K")
            kids = list(kids) if isinstance(kids, pikepdf.Array) else [kids]
            for kid in kids:
                if isinstance(kid, int) and node is not tree and gone(page):
                    counts["tags"] += 1
                elif isinstance(kid, pikepdf.Dictionary):
                    if kid.get("/Type") == Name.MCR and "/Pg" not in kid and gone(page):
                        counts["tags"] += 1
                    stack.append((kid, page))
    threads = root.get("/Threads")
    for thread in threads if isinstance(threads, pikepdf.Array) else []:
        if not isinstance(thread, pikepdf.Dictionary):
            continue
        bead, seen = thread.get("/F"), set()
        while isinstance(bead, pikepdf.Dictionary) and bead.objgen not in seen and len(seen) < LIMIT:
            seen.add(bead.objgen)
            if "/P" in bead and gone(bead.P):
                counts["beads"] += 1
            bead = bead.get("/N")
    outlines = root.get("/Outlines")
    if isinstance(outlines, pikepdf.Dictionary):
        stack, seen = [outlines.get("/First")], set()
        while stack and len(seen) < LIMIT:
            item = stack.pop()
            if not isinstance(item, pikepdf.Dictionary) or item.objgen in seen:
                continue
            seen.add(item.objgen)
            target = item.get("/Dest")
            action = item.get("/A")
            if target is None and isinstance(action, pikepdf.Dictionary) and action.get("/S") == Name.GoTo:
                target = action.get("/D")
            if isinstance(target, pikepdf.Array) and gone(target):
                counts["bookmarks"] += 1
            stack.extend([item.get("/Next"), item.get("/First")])
    named = []
    if "/Names" in root and "/Dests" in root.Names:
        try:
            named.extend(v for _, v in pikepdf.NameTree(root.Names.Dests).items())
        except Exception:
            pass
    if isinstance(root.get("/Dests"), pikepdf.Dictionary):
        named.extend(v for _, v in root.Dests.items())
    counts["names"] = sum(1 for v in named if isinstance(destination(v), pikepdf.Array) and gone(destination(v)))
    opening = destination(root.get("/OpenAction"))
    if isinstance(opening, pikepdf.Array) and gone(opening):
        counts["open"] = 1
    def dead_jumps(action, seen):
        # GoTo actions naming a gone page down one Next chain.
        found = 0
        stack = [action]
        while stack and len(seen) < LIMIT:
            item = stack.pop()
            if isinstance(item, pikepdf.Array):
                stack.extend(item)
                continue
            if not isinstance(item, pikepdf.Dictionary):
                continue
            if item.is_indirect:
                if item.objgen in seen:
                    continue
                seen.add(item.objgen)
            target = item.get("/D")
            if item.get("/S") == Name.GoTo and isinstance(target, pikepdf.Array) and gone(target):
                found += 1
            stack.append(item.get("/Next"))
        return found

    def dead_events(holder, seen):
        events = holder.get("/AA")
        if not isinstance(events, pikepdf.Dictionary):
            return 0
        return sum(dead_jumps(events[key], seen) for key in events.keys())

    seen = set()
    counts["jumps"] += dead_events(root, seen)
    for page in pdf.pages:
        counts["jumps"] += dead_events(page.obj, seen)
        annotations = page.obj.get("/Annots")
        for annotation in annotations if isinstance(annotations, pikepdf.Array) else []:
            if not isinstance(annotation, pikepdf.Dictionary):
                continue
            target = annotation.get("/Dest")
            if isinstance(target, pikepdf.Array) and gone(target):
                counts["jumps"] += 1
            counts["jumps"] += dead_jumps(annotation.get("/A"), seen) + dead_events(annotation, seen)
    form = root.get("/AcroForm")
    fields = form.get("/Fields") if isinstance(form, pikepdf.Dictionary) else None
    reached, stack = set(), list(fields) if isinstance(fields, pikepdf.Array) else []
    while stack and len(reached) < LIMIT:
        field = stack.pop()
        if not isinstance(field, pikepdf.Dictionary) or field.objgen in reached:
            continue
        reached.add(field.objgen)
        counts["jumps"] += dead_events(field, seen)
        kids = field.get("/Kids")
        if isinstance(kids, pikepdf.Array):
            stack.extend(kids)
    shown = set()
    for page in pdf.pages:
        annotations = page.obj.get("/Annots")
        for annotation in annotations if isinstance(annotations, pikepdf.Array) else []:
            if isinstance(annotation, pikepdf.Dictionary) and annotation.get("/Subtype") == Name.Widget:
                shown.add(annotation.objgen)
    counts["widgets"] = len(shown - reached)
    for place in sorted(counts):
        print(place, counts[place])


main(sys.argv[1])
