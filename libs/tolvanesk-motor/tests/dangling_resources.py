#!/usr/bin/python3
"""Lists the operators of a PDF that name a resource their resources lack.

dangling_resources.py FILE.pdf
    prints one line "PAGE KIND NAME WHERE" per operator naming a resource
    that the resources applying to it do not hold, sorted and each once.
    PAGE is p0 for the first page; KIND is Font, XObject, ExtGState,
    Shading, Pattern, ColorSpace or Properties; WHERE is the page followed
    by the path of names that led there: /Do/Fx for a form, /PP0 for a
    pattern, /TfF1/g for a Type 3 glyph, a2/N for an annotation's
    appearance. A file rewritten may rename the forms it copies: compare
    files on the first three columns.

A page's content uses the page's resources (inherited ones included); a
form, a tiling pattern and a Type 3 glyph use their own and, without
them, those of what uses them; an annotation appearance uses its own.
Exit status 2 when the file cannot be opened.
"""
import sys

import pikepdf
from pikepdf import Name

# The operators whose first operand names a resource, with its kind.
NAMED_BY_FIRST = {"Tf": "Font", "Do": "XObject", "gs": "ExtGState", "sh": "Shading"}
# Colour space names that are not resources.
FAMILIES = {"/DeviceGray", "/DeviceRGB", "/DeviceCMYK", "/Pattern"}
MAX_DEPTH = 12
MAX_OPERATIONS = 2000000
MAX_GLYPHS = 300


def entry(resources, kind, name):
    """The resource, or None when the resources lack it."""
    if not isinstance(resources, pikepdf.Dictionary):
        return None
    sub = resources.get("/" + kind)
    if not isinstance(sub, pikepdf.Dictionary) or Name(name) not in sub:
        return None
    return sub[Name(name)]


class Finder:
    def __init__(self):
        self.found = set()
        self.seen = set()
        self.operations = 0

    def content(self, holder, resources, where, depth):
        if depth > MAX_DEPTH or self.operations > MAX_OPERATIONS:
            return
        try:
            operations = pikepdf.parse_content_stream(holder)
        except Exception:
            return
        for operands, operator in operations:
            self.operations += 1
            op = str(operator)
            if op in NAMED_BY_FIRST and operands and isinstance(operands[0], Name):
                self.named(resources, NAMED_BY_FIRST[op], str(operands[0]), where, depth)
            elif op in ("scn", "SCN") and operands and isinstance(operands[-1], Name):
                self.named(resources, "Pattern", str(operands[-1]), where, depth)
            elif op in ("cs", "CS") and operands and isinstance(operands[0], Name):
                if str(operands[0]) not in FAMILIES:
                    self.named(resources, "ColorSpace", str(operands[0]), where, depth)
            elif op in ("BDC", "DP") and len(operands) >= 2 and isinstance(operands[1], Name):
                self.named(resources, "Properties", str(operands[1]), where, depth)

    def named(self, resources, kind, name, where, depth):
        value = entry(resources, kind, name)
        if value is None:
            self.found.add((where, kind, name))
            return
        if not isinstance(value, (pikepdf.Stream, pikepdf.Dictionary)):
            return
        # Each object is followed once per page and kind of use.
        key = (where.split("/")[0], kind, value.objgen)
        if value.objgen != (0, 0):
            if key in self.seen:
                return
            self.seen.add(key)
        if kind == "XObject" and isinstance(value, pikepdf.Stream) and value.get("/Subtype") == "/Form":
            self.content(value, value.get("/Resources", resources), where + "/Do" + name, depth + 1)
        elif kind == "Pattern" and isinstance(value, pikepdf.Stream):
            self.content(value, value.get("/Resources", resources), where + "/P" + name, depth + 1)
        elif kind == "Font" and value.get("/Subtype") == "/Type3":
            glyphs = value.get("/CharProcs")
            if not isinstance(glyphs, pikepdf.Dictionary):
                return
            own = value.get("/Resources", resources)
            for glyph in list(glyphs.keys())[:MAX_GLYPHS]:
                if isinstance(glyphs[glyph], pikepdf.Stream):
                    self.content(glyphs[glyph], own, where + "/Tf" + name + glyph, depth + 1)

    def appearance(self, value, where):
        if isinstance(value, pikepdf.Stream):
            self.content(value, value.get("/Resources"), where, 1)
        elif isinstance(value, pikepdf.Dictionary):
            for key in value.keys():
                self.appearance(value[key], where + key)


def main(path):
    try:
        pdf = pikepdf.open(path)
    except Exception as error:
        print(error, file=sys.stderr)
        return 2
    finder = Finder()
    with pdf:
        for index, page in enumerate(pdf.pages):
            try:
                resources = page.resources
            except Exception:
                resources = page.obj.get("/Resources")
            if "/Contents" in page.obj:
                finder.content(page, resources, f"p{index}", 0)
            annotations = page.obj.get("/Annots")
            if isinstance(annotations, pikepdf.Array):
                for k, annotation in enumerate(annotations):
                    if isinstance(annotation, pikepdf.Dictionary) and "/AP" in annotation:
                        finder.appearance(annotation.AP, f"p{index}a{k}")
    for line in sorted({f"{where.split('/')[0]} {kind} {name} {where}" for where, kind, name in finder.found}):
        print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
