#!/usr/bin/python3
"""Judges the text block operations with poppler and ImageMagick.

blocks REPORT.json IN.pdf [WORD...]
    prints "ratio R inside I words N": how far the blocks' texts agree with
    pdftotext -raw (NFKC, white space dropped), and the share of
    pdftotext -bbox words that lie within 1 pt inside the box of a block
    holding them; the words given are left out (known differences).
edited REPORT.json IN.pdf OUT.pdf OLDBOX NEWTEXT [PAGE]
    prints "reads 0|1 psnr P": whether pdftotext inside the new block's box
    reads the new text (in its reading order or, failing that, in the
    order of the content), and the PSNR of the two pages at 100 dpi once the old
    box (left,top,right,bottom from the top left) and the new one, grown by
    2 pt, are painted black; PAGE (default 1) is the page judged. The boxes
    are the crop box's, before the page's rotation, as the motor gives them.
fonts REPORT.json IN.pdf
    prints "fonts N summaries M bad B" and one line per disagreement with
    pikepdf and fontTools: each font entry's program is the FontFile2 or
    FontFile3 of its resource, `face` its BaseFont, `completa` false exactly
    for subset tags; each summary's widths are /Widths or /W values / 1000
    and the names of an sfnt program are its name records 4 and 1.
placed IN.pdf OUT.pdf OLDBOX NEWTEXT
    prints "reads 0|1 moved M shifts S drawings D overlaps O", read with
    MuPDF on page 1: whether the page reads the new text (NFKC, white space
    and hyphens dropped); how many words outside the old box (left,top,
    right,bottom from the top left) are neither where they stood nor moved
    straight down; how many distinct downward shifts (to 0.5 pt) those
    words and the page's drawings took; how many drawings are neither where
    they stood nor moved down by one of those shifts; and how many pairs of
    words overlap by over 1 by 2 points.
words IN.pdf OUT.pdf
    prints one line "MODE OLD -> NEW" for each stretch of words that
    differs between the two files' pdftotext words, read plain and with
    -layout (MODE), every page, in order; then "stretches N".
"""
import base64
import difflib
import io
import json
import os
import re
import subprocess
import sys
import tempfile
import unicodedata
import xml.etree.ElementTree as ET


def squeeze(text):
    return re.sub(r"\s+", "", unicodedata.normalize("NFKC", text))


def run(*args):
    return subprocess.run(args, check=True, capture_output=True).stdout


def blocks(report_path, pdf, *skipped):
    report = json.load(open(report_path, encoding="utf-8"))
    ours = squeeze("".join(b["texto"] for b in report["blocos"]))
    theirs = squeeze(run("pdftotext", "-raw", "-f", "1", "-l", "1", pdf, "-").decode("utf-8", "replace"))
    ratio = difflib.SequenceMatcher(None, ours, theirs, autojunk=False).ratio() if ours or theirs else 1.0
    html = run("pdftotext", "-bbox", "-f", "1", "-l", "1", pdf, "-").decode("utf-8", "replace")
    html = re.sub(r"<!DOCTYPE[^>]*>", "", html)
    words = [w for w in ET.fromstring(html).iter() if w.tag.endswith("word") and (w.text or "") not in skipped]
    inside = 0
    for w in words:
        text = squeeze(w.text or "")
        x0, y0, x1, y1 = (float(w.get(k)) for k in ("xMin", "yMin", "xMax", "yMax"))
        for b in report["blocos"]:
            l, t, r, bt = b["caixa"]
            if text in squeeze(b["texto"]) and x0 >= l - 1 and x1 <= r + 1 and y0 >= t - 1 and y1 <= bt + 1:
                inside += 1
                break
    share = inside / len(words) if words else 1.0
    print(f"ratio {ratio:.4f} inside {share:.4f} words {len(words)}")


def page_view(pdf, page):
    """The page's media box size (unrotated), the place of its crop box's
    top left corner in it, and its rotation, from pdfinfo."""
    info = run("pdfinfo", "-box", "-f", page, "-l", page, pdf).decode("utf-8", "replace")

    def box(name):
        m = re.search(r"^Page\s+%s %s:\s+(\S+)\s+(\S+)\s+(\S+)\s+(\S+)" % (page, name), info, re.M)
        return [float(v) for v in m.groups()] if m else None

    media = box("MediaBox") or [0.0, 0.0, 0.0, 0.0]
    crop = box("CropBox") or media
    rot = re.search(r"^Page\s+%s rot:\s+(-?\d+)" % page, info, re.M)
    return (media[2] - media[0], media[3] - media[1], crop[0] - media[0], media[3] - crop[3],
            (int(rot.group(1)) % 360) if rot else 0)


def shown(box, view):
    """A box measured from the top left of the unrotated crop box, as it
    stands on the media box shown turned by the page's rotation (the way
    pdftotext and pdftoppm measure it)."""
    width, height, dx, dy, rot = view
    l, t, r, b = box[0] + dx, box[1] + dy, box[2] + dx, box[3] + dy
    if rot == 90:
        return [height - b, l, height - t, r]
    if rot == 180:
        return [width - r, height - b, width - l, height - t]
    if rot == 270:
        return [t, width - r, b, width - l]
    return [l, t, r, b]


def painted(pdf, boxes, tmp, name, page):
    run("pdftoppm", "-r", "100", "-f", page, "-l", page, "-singlefile", "-png", pdf,
        os.path.join(tmp, name))
    png = os.path.join(tmp, name + ".png")
    draws = []
    for l, t, r, b in boxes:
        k = 100 / 72
        draws += ["-draw", f"rectangle {(l - 2) * k:.1f},{(t - 2) * k:.1f},{(r + 2) * k:.1f},{(b + 2) * k:.1f}"]
    run("convert", png, "-fill", "black", "-stroke", "black", *draws, png)
    return png


def edited(report_path, pdf, out, old_box, new_text, page="1"):
    report = json.load(open(report_path, encoding="utf-8"))
    old = [float(v) for v in old_box.split(",")]
    new = report["bloco"]["caixa"] if report.get("bloco") else old
    # The boxes are the crop box's, unrotated; poppler reads and draws the
    # media box turned by the page's rotation.
    view = page_view(pdf, page)
    old, new = shown(old, view), shown(new, view)
    l, t, r, b = new
    area = ["-x", str(int(l - 2)), "-y", str(int(t - 2)), "-W", str(int(r - l + 5)), "-H", str(int(b - t + 5)),
            "-f", page, "-l", page]
    # The reading order first; then the order of the content, which keeps
    # a hyphen that ends a line (the reading order joins "1-" and "time"
    # into "1time") and keeps a field's text that stands beside a line out
    # of it.
    reads = 0
    for mode in ([], ["-raw"]):
        read = run("pdftotext", *mode, *area, out, "-").decode("utf-8", "replace")
        if squeeze(new_text) in squeeze(read):
            reads = 1
            break
    with tempfile.TemporaryDirectory() as tmp:
        a = painted(pdf, [old, new], tmp, "a", page)
        c = painted(out, [old, new], tmp, "b", page)
        p = subprocess.run(["compare", "-metric", "PSNR", a, c, "null:"], capture_output=True)
        psnr = p.stderr.decode().split()[0] if p.stderr else "0"
    print(f"reads {reads} psnr {psnr}")


def font_dicts(page):
    """Every font dictionary of the page and of its form objects."""
    out, stack, seen = [], [page.get("/Resources")], set()
    while stack:
        res = stack.pop()
        if res is None:
            continue
        for key, f in dict(res.get("/Font", {})).items():
            out.append((key[1:], f))
        for x in dict(res.get("/XObject", {})).values():
            if x.objgen in seen or x.get("/Subtype") != "/Form":
                continue
            seen.add(x.objgen)
            stack.append(x.get("/Resources"))
    return out


def font_program(f):
    holder = f.DescendantFonts[0] if "/DescendantFonts" in f else f
    d = holder.get("/FontDescriptor")
    for k in ("/FontFile2", "/FontFile3"):
        if d is not None and k in d:
            return d[k].read_bytes(), k
    return None, None


def width_values(f):
    if "/DescendantFonts" in f:
        w, vals = list(f.DescendantFonts[0].get("/W", [])), set()
        i = 0
        while i < len(w):
            if isinstance(w[i + 1], pikepdf.Array):
                vals.update(float(v) for v in w[i + 1])
                i += 2
            else:
                vals.add(float(w[i + 2]))
                i += 3
        dw = f.DescendantFonts[0].get("/DW")
        vals.add(float(dw) if dw is not None else 1000.0)
        return vals
    return {float(v) for v in f.get("/Widths", [])}


def font_key(name):
    return re.sub(r"[^A-Za-z0-9]", "", re.sub(r"^[A-Z]{6}\+", "", name)).lower()


def fonts(report_path, pdf):
    global pikepdf
    import pikepdf
    from fontTools.ttLib import TTFont
    report = json.load(open(report_path, encoding="utf-8"))
    document = pikepdf.open(pdf)
    page = document.pages[0].obj
    dicts = font_dicts(page)
    by_key = dict(dicts)
    bad = []
    for e in report["fontes"]:
        f = by_key.get(e["recurso"])
        program = font_program(f)[0] if f is not None else None
        if program is None or base64.b64decode(e["dados"]) != program:
            bad.append("program of " + e["recurso"])
        name = str(f.get("/BaseFont", ""))[1:] if f is not None else ""
        if e["face"] != name:
            bad.append("face %s, BaseFont %s" % (e["face"], name))
        if e["completa"] == bool(re.match(r"^[A-Z]{6}\+", name)):
            bad.append("completa of " + name)
    for s in report["assinaturas"]:
        same = [f for _, f in dicts if font_key(str(f.get("/BaseFont", ""))[1:]) == font_key(s["fonte"])]
        if not same:
            bad.append("no font named " + s["fonte"])
            continue
        f = same[0]
        widths = width_values(f)
        if "/Widths" in f or "/DescendantFonts" in f:
            for c, w in s["larguras"].items():
                if not any(abs(w - v / 1000) <= 0.001 for v in widths):
                    bad.append("width %s %s of %s" % (c, w, s["fonte"]))
        program, kind = font_program(f)
        if s.get("programa") == "sfnt" and kind == "/FontFile2":
            names = TTFont(io.BytesIO(program))["name"]
            want = []
            for i in (4, 1):
                r = names.getDebugName(i)
                if r and r.strip() not in want:
                    want.append(r.strip())
            if s.get("nomes", []) != want:
                bad.append("names %s, fontTools %s" % (s.get("nomes"), want))
    print("fonts %d summaries %d bad %d" % (len(report["fontes"]), len(report["assinaturas"]), len(bad)))
    for b in bad:
        print(b)


def placed(pdf, out, old_box, new_text):
    import fitz
    x0, y0, x1, y1 = (float(v) for v in old_box.split(","))
    flat = lambda t: re.sub(r"[\s\-\u00ad]+", "", unicodedata.normalize("NFKC", t))
    with fitz.open(pdf) as a, fitz.open(out) as b:
        before, after = a[0].get_text("words"), b[0].get_text("words")
        drawn_before = [d["rect"] for d in a[0].get_drawings()]
        drawn_after = [d["rect"] for d in b[0].get_drawings()]
    reads = flat(new_text) in flat(" ".join(w[4] for w in after))
    inside = lambda w: x0 - 1 <= (w[0] + w[2]) / 2 <= x1 + 1 and y0 - 1 <= (w[1] + w[3]) / 2 <= y1 + 1
    moved, shifts = 0, set()
    for w in before:
        if inside(w):
            continue
        same = [o for o in after if o[4] == w[4] and abs(o[0] - w[0]) < 0.6]
        if any(abs(o[1] - w[1]) < 0.6 for o in same):
            continue
        down = [o[1] - w[1] for o in same if o[1] > w[1] and w[1] > y0]
        if down:
            shifts.add(round(min(down) * 2) / 2)
        else:
            moved += 1
    drawings = 0
    for r in drawn_before:
        if any(abs(o.x0 - r.x0) < 0.6 and abs(o.x1 - r.x1) < 0.6 and abs(o.y0 - r.y0) < 0.6 for o in drawn_after):
            continue
        down = [round((o.y0 - r.y0) * 2) / 2 for o in drawn_after
                if abs(o.x0 - r.x0) < 0.6 and abs(o.x1 - r.x1) < 0.6 and o.y0 > r.y0]
        if any(d in shifts or not shifts for d in down):
            shifts.update(down[:1] if not shifts else [])
            continue
        drawings += 1
    overlaps = 0
    for i in range(len(after)):
        for j in range(i + 1, len(after)):
            p, q = after[i], after[j]
            if min(p[2], q[2]) - max(p[0], q[0]) > 1 and min(p[3], q[3]) - max(p[1], q[1]) > 2:
                overlaps += 1
    print(f"reads {int(reads)} moved {moved} shifts {len(shifts)} drawings {drawings} overlaps {overlaps}")


def reach(pdf, out):
    """The words of OUT's first page past the right edge of PDF's text."""
    import fitz
    with fitz.open(pdf) as a, fitz.open(out) as b:
        edge = max(w[2] for w in a[0].get_text("words"))
        beyond = [w[4] for w in b[0].get_text("words") if w[2] > edge + 1]
    print(f"edge {edge:.1f} beyond {len(beyond)} {' '.join(beyond)}")


def words(pdf, out):
    stretches = 0
    for mode in ([], ["-layout"]):
        a, b = (run("pdftotext", *mode, f, "-").decode("utf-8", "replace").split() for f in (pdf, out))
        for op, i, j, k, m in difflib.SequenceMatcher(None, a, b, autojunk=False).get_opcodes():
            if op != "equal":
                stretches += 1
                print(f"{'layout' if mode else 'plain'} {' '.join(a[i:j])} -> {' '.join(b[k:m])}")
    print(f"stretches {stretches}")


if __name__ == "__main__":
    if sys.argv[1] == "words":
        words(*sys.argv[2:4])
    elif sys.argv[1] == "reach":
        reach(*sys.argv[2:4])
    elif sys.argv[1] == "placed":
        placed(*sys.argv[2:6])
    elif sys.argv[1] == "blocks":
        blocks(*sys.argv[2:])
    elif sys.argv[1] == "fonts":
        fonts(*sys.argv[2:4])
    else:
        edited(*sys.argv[2:8])
