#!/usr/bin/python3
"""Recognises the fonts of PDF files as the editor page does.

    assinaturas.py MOTOR WORK (--fonte ARQUIVO.ttf | --pdf ARQUIVO.pdf)...

Each --fonte is drawn by python3-reportlab on a page of its own (its
letters, digits and a sentence), which embeds it; each --pdf is read as it
is. Every font of every page becomes a signature: its characters through
ToUnicode or the encoding, /Widths or /W divided by 1000, /XHeight, bold
and italic from /Flags, /FontWeight and /ItalicAngle, and the letters a, e,
g, n, o, R, s, t that it has as `formas`. The signatures go to
`reconhecer-fontes` with the editor's catalogue, measures only. The answer
goes to standard output as JSON: {"fontes": {name: answer},
"origem": {name: the file it came from}}.
"""
import json
import os
import re
import subprocess
import sys
import tempfile

import pikepdf

HERE = os.path.dirname(os.path.abspath(__file__))
CATALOGUE = os.path.normpath(os.path.join(HERE, "..", "..", "web", "public", "fonts", "editor", "catalogo.json"))
SHAPES = "aegnoRst"

WIN_ANSI = {0x80: "\u20ac", 0x91: "\u2018", 0x92: "\u2019", 0x93: "\u201c", 0x94: "\u201d", 0x96: "\u2013",
            0x97: "\u2014"}


def reportlab_pdf(ttf, out):
    from reportlab.pdfbase import pdfmetrics
    from reportlab.pdfbase.ttfonts import TTFont
    from reportlab.pdfgen import canvas
    name = os.path.splitext(os.path.basename(ttf))[0]
    pdfmetrics.registerFont(TTFont(name, ttf))
    c = canvas.Canvas(out)
    c.setFont(name, 14)
    rows = ["ABCDEFGHIJKLMNOPQRSTUVWXYZ", "abcdefghijklmnopqrstuvwxyz", "0123456789 .,;:!?()-",
            "The quick brown fox jumps over the lazy dog."]
    for k, row in enumerate(rows):
        c.drawString(72, 720 - 24 * k, row)
    c.showPage()
    c.save()


def to_unicode_map(font):
    out = {}
    if "/ToUnicode" not in font:
        return out
    text = font.ToUnicode.read_bytes().decode("latin-1")

    def utf16(hexstr):
        raw = bytes.fromhex(hexstr)
        return raw.decode("utf-16-be", errors="replace")

    for block in re.findall(r"beginbfchar(.*?)endbfchar", text, re.S):
        for src, dst in re.findall(r"<([0-9A-Fa-f]+)>\s*<([0-9A-Fa-f]*)>", block):
            out[int(src, 16)] = utf16(dst)
    for block in re.findall(r"beginbfrange(.*?)endbfrange", text, re.S):
        for lo, hi, dst in re.findall(r"<([0-9A-Fa-f]+)>\s*<([0-9A-Fa-f]+)>\s*<([0-9A-Fa-f]+)>", block):
            base = int(dst, 16)
            for k, code in enumerate(range(int(lo, 16), int(hi, 16) + 1)):
                out[code] = chr(base + k) if base + k < 0x110000 else "\ufffd"
    return out


def simple_char(code, font):
    differences = {}
    enc = font.get("/Encoding")
    if isinstance(enc, pikepdf.Dictionary) and "/Differences" in enc:
        code_at = 0
        for item in enc.Differences:
            if isinstance(item, int):
                code_at = int(item)
            else:
                differences[code_at] = str(item)[1:]
                code_at += 1
    if code in differences:
        name = differences[code]
        if len(name) == 1:
            return name
        return None
    if code in WIN_ANSI:
        return WIN_ANSI[code]
    if 32 <= code < 127 or 160 <= code < 256:
        return chr(code)
    return None


def signature(font):
    name = str(font.get("/BaseFont", "/Sem nome"))[1:]
    unicode_of = to_unicode_map(font)
    widths = []
    descriptor = None
    if font.Subtype == "/Type0":
        descendant = font.DescendantFonts[0]
        descriptor = descendant.get("/FontDescriptor")
        w = list(descendant.get("/W", []))
        k = 0
        while k < len(w):
            first = int(w[k])
            if isinstance(w[k + 1], pikepdf.Array):
                for j, value in enumerate(w[k + 1]):
                    widths.append((first + j, float(value)))
                k += 2
            else:
                for code in range(first, int(w[k + 1]) + 1):
                    widths.append((code, float(w[k + 2])))
                k += 3
    else:
        descriptor = font.get("/FontDescriptor")
        first = int(font.get("/FirstChar", 0))
        for j, value in enumerate(font.get("/Widths", [])):
            widths.append((first + j, float(value)))
    pairs = []
    for code, w in widths:
        ch = unicode_of.get(code) if unicode_of else None
        if ch is None and font.Subtype != "/Type0":
            ch = simple_char(code, font)
        if ch and len(ch) == 1 and ch >= " " and w > 0:
            pairs.append([ch, w / 1000])
    s = {"fonte": name, "larguras": pairs, "formas": [c for c in SHAPES if any(p[0] == c for p in pairs)]}
    if descriptor is not None:
        flags = int(descriptor.get("/Flags", 0))
        weight = float(descriptor.get("/FontWeight", 0))
        angle = float(descriptor.get("/ItalicAngle", 0))
        bare = re.sub(r"^[A-Z]{6}\+", "", name).lower()
        s["negrito"] = bool(flags & (1 << 18)) or weight >= 600 or "bold" in bare
        s["italico"] = bool(flags & (1 << 6)) or "italic" in bare or "oblique" in bare
        s["angulo"] = angle
        if "/XHeight" in descriptor and float(descriptor.XHeight) > 0:
            s["alturaX"] = float(descriptor.XHeight) / 1000
        # Subset TrueType programs carry the symbolic flag whatever they
        # draw: a symbol font is known by its name.
        s["deSimbolos"] = "symbol" in bare or "dingbat" in bare
    return s


def pdf_signatures(path):
    out = []
    with pikepdf.open(path) as pdf:
        for page in pdf.pages:
            fonts = page.get("/Resources", {}).get("/Font", {})
            for key in fonts.keys():
                font = fonts[key]
                if font.get("/Subtype") == "/Type3":
                    continue
                s = signature(font)
                if s["larguras"] and all(o["fonte"] != s["fonte"] for o in out):
                    out.append(s)
    return out


def main():
    motor, work = sys.argv[1], sys.argv[2]
    args = sys.argv[3:]
    signatures = []
    origin = {}
    for k in range(0, len(args), 2):
        kind, path = args[k], args[k + 1]
        pdf = path
        if kind == "--fonte":
            pdf = os.path.join(work, "%02d.pdf" % (k // 2))
            reportlab_pdf(path, pdf)
        for s in pdf_signatures(pdf):
            if all(o["fonte"] != s["fonte"] for o in signatures):
                signatures.append(s)
                origin[s["fonte"]] = path
    options = os.path.join(work, "assinaturas.json")
    with open(options, "w") as f:
        json.dump({"assinaturas": signatures, "semForma": True}, f)
    r = subprocess.run([motor, "run", "reconhecer-fontes", "--opcoes", "@" + options, CATALOGUE],
                       capture_output=True, text=True, timeout=600)
    if r.returncode != 0:
        sys.exit("reconhecer-fontes recusou: " + r.stderr.strip())
    answer = json.loads(r.stdout)
    json.dump({"fontes": {name: a for name, a in answer["fontes"]}, "origem": origin,
               "assinaturas": {s["fonte"]: {k: s[k] for k in ("negrito", "italico") if k in s} for s in signatures}},
              sys.stdout)


if __name__ == "__main__":
    main()
