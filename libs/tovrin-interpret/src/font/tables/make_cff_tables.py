#!/usr/bin/python3
"""Writes cff_tables.inc: the predefined charsets and the Standard encoding
of CFF data as string ids.

Sources: Debian's fonttools (fontTools.cffLib's standard strings, its Expert
and Expert Subset charsets, fontTools.encodings.StandardEncoding), and the
Expert encoding as Debian's FreeType 2.12 gives it: a CFF program made here
whose glyphs are the Expert charset and whose encoding is Expert, read
through FreeType's Adobe Expert charmap (code -> glyph -> the charset's SID).
Run: /usr/bin/python3 make_cff_tables.py > cff_tables.inc
"""
from fontTools.cffLib import cffStandardStrings, cffIExpertStrings, cffExpertSubsetStrings
from fontTools.encodings.StandardEncoding import StandardEncoding
import ctypes
import struct

sid = {name: i for i, name in enumerate(cffStandardStrings)}
assert len(cffStandardStrings) == 391


def table(name, values):
    print(f"constexpr std::array<std::uint16_t, {len(values)}> {name} = {{{{")
    for i in range(0, len(values), 16):
        print("    " + ", ".join(str(v) for v in values[i:i + 16]) + ",")
    print("}};")


def cff_index(items):
    if not items:
        return b"\0\0"
    out = struct.pack(">HB", len(items), 4)
    offset = 1
    out += struct.pack(">I", offset)
    for item in items:
        offset += len(item)
        out += struct.pack(">I", offset)
    return out + b"".join(items)


def expert_encoding(expert_sids):
    number = lambda v: b"\x1d" + struct.pack(">i", v)
    private = number(0) + bytes([20])
    head = bytes([1, 0, 4, 4]) + cff_index([b"X"])
    top = lambda cs, at: (number(cs) + bytes([17]) + number(1) + bytes([15]) + number(1) + bytes([16]) +
                          number(len(private)) + number(at) + bytes([18]))
    tail = cff_index([]) + cff_index([])
    charstrings = cff_index([b"\x0e"] * len(expert_sids))
    cs_at = len(head) + len(cff_index([top(0, 0)])) + len(tail)
    data = head + cff_index([top(cs_at, cs_at + len(charstrings))]) + tail + charstrings + private
    ft = ctypes.CDLL("libfreetype.so.6")
    library, face = ctypes.c_void_p(), ctypes.c_void_p()
    assert ft.FT_Init_FreeType(ctypes.byref(library)) == 0
    buffer = ctypes.create_string_buffer(data, len(data))
    assert ft.FT_New_Memory_Face(library, buffer, len(data), 0, ctypes.byref(face)) == 0
    assert ft.FT_Select_Charmap(face, (ord("A") << 24) | (ord("D") << 16) | (ord("B") << 8) | ord("E")) == 0
    table = []
    for code in range(256):
        glyph = ft.FT_Get_Char_Index(face, code)
        table.append(expert_sids[glyph] if glyph else 0)
    assert sum(1 for t in table if t) == len(expert_sids) - 1
    return table


print("// Made by make_cff_tables.py; do not edit.")
table("expert_charset_sids", [sid[n] for n in cffIExpertStrings])
table("expert_subset_charset_sids", [sid[n] for n in cffExpertSubsetStrings])
assert len(StandardEncoding) == 256
table("standard_encoding_sids", [0 if n == ".notdef" else sid[n] for n in StandardEncoding])
table("expert_encoding_sids", expert_encoding([sid[n] for n in cffIExpertStrings]))
