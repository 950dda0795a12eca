#!/usr/bin/python3
"""Edits a scanned page as a user of the editor page does, and judges it.

    aplicado.py MOTOR SAIDA_DIR [FAMILIA]

A page of julgar.py in FAMILIA (Liberation Serif when not given) is scanned at 200 dpi and read with
pagina.py. In the answer a word found nowhere else is replaced in the body
line that holds it, the last body line is made longer and the heading is
rewritten; the area goes back to `aplicar-texto` with the document fonts'
package that ler-area answered (its last call replayed with `--saida`).
When the answer asks for `precisa.medidas`, pintar.py measures them with
FreeType and the area goes back once more with `medidas`; the final answer
is painted by pintar.py over the scan. Prints one JSON summary: for each changed line its
text, whether `pdftotext -bbox` finds its words inside its record's box
(±1 pt along the line, the word's middle across it), the words tesseract reads on the painted page, the sizes of the
unchanged lines against their `tamanho`, `qpdf --check`, and the pixels
that differ between the scan and the painted page outside every square and
text box grown by 2 px (`compare -metric AE` of both renderings under that
mask).
"""
import json
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import julgar  # noqa: E402
import pagina  # noqa: E402

OLD_WORD, NEW_WORD = "contas", "despesas"
HEADING = "Balanço geral do ano"
LONGER = " prediais"


def run(args, ok=(0,)):
    # One thread for tesseract: its OpenMP threads spin while they wait.
    r = subprocess.run(args, capture_output=True, timeout=600, env=dict(os.environ, OMP_THREAD_LIMIT="1"))
    if r.returncode not in ok:
        sys.exit("%s: %s" % (args[0], r.stderr.decode(errors="replace").strip()))
    return r


def words_of(text):
    return [w for w in re.split(r"[^\w]+", text.lower()) if w]


def pdf_words(pdf):
    html = run(["pdftotext", "-bbox", pdf, "-"]).stdout.decode()
    out = []
    for m in re.finditer(r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>', html):
        out.append(([float(m.group(k)) for k in range(1, 5)], m.group(5)))
    return out


def document_fonts(motor, kept, out):
    """The package of document fonts that ler-area's last call answered:
    that call replayed from the files pagina.py kept, with `--saida`."""
    calls = sorted(n for n in os.listdir(kept) if n.endswith(".opcoes.json"))
    last = calls[-1].split(".")[0]
    files = sorted((n for n in os.listdir(kept) if n.startswith(last + ".") and n.endswith(".bin")),
                   key=lambda n: int(n.split(".")[1]))
    run([motor, "run", "ler-area", "--opcoes", "@" + os.path.join(kept, calls[-1]), "--saida", out] +
        [os.path.join(kept, n) for n in files])


def paragraph_text(record):
    return " ".join(p["runs"][0]["text"] for p in record["richText"]["paragraphs"])


def differing_outside(scan_pdf, out, records, work, scale):
    """`compare -metric AE` of the scan and the painted page at the same
    resolution, with every record's box grown by 2 px painted black in both."""
    from PIL import Image, ImageDraw
    images = []
    for name, pdf in (("antes", scan_pdf), ("depois", out)):
        base = os.path.join(work, "mascara-" + name)
        run(["pdftoppm", "-r", str(julgar.DPI), "-singlefile", "-png", pdf, base])
        image = Image.open(base + ".png").convert("RGB")
        draw = ImageDraw.Draw(image)
        for r in records:
            b = r["box"]
            draw.rectangle([b["x"] * scale - 2, b["y"] * scale - 2, (b["x"] + b["width"]) * scale + 2,
                            (b["y"] + b["height"]) * scale + 2], fill=(0, 0, 0))
        image.save(base + ".png")
        images.append(base + ".png")
    if Image.open(images[0]).size != Image.open(images[1]).size:
        return -1
    r = run(["compare", "-metric", "AE", images[0], images[1], "null:"], ok=(0, 1))
    return int(float(r.stderr.decode().split()[0]))


def main():
    motor, work = sys.argv[1], sys.argv[2]
    family = sys.argv[3] if len(sys.argv) > 3 else "Liberation Serif"
    os.makedirs(work, exist_ok=True)
    source = os.path.join(work, "fonte.pdf")
    julgar.reportlab_page(family, False, source)
    png_base = os.path.join(work, "pagina")
    run(["pdftoppm", "-r", str(julgar.DPI), "-singlefile", "-png", source, png_base])
    scan_pdf = os.path.join(work, "scan.pdf")
    run(["img2pdf", "--imgsize", "%ddpi" % julgar.DPI, "-o", scan_pdf, png_base + ".png"])
    scan = os.path.join(work, "scan")
    run(["pdftoppm", "-r", str(julgar.DPI), "-singlefile", "-png", scan_pdf, scan])
    from PIL import Image
    width, height = Image.open(scan + ".png").size
    escala = julgar.DPI / 72.0
    kept = os.path.join(work, "chamadas")
    os.makedirs(kept, exist_ok=True)
    os.environ["TOLVANESK_PAGINA_GUARDAR"] = kept
    lido = pagina.read_area(motor, scan + ".png", escala, [0, 0, width / escala, height / escala])
    del os.environ["TOLVANESK_PAGINA_GUARDAR"]
    lido.pop("_chamadas", None)
    fonts = os.path.join(work, "fontes.bin")
    document_fonts(motor, kept, fonts)
    lines = lido["linhas"]
    changed = {}
    body = [k for k, l in enumerate(lines) if not l["negrito"]]
    for k, l in enumerate(lines):
        if OLD_WORD in words_of(l["texto"]):
            l["texto"] = re.sub(OLD_WORD, NEW_WORD, l["texto"])
            changed[k] = l["texto"]
    heading = next((k for k, l in enumerate(lines) if l["negrito"]), None)
    if heading is not None:
        lines[heading]["texto"] = HEADING
        changed[heading] = HEADING
    longer = next((k for k in body if "instala" in lines[k]["texto"]), None)
    if longer is not None:
        lines[longer]["texto"] = lines[longer]["texto"].rstrip(". ") + LONGER + "."
        changed[longer] = lines[longer]["texto"]
    options = os.path.join(work, "aplicar.json")
    lido_path = os.path.join(work, "lido.json")
    with open(lido_path, "w") as f:
        json.dump(lido, f)
    package = os.path.join(work, "pacote.bin")
    answer_path = os.path.join(work, "resposta.json")
    pintar = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pintar.py")
    request = {"lido": lido}
    asked = []
    for _ in range(2):
        with open(options, "w") as f:
            json.dump(request, f)
        r = run([motor, "run", "aplicar-texto", "--opcoes", "@" + options, "--saida", package, fonts])
        answer = json.loads(r.stdout)
        with open(answer_path, "w") as f:
            json.dump(answer, f)
        if "precisa" not in answer:
            break
        asked.append(answer["precisa"]["medidas"])
        measured = run(["/usr/bin/python3", pintar, "--medir", answer_path, package, lido_path, fonts])
        request["medidas"] = json.loads(measured.stdout)
    if "precisa" in answer:
        sys.exit("aplicar-texto still asks with medidas")
    out = os.path.join(work, "saida.pdf")
    run(["/usr/bin/python3", pintar, answer_path, package, scan_pdf, out, lido_path, fonts])
    check = run(["qpdf", "--check", out], ok=(0, 1, 2, 3))
    found = pdf_words(out)
    records = [d["rascunho"] for d in answer.get("rascunhos", []) if d["rascunho"]["subtype"] == "free-text"]
    summary = {"pedidas": asked, "paragrafos": [r["richText"] for r in records if "richText" in r],
               "variantes": len(answer["variantes"]),
               "documento": sorted({d["fonte"]["documento"] for d in answer["rascunhos"]
                                    if "documento" in d.get("fonte", {})}),
               "mudadas": [], "iguais": [], "qpdf": check.returncode, "catalogo": lido.get("catalogo"),
               "foraDasCaixas": differing_outside(scan_pdf, out, [d["rascunho"] for d in answer.get("rascunhos", [])],
                                                  work, escala)}
    for k, l in enumerate(lines):
        record = next((r for r in records if r.get("contents") == l["texto"] or
                       ("richText" in r and l["texto"].strip() in paragraph_text(r))), None)
        if record is None:
            continue
        if k not in changed:
            summary["iguais"].append({"texto": l["texto"], "tamanho": l["tamanho"], "fontSize": record["fontSize"],
                                      "noParagrafo": "richText" in record})
            continue
        b = record["box"]
        box = [b["x"] - 1, b["y"] - 1, b["x"] + b["width"] + 1, b["y"] + b["height"] + 1]
        # poppler's word boxes span the font's ascent and descent, taller
        # than a heading's box, which is the scanned line's: across the line
        # the word's middle must lie in the box.
        inside = [t for (wb, t) in found
                  if wb[0] >= box[0] and wb[2] <= box[2] and box[1] <= (wb[1] + wb[3]) / 2 <= box[3]]
        # A paragraph record's box holds its other lines too: there the
        # line's words must all be among the box's words.
        found_words = words_of(" ".join(inside))
        if "richText" in record:
            dentro = all(found_words.count(w) >= words_of(l["texto"]).count(w) for w in words_of(l["texto"]))
        else:
            dentro = found_words == words_of(l["texto"])
        summary["mudadas"].append({"texto": l["texto"], "dentro": dentro, "achadas": inside})
    page = os.path.join(work, "saida")
    run(["pdftoppm", "-r", "200", "-singlefile", "-png", out, page])
    ocr = run(["tesseract", page + ".png", "-", "-l", "por"]).stdout.decode()
    summary["lidas"] = words_of(ocr)
    summary["novas"] = sorted({w for t in changed.values() for w in words_of(t)})
    summary["trocada"] = OLD_WORD
    print(json.dumps(summary, ensure_ascii=False))


if __name__ == "__main__":
    main()
