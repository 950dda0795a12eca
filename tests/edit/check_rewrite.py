#!/usr/bin/env python3
"""Judges one paragraph rewrite with outside tools.

check_rewrite.py IN OUT PAGE OLD_BOX NEW_BOX NEW_TEXT OLD_TEXT
Boxes are "x0,y0,x1,y1" in PDF points. Prints one JSON object: qpdf's verdict,
the text pdftotext reads in the new box and what it should read (the input's
text in that box with the old paragraph's replaced by the new), whether the
page's characters are the input's less the old text plus the new, the
differing pixels outside both boxes and the fonts the output adds.
"""
import collections
import json
import os
import subprocess
import sys
import tempfile
import unicodedata

import pikepdf


def run(args):
    return subprocess.run(args, capture_output=True, text=True, errors="replace")


def box(text):
    return [float(v) for v in text.split(",")]


def chars(text):
    text = unicodedata.normalize("NFKC", text)
    return collections.Counter(c for c in text if not c.isspace() and c not in "-\u00ad\u2010\u2011")


def page_height(path, page):
    with pikepdf.open(path) as pdf:
        mb = [float(v) for v in pdf.pages[page - 1].mediabox]
        return mb[3] - mb[1], mb[1]


def fonts(path):
    out = run(["pdffonts", path]).stdout.splitlines()[2:]
    return sorted(set(line.split()[0] for line in out if line.strip()))


def flat(text):
    return " ".join(unicodedata.normalize("NFKC", text).split())


def cropped_text(path, page, rect, height, bottom):
    x0, y0, x1, y1 = rect
    return run(["pdftotext", "-raw", "-f", str(page), "-l", str(page), "-x", str(int(x0)),
                "-y", str(int(height - (y1 - bottom))), "-W", str(int(x1 - x0) + 1), "-H",
                str(int(y1 - y0) + 1), path, "-"]).stdout


def main():
    src, dst, page, old, new, new_text, old_text = sys.argv[1:8]
    page = int(page)
    old, new = box(old), box(new)
    result = {"qpdf": run(["qpdf", "--check", dst]).returncode}
    height, bottom = page_height(dst, page)
    rect = (new[0] - 1, new[1] - 1, new[2] + 1, new[3] + 1)
    result["cropped"] = flat(cropped_text(dst, page, rect, height, bottom))
    # Whatever else lies in the rectangle (a footnote mark flush against the
    # paragraph, the edge of a neighbour) is no part of the edit and reads
    # the same in the input: the crop must read the input's crop of the same
    # rectangle with the old paragraph's text replaced by the new. When the
    # input's crop does not hold the old text once and whole (a narrower new
    # box cuts it), nothing else can be told apart: the crop must read the
    # new text alone.
    before_crop = flat(cropped_text(src, page, rect, height, bottom))
    old_flat, new_flat = flat(old_text), flat(new_text)
    if old_flat and before_crop.count(old_flat) == 1:
        result["expected"] = before_crop.replace(old_flat, new_flat)
    else:
        result["expected"] = new_flat
    before = run(["pdftotext", "-raw", "-f", str(page), "-l", str(page), src, "-"]).stdout
    after = run(["pdftotext", "-raw", "-f", str(page), "-l", str(page), dst, "-"]).stdout
    expected = chars(before)
    expected.subtract(chars(old_text))
    expected.update(chars(new_text))
    expected = +expected
    got = chars(after)
    result["characters"] = expected == got
    result["missing"] = "".join(sorted((expected - got).elements()))
    result["extra"] = "".join(sorted((got - expected).elements()))
    with tempfile.TemporaryDirectory() as tmp:
        images = []
        for name, path in (("a", src), ("b", dst)):
            run(["pdftoppm", "-r", "100", "-f", str(page), "-l", str(page), "-singlefile", "-png", path,
                 os.path.join(tmp, name)])
            draws = []
            for b in (old, new):
                px = lambda v: v * 100 / 72
                draws += ["-draw", "rectangle %d,%d %d,%d" % (
                    int(px(b[0] - 2)), int(px(height - (b[3] + 2 - bottom))),
                    int(px(b[2] + 2)) + 1, int(px(height - (b[1] - 2 - bottom))) + 1)]
            painted = os.path.join(tmp, name + "-painted.png")
            run(["convert", os.path.join(tmp, name + ".png"), "-fill", "black"] + draws + [painted])
            images.append(painted)
        compared = run(["compare", "-metric", "AE", "-fuzz", "1%", images[0], images[1], os.path.join(tmp, "d.png")])
        try:
            result["pixels"] = int(float(compared.stderr.split()[0]))
        except (ValueError, IndexError):
            result["pixels"] = -1
    result["added_fonts"] = sorted(set(fonts(dst)) - set(fonts(src)))
    print(json.dumps(result))


if __name__ == "__main__":
    main()
