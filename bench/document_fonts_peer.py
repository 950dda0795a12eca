#!/usr/bin/python3
"""The peer side of bench-document-fonts, with python3-fonttools.

usage: document_fonts_peer.py write GLYPHS.json REPEAT
       document_fonts_peer.py read FONT.ttf REPEAT

write: builds REPEAT times, with fontBuilder, a TrueType font (1000 units to
the em, quadratic outlines, one cmap) of each glyph list in GLYPHS.json (a
list of lists of {"codigo", "avanco", "contornos"}) into memory.
read: REPEAT times opens FONT.ttf and reads the coordinates of every glyph
of its glyf table, composites resolved.
REPEAT 0 only imports, which the bench subtracts as start-up.
"""
import io
import json
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPointPen
from fontTools.ttLib import TTFont


def half_up(v):
    import math
    f = math.floor(v)
    return f + 1 if v - f >= 0.5 else f


def build(glyphs, family):
    order = ['.notdef']
    cmap, metrics, outlines = {}, {'.notdef': (500, 0)}, {}
    pen = TTGlyphPointPen(None)
    outlines['.notdef'] = pen.glyph()
    for g in sorted(glyphs, key=lambda g: g['codigo']):
        if g['codigo'] > 0xFFFF or g['codigo'] in cmap:
            continue
        name = f'uni{g["codigo"]:04X}'
        order.append(name)
        cmap[g['codigo']] = name
        pen = TTGlyphPointPen(None)
        for contour in g['contornos']:
            if not contour:
                continue
            pen.beginPath()
            for x, y, on in contour:
                pen.addPoint((half_up(x), half_up(y)), 'qcurve' if on else None)
            pen.endPath()
        glyph = pen.glyph()
        outlines[name] = glyph
        metrics[name] = (half_up(g['avanco']), 0)
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap(cmap)
    fb.setupGlyf(outlines)
    glyf = fb.font['glyf']
    for name in order:
        glyph = glyf[name]
        lsb = getattr(glyph, 'xMin', 0) if glyph.numberOfContours else 0
        metrics[name] = (metrics[name][0], lsb)
    fb.setupHorizontalMetrics(metrics)
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({'familyName': family, 'styleName': 'Regular'})
    fb.setupOS2()
    fb.setupPost()
    out = io.BytesIO()
    fb.save(out)
    return out.getvalue()


def main(mode, path, repeat):
    if repeat == 0:
        return
    if mode == 'write':
        faces = json.load(open(path))
        for _ in range(repeat):
            for i, glyphs in enumerate(faces):
                build(glyphs, f'Documento {i}')
    else:
        for _ in range(repeat):
            font = TTFont(path)
            glyf = font['glyf']
            for name in font.getGlyphOrder():
                glyf[name].getCoordinates(glyf)


if __name__ == '__main__':
    main(sys.argv[1], sys.argv[2], int(sys.argv[3]))
