"""Prints, as JSON, the annotations of each page of a file as pikepdf reads
them, with the measurement and 3D entries, the page's viewports and the
catalog's version and extensions.

usage: measure_dump.py FILE
"""
import json
import sys

import pikepdf


def plain(value, depth=0):
    """A JSON form of a PDF value: names keep their slash, strings decode."""
    if depth > 12:
        return None
    if isinstance(value, pikepdf.Name):
        return str(value)
    if isinstance(value, pikepdf.String):
        return str(value)
    if isinstance(value, bool):
        return value
    if isinstance(value, (int, float)):
        return float(value)
    if isinstance(value, pikepdf.Array):
        return [plain(v, depth + 1) for v in value]
    if isinstance(value, (pikepdf.Dictionary, pikepdf.Stream)):
        return {str(k): plain(v, depth + 1) for k, v in value.items()
                if k not in ("/P", "/Parent", "/AP", "/3DD", "/Popup", "/IRT")}
    try:
        return float(value)
    except (TypeError, ValueError):
        return str(value)


with pikepdf.open(sys.argv[1]) as pdf:
    pages = []
    for page in pdf.pages:
        annots = []
        for a in page.obj.get("/Annots", pikepdf.Array()):
            entry = plain(a)
            entry["keys"] = [str(k) for k in a.keys()]
            if "/3DD" in a:
                entry["3DD"] = a["/3DD"].objgen[0]
                entry["3DD_subtype"] = str(a["/3DD"].get("/Subtype"))
            ap = a.get("/AP")
            if isinstance(ap, pikepdf.Dictionary) and "/N" in ap and ap["/N"].is_indirect:
                entry["AP_N"] = ap["/N"].objgen[0]
            annots.append(entry)
        vp = page.obj.get("/VP")
        pages.append({"annots": annots,
                      "vp": plain(vp) if vp is not None else None,
                      "vp_indirect": bool(vp is not None and vp.is_indirect)})
    root = pdf.Root
    print(json.dumps({"pages": pages,
                      "version": str(root.get("/Version")) if "/Version" in root else None,
                      "extensions": plain(root.get("/Extensions")) if "/Extensions" in root else None,
                      "header": pdf.pdf_version}))
