#!/usr/bin/python3
"""Scans a PDF page and reads it as the editor page does; judges the lines.

    julgar.py MOTOR ARQUIVO.pdf SAIDA_DIR
    julgar.py MOTOR --reportlab FAMILIA [--escuro] SAIDA_DIR

The page is rendered with pdftoppm at 200 dpi, made into an image-only PDF
with img2pdf and rendered again (a scan carries no text), then read by
pagina.py over the whole page. Each reported line is paired with the
source's line (pdftotext -bbox-layout) that overlaps it most; sizes come
from mutool's structured text. Its box's edges are held against the source
line's box and, on the reportlab page, against the letters drawn under it. On the reportlab page the letters and the
grid are also rendered alone, so that each line's pieces of paper can be
held against the letter pixels under its box (every one covered) and the
grid's rules (none touched). Prints one JSON summary.
"""
import json
import os
import re
import subprocess
import sys
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pagina  # noqa: E402

DPI = 200
FONTS = {
    "Liberation Sans": ("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
                        "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf"),
    "Liberation Serif": ("/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf",
                         "/usr/share/fonts/truetype/liberation2/LiberationSerif-Bold.ttf"),
    "Liberation Mono": ("/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf",
                        "/usr/share/fonts/truetype/liberation2/LiberationMono-Bold.ttf"),
    "Carlito": ("/usr/share/fonts/truetype/crosextra/Carlito-Regular.ttf",
                "/usr/share/fonts/truetype/crosextra/Carlito-Bold.ttf"),
    "Caladea": ("/usr/share/fonts/truetype/crosextra/Caladea-Regular.ttf",
                "/usr/share/fonts/truetype/crosextra/Caladea-Bold.ttf"),
}
BODY = ["O conselho aprovou as contas do exercício de 2025,",
        "com ressalvas quanto aos contratos de manutenção",
        "e à renovação dos seguros das instalações."]
UNDERLINED = "Prazo final para recursos: trinta dias"
GRID = [["Item", "Quantidade", "Valor"], ["Papel", "doze", "trinta"], ["Tinta", "quatro", "oitenta"]]
RULED = {UNDERLINED} | {w for row in GRID for w in row}
INK = (0x1a, 0x2a, 0x6c)
PAPER = (0xfb, 0xf6, 0xe4)


def run(args):
    r = subprocess.run(args, capture_output=True, timeout=600)
    if r.returncode != 0:
        sys.exit("%s: %s" % (args[0], r.stderr.decode(errors="replace").strip()))
    return r.stdout


def reportlab_page(family, dark, out, parts=("texto", "sublinhado", "grade")):
    from reportlab.lib.colors import Color
    from reportlab.pdfbase import pdfmetrics
    from reportlab.pdfbase.ttfonts import TTFont
    from reportlab.pdfgen import canvas
    regular, bold = FONTS[family]
    pdfmetrics.registerFont(TTFont("R", regular))
    pdfmetrics.registerFont(TTFont("B", bold))
    ink = Color(1, 1, 1) if dark else Color(*(c / 255 for c in INK))
    paper = Color(0, 0, 0) if dark else Color(*(c / 255 for c in PAPER))
    c = canvas.Canvas(out, pagesize=(420, 360))
    c.setFillColor(paper)
    c.rect(0, 0, 420, 360, stroke=0, fill=1)
    c.setFillColor(ink)
    c.setStrokeColor(ink)
    c.setLineWidth(0.8)
    underlined = UNDERLINED
    if "texto" in parts:
        c.setFont("B", 16)
        c.drawString(36, 320, "Relatório anual de atividades")
        c.setFont("R", 11)
        for i, t in enumerate(BODY):
            c.drawString(36, 290 - 16 * i, t)
        c.drawString(36, 230, underlined)
    if "sublinhado" in parts:
        c.line(36, 227.5, 36 + pdfmetrics.stringWidth(underlined, "R", 11), 227.5)
    # A ruled 3 × 3 grid with a word in each cell, 3 px (1 pt) or more from
    # the rules.
    x0, y0, cw, ch = 36, 110, 110, 28
    if "grade" in parts:
        for k in range(4):
            c.line(x0, y0 + k * ch, x0 + 3 * cw, y0 + k * ch)
            c.line(x0 + k * cw, y0, x0 + k * cw, y0 + 3 * ch)
    if "texto" in parts:
        for r in range(3):
            for col in range(3):
                c.drawString(x0 + col * cw + 8, y0 + (2 - r) * ch + 9, GRID[r][col])
    c.showPage()
    c.save()


def source_lines(pdf):
    xml = run(["pdftotext", "-bbox-layout", "-f", "1", "-l", "1", pdf, "-"]).decode()
    xml = re.sub(r"<!DOCTYPE[^>]*>", "", xml)
    xml = xml.replace(' xmlns="http://www.w3.org/1999/xhtml"', "")
    root = ET.fromstring(xml)
    out = []
    for line in root.iter("line"):
        words = [w.text or "" for w in line.iter("word")]
        box = [float(line.get(k)) for k in ("xMin", "yMin", "xMax", "yMax")]
        out.append({"texto": " ".join(words), "caixa": box})
    return out


def stext_sizes(pdf):
    """(box, size) of every line of mutool's structured text."""
    xml = run(["mutool", "draw", "-F", "stext", "-o", "-", pdf, "1"]).decode()
    root = ET.fromstring(xml)
    out = []
    for line in root.iter("line"):
        font = line.find("font")
        if font is None:
            continue
        box = [float(v) for v in line.get("bbox").split()]
        out.append((box, float(font.get("size"))))
    return out


def overlap(a, b):
    w = min(a[2], b[2]) - max(a[0], b[0])
    h = min(a[3], b[3]) - max(a[1], b[1])
    return max(w, 0) * max(h, 0)


def dark_mask(png):
    """Pixels darker than halfway between the page's paper and its ink."""
    from PIL import Image
    grey = Image.open(png).convert("L")
    lo, hi = grey.getextrema()
    return grey.point(lambda v: 255 if v <= (lo + hi) / 2 else 0), grey.size


def render_alone(family, dark, parts, work, name):
    pdf = os.path.join(work, name + ".pdf")
    reportlab_page(family, dark, pdf, parts)
    base = os.path.join(work, name)
    run(["pdftoppm", "-r", str(DPI), "-singlefile", "-png", pdf, base])
    return dark_mask(base + ".png")[0]


def ink_box(letters, box, escala):
    """The extents in points of the letter pixels under a source line's box
    grown by a point on each side, or None when it holds none."""
    width, height = letters.size
    grown = [max(0, int((box[0] - 1) * escala)), max(0, int((box[1] - 1) * escala)),
             min(width, int((box[2] + 1) * escala) + 1), min(height, int((box[3] + 1) * escala) + 1)]
    found = letters.crop(grown).getbbox()
    if found is None:
        return None
    return [(found[0] + grown[0]) / escala, (found[1] + grown[1]) / escala,
            (found[2] + grown[0]) / escala, (found[3] + grown[1]) / escala]


def piece_check(entry, letters, grid, escala):
    """Letter pixels under the line's box outside every piece, and pieces
    that touch a grid rule."""
    pieces = [[int(round(v * escala)) for v in (p["x"], p["y"], p["x"] + p["width"], p["y"] + p["height"])]
              for p in entry["pedacos"] or []]
    x0, y0, x1, y1 = (int(round(v)) for v in entry["caixaPx"])
    lp, gp = letters.load(), grid.load()
    width, height = letters.size
    outside = 0
    for y in range(max(y0, 0), min(y1, height)):
        for x in range(max(x0, 0), min(x1, width)):
            if lp[x, y] and not any(a <= x < c and b <= y < d for a, b, c, d in pieces):
                outside += 1
    touching = 0
    for a, b, c, d in pieces:
        if any(gp[x, y] for y in range(max(b, 0), min(d, height)) for x in range(max(a, 0), min(c, width))):
            touching += 1
    return outside, touching


def judge(motor, pdf, work, alone=None):
    png_base = os.path.join(work, "pagina")
    run(["pdftoppm", "-r", str(DPI), "-f", "1", "-l", "1", "-singlefile", "-png", pdf, png_base])
    scan_pdf = os.path.join(work, "scan.pdf")
    run(["img2pdf", "--imgsize", "%ddpi" % DPI, "-o", scan_pdf, png_base + ".png"])
    scan = os.path.join(work, "scan")
    run(["pdftoppm", "-r", str(DPI), "-singlefile", "-png", scan_pdf, scan])
    from PIL import Image
    width, height = Image.open(scan + ".png").size
    escala = DPI / 72.0
    # The ruled grid pages split table rows into their cells' runs.
    report = pagina.read_area(motor, scan + ".png", escala, [0, 0, width / escala, height / escala],
                              split_runs=alone is not None)
    src = source_lines(pdf)
    sizes = stext_sizes(pdf)
    paired = []
    for line in report.get("linhas", []):
        c = line["caixa"]
        box = [c["x"], c["y"], c["x"] + c["width"], c["y"] + c["height"]]
        entry = {"texto": line["texto"], "tamanho": line["tamanho"], "negrito": line["negrito"],
                 "tinta": line["tinta"], "papel": line.get("papel"), "pedacos": line.get("pedacosDoPapel"),
                 "caixaPx": [v * escala for v in box]}
        best = max(src, key=lambda s: overlap(s["caixa"], box), default=None)
        if best is None or overlap(best["caixa"], box) <= 0:
            entry["par"] = None
        else:
            size = max(sizes, key=lambda s: overlap(s[0], best["caixa"]), default=None)
            # Poppler's box runs from the font's ascent to its descent; a
            # recognised box may instead end where the letters do (a line
            # without descenders ends at its baseline). Where the letters were
            # drawn alone, each edge is held against the nearer of the two.
            letters = ink_box(alone[0], best["caixa"], escala) if alone is not None else None
            targets = [best["caixa"]] + ([letters] if letters else [])
            edges = max(min(abs(box[k] - t[k]) for t in targets) for k in range(4))
            entry.update({"fonte": best["texto"], "bordas": edges, "tamanhoDaFonte": size[1] if size else None})
            if alone is not None:
                entry["regrada"] = best["texto"] in RULED
                entry["letrasFora"], entry["pedacosNaGrade"] = piece_check(entry, alone[0], alone[1], escala)
        paired.append(entry)
    return {"arquivo": pdf, "catalogo": report.get("catalogo"), "semCatalogo": report.get("semCatalogo", False),
            "papel": report.get("papel"), "chamadas": report.get("_chamadas"), "linhas": paired,
            "linhasDaFonte": len(src)}


def main():
    args = sys.argv[1:]
    if len(args) < 3:
        sys.exit(__doc__)
    motor = args[0]
    work = args[-1]
    os.makedirs(work, exist_ok=True)
    alone = None
    if args[1] == "--reportlab":
        family = args[2]
        dark = "--escuro" in args
        pdf = os.path.join(work, "fonte.pdf")
        reportlab_page(family, dark, pdf)
        alone = (render_alone(family, dark, ("texto",), work, "letras"),
                 render_alone(family, dark, ("grade",), work, "grade"))
    else:
        pdf = args[1]
    print(json.dumps(judge(motor, pdf, work, alone), ensure_ascii=False))


if __name__ == "__main__":
    main()
