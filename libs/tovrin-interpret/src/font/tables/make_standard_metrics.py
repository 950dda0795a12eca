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

FONTS = ["Helvetica", "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique",
         "Courier", "Courier-Bold", "Courier-Oblique", "Courier-BoldOblique",
         "Times-Roman", "Times-Bold", "Times-Italic", "Times-BoldItalic", "ZapfDingbats", "Symbol"]
COUNTS = [315] * 12 + [202, 190]


def load(package, name):
    text = open(f"{package}/lib/{name}.compressed.json").read()
    data = zlib.decompress(base64.b64decode(json.loads(text)))
    value = json.loads(data)
    return json.loads(value) if isinstance(value, str) else value


def main():
    package = sys.argv[1]
    print("// Made by make_standard_metrics.py; do not edit.")
    print("// clang-format off")
    print("struct StandardWidth { std::string_view name; float width; };")
    for index, font in enumerate(FONTS):
        metrics = load(package, font)["CharMetrics"]
        widths = {m["N"]: m["WX"] for m in metrics}
        assert len(widths) == COUNTS[index], (font, len(widths))
        print(f"// {font}")
        print(f"constexpr std::array<StandardWidth, {len(widths)}> standard_widths_{index} = {{{{")
        for name in sorted(widths, key=lambda n: n.encode()):
            print(f'    {{"{name}", {widths[name]}}},')
        print("}};")
    print("constexpr std::array<std::span<const StandardWidth>, 14> standard_widths = {")
    print("    " + ", ".join(f"std::span<const StandardWidth>(standard_widths_{i})" for i in range(14)))
    print("};")
    encodings = load(package, "all-encodings")
    for key, table in (("symbol", "symbol_encoding"), ("zapfdingbats", "zapf_dingbats_encoding")):
        codes = {}
        for _, (code, name) in encodings[key].items():
            assert codes.get(code, name) == name, (key, code)
            codes[code] = name
        print(f"constexpr std::array<const char*, 256> {table} = {{")
        for code in range(256):
            print(f'    {chr(34) + codes[code] + chr(34) if code in codes else "nullptr"},  // {code}')
        print("};")


main()
