#!/usr/bin/python3
"""Writes the XFA packets of a PDF joined into one UTF-8 text: a single
stream as it is, an array's packet streams each followed by a line feed;
empty when the text holds no "<template". Prints NOXFA when the PDF has no
XFA entry."""
import sys

import pikepdf


def text_of(data):
    if data[:2] == b"\xfe\xff":
        return data[2:].decode("utf-16-be")
    if data[:2] == b"\xff\xfe":
        return data[2:].decode("utf-16-le")
    if data[:2] == b"\x00<":
        return data.decode("utf-16-be")
    if data[:2] == b"<\x00":
        return data.decode("utf-16-le")
    if data[:3] == b"\xef\xbb\xbf":
        data = data[3:]
    return data.decode("utf-8")


def main():
    pdf = pikepdf.open(sys.argv[1])
    acroform = pdf.Root.get("/AcroForm")
    xfa = acroform.get("/XFA") if acroform is not None else None
    if xfa is None:
        print("NOXFA")
        return
    if isinstance(xfa, pikepdf.Stream):
        joined = text_of(xfa.read_bytes())
    elif isinstance(xfa, pikepdf.Array):
        joined = ""
        for i in range(1, len(xfa), 2):
            if isinstance(xfa[i], pikepdf.Stream):
                joined += text_of(xfa[i].read_bytes()) + "\n"
    else:
        joined = ""
    if "<template" not in joined:
        joined = ""
    with open(sys.argv[2], "w", encoding="utf-8") as out:
        out.write(joined)
    print("OK")


if __name__ == "__main__":
    main()
