#!/usr/bin/python3
"""Writes the datasets packet of a PDF's XFA entry (the bytes its stream
decodes to) to OUT, or the whole XFA stream when the entry is one stream.
Usage: xfa_datasets_bytes.py PDF OUT. Prints OK, or "none" without a
datasets packet."""
import sys

import pikepdf


def main():
    with pikepdf.open(sys.argv[1]) as pdf:
        xfa = pdf.Root.AcroForm.XFA
        if isinstance(xfa, pikepdf.Stream):
            data = xfa.read_bytes()
        else:
            data = None
            for i in range(0, len(xfa) - 1, 2):
                if str(xfa[i]) == "datasets":
                    data = xfa[i + 1].read_bytes()
                    break
            if data is None:
                print("none")
                return
    with open(sys.argv[2], "wb") as f:
        f.write(data)
    print("OK")


main()
