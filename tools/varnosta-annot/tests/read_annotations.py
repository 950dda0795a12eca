"""Prints, as JSON, what outside readers see in a PDF's annotations.

usage: read_annotations.py FILE
{"pikepdf": [[{Subtype, Rect, URI, Dest, W, T, Name, has_N}, ...] per page],
 "fitz": {"links": [[{uri, page, kind}] per page]},
 "poppler": null (no poppler from Python) or
            {"links": [[{uri} or {dest_type, dest_page}] per page],
             "annots": [[{type, contents, author, rect, colour, popup}] per page]}}
"""
import json
import sys

import fitz
import pikepdf


def number(v):
    try:
        return float(v)
    except Exception:
        return None


def pikepdf_side(path):
    out = []
    with pikepdf.open(path) as pdf:
        for page in pdf.pages:
            items = []
            for a in page.obj.get("/Annots", []):
                rect = [number(v) for v in a.get("/Rect", [])]
                entry = {"Subtype": str(a.get("/Subtype", "")), "Rect": rect}
                if "/A" in a and "/URI" in a.A:
                    entry["URI"] = bytes(a.A.URI).decode("latin-1")
                dest = a.get("/Dest")
                if dest is None and "/A" in a and "/D" in a.A:
                    dest = a.A.D
                if dest is not None and isinstance(dest, pikepdf.Array):
                    parts = []
                    for i, d in enumerate(dest):
                        if i == 0 and isinstance(d, pikepdf.Dictionary):
                            parts.append(pdf.pages.index(pikepdf.Page(d)))
                        elif isinstance(d, pikepdf.Name):
                            parts.append(str(d))
                        elif d is None:
                            parts.append(None)
                        else:
                            parts.append(number(d))
                    entry["Dest"] = parts
                if "/BS" in a and "/W" in a.BS:
                    entry["W"] = number(a.BS.W)
                if "/T" in a:
                    entry["T_hex"] = bytes(a.T).hex()
                if "/Name" in a:
                    entry["Name"] = str(a.Name)
                entry["has_N"] = "/AP" in a and "/N" in a.AP
                for key in ("/Contents", "/T"):
                    if key in a and isinstance(a[key], pikepdf.String):
                        entry[key[1:] + "_text"] = str(a[key])
                if "/C" in a:
                    entry["C"] = [number(v) for v in a.C]
                if "/Popup" in a and "/Rect" in a.Popup:
                    entry["PopupRect"] = [number(v) for v in a.Popup.Rect]
                items.append(entry)
            out.append(items)
    return out


def fitz_side(path):
    doc = fitz.open(path)
    links = []
    for page in doc:
        links.append([{"uri": l.get("uri"), "page": l.get("page"), "kind": l.get("kind")} for l in page.get_links()])
    return {"links": links}


def poppler_side(path):
    try:
        import gi
        gi.require_version("Poppler", "0.18")
        from gi.repository import Poppler
    except Exception:
        return None
    import pathlib
    doc = Poppler.Document.new_from_file(pathlib.Path(path).resolve().as_uri(), None)
    names = {Poppler.DestType.FIT: "FIT", Poppler.DestType.FITH: "FITH", Poppler.DestType.FITV: "FITV",
             Poppler.DestType.FITB: "FITB", Poppler.DestType.XYZ: "XYZ"}
    pages, all_annots = [], []
    for i in range(doc.get_n_pages()):
        items = []
        for m in doc.get_page(i).get_link_mapping():
            act = m.action
            if act.type == Poppler.ActionType.URI:
                items.append({"uri": act.uri.uri})
            elif act.type == Poppler.ActionType.GOTO_DEST:
                d = act.goto_dest.dest
                items.append({"dest_type": names.get(d.type, str(d.type)), "dest_page": d.page_num - 1})
            else:
                items.append({"other": str(act.type)})
        annots = []
        page = doc.get_page(i)
        height = page.get_size()[1]
        for m in page.get_annot_mapping():
            a = m.annot
            r = m.area
            colour = a.get_color()
            popup = None
            if isinstance(a, Poppler.AnnotMarkup) and a.has_popup():
                ok, pr = a.get_popup_rectangle()
                if ok:
                    popup = [pr.x1, pr.y1, pr.x2, pr.y2]
            annots.append({"type": a.get_annot_type().value_nick, "contents": a.get_contents(),
                           "author": a.get_label() if isinstance(a, Poppler.AnnotMarkup) else None,
                           "rect": [r.x1, r.y1, r.x2, r.y2],
                           "colour": [colour.red / 65535, colour.green / 65535, colour.blue / 65535] if colour else None,
                           "popup": popup})
        pages.append(items)
        all_annots.append(annots)
    return {"links": pages, "annots": all_annots}


if __name__ == "__main__":
    path = sys.argv[1]
    print(json.dumps({"pikepdf": pikepdf_side(path), "fitz": fitz_side(path), "poppler": poppler_side(path)}))
