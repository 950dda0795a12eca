"""Prints, per character, the advance and ink extent of a font in em.

usage: fallback_extents.py FONT.ttf TEXT
One line per character: code advance xmin xmax (0 0 without ink).
"""
import sys

from fontTools.pens.boundsPen import BoundsPen
from fontTools.ttLib import TTFont


def main(path, text):
    f = TTFont(path)
    upem = f['head'].unitsPerEm
    cmap = f.getBestCmap()
    glyphs = f.getGlyphSet()
    for ch in text:
        name = cmap[ord(ch)]
        pen = BoundsPen(glyphs)
        glyphs[name].draw(pen)
        lo, hi = (pen.bounds[0], pen.bounds[2]) if pen.bounds else (0, 0)
        print(ord(ch), repr(f['hmtx'][name][0] / upem), repr(lo / upem), repr(hi / upem))


if __name__ == '__main__':
    main(sys.argv[1], sys.argv[2])
