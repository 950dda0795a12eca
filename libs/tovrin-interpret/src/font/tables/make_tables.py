#!/usr/bin/python3
"""Writes glyph_tables.inc: the glyph list (Adobe Glyph List 2.0 and the TeX
math names), its reverse, the built-in simple-font encodings, the standard
Macintosh glyph order and the CFF standard strings.

Sources: Debian's fonttools (fontTools.agl's copy of glyphlist.txt,
StandardEncoding, the standard glyph order, the CFF strings), Python's
cp1252 and mac_roman codecs for WinAnsiEncoding and MacRomanEncoding, and
ghostscript's copy of the MacExpertEncoding table of ISO 32000-1 Annex D.
Run: /usr/bin/python3 make_tables.py > glyph_tables.inc
"""
import glob
import re
import sys

from name_tables import bytes_literal, code_table, name_table, number_table

import fontTools.agl as agl
from fontTools.cffLib import cffStandardStrings
from fontTools.encodings.StandardEncoding import StandardEncoding
from fontTools.ttLib.standardGlyphOrder import standardGlyphOrder

TEX = {
    0x0000: "controlNULL",
    0x0028: "parenleftbig parenleftBig parenleftbigg parenleftBigg parenleftmath",
    0x0029: "parenrightbig parenrightBig parenrightbigg parenrightBigg parenrightmath",
    0x002B: "plusmath",
    0x002F: "slashbig slashBig slashbigg slashBigg",
    0x003D: "equalmath",
    0x005B: "bracketleftbig bracketleftBig bracketleftbigg bracketleftBigg bracketleftmath",
    0x005D: "bracketrightbig bracketrightBig bracketrightbigg bracketrightBigg bracketrightmath",
    0x007B: "braceleftbig braceleftBig braceleftbigg braceleftBigg",
    0x007D: "bracerightbig bracerightBig bracerightbigg bracerightBigg",
    0x00A9: "circlecopyrt",
    0x02DC: "tildewide tildewider tildewidest",
    0x0302: "hatwide hatwider hatwidest",
    0x03B5: "epsilon1",
    0x1D40: "intercal",
    0x2016: "bardbl",
    0x2032: "prime",
    0x2196: "arrownorthwest",
    0x2197: "arrownortheast",
    0x2198: "arrowsoutheast",
    0x2199: "arrowsouthwest",
    0x21A9: "arrowhookright",
    0x21AA: "arrowhookleft",
    0x21BC: "arrowlefttophalf",
    0x21BD: "arrowleftbothalf",
    0x21C0: "arrowrighttophalf",
    0x21C1: "arrowrightbothalf",
    0x220F: "productdisplay producttext",
    0x2210: "coproductdisplay coproducttext",
    0x2211: "summationdisplay summationtext",
    0x2216: "backslashbig backslashBig backslashbigg backslashBigg",
    0x221A: "radicalbig radicalBig radicalbigg radicalBigg radicalbt radicaltp radicalvertex",
    0x2223: "vextendsingle",
    0x2225: "vextenddouble",
    0x2227: "logicalanddisplay logicalandtext",
    0x2228: "logicalordisplay logicalortext",
    0x222B: "integraldisplay integraltext",
    0x222E: "contintegraldisplay contintegraltext",
    0x228E: "unionmultidisplay unionmultitext",
    0x2294: "unionsqdisplay unionsqtext",
    0x2295: "circleplusdisplay circleplustext",
    0x2297: "circlemultiplydisplay circlemultiplytext",
    0x2299: "circledotdisplay circledottext",
    0x22C2: "intersectiondisplay intersectiontext",
    0x22C3: "uniondisplay uniontext",
    0x2308: "ceilingleftbig ceilingleftBig ceilingleftbigg ceilingleftBigg",
    0x2309: "ceilingrightbig ceilingrightBig ceilingrightbigg ceilingrightBigg",
    0x230A: "floorleftbig floorleftBig floorleftbigg floorleftBigg",
    0x230B: "floorrightbig floorrightBig floorrightbigg floorrightBigg",
    0x2329: "angbracketleftbig angbracketleftBig angbracketleftbigg angbracketleftBigg",
    0x232A: "angbracketrightbig angbracketrightBig angbracketrightbigg angbracketrightBigg",
    0x3008: "angbracketleft",
    0x3009: "angbracketright",
    0xFE37: "bracehtipdownleft bracehtipdownright",
    0xFE38: "bracehtipupleft bracehtipupright",
}

MAC_ROMAN_LEFT_OUT = {173, 176, 178, 179, 182, 183, 184, 185, 186, 189, 195, 197, 198, 215, 240}
MAC_ROMAN_ADDITIONS = {173: "notequal", 176: "infinity", 178: "lessequal", 179: "greaterequal",
                       182: "partialdiff", 183: "summation", 184: "product", 185: "pi", 186: "integral",
                       189: "Omega", 195: "radical", 197: "approxequal", 198: "Delta", 215: "lozenge",
                       219: "Euro", 240: "apple"}


def glyph_list():
    entries = {}
    for line in agl._aglText.splitlines():
        if not line or line.startswith("#"):
            continue
        name, values = line.split(";")
        entries[name] = [int(v, 16) for v in values.split()]
    assert len(entries) == 4281, len(entries)
    for value, names in TEX.items():
        for name in names.split():
            assert name not in entries, name
            entries[name] = [value]
    assert len(entries) == 4408, len(entries)
    return entries


def latin_names():
    """The names of the Latin fonts' characters: AGL for New Fonts, else the
    least glyph-list name, with the ligatures fi and fl."""
    names = {}
    for name, values in glyph_list().items():
        if len(values) == 1 and (values[0] not in names or name.encode() < names[values[0]].encode()):
            names[values[0]] = name
    names.update(agl.UV2AGL)
    names[0xFB01] = "fi"
    names[0xFB02] = "fl"
    return names


def win_ansi(names):
    table = {}
    for code in range(32, 256):
        if code in (127, 129, 141, 143, 144, 157, 160, 173):
            continue
        table[code] = names[ord(bytes([code]).decode("cp1252"))]
    table[160] = "nbspace"
    table[173] = "sfthyphen"
    assert len(table) == 218
    return table


def mac_roman(names):
    table = {}
    for code in list(range(32, 127)) + list(range(128, 256)):
        if code in MAC_ROMAN_LEFT_OUT or code in (202, 219):
            continue
        table[code] = names[ord(bytes([code]).decode("mac_roman"))]
    table[202] = "nbspace"
    table[219] = "currency"
    assert len(table) == 208
    return table


def mac_expert():
    path = sorted(glob.glob("/usr/share/ghostscript/*/Resource/Init/gs_mex_e.ps"))[-1]
    text = re.sub(r"%[^\n]*", "", open(path).read())
    body = text.split("/MacExpertEncoding", 1)[1].split("packedarray", 1)[0]
    names = re.findall(r"/([^\s/\[\]]+)", body)
    assert len(names) == 256, len(names)
    table = {code: n for code, n in enumerate(names) if n != ".notdef"}
    assert len(table) == 165, len(table)
    return table


def write(entries, standard, mac_roman_table, win_ansi_table, mac_expert_table, glyph_order, cff_strings):
    """entries: glyph name -> its values; the rest: code -> name tables and
    the two lists of names."""
    print("// Made by make_tables.py; do not edit.")
    print("// clang-format off")
    names = sorted(entries, key=lambda n: n.encode())
    print("// The glyph list sorted by name: each name's text (UTF-8) and first value.")
    name_table("glyph_list_names", [n.encode() for n in names])
    name_table("glyph_list_texts", ["".join(map(chr, entries[n])).encode("utf-8") for n in names], bytes_literal)
    number_table("glyph_list_first", "std::uint32_t", [entries[n][0] for n in names], lambda v: f"0x{v:04X}")
    index = {n: i for i, n in enumerate(names)}
    reverse = {}
    for name, v in entries.items():
        if len(v) == 1 and (v[0] not in reverse or name.encode() < reverse[v[0]].encode()):
            reverse[v[0]] = name
    print("// Values with a name of their own, sorted, and that name's entry in the glyph list.")
    print("struct ReverseEntry { std::uint32_t value; std::uint16_t entry; };")
    print(f"constexpr std::array<ReverseEntry, {len(reverse)}> reverse_glyph_list = {{{{")
    for value in sorted(reverse):
        print(f"    {{0x{value:04X}, {index[reverse[value]]}}},")
    print("}};")
    code_table("standard_encoding", standard)
    code_table("mac_roman_encoding", mac_roman_table)
    code_table("mac_roman_additions", MAC_ROMAN_ADDITIONS)
    code_table("win_ansi_encoding", win_ansi_table)
    code_table("mac_expert_encoding", mac_expert_table)
    assert len(glyph_order) == 258
    name_table("mac_glyph_order", [n.encode() for n in glyph_order])
    assert len(cff_strings) == 391
    name_table("cff_standard_strings", [n.encode() for n in cff_strings])


def main():
    names = latin_names()
    standard = {code: n for code, n in enumerate(StandardEncoding) if n != ".notdef"}
    assert len(standard) == 149
    write(glyph_list(), standard, mac_roman(names), win_ansi(names), mac_expert(), standardGlyphOrder,
          cffStandardStrings)


if __name__ == "__main__":
    main()
