#!/usr/bin/python3
"""Reads an area of a scanned page as the editor page does.

    pagina.py MOTOR AREA.png ESCALA X Y LARGURA ALTURA [--rotacao N]

AREA.png is the area's image; ESCALA its pixels per point; X Y LARGURA
ALTURA its box on the page in points. The page asks the motor whether the
area is light text on dark (stage `fundo`; then it sends the pixels
inverted), recognises its lines with tesseract (one line per level-4 row,
its box's corners as fractions of the area; with `split_runs`, a row whose
words stand further apart than twice its height, as the cells of a ruled
table row do, gives one line per run of words, as the editor's text detector
boxes each run of text on its own), and calls `ler-area` until the
answer holds `linhas`: drawings asked for are made with FreeType from the
editor's faces at `corpo` pixels per em, pen at x = 0 and baseline at `base`;
font files asked for are sent from the editor's catalogue. The final report
goes to standard output as JSON.
"""
import json
import os
import subprocess
import sys
import tempfile

import freetype
from PIL import Image, ImageOps

HERE = os.path.dirname(os.path.abspath(__file__))
WEB = os.path.normpath(os.path.join(HERE, "..", "..", "web", "public"))
CATALOGUE = os.path.join(WEB, "fonts", "editor", "catalogo.json")


def motor(program, options, files, tmp):
    path = os.path.join(tmp, "opcoes.json")
    with open(path, "w") as f:
        json.dump(options, f)
    keep = os.environ.get("TOLVANESK_PAGINA_GUARDAR")
    if keep:
        # Each call kept as options and files, for the benchmark to replay.
        n = len([name for name in os.listdir(keep) if name.endswith(".opcoes.json")])
        kept = []
        for k, file in enumerate([path] + files):
            target = os.path.join(keep, "%02d.%s" % (n, "opcoes.json" if k == 0 else "%d.bin" % k))
            with open(file, "rb") as src, open(target, "wb") as dst:
                dst.write(src.read())
            kept.append(target)
    r = subprocess.run([program, "run", "ler-area", "--opcoes", "@" + path] + files,
                       capture_output=True, text=True, timeout=600)
    if r.returncode != 0:
        sys.exit("ler-area recusou: " + r.stderr.strip())
    return json.loads(r.stdout)


def split_wide_gaps(words, top, bottom):
    """Runs of words whose gaps stay within twice the row's height, each with
    its box: the runs' own extents across, the row's extents down."""
    limit = 2 * (bottom - top)
    runs = []
    for text, x0, x1 in sorted(words, key=lambda w: w[1]):
        if runs and x0 - runs[-1][2] <= limit:
            runs[-1][0].append(text)
            runs[-1][2] = max(runs[-1][2], x1)
        else:
            runs.append([[text], x0, x1])
    return [(" ".join(texts), (x0, top, x1, bottom)) for texts, x0, x1 in runs]


def ocr_lines(png, width, height, split_runs=False):
    # One thread: tesseract's OpenMP threads spin while they wait, three
    # times the processor time for the same lines.
    r = subprocess.run(["tesseract", png, "-", "-l", "por", "--psm", "3", "tsv"],
                       capture_output=True, text=True, timeout=600, env=dict(os.environ, OMP_THREAD_LIMIT="1"))
    if r.returncode != 0:
        sys.exit("tesseract: " + r.stderr.strip())
    rows = {}
    boxes = {}
    order = []
    for line in r.stdout.splitlines()[1:]:
        f = line.split("\t")
        if len(f) < 12:
            continue
        level = int(f[0])
        key = (f[2], f[3], f[4])
        left, top, w, h = (int(v) for v in f[6:10])
        if level == 4:
            boxes[key] = (left, top, left + w, top + h)
            order.append(key)
        elif level == 5 and f[11].strip():
            rows.setdefault(key, []).append((f[11].strip(), left, left + w))
    lines = []
    for key in order:
        words = rows.get(key)
        if not words:
            continue
        x0, y0, x1, y1 = boxes[key]
        runs = split_wide_gaps(words, y0, y1) if split_runs else [(" ".join(w[0] for w in words), None)]
        if len(runs) == 1:
            runs = [(runs[0][0], (x0, y0, x1, y1))]
        for text, (x0, y0, x1, y1) in runs:
            corners = [[x0 / width, y0 / height], [x1 / width, y0 / height],
                       [x1 / width, y1 / height], [x0 / width, y1 / height]]
            lines.append({"texto": text, "cantos": corners})
    return lines


def draw(face_file, text, corpo, largura, altura, base):
    """Coverage bytes (0 paper, 255 ink) of the text in the face."""
    face = freetype.Face(face_file)
    face.set_char_size(int(round(corpo * 64)))
    out = bytearray(largura * altura)
    pen = 0.0
    previous = None
    for ch in text:
        index = face.get_char_index(ord(ch))
        if previous is not None and face.has_kerning:
            pen += face.get_kerning(previous, index).x / 64.0
        face.load_glyph(index, freetype.FT_LOAD_RENDER | freetype.FT_LOAD_NO_HINTING)
        g = face.glyph
        bitmap = g.bitmap
        ox = int(round(pen)) + g.bitmap_left
        oy = int(round(base)) - g.bitmap_top
        # freetype-py copies the whole bitmap into a new list at every
        # reading of `buffer`: read it once a glyph.
        buffer, pitch = bitmap.buffer, bitmap.pitch
        for row in range(bitmap.rows):
            y = oy + row
            if y < 0 or y >= altura:
                continue
            for col in range(bitmap.width):
                x = ox + col
                if 0 <= x < largura:
                    v = buffer[row * pitch + col]
                    if v > out[y * largura + x]:
                        out[y * largura + x] = v
        pen += g.advance.x / 64.0
        previous = index
    return bytes(out)


def read_area(program, png, escala, caixa, rotacao=0, split_runs=False):
    faces = {f["chave"]: f for f in json.load(open(CATALOGUE))["fontes"]}
    image = Image.open(png).convert("RGBA")
    width, height = image.size
    with tempfile.TemporaryDirectory() as tmp:
        raster = os.path.join(tmp, "area.rgba")
        with open(raster, "wb") as f:
            f.write(image.tobytes())
        fundo = motor(program, {"largura": width, "altura": height, "etapa": "fundo"}, [raster], tmp)
        inverted = bool(fundo["invertida"])
        ocr_png = png
        if inverted:
            rgb = ImageOps.invert(image.convert("RGB"))
            ocr_png = os.path.join(tmp, "invertida.png")
            rgb.save(ocr_png)
            with open(raster, "wb") as f:
                f.write(rgb.convert("RGBA").tobytes())
        linhas = ocr_lines(ocr_png, width, height, split_runs)
        options = {"largura": width, "altura": height, "escala": escala, "caixa": caixa,
                   "linhas": linhas, "rotacao": rotacao, "invertida": inverted, "catalogo": 1}
        drawings, desenhos = bytearray(), []
        fonts, fontes = bytearray(), []
        for _ in range(6):
            files = [raster, CATALOGUE]
            for name, data in (("desenhos.bin", drawings), ("fontes.bin", fonts)):
                path = os.path.join(tmp, name)
                with open(path, "wb") as f:
                    f.write(bytes(data))
                files.append(path)
            options.update({"pacoteDeDesenhos": 2, "desenhos": desenhos, "pacoteDeFontes": 3, "fontes": fontes})
            report = motor(program, options, files, tmp)
            wanted = report.get("precisa")
            if wanted is None:
                report["_chamadas"] = {"desenhos": len(desenhos), "fontes": [f["chave"] for f in fontes],
                                       "invertida": inverted, "linhasDoOcr": len(linhas)}
                return report
            for request in wanted.get("desenhos", []):
                file = os.path.join(WEB, faces[request["fonte"]]["arquivo"].lstrip("/"))
                data = draw(file, request["texto"], request["corpo"], request["largura"], request["altura"],
                            request["base"])
                entry = dict(request)
                entry["dados"] = [len(drawings), len(data)]
                drawings += data
                desenhos.append(entry)
            for key in wanted.get("fontes", []):
                file = os.path.join(WEB, faces[key]["arquivo"].lstrip("/"))
                data = open(file, "rb").read()
                fontes.append({"chave": key, "dados": [len(fonts), len(data)]})
                fonts += data
        sys.exit("ler-area still asks after six calls")


def main():
    args = sys.argv[1:]
    rotacao = 0
    if "--rotacao" in args:
        i = args.index("--rotacao")
        rotacao = int(args[i + 1])
        del args[i:i + 2]
    if len(args) != 7:
        sys.exit(__doc__)
    program, png = args[0], args[1]
    escala = float(args[2])
    caixa = [float(v) for v in args[3:7]]
    print(json.dumps(read_area(program, png, escala, caixa, rotacao), ensure_ascii=False))


if __name__ == "__main__":
    main()
