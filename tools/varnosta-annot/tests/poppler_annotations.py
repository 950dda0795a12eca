"""Prints, as JSON, the annotations poppler (through its GLib reading) sees
in each of the files named, leaving out links, widgets and pop-ups.

usage: poppler_annotations.py FILE...
{FILE: [[{type, contents, rect}, ...] per page], ...} for every file with
at least one annotation of any type in a page's Annots, as pikepdf reads
them (links, widgets and pop-ups count); rect is in default user space, turned back from
poppler's rotated page area through the page's crop box and its rotation
(read with pikepdf, since poppler's GLib reading does not give it).
"""
import json
import pathlib
import sys

import gi
import pikepdf

gi.require_version("Poppler", "0.18")
from gi.repository import Poppler  # noqa: E402

LEFT_OUT = ("link", "widget", "popup")


def rotations(path):
    """Each page's rotation, and whether any page lists an annotation."""
    out, annotated = [], False
    with pikepdf.open(path) as pdf:
        for page in pdf.pages:
            node, value = page.obj, 0
            for _ in range(64):
                if "/Rotate" in node:
                    value = int(node.Rotate)
                    break
                if "/Parent" not in node:
                    break
                node = node.Parent
            out.append(value % 360)
            annots = page.obj.get("/Annots")
            annotated = annotated or (isinstance(annots, pikepdf.Array) and len(annots) > 0)
    return out, annotated


def user_space(page, rotation, area):
    crop = page.get_crop_box()
    cx, cy = min(crop.x1, crop.x2), min(crop.y1, crop.y2)
    w, h = abs(crop.x2 - crop.x1), abs(crop.y2 - crop.y1)
    a1, b1, a2, b2 = area.x1, area.y1, area.x2, area.y2
    if rotation == 90:
        x1, y1, x2, y2 = w - b2, a1, w - b1, a2
    elif rotation == 180:
        x1, y1, x2, y2 = w - a2, h - b2, w - a1, h - b1
    elif rotation == 270:
        x1, y1, x2, y2 = b1, h - a2, b2, h - a1
    else:
        x1, y1, x2, y2 = a1, b1, a2, b2
    return [min(x1, x2) + cx, min(y1, y2) + cy, max(x1, x2) + cx, max(y1, y2) + cy]


def read(path):
    doc = Poppler.Document.new_from_file(pathlib.Path(path).resolve().as_uri(), None)
    turns, annotated = rotations(path)
    if not annotated:
        return None
    pages = []
    for i in range(doc.get_n_pages()):
        page = doc.get_page(i)
        items = []
        for m in page.get_annot_mapping():
            kind = m.annot.get_annot_type().value_nick
            if kind in LEFT_OUT:
                continue
            items.append({"type": kind, "contents": m.annot.get_contents() or "",
                          "rect": user_space(page, turns[i] if i < len(turns) else 0, m.area)})
        pages.append(items)
    return pages


if __name__ == "__main__":
    out = {}
    for path in sys.argv[1:]:
        try:
            pages = read(path)
        except Exception as e:  # noqa: BLE001 - a file either reader cannot open has nothing to compare
            print(f"{path}: {e}", file=sys.stderr)
            pages = None
        if pages is not None:
            out[path] = pages
    print(json.dumps(out))
