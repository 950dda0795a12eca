"""Writes edited copies of a TrueType font for the fallback font checks.

usage: fallback_variants.py SOURCE.ttf OUTDIR
"""
import sys

from fontTools.ttLib import TTFont
from fontTools.ttLib.tables._c_m_a_p import CmapSubtable


def subtable(fmt, platform, encoding, mapping):
    t = CmapSubtable.newSubtable(fmt)
    t.platformID, t.platEncID, t.language = platform, encoding, 0
    t.cmap = mapping
    return t


def main(source, out):
    f = TTFont(source)
    f['cmap'].tables = [subtable(6, 3, 1, {65: 'A', 66: 'B'})]
    f.save(f'{out}/format6.ttf')

    f = TTFont(source)
    glyph_b = f.getBestCmap()[66]
    f['cmap'].tables = [subtable(4, 3, 1, {65: 'A'}), subtable(12, 3, 10, {65: glyph_b})]
    f.save(f'{out}/later-record.ttf')

    f = TTFont(source)
    f['cmap'].tables = [subtable(4, 3, 1, {})]
    f.save(f'{out}/terminator.ttf')

    f = TTFont(source)
    hmtx = f['hmtx'].metrics
    first = hmtx[f.getGlyphOrder()[0]][0]
    for name in list(hmtx):
        hmtx[name] = (first, hmtx[name][1])
    f.save(f'{out}/one-metric.ttf')
    print(len(f.getGlyphOrder()), first)


if __name__ == '__main__':
    main(sys.argv[1], sys.argv[2])
