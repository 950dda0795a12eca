#!/usr/bin/python3
"""One text line drawn by FreeType, glyph by glyph at the font's unhinted
advances, for the glyph-matching tests: writes OUT/page.rgba and prints
{"largura", "altura", "caixa", "pxPorEm", "glifos": [{"c", "esquerda",
"direita", "topo", "fundo"}]} with each glyph's first and last column and
row of coverage 0.5 or more (the last ones exclusive), in page pixels.

Usage: linha_freetype.py FONT PX_PER_EM TEXT OUT
"""
import json
import sys

import freetype
import numpy as np

font, ppem, text, out = sys.argv[1], float(sys.argv[2]), sys.argv[3], sys.argv[4]
face = freetype.Face(font)
face.set_char_size(int(round(ppem * 64)), 0, 72, 72)
flags = freetype.FT_LOAD_RENDER | freetype.FT_LOAD_NO_HINTING
ascent = face.ascender / face.units_per_EM * ppem
descent = -face.descender / face.units_per_EM * ppem
start, baseline = 20.0, round(ascent) + 20
pen = start
placed = []
for c in text:
    face.load_char(c, flags)
    g = face.glyph
    bitmap = g.bitmap
    if bitmap.width and bitmap.rows:
        cover = np.array(bitmap.buffer, dtype=np.float64).reshape(bitmap.rows, bitmap.pitch)[:, :bitmap.width] / 255
        placed.append((c, int(round(pen)) + g.bitmap_left, baseline - g.bitmap_top, cover))
    pen += g.linearHoriAdvance / 65536
width = int(pen + start + 20)
height = int(baseline + descent + 20)
ink = np.zeros((height, width))
glyphs = []
for c, x, y, cover in placed:
    ink[y:y + cover.shape[0], x:x + cover.shape[1]] = np.maximum(ink[y:y + cover.shape[0], x:x + cover.shape[1]], cover)
    columns = np.nonzero(cover.max(axis=0) >= 0.5)[0]
    rows = np.nonzero(cover.max(axis=1) >= 0.5)[0]
    if not c.isspace():
        glyphs.append({'c': c, 'esquerda': int(x + columns[0]), 'direita': int(x + columns[-1] + 1),
                       'topo': int(y + rows[0]), 'fundo': int(y + rows[-1] + 1)})
grey = np.round(255 * (1 - ink)).astype(np.uint8)
rgba = np.stack([grey, grey, grey, np.full_like(grey, 255)], axis=-1)
rgba.tofile(f'{out}/page.rgba')
box = [start, baseline - ascent, pen - start, ascent + descent]
print(json.dumps({'largura': width, 'altura': height, 'caixa': box, 'pxPorEm': ppem, 'glifos': glyphs}))
