#!/usr/bin/python3
"""Judges the text block operations with poppler and ImageMagick.

blocks REPORT.json IN.pdf [WORD...]
    prints "ratio R inside I words N": how far the blocks' texts agree with
    pdftotext -raw (NFKC, white space dropped), and the share of
    pdftotext -bbox words that lie within 1 pt inside the box of a block
    holding them; the words given are left out (known differences).
edited REPORT.json IN.pdf OUT.pdf OLDBOX NEWTEXT
    prints "reads 0|1 psnr P": whether pdftotext inside the new block's box
    reads the new text, and the PSNR of the two pages at 100 dpi once the old
    box (left,top,right,bottom from the top left) and the new one, grown by
    2 pt, are painted black.
"""
import difflib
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


def painted(pdf, boxes, tmp, name):
    run("pdftoppm", "-r", "100", "-f", "1", "-l", "1", "-singlefile", "-png", pdf, os.path.join(tmp, name))
    png = os.path.join(tmp, name + ".png")
    draws = []
    for l, t, r, b in boxes:
        k = 100 / 72
        draws += ["-draw", f"rectangle {(l - 2) * k:.1f},{(t - 2) * k:.1f},{(r + 2) * k:.1f},{(b + 2) * k:.1f}"]
    run("convert", png, "-fill", "black", "-stroke", "black", *draws, png)
    return png


def edited(report_path, pdf, out, old_box, new_text):
    report = json.load(open(report_path, encoding="utf-8"))
    old = [float(v) for v in old_box.split(",")]
    new = report["bloco"]["caixa"] if report.get("bloco") else old
    l, t, r, b = new
    read = run("pdftotext", "-x", str(int(l - 2)), "-y", str(int(t - 2)), "-W", str(int(r - l + 5)), "-H",
               str(int(b - t + 5)), "-f", "1", "-l", "1", out, "-").decode("utf-8", "replace")
    reads = 1 if squeeze(new_text) in squeeze(read) else 0
    with tempfile.TemporaryDirectory() as tmp:
        a = painted(pdf, [old, new], tmp, "a")
        c = painted(out, [old, new], tmp, "b")
        p = subprocess.run(["compare", "-metric", "PSNR", a, c, "null:"], capture_output=True)
        psnr = p.stderr.decode().split()[0] if p.stderr else "0"
    print(f"reads {reads} psnr {psnr}")


if __name__ == "__main__":
    if sys.argv[1] == "blocks":
        blocks(*sys.argv[2:])
    else:
        edited(*sys.argv[2:7])
