#!/usr/bin/env python3
"""Judges one paragraph rewrite with outside tools.

check_rewrite.py IN OUT PAGE OLD_BOX NEW_BOX NEW_TEXT OLD_TEXT [TOVRIN_RENDER]
Boxes are "x0,y0,x1,y1" in PDF points. Prints one JSON object: qpdf's verdict,
the text pdftotext reads in the new box and what it should read (the input's
text in that box with the old paragraph's replaced by the new), whether the
page's characters are the input's less the old text plus the new, the
differing pixels outside both boxes, the fonts the output adds, whether the
page's operations (pikepdf) are the input's less text-showing ones plus
inserted ones, whether the input's bytes are kept whole and, with
TOVRIN_RENDER, how far that renderer and pdftoppm agree (PSNR) on the input
and on the output.

With REWRITE_JUDGE_CACHE naming a folder, what depends on the input alone
(its drawing, its fonts, its text, the renderers' figure) is kept there
under the input's digest, so that many edits of one page judge it once.
"""
import collections
import difflib
import hashlib
import json
import os
import subprocess
import sys
import tempfile
import unicodedata

import pikepdf


def run(args):
    return subprocess.run(args, capture_output=True, text=True, errors="replace")


class InputCache:
    """Results that depend on the input file and page alone, in the folder
    REWRITE_JUDGE_CACHE names (none without it)."""

    def __init__(self, path, page):
        folder = os.environ.get("REWRITE_JUDGE_CACHE")
        self.prefix = None
        if folder:
            os.makedirs(folder, exist_ok=True)
            with open(path, "rb") as f:
                digest = hashlib.sha256(f.read()).hexdigest()
            self.prefix = os.path.join(folder, "%s-%d" % (digest, page))

    def value(self, name, compute):
        """compute(), or what it gave for this input before."""
        if self.prefix is None:
            return compute()
        where = self.prefix + "-" + name + ".json"
        if os.path.exists(where):
            with open(where) as f:
                return json.load(f)
        value = compute()
        with open(where + ".part", "w") as f:
            json.dump(value, f)
        os.replace(where + ".part", where)
        return value

    def file(self, name, make, tmp):
        """The path of a file make(path) writes, made once for this input."""
        if self.prefix is None:
            where = os.path.join(tmp, name)
            make(where)
            return where
        where = self.prefix + "-" + name
        if not os.path.exists(where):
            make(where + ".part")
            if os.path.exists(where + ".part"):
                os.replace(where + ".part", where)
        return where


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


SHOWING = {"Tj", "TJ", "'", '"'}


def operations(path, page):
    """The page's operations, each unparsed on its own."""
    with pikepdf.open(path) as pdf:
        out = []
        for item in pikepdf.parse_content_stream(pdf.pages[page - 1]):
            out.append(bytes(pikepdf.unparse_content_stream([item])))
        return out


def operator(unparsed):
    # The operator is the last token of an unparsed operation.
    return unparsed.split()[-1].decode("latin-1") if unparsed.split() else ""


def content_kept(src, dst, page):
    """The output's operations less the inserted ones are the input's less
    the cut ones, and every cut operation shows text: the rewrite removes
    the old paragraph's glyphs and adds its own, and touches nothing else
    of the page's content."""
    a, b = operations(src, page), operations(dst, page)
    matcher = difflib.SequenceMatcher(None, a, b, autojunk=False)
    cut = inserted = 0
    foreign = []
    for tag, i1, i2, j1, j2 in matcher.get_opcodes():
        if tag in ("insert", "replace"):
            inserted += j2 - j1
        if tag in ("delete", "replace"):
            for op in a[i1:i2]:
                if operator(op) in SHOWING:
                    cut += 1
                else:
                    foreign.append(op.decode("latin-1")[:60])
    return cut, inserted, foreign


def kept_bytes(src, dst, page):
    """The input's bytes begin the output (the edit is an appended update),
    and of the input's objects only the edited page, its content streams and
    its resource dictionaries read differently in the output. Gives the
    prefix verdict and the other objects that changed."""
    with open(src, "rb") as f:
        before = f.read()
    with open(dst, "rb") as f:
        after = f.read()
    changed = []
    with pikepdf.open(src) as a, pikepdf.open(dst) as b:
        edited = a.pages[page - 1].obj
        allowed = {edited.objgen}
        contents = edited.get("/Contents")
        if contents is not None:
            allowed.add(contents.objgen)
            if isinstance(contents, pikepdf.Array):
                allowed.update(c.objgen for c in contents)
        resources = edited.get("/Resources")
        if resources is not None:
            allowed.add(resources.objgen)
            if "/Font" in resources:
                allowed.add(resources.Font.objgen)
        for obj in a.objects:
            if not isinstance(obj, pikepdf.Object):
                continue  # a bare number or boolean object: nothing refers to its bytes alone
            key = obj.objgen
            if key in allowed or key == (0, 0):
                continue
            other = b.get_object(key)
            if isinstance(obj, pikepdf.Stream):
                same = isinstance(other, pikepdf.Stream) and obj.read_raw_bytes() == other.read_raw_bytes() and \
                    bytes(obj.stream_dict.unparse()) == bytes(other.stream_dict.unparse())
            else:
                same = bytes(obj.unparse()) == bytes(other.unparse())
            if not same:
                changed.append("%d %d" % key)
    return after.startswith(before), changed


def render_agreement(path, page, tovrin, tmp, name):
    """PSNR of tovrin-render's and pdftoppm's drawings of the page at 100
    dpi, by ImageMagick; 99 for equal drawings, -1 when either fails."""
    ours = os.path.join(tmp, name + "-tovrin.ppm")
    theirs = os.path.join(tmp, name + "-poppler")
    if run([tovrin, "page", path, str(page), "--dpi", "100", "-o", ours]).returncode != 0:
        return -1
    if run(["pdftoppm", "-r", "100", "-f", str(page), "-l", str(page), "-singlefile", path, theirs]).returncode != 0:
        return -1
    compared = run(["compare", "-metric", "PSNR", ours, theirs + ".ppm", "null:"])
    figure = compared.stderr.split()[0] if compared.stderr.split() else ""
    if figure == "inf":
        return 99.0
    try:
        return float(figure)
    except ValueError:
        return -1


def main():
    src, dst, page, old, new, new_text, old_text = sys.argv[1:8]
    tovrin = sys.argv[8] if len(sys.argv) > 8 else None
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
    cache = InputCache(src, page)
    before = cache.value("text", lambda: run(["pdftotext", "-raw", "-f", str(page), "-l", str(page), src,
                                              "-"]).stdout)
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
        def drawn(path, where):
            # pdftoppm adds the extension to the name it is given.
            run(["pdftoppm", "-r", "100", "-f", str(page), "-l", str(page), "-singlefile", "-png", path, where])
            if os.path.exists(where + ".png"):
                os.replace(where + ".png", where)

        for name, path in (("a", src), ("b", dst)):
            if path == src:
                drawing = cache.file("drawing.png", lambda where: drawn(src, where), tmp)
            else:
                drawing = os.path.join(tmp, name + ".png")
                drawn(dst, drawing)
            draws = []
            for b in (old, new):
                px = lambda v: v * 100 / 72
                draws += ["-draw", "rectangle %d,%d %d,%d" % (
                    int(px(b[0] - 2)), int(px(height - (b[3] + 2 - bottom))),
                    int(px(b[2] + 2)) + 1, int(px(height - (b[1] - 2 - bottom))) + 1)]
            painted = os.path.join(tmp, name + "-painted.png")
            run(["convert", drawing, "-fill", "black"] + draws + [painted])
            images.append(painted)
        compared = run(["compare", "-metric", "AE", "-fuzz", "1%", images[0], images[1], os.path.join(tmp, "d.png")])
        try:
            result["pixels"] = int(float(compared.stderr.split()[0]))
        except (ValueError, IndexError):
            result["pixels"] = -1
    result["added_fonts"] = sorted(set(fonts(dst)) - set(cache.value("fonts", lambda: fonts(src))))
    cut, inserted, foreign = content_kept(src, dst, page)
    result["cut"] = cut
    result["inserted"] = inserted
    result["foreign"] = foreign
    result["kept_bytes"], result["changed_objects"] = kept_bytes(src, dst, page)
    if tovrin:
        with tempfile.TemporaryDirectory() as tmp:
            result["render_in"] = cache.value("render-" + hashlib.sha256(tovrin.encode()).hexdigest()[:16],
                                              lambda: render_agreement(src, page, tovrin, tmp, "in"))
            result["render_out"] = render_agreement(dst, page, tovrin, tmp, "out")
    print(json.dumps(result))


if __name__ == "__main__":
    main()
