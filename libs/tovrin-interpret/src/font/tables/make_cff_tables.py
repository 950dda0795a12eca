#!/usr/bin/python3
"""Writes cff_tables.inc: the predefined charsets and the Standard encoding
of CFF data as string ids.

Sources: Debian's fonttools (fontTools.cffLib's standard strings, its Expert
and Expert Subset charsets, fontTools.encodings.StandardEncoding).
Run: /usr/bin/python3 make_cff_tables.py > cff_tables.inc
"""
from fontTools.cffLib import cffStandardStrings, cffIExpertStrings, cffExpertSubsetStrings
from fontTools.encodings.StandardEncoding import StandardEncoding

sid = {name: i for i, name in enumerate(cffStandardStrings)}
assert len(cffStandardStrings) == 391


def table(name, values):
    print(f"constexpr std::array<std::uint16_t, {len(values)}> {name} = {{{{")
    for i in range(0, len(values), 16):
        print("    " + ", ".join(str(v) for v in values[i:i + 16]) + ",")
    print("}};")


print("// Made by make_cff_tables.py; do not edit.")
table("expert_charset_sids", [sid[n] for n in cffIExpertStrings])
table("expert_subset_charset_sids", [sid[n] for n in cffExpertSubsetStrings])
assert len(StandardEncoding) == 256
table("standard_encoding_sids", [0 if n == ".notdef" else sid[n] for n in StandardEncoding])
