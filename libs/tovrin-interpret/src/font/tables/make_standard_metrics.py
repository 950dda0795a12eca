#!/usr/bin/python3
"""Writes standard_metrics.inc: the widths of the standard 14 fonts (Adobe's
Core 14 metrics) and the built-in encodings of Symbol and ZapfDingbats, from
the npm package @pdf-lib/standard-fonts 1.0.0.

Run: /usr/bin/python3 make_standard_metrics.py PACKAGE_DIR > standard_metrics.inc
(PACKAGE_DIR holds lib/*.compressed.json: `npm pack @pdf-lib/standard-fonts@1.0.0`.)
"""
import base64
import json
import sys
import zlib

from name_tables import code_table, name_table, number_table

FONTS = ["Helvetica", "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique",
         "Courier", "Courier-Bold", "Courier-Oblique", "Courier-BoldOblique",
         "Times-Roman", "Times-Bold", "Times-Italic", "Times-BoldItalic", "ZapfDingbats", "Symbol"]
COUNTS = [315] * 12 + [202, 190]


def load(package, name):
    text = open(f"{package}/lib/{name}.compressed.json").read()
    data = zlib.decompress(base64.b64decode(json.loads(text)))
    value = json.loads(data)
    return json.loads(value) if isinstance(value, str) else value


def write(widths_by_font, encodings):
    """widths_by_font: per font, glyph name -> width; encodings: table name ->
    (code -> glyph name)."""
    print("// Made by make_standard_metrics.py; do not edit.")
    print("// clang-format off")
    names, widths, firsts = [], [], [0]
    for font, widths_of in zip(FONTS, widths_by_font):
        for name in sorted(widths_of, key=lambda n: n.encode()):
            names.append(name.encode())
            widths.append(widths_of[name])
        firsts.append(len(names))
    print("// The widths of each font's glyphs, sorted by name: font i's are the entries")
    print("// from standard_width_firsts[i] to standard_width_firsts[i + 1].")
    print("// " + ", ".join(FONTS))
    number_table("standard_width_firsts", "std::uint16_t", firsts)
    name_table("standard_width_names", names)
    number_table("standard_width_values", "float", widths, lambda v: f"{v}")
    for table, codes in encodings.items():
        code_table(table, codes)


def main():
    package = sys.argv[1]
    widths_by_font = []
    for index, font in enumerate(FONTS):
        metrics = load(package, font)["CharMetrics"]
        widths = {m["N"]: m["WX"] for m in metrics}
        assert len(widths) == COUNTS[index], (font, len(widths))
        widths_by_font.append(widths)
    all_encodings = load(package, "all-encodings")
    encodings = {}
    for key, table in (("symbol", "symbol_encoding"), ("zapfdingbats", "zapf_dingbats_encoding")):
        codes = {}
        for _, (code, name) in all_encodings[key].items():
            assert codes.get(code, name) == name, (key, code)
            codes[code] = name
        encodings[table] = codes
    write(widths_by_font, encodings)


if __name__ == "__main__":
    main()
