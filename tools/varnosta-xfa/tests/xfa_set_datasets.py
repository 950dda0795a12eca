#!/usr/bin/python3
"""Replaces the datasets packet of a PDF's XFA array with the UTF-8 text
of a file, as other producers write it: a new stream, Flate-compressed.
Usage: xfa_set_datasets.py IN TEXTFILE OUT. Prints OK."""
import sys

import pikepdf


def main():
    with open(sys.argv[2], "rb") as f:
        text = f.read()
    with pikepdf.open(sys.argv[1]) as pdf:
        xfa = pdf.Root.AcroForm.XFA
        for i in range(0, len(xfa) - 1, 2):
            if str(xfa[i]) == "datasets":
                stream = pikepdf.Stream(pdf, text)
                xfa[i + 1] = pdf.make_indirect(stream)
                break
        else:
            sys.exit("no datasets packet")
        pdf.save(sys.argv[3], compress_streams=True)
    print("OK")


main()
