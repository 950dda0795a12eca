#!/usr/bin/python3
"""Paints an aplicar-texto answer over a scan as the editor page does.

    pintar.py RESPOSTA.json PACOTE SCAN.pdf SAIDA.pdf [LIDO.json FONTES.bin]
    pintar.py --medir RESPOSTA.json PACOTE LIDO.json FONTES.bin

Each square is filled with its `interiorColor`; each free-text record is
written in its box: `fontFamily` from the editor's fonts
(web/public/fonts/editor), the package's variants, or the standard 14,
`fontSize`, `fontColor`, `verticalAlign` and `rotation`; with LIDO.json and
FONTES.bin, also the read area's document fonts (`fontes` of LIDO.json,
their bytes in FONTES.bin). The records are
drawn by python3-reportlab on a page of the scan's size and laid over the
scan with `qpdf SCAN.pdf --overlay OVER.pdf -- SAIDA.pdf`. A paragraph record's
paragraphs are broken into lines at word boundaries to fit its box and set
with their `align`.

With --medir the answer is a `precisa` one: its `medidas` are answered as
the page does, with FreeType's unhinted advances in em, and the `medidas`
option goes to standard output. Font names are found among the answer's
variants (in PACOTE), the read area's document fonts (LIDO.json's `fontes`,
in FONTES.bin) and the editor's catalogue.
"""
import io
import json
import os
import subprocess
import sys
import tempfile

import freetype
import pikepdf
from reportlab.lib.colors import HexColor
from reportlab.pdfbase import pdfmetrics
from reportlab.pdfbase.ttfonts import TTFont
from reportlab.pdfgen import canvas

HERE = os.path.dirname(os.path.abspath(__file__))
EDITOR_FONTS = os.path.normpath(os.path.join(HERE, "..", "..", "web", "public", "fonts", "editor"))
CATALOGUE = os.path.join(EDITOR_FONTS, "catalogo.json")
STANDARD = {"helvetica": "Helvetica", "helvetica-bold": "Helvetica-Bold", "times-roman": "Times-Roman",
            "times-bold": "Times-Bold", "courier": "Courier", "courier-bold": "Courier-Bold"}


class Fonts:
    def __init__(self, files, tmp):
        self.files = files
        self.tmp = tmp
        self.registered = {}

    def name(self, family):
        if family in STANDARD:
            return STANDARD[family]
        if family not in self.registered:
            path = os.path.join(self.tmp, "fonte-%d.ttf" % len(self.registered))
            with open(path, "wb") as f:
                f.write(self.files[family])
            alias = "F%d" % len(self.registered)
            pdfmetrics.registerFont(TTFont(alias, path))
            self.registered[family] = alias
        return self.registered[family]


def text_width(face, text):
    """Sum of the unhinted advances of the text's characters, in em."""
    total = 0
    for ch in text:
        face.load_glyph(face.get_char_index(ord(ch)), freetype.FT_LOAD_NO_SCALE)
        total += face.glyph.advance.x
    return total / face.units_per_EM


def font_files(answer, package, lido, document_package):
    """Font name → font bytes, for every name the page can measure in."""
    out = {}
    with open(CATALOGUE) as f:
        for face in json.load(f)["fontes"]:
            with open(os.path.join(EDITOR_FONTS, os.path.basename(face["arquivo"])), "rb") as g:
                out[face["chave"]] = g.read()
    for source, data in ((lido.get("fontes", []), document_package), (answer.get("variantes", []), package)):
        for font in source:
            offset, length = font["dados"]
            out[font["chave"]] = data[offset:offset + length]
    return out


def measures(answer, package, lido, document_package):
    files = font_files(answer, package, lido, document_package)
    out = []
    for wanted in answer["precisa"]["medidas"]:
        face = freetype.Face(io.BytesIO(files[wanted["fonte"]]))
        out.append({"fonte": wanted["fonte"], "larguras": [[t, text_width(face, t)] for t in wanted["textos"]]})
    return out


def wrapped(text, name, size, width):
    """The text broken at spaces into lines no wider than the box."""
    lines, line = [], ""
    for word in text.split(" "):
        attempt = word if not line else line + " " + word
        if line and pdfmetrics.stringWidth(attempt, name, size) > width:
            lines.append(line)
            line = word
        else:
            line = attempt
    lines.append(line)
    return lines


def draw_line(c, text, name, size, x, y, width, align, last):
    used = pdfmetrics.stringWidth(text, name, size)
    if align == "center":
        c.drawString(x + (width - used) / 2, y, text)
    elif align == "right":
        c.drawString(x + width - used, y, text)
    elif align == "justify" and not last and text.count(" "):
        t = c.beginText(x, y)
        t.setFont(name, size)
        t.setWordSpace((width - used) / text.count(" "))
        t.textLine(text)
        c.drawText(t)
    else:
        c.drawString(x, y, text)


def paint(answer, files, width, height, out, tmp):
    fonts = Fonts(files, tmp)
    c = canvas.Canvas(out, pagesize=(width, height))
    for draft in answer["rascunhos"]:
        r = draft["rascunho"]
        b = r["box"]
        x, top, w, h = b["x"], b["y"], b["width"], b["height"]
        if r["subtype"] == "square":
            c.setFillColor(HexColor("#" + r["interiorColor"]))
            c.rect(x, height - top - h, w, h, stroke=0, fill=1)
            continue
        name = fonts.name(r["fontFamily"])
        size = r["fontSize"]
        ascent, descent = pdfmetrics.getAscentDescent(name, size)
        c.saveState()
        cx, cy = x + w / 2, height - top - h / 2
        c.translate(cx, cy)
        if r.get("rotation"):
            c.rotate(r["rotation"])
        c.setFillColor(HexColor("#" + r["fontColor"]))
        c.setFont(name, size)
        leading = ascent - descent
        rows = []
        if "richText" in r:
            for p in r["richText"]["paragraphs"]:
                broken = wrapped(p["runs"][0]["text"], name, size, w)
                rows += [(t, p.get("align", "left"), k + 1 == len(broken)) for k, t in enumerate(broken)]
        else:
            rows = [(r["contents"], "left", True)]
        if r["verticalAlign"] == "top":
            baseline = h / 2 - ascent
        else:
            baseline = -(ascent + descent) / 2 + (len(rows) - 1) * leading / 2
        for k, (text, align, last) in enumerate(rows):
            draw_line(c, text, name, size, -w / 2, baseline - k * leading, w, align, last)
        c.restoreState()
    c.showPage()
    c.save()


def read_bytes(path):
    if not os.path.exists(path):
        return b""
    with open(path, "rb") as f:
        return f.read()


def main():
    if sys.argv[1] == "--medir":
        answer_path, package_path, lido_path, fonts_path = sys.argv[2:6]
        with open(answer_path) as f:
            answer = json.load(f)
        with open(lido_path) as f:
            lido = json.load(f)
        print(json.dumps(measures(answer, read_bytes(package_path), lido, read_bytes(fonts_path)), ensure_ascii=False))
        return
    answer_path, package_path, scan, out = sys.argv[1:5]
    with open(answer_path) as f:
        answer = json.load(f)
    lido, document_package = {}, b""
    if len(sys.argv) > 6:
        with open(sys.argv[5]) as f:
            lido = json.load(f)
        document_package = read_bytes(sys.argv[6])
    files = font_files(answer, read_bytes(package_path), lido, document_package)
    with pikepdf.open(scan) as pdf:
        box = [float(v) for v in pdf.pages[0].mediabox]
    with tempfile.TemporaryDirectory() as tmp:
        over = os.path.join(tmp, "over.pdf")
        paint(answer, files, box[2] - box[0], box[3] - box[1], over, tmp)
        r = subprocess.run(["qpdf", scan, "--overlay", over, "--", out], capture_output=True, text=True, timeout=120)
        if r.returncode not in (0, 3):
            sys.exit("qpdf: " + r.stderr.strip())


if __name__ == "__main__":
    main()
