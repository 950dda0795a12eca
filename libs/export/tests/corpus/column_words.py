# The words of a PDF in reading order, column by column, as pdftotext reads
# them, one a line: per page, the lines that cross the page's middle above
# the columns, then the left column's lines top to bottom, then the right
# column's, then the crossing lines below. A word broken over a line end by
# a hyphen is one word, as pdftotext's own text has it.
import re
import subprocess
import sys
from xml.etree import ElementTree as ET

X = "{http://www.w3.org/1999/xhtml}"
xml = subprocess.run(["pdftotext", "-bbox-layout", sys.argv[1], "-"], capture_output=True, text=True, check=True).stdout
root = ET.fromstring(re.sub(r"<!DOCTYPE[^>]*>", "", xml))
out = []
for page in root.iter(X + "page"):
    middle = float(page.get("width")) / 2
    lines = []
    for line in page.iter(X + "line"):
        x0, y0, x1 = float(line.get("xMin")), float(line.get("yMin")), float(line.get("xMax"))
        kind = 0 if x0 < middle - 5 and x1 > middle + 5 else (1 if (x0 + x1) / 2 < middle else 2)
        lines.append((kind, y0, [w.text or "" for w in line.iter(X + "word")]))
    first_column = min((y for k, y, _ in lines if k), default=float("inf"))
    by_height = lambda chosen: sorted(chosen, key=lambda l: l[1])
    groups = (by_height(l for l in lines if l[0] == 0 and l[1] < first_column),
              by_height(l for l in lines if l[0] == 1), by_height(l for l in lines if l[0] == 2),
              by_height(l for l in lines if l[0] == 0 and l[1] >= first_column))
    for group in groups:
        for k, (_, _, words) in enumerate(group):
            words = list(words)
            if out and k > 0 and out[-1].endswith("-") and len(out[-1]) > 1 and words and words[0][:1].islower():
                out[-1] = out[-1][:-1] + words.pop(0)
            out.extend(words)
print("\n".join(out))
