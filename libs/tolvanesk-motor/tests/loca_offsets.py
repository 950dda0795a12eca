"""Prints, for each font given, fontTools' view of its loca table.

usage: loca_offsets.py FONT...
One line a font: the path, indexToLocFormat, numGlyphs, the table's offset
and length in the file, then every glyph data offset.
"""
import sys

from fontTools.ttLib import TTFont

for path in sys.argv[1:]:
    font = TTFont(path)
    entry = font.reader.tables['loca']
    offsets = list(font['loca'].locations)
    print(path, font['head'].indexToLocFormat, font['maxp'].numGlyphs, entry.offset, entry.length,
          ' '.join(str(o) for o in offsets))
