# Every corpus file with text through the worker's Word and workbook
# exports, judged by the words a person sees. Usage: WORKER CORPUS WORK JOBS.
#
# The Word file is laid out by LibreOffice (a fresh profile a file) and read
# by pdftotext; the workbook's cells are read by openpyxl, without the page
# headings its text sheet adds ("Página 3"), which are the export's words,
# not the file's. Each is held against the nearer of pdftotext's and
# mutool's words of the input: NFKC multisets of the tokens that hold a
# letter or a digit, |A∩B| / max(|A|, |B|). A file has text when either
# peer reads a token from it; a file the export refuses (its permissions
# forbid copying) is left out. Prints one line a file, then per format the
# share at 0.9 or more and the files below it.
import collections
import concurrent.futures
import os
import re
import shlex
import subprocess
import sys
import unicodedata

worker, corpus, work, jobs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
heading = re.compile(r"^(Página|Page) [0-9]+$")


def words(text):
    return collections.Counter(w for w in unicodedata.normalize("NFKC", text).split() if any(c.isalnum() for c in w))


def agreement(a, b):
    return sum((a & b).values()) / max(sum(a.values()), sum(b.values()), 1)


def run(command, seconds):
    try:
        return subprocess.run(command, shell=True, capture_output=True, timeout=seconds).returncode
    except subprocess.TimeoutExpired:
        return None


def read(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except OSError:
        return ""


def judge(rel):
    source = shlex.quote(os.path.join(corpus, rel))
    d = os.path.join(work, re.sub(r"[^A-Za-z0-9]+", "_", rel))
    os.makedirs(d, exist_ok=True)
    q = shlex.quote(d)
    run(f"timeout -k 5 120 pdftotext {source} {q}/pt.txt", 150)
    run(f"timeout -k 5 120 mutool draw -q -F txt -o {q}/mu.txt {source}", 150)
    peers = [words(read(d + "/pt.txt")), words(read(d + "/mu.txt"))]
    if not any(peers):
        return rel, None
    scores = {}
    if run(f"{worker} exportar docx --saida {q}/out.docx {source}", 900) == 0:
        run(f"cd {q} && timeout -k 5 240 soffice --headless -env:UserInstallation=file://{d}/profile "
            f"--convert-to pdf --outdir back out.docx >/dev/null 2>&1; pdftotext back/out.pdf docx.txt", 300)
        got = words(read(d + "/docx.txt"))
        scores["docx"] = max(agreement(p, got) for p in peers)
    if run(f"{worker} exportar xlsx --saida {q}/out.xlsx {source}", 900) == 0:
        # A page heading is a bold cell alone in its row; "B" marks it.
        run(f"/usr/bin/python3 -c 'import sys, openpyxl\n"
            f"wb = openpyxl.load_workbook(sys.argv[1])\n"
            f"cells = [(\"B\" if c.font.b and sum(x.value is not None for x in row) == 1 else \" \") + str(c.value) for ws in wb for row in ws.iter_rows() "
            f"for c in row if c.value is not None]\n"
            f"open(sys.argv[2], \"w\", encoding=\"utf-8\").write(\"\\n\".join(cells))' {q}/out.xlsx {q}/xlsx.txt", 300)
        cells = [c[1:] for c in read(d + "/xlsx.txt").split("\n") if c and not (c[0] == "B" and heading.match(c[1:]))]
        got = words("\n".join(cells))
        scores["xlsx"] = max(agreement(p, got) for p in peers)
    run(f"rm -rf {q}/profile {q}/back {q}/out.docx {q}/out.xlsx", 60)
    return rel, scores


files = []
with open(os.path.join(corpus, "MANIFEST.tsv"), encoding="utf-8") as manifest:
    for line in manifest.read().splitlines()[1:]:
        fields = line.split("\t")
        if fields[0].endswith(".pdf") and fields[4] != "1":
            files.append(fields[0])
results = {}
with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
    for rel, scores in pool.map(judge, files):
        if scores is None:
            continue
        results[rel] = scores
        print(rel, " ".join("%s %.3f" % kv for kv in sorted(scores.items())), flush=True)
print(len(results), "files with text")
for kind in ("docx", "xlsx"):
    judged = {rel: s[kind] for rel, s in results.items() if kind in s}
    good = sum(1 for v in judged.values() if v >= 0.9)
    print("%s %d of %d %.4f (%d refused)" % (kind, good, len(judged), good / max(len(judged), 1),
                                             len(results) - len(judged)))
    for rel, v in sorted(judged.items()):
        if v < 0.9:
            print("  %s %.3f" % (rel, v))
