#!/usr/bin/python3
"""Paints an aplicar-texto answer over a scan as the editor page does.

    pintar.py RESPOSTA.json PACOTE SCAN.pdf SAIDA.pdf

Each square is filled with its `interiorColor`; each free-text record is
written in its box: `fontFamily` from the editor's fonts
(web/public/fonts/editor), the package's variants, or the standard 14,
`fontSize`, `fontColor`, `verticalAlign` and `rotation`. The records are
drawn by python3-reportlab on a page of the scan's size and laid over the
scan with `qpdf SCAN.pdf --overlay OVER.pdf -- SAIDA.pdf`.
"""
import json
import os
import subprocess
import sys
import tempfile

import pikepdf
from reportlab.lib.colors import HexColor
from reportlab.pdfbase import pdfmetrics
from reportlab.pdfbase.ttfonts import TTFont
from reportlab.pdfgen import canvas

HERE = os.path.dirname(os.path.abspath(__file__))
EDITOR_FONTS = os.path.normpath(os.path.join(HERE, "..", "..", "web", "public", "fonts", "editor"))
STANDARD = {"helvetica": "Helvetica", "helvetica-bold": "Helvetica-Bold", "times-roman": "Times-Roman",
            "times-bold": "Times-Bold", "courier": "Courier", "courier-bold": "Courier-Bold"}


class Fonts:
    def __init__(self, answer, package, tmp):
        self.variants = {}
        for k, v in enumerate(answer.get("variantes", [])):
            offset, length = v["dados"]
            path = os.path.join(tmp, "variante-%d.ttf" % k)
            with open(path, "wb") as f:
                f.write(package[offset:offset + length])
            self.variants[v["chave"]] = path
        self.registered = {}

    def name(self, family):
        if family in STANDARD:
            return STANDARD[family]
        if family not in self.registered:
            path = self.variants.get(family) or os.path.join(EDITOR_FONTS, family + ".ttf")
            alias = "F%d" % len(self.registered)
            pdfmetrics.registerFont(TTFont(alias, path))
            self.registered[family] = alias
        return self.registered[family]


def paint(answer, package, width, height, out, tmp):
    fonts = Fonts(answer, package, tmp)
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
        paragraphs = [p["runs"][0]["text"] for p in r["richText"]["paragraphs"]] if "richText" in r else [r["contents"]]
        leading = (ascent - descent) * 1.0
        if r["verticalAlign"] == "top":
            baseline = h / 2 - ascent
        else:
            baseline = -(ascent + descent) / 2 + (len(paragraphs) - 1) * leading / 2
        for k, text in enumerate(paragraphs):
            c.drawString(-w / 2, baseline - k * leading, text)
        c.restoreState()
    c.showPage()
    c.save()


def main():
    answer_path, package_path, scan, out = sys.argv[1:5]
    with open(answer_path) as f:
        answer = json.load(f)
    package = b""
    if os.path.exists(package_path):
        with open(package_path, "rb") as f:
            package = f.read()
    with pikepdf.open(scan) as pdf:
        box = [float(v) for v in pdf.pages[0].mediabox]
    with tempfile.TemporaryDirectory() as tmp:
        over = os.path.join(tmp, "over.pdf")
        paint(answer, package, box[2] - box[0], box[3] - box[1], over, tmp)
        r = subprocess.run(["qpdf", scan, "--overlay", over, "--", out], capture_output=True, text=True, timeout=120)
        if r.returncode not in (0, 3):
            sys.exit("qpdf: " + r.stderr.strip())


if __name__ == "__main__":
    main()
