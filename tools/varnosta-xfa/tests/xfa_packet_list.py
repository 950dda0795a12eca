#!/usr/bin/python3
"""Prints the packets of a PDF's XFA entry, one JSON line each: [name or
null, text], as pikepdf reads them: a single stream is one nameless packet;
in an array a string names the stream after it, and any other element is a
nameless packet by itself. A stream named twice is listed once. Prints
NOXFA when the PDF has no XFA entry."""
import json
import sys

import pikepdf

from xfa_packets import text_of


def main():
    pdf = pikepdf.open(sys.argv[1])
    acroform = pdf.Root.get("/AcroForm")
    xfa = acroform.get("/XFA") if acroform is not None else None
    if xfa is None:
        print("NOXFA")
        return
    out = []
    if isinstance(xfa, pikepdf.Stream):
        out.append([None, text_of(xfa.read_bytes())])
    elif isinstance(xfa, pikepdf.Array):
        seen = set()
        p = 0
        while p < len(xfa):
            name = None
            packet = xfa[p]
            step = 1
            if isinstance(xfa[p], pikepdf.String):
                name = str(xfa[p])
                packet = xfa[p + 1] if p + 1 < len(xfa) else None
                step = 2
            if isinstance(packet, pikepdf.Stream):
                key = packet.objgen
                if key == (0, 0) or key not in seen:
                    seen.add(key)
                    out.append([name, text_of(packet.read_bytes())])
            p += step
    for line in out:
        print(json.dumps(line, ensure_ascii=False, separators=(",", ":")))


if __name__ == "__main__":
    main()
