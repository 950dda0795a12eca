"""Checks a font that tolvanesk-fontes escrever wrote against its input.

usage: check_written.py GLIFOS.json FONT.ttf FONTOBJECT.json
Prints "ok", or one line per difference.
"""
import json
import math
import sys

from fontTools.ttLib import TTFont


def half_up(v):
    f = math.floor(v)
    return f + 1 if v - f >= 0.5 else f


def main(glyphs_path, font_path, object_path):
    glyphs = json.load(open(glyphs_path))
    glyphs = glyphs['glifos'] if isinstance(glyphs, dict) else glyphs
    obj = json.loads(open(object_path).read())
    font = TTFont(font_path)
    cmap = font.getBestCmap()
    faults = []
    codes = {g['codigo'] for g in glyphs if g['codigo'] <= 0xFFFE}
    for code, advance in obj['avancos']:
        codes.add(ord(code))
    if set(cmap) != codes:
        faults.append(f'cmap {sorted(set(cmap) ^ codes)}')
    for code, advance in obj['avancos']:
        name = cmap.get(ord(code))
        if name is not None and font['hmtx'][name][0] != round(advance * 1000):
            faults.append(f'advance of {ord(code)}: {font["hmtx"][name][0]} against {advance}')
    seen = set()
    for g in glyphs:
        if g['codigo'] in seen or g['codigo'] > 0xFFFE:
            continue
        seen.add(g['codigo'])
        want = [[(half_up(x), half_up(y), 1 if on else 0) for x, y, on in c] for c in g['contornos'] if c]
        glyph = font['glyf'][cmap[g['codigo']]]
        got = []
        if glyph.numberOfContours > 0:
            start = 0
            for end in glyph.endPtsOfContours:
                got.append([(glyph.coordinates[i][0], glyph.coordinates[i][1], glyph.flags[i] & 1)
                            for i in range(start, end + 1)])
                start = end + 1
        if got != want:
            faults.append(f'outline of {g["codigo"]}')
    print('\n'.join(faults) if faults else 'ok')


if __name__ == '__main__':
    main(*sys.argv[1:])
