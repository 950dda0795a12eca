#!/usr/bin/python3
"""Recognises the fonts of PDF files as the editor page does.

    assinaturas.py MOTOR WORK [--desenhos] (--fonte ARQUIVO.ttf | --pdf ARQUIVO.pdf)...

Each --fonte is drawn by python3-reportlab on a page of its own (its
letters, digits and a sentence), which embeds it; each --pdf is read as it
is. Every font of every page becomes a signature: its characters through
ToUnicode or the encoding, /Widths or /W divided by 1000, /XHeight, bold
and italic from /Flags, /FontWeight and /ItalicAngle, and the letters a, e,
g, n, o, R, s, t that it has as `formas`. The signatures go to
`reconhecer-fontes` with the editor's catalogue, measures only. The answer
goes to standard output as JSON: {"fontes": {name: answer},
"origem": {name: the file it came from}}.

With --desenhos the shapes are compared too, as a conversation: the first
call asks for drawings (`precisa`, kept in the output), which are made with
FreeType, 67 × 62 grey bytes (0 ink, 255 paper), from the font programs
that `mutool extract` takes out of the files and from the catalogue's face
files; the second call carries them and its `fontes` are the answer.
"""
import json
import os
import re
import subprocess
import sys
import tempfile

import freetype
import pikepdf

HERE = os.path.dirname(os.path.abspath(__file__))
EDITOR_FONTS = os.path.normpath(os.path.join(HERE, "..", "..", "web", "public", "fonts", "editor"))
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


WIDTH, HEIGHT, EM, BASELINE = 67, 62, 44, 48


def drawing(face, index):
    """The glyph at `index` as grey bytes, 0 ink and 255 paper: EM pixels to
    the em, centred across, its baseline on row BASELINE."""
    face.set_pixel_sizes(0, EM)
    face.load_glyph(index, freetype.FT_LOAD_RENDER | freetype.FT_LOAD_NO_HINTING)
    g = face.glyph
    bitmap = g.bitmap
    out = bytearray([255]) * (WIDTH * HEIGHT)
    ox = (WIDTH - bitmap.width) // 2
    oy = BASELINE - g.bitmap_top
    # freetype-py copies the whole bitmap into a new list at every reading
    # of `buffer`: read it once.
    buffer, pitch = bitmap.buffer, bitmap.pitch
    for row in range(bitmap.rows):
        y = oy + row
        if 0 <= y < HEIGHT:
            for col in range(bitmap.width):
                x = ox + col
                if 0 <= x < WIDTH:
                    out[y * WIDTH + x] = 255 - buffer[row * pitch + col]
    return bytes(out)


def extracted_programs(pdf_path, work):
    """Font descriptor's object number → file of every font program that
    `mutool extract` takes out."""
    folder = os.path.join(work, "extraidas-" + os.path.basename(pdf_path))
    os.makedirs(folder, exist_ok=True)
    r = subprocess.run(["mutool", "extract", os.path.abspath(pdf_path)], cwd=folder, capture_output=True, timeout=120)
    if r.returncode != 0:
        sys.exit("mutool extract: " + r.stderr.decode(errors="replace").strip())
    out = {}
    for name in os.listdir(folder):
        m = re.match(r"font-(\d+)\.", name)
        if m:
            out[int(m.group(1))] = os.path.join(folder, name)
    return out


def glyph_index(face, font, code, ch):
    """The glyph that the font's code draws in its embedded program."""
    if font.Subtype == "/Type0":
        return code
    if face.is_sfnt:
        for cm in face.charmaps:
            if (cm.platform_id, cm.encoding_id) == (3, 0):
                face.set_charmap(cm)
                return face.get_char_index(0xF000 + code) or face.get_char_index(code)
        for cm in face.charmaps:
            if (cm.platform_id, cm.encoding_id) == (1, 0):
                face.set_charmap(cm)
                return face.get_char_index(code)
        face.select_charmap(freetype.FT_ENCODING_UNICODE)
        return face.get_char_index(ord(ch))
    # Type 1 and CFF programs: the standard glyph names of the letters.
    return face.get_name_index(ch.encode())


def pdf_signatures(path, work=None):
    """The signatures of a file's fonts; with `work`, each also with a way to
    draw its letters from its embedded program (or None)."""
    out = []
    programs = extracted_programs(path, work) if work else {}
    with pikepdf.open(path) as pdf:
        for page in pdf.pages:
            fonts = page.get("/Resources", {}).get("/Font", {})
            for key in fonts.keys():
                font = fonts[key]
                if font.get("/Subtype") == "/Type3":
                    continue
                s = signature(font)
                if s["larguras"] and all(o[0]["fonte"] != s["fonte"] for o in out):
                    out.append((s, letter_drawer(font, programs) if work else None))
    return out


def letter_drawer(font, programs):
    descriptor = font.DescendantFonts[0].get("/FontDescriptor") if font.Subtype == "/Type0" else \
        font.get("/FontDescriptor")
    # mutool names each program after its font descriptor's object.
    program = programs.get(descriptor.objgen[0]) if descriptor is not None else None
    if program is None:
        return None
    codes = {}
    unicode_of = to_unicode_map(font)
    for code in range(0, 256) if font.Subtype != "/Type0" else sorted(unicode_of):
        ch = unicode_of.get(code) if unicode_of else None
        if ch is None and font.Subtype != "/Type0":
            ch = simple_char(code, font)
        if ch and len(ch) == 1 and ch not in codes:
            codes[ch] = code
    face = freetype.Face(program)

    def draw(letter):
        return drawing(face, glyph_index(face, font, codes.get(letter, ord(letter)), letter))
    return draw


def main():
    motor, work = sys.argv[1], sys.argv[2]
    args = sys.argv[3:]
    with_drawings = "--desenhos" in args
    if with_drawings:
        args.remove("--desenhos")
    signatures = []
    drawers = []
    origin = {}
    for k in range(0, len(args), 2):
        kind, path = args[k], args[k + 1]
        pdf = path
        if kind == "--fonte":
            pdf = os.path.join(work, "%02d.pdf" % (k // 2))
            reportlab_pdf(path, pdf)
        for s, draw in pdf_signatures(pdf, work if with_drawings else None):
            if all(o["fonte"] != s["fonte"] for o in signatures):
                signatures.append(s)
                drawers.append(draw)
                origin[s["fonte"]] = path
    options = os.path.join(work, "assinaturas.json")
    request = {"assinaturas": signatures, "semForma": not with_drawings}
    files = [CATALOGUE]
    asked = None
    for _ in range(2):
        with open(options, "w") as f:
            json.dump(request, f)
        r = subprocess.run([motor, "run", "reconhecer-fontes", "--opcoes", "@" + options] + files,
                           capture_output=True, text=True, timeout=600)
        if r.returncode != 0:
            sys.exit("reconhecer-fontes recusou: " + r.stderr.strip())
        answer = json.loads(r.stdout)
        if "precisa" not in answer:
            break
        asked = answer["precisa"]
        request["desenhos"], data = drawings_asked(asked, drawers)
        package = os.path.join(work, "desenhos.bin")
        with open(package, "wb") as f:
            f.write(data)
        files = [CATALOGUE, package]
    if "precisa" in answer:
        sys.exit("reconhecer-fontes still asks with the drawings")
    out = {"fontes": {name: a for name, a in answer["fontes"]}, "origem": origin,
           "assinaturas": {s["fonte"]: {k: s[k] for k in ("negrito", "italico") if k in s} for s in signatures}}
    if with_drawings:
        out["precisa"] = asked
    json.dump(out, sys.stdout)


def drawings_asked(asked, drawers):
    """The `desenhos` option and its bytes for a `precisa` answer; a letter
    that cannot be drawn is sent without data."""
    with open(CATALOGUE) as f:
        files = {face["chave"]: os.path.join(EDITOR_FONTS, os.path.basename(face["arquivo"]))
                 for face in json.load(f)["fontes"]}
    data = bytearray()
    desenhos = {"pdf": [], "faces": []}

    def add(entry, make):
        try:
            bytes_ = make()
        except (freetype.FT_Exception, KeyError, TypeError):
            bytes_ = None
        if bytes_ is not None:
            entry["dados"] = [len(data), len(bytes_)]
            data.extend(bytes_)
        return entry

    faces = {}
    for need in asked.get("pdf", []):
        draw = drawers[need["assinatura"]]
        desenhos["pdf"].append(add(dict(need), lambda: draw(need["letra"]) if draw else None))
    for need in asked.get("faces", []):
        if need["face"] not in faces:
            faces[need["face"]] = freetype.Face(files[need["face"]])
        face = faces[need["face"]]
        desenhos["faces"].append(add(dict(need), lambda: drawing(face, face.get_char_index(ord(need["letra"])))))
    return desenhos, bytes(data)


if __name__ == "__main__":
    main()
