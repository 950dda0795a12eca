#!/usr/bin/python3
"""Sets AcroForm field values as other producers do: /V of the terminal
field whose full name is given (a text string for text fields, the name of
the on state for check boxes, with /AS on its widgets).
Usage: xfa_set_values.py IN OUT NAME=VALUE... Prints OK."""
import sys

import pikepdf


def fields(items, prefix=""):
    for f in items:
        name = prefix
        if "/T" in f:
            name = (prefix + "." if prefix else "") + str(f.T)
        kids = [k for k in f.get("/Kids", []) if "/T" in k]
        if kids:
            yield from fields(kids, name)
        else:
            yield name, f


def main():
    wanted = dict(a.split("=", 1) for a in sys.argv[3:])
    with pikepdf.open(sys.argv[1]) as pdf:
        done = set()
        for name, f in fields(pdf.Root.AcroForm.Fields):
            if name not in wanted:
                continue
            value = wanted[name]
            if f.get("/FT") == "/Btn":
                f.V = pikepdf.Name("/" + value)
                for w in f.get("/Kids", [f]):
                    states = w.AP.N.keys() if "/AP" in w else []
                    w.AS = pikepdf.Name("/" + value) if "/" + value in states else pikepdf.Name.Off
            else:
                f.V = pikepdf.String(value)
            done.add(name)
        missing = set(wanted) - done
        if missing:
            sys.exit("no field " + ", ".join(sorted(missing)))
        pdf.save(sys.argv[2])
    print("OK")


main()
