"""Prints, as JSON, what pikepdf and poppler (through its GLib reading, what
Okular and Evince show) see of the comments of a PDF.

usage: read_comments.py [--without-poppler] FILE [FILE...]
{FILE: {"pikepdf": [[{objgen, Subtype, Rect, keys, P_page, F, NM, C, Name,
                      Popup, Parent, IRT, State, StateModel, ...}] per page],
        "poppler": [[{type, contents, author, colour, opacity, popup_open}] per page]}}
Links, widgets and pop-ups are left out of poppler's lists. --without-poppler
leaves poppler's side out, for the files poppler does not finish reading.
"""
import json
import pathlib
import sys

import gi
import pikepdf

gi.require_version("Poppler", "0.18")
from gi.repository import Poppler  # noqa: E402


def number(v):
    try:
        return float(v)
    except Exception:  # noqa: BLE001 - anything that is not a number reads as none
        return None


def text(v):
    return str(v) if isinstance(v, pikepdf.String) else None


def objgen(v):
    return list(v.objgen) if isinstance(v, pikepdf.Dictionary) and v.is_indirect else None


def pikepdf_side(pdf):
    pages = []
    page_objgens = [list(p.obj.objgen) for p in pdf.pages]
    for page in pdf.pages:
        items = []
        for a in page.obj.get("/Annots", []):
            entry = {
                "objgen": objgen(a),
                "Subtype": str(a.get("/Subtype", "")),
                "Rect": [number(v) for v in a.get("/Rect", [])],
                "keys": [str(k) for k in a.keys()],
                "P_page": page_objgens.index(list(a.P.objgen)) if "/P" in a and objgen(a.P) else None,
                "F": int(a.get("/F", 0)),
                "NM": text(a.get("/NM")),
                "Contents": text(a.get("/Contents")),
                "T": text(a.get("/T")),
                "State": text(a.get("/State")),
                "StateModel": text(a.get("/StateModel")),
                "IRT": objgen(a.get("/IRT")),
                "Popup": objgen(a.get("/Popup")),
                "Parent": objgen(a.get("/Parent")),
            }
            for key in ("/C", "/IC", "/QuadPoints", "/Vertices", "/L", "/CL", "/RD", "/VNPictureSize"):
                if key in a:
                    entry[key[1:]] = [number(v) for v in a[key]]
            for key in ("/Name", "/IT", "/LE", "/Sy", "/VNBorderShape"):
                if key in a:
                    entry[key[1:]] = str(a[key]) if not isinstance(a[key], pikepdf.Array) else [str(x) for x in a[key]]
            for key in ("/DA", "/DS", "/RC", "/VNByLine", "/OverlayText"):
                if key in a:
                    entry[key[1:]] = text(a[key])
            for key in ("/VNTextRotate", "/VNStampRotate", "/VNPictureRotate", "/CA", "/ca"):
                if key in a:
                    entry[key[1:]] = number(a[key])
            for key in ("/VNFillSign", "/VNStamp", "/Open", "/VNPictureImage"):
                if key in a:
                    entry[key[1:]] = bool(a[key])
            if "/InkList" in a:
                entry["InkList"] = [[number(v) for v in stroke] for stroke in a.InkList]
            if "/BS" in a and "/W" in a.BS:
                entry["BS_W"] = number(a.BS.W)
            if "/AP" in a and "/N" in a.AP:
                n = a.AP.N
                entry["N_objgen"] = list(n.objgen) if n.is_indirect else None
                entry["N_length"] = len(n.read_raw_bytes()) if isinstance(n, pikepdf.Stream) else None
                entry["N_Matrix"] = [number(v) for v in n.get("/Matrix", [])]
                entry["N_BBox"] = [number(v) for v in n.get("/BBox", [])]
            if "/VNPicture" in a:
                entry["VNPicture_Subtype"] = str(a.VNPicture.get("/Subtype"))
                entry["VNPicture_BBox"] = [number(v) for v in a.VNPicture.get("/BBox", [])]
            if "/FS" in a:
                entry["FS_F"] = text(a.FS.get("/F"))
                entry["FS_UF"] = text(a.FS.get("/UF"))
            items.append(entry)
        pages.append(items)
    return pages


def poppler_side(path):
    doc = Poppler.Document.new_from_file(pathlib.Path(path).resolve().as_uri(), None)
    pages = []
    for i in range(doc.get_n_pages()):
        items = []
        for m in doc.get_page(i).get_annot_mapping():
            a = m.annot
            kind = a.get_annot_type().value_nick
            if kind in ("link", "widget", "popup"):
                continue
            colour = a.get_color()
            markup = isinstance(a, Poppler.AnnotMarkup)
            items.append({
                "type": kind,
                "contents": a.get_contents(),
                "author": a.get_label() if markup else None,
                "colour": [colour.red / 65535, colour.green / 65535, colour.blue / 65535] if colour else None,
                "opacity": a.get_opacity() if markup else None,
                "has_popup": a.has_popup() if markup else None,
                "popup_open": a.get_popup_is_open() if markup and a.has_popup() else None,
            })
        pages.append(items)
    return pages


if __name__ == "__main__":
    out = {}
    paths = sys.argv[1:]
    with_poppler = paths[:1] != ["--without-poppler"]
    for path in paths if with_poppler else paths[1:]:
        try:
            with pikepdf.open(path) as pdf:
                out[path] = {"pikepdf": pikepdf_side(pdf)}
            if with_poppler:
                out[path]["poppler"] = poppler_side(path)
        except Exception as e:  # noqa: BLE001 - a file that cannot be read is reported as such
            out[path] = {"error": str(e)}
    print(json.dumps(out))
