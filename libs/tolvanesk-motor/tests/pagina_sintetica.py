"""A page of Liberation Serif drawn glyph by glyph, and the checks of the
fonts the document font builder makes of it.

usage: pagina_sintetica.py make OUTDIR
       pagina_sintetica.py check OUTDIR REPORT.json FONTS.bin SHEET
       pagina_sintetica.py real OUTDIR PDF MOTOR SHEET PAGE_LINES [NOISE]
       pagina_sintetica.py bare OUTDIR PDF PAGE MOTOR PAGE_LINES

`make` draws the lines at their nominal advances (no kerning) at 192 px per
em, unhinted, reduces the page four times with a box filter to 48 px per em,
and writes page.rgba, opts.json (lines with their true boxes, DejaVu Sans and
DejaVu Sans Bold as files 1 and 2) and truth.json. `check` judges the
report: faces, positions, texts, metrics, advances, and the glyph sheets
against Liberation Serif (SHEET is scripts/glyph-sheet). `real` builds the
regular face of page 1 of a PDF rendered at 300 dpi with Liberation Serif as
the fallback and judges its sheet against DejaVu Sans; with NOISE the
picture first gets ImageMagick's Gaussian noise and the sheet a lower floor.
`bare` builds a page's faces with no fallback and checks that a face is
built and that every font of the answer is valid. Each failed check prints a
line; the exit status is the number of failures.
"""
import json
import subprocess
import sys

import freetype
import numpy
from fontTools.ttLib import TTFont
from PIL import Image

LIB = '/usr/share/fonts/truetype/liberation2/LiberationSerif-%s.ttf'
DEJAVU = '/usr/share/fonts/truetype/dejavu/DejaVuSans%s.ttf'
BIG, PPEM = 192, 48
REGULAR = [
    'The quick brown fox jumps over the lazy dog.',
    'Pack my box with five dozen liquor jugs!',
    'Sphinx of black quartz, judge my vow?',
    'JACKDAWS LOVE MY BIG SPHINX OF QUARTZ;',
    'THE FIVE BOXING WIZARDS JUMP QUICKLY:',
    'QUICK ZEPHYRS BLOW, VEXING DAFT JIM!',
    'Numbers 0123456789 and 9876543210: 24.',
    'How vexingly quick daft zebras jump; 1357.',
    'Go, 2468 jolly wizards? Yes; 8642 came!',
    'Waltz, bad nymph, for quick jigs vex: 9.',
]
JUSTIFIED = 'Five big quacking zephyrs jolt my wax bed.'
MISSING = ('Jovial sphinxes judgequick crows.', 'Jovial sphinxes judge quick crows.')
BOLD = [
    'The quick brown fox jumps over the lazy dog.',
    'Pack my box with five dozen liquor jugs!',
    'SPHINX OF BLACK QUARTZ, JUDGE MY VOW?',
]


def draw(pixels, face, text, x, baseline, space_factor=1.0):
    """Draws the text at 192 px/em from pen x on the baseline; the ink left."""
    upem = face.units_per_EM
    pen = float(x)
    ink_left = None
    for ch in text:
        face.load_char(ch, freetype.FT_LOAD_NO_HINTING | freetype.FT_LOAD_RENDER)
        g = face.glyph
        advance = g.linearHoriAdvance / 65536.0
        if ch == ' ':
            pen += advance * space_factor
            continue
        b = g.bitmap
        if b.rows and b.width:
            ink = numpy.array(b.buffer, dtype=numpy.float64).reshape(b.rows, b.pitch)[:, :b.width]
            left = int(round(pen)) + g.bitmap_left
            top = baseline - g.bitmap_top
            region = pixels[top:top + b.rows, left:left + b.width]
            numpy.maximum(region, ink, out=region)
            if ink_left is None:
                face.load_char(ch, freetype.FT_LOAD_NO_HINTING | freetype.FT_LOAD_NO_SCALE)
                ink_left = int(round(pen)) + face.glyph.metrics.horiBearingX * BIG / upem
        pen += advance
    return ink_left, pen


def glyph_top(path, ch):
    """The top of the character's ink in thousandths of the em."""
    from fontTools.pens.boundsPen import BoundsPen
    font = TTFont(path)
    glyphs = font.getGlyphSet()
    pen = BoundsPen(glyphs)
    glyphs[font.getBestCmap()[ord(ch)]].draw(pen)
    return pen.bounds[3] * 1000 / font['head'].unitsPerEm


def make(out):
    lines = [(t, False, 1.0, t) for t in REGULAR]
    lines.append((JUSTIFIED, False, 3.4, JUSTIFIED))
    lines.append((MISSING[1], False, 1.0, MISSING[0]))
    lines += [(t, True, 1.0, t) for t in BOLD]
    width, step = 1200, 72
    height = step * (len(lines) + 1)
    big = numpy.zeros((height * 4, width * 4), dtype=numpy.float64)
    faces = {False: freetype.Face(LIB % 'Regular'), True: freetype.Face(LIB % 'Bold')}
    for f in faces.values():
        f.set_char_size(BIG * 64)
    truth, linhas = [], []
    for i, (drawn, bold, space, told) in enumerate(lines):
        baseline = (i + 1) * step * 4
        ink_left, end = draw(big, faces[bold], drawn, 80, baseline, space)
        truth.append({'base': baseline / 4, 'esquerda': ink_left / 4, 'texto': drawn,
                      'justificada': space != 1.0, 'negrito': bold})
        linhas.append({'texto': told, 'caixa': [80 / 4, (baseline - 0.891 * BIG) / 4, (end - 80) / 4, 1.107 * PPEM],
                       'pxPorEm': PPEM, 'negrito': bold})
    grey = Image.fromarray(numpy.clip(255 - big, 0, 255).astype(numpy.uint8), 'L').reduce(4)
    grey.convert('RGBA').save(f'{out}/page.png')
    with open(f'{out}/page.rgba', 'wb') as f:
        f.write(grey.convert('RGBA').tobytes())
    apoio = {}
    for key, suffix, file in (('comum', '', 1), ('negrito', '-Bold', 2)):
        apoio[key] = {'arquivo': file, 'chave': 'dejavu' + suffix.lower(),
                      'alturaX': glyph_top(DEJAVU % suffix, 'x') / 1000,
                      'alturaMaiuscula': glyph_top(DEJAVU % suffix, 'H') / 1000}
    opts = {'largura': grey.width, 'altura': grey.height, 'linhas': linhas, 'apoio': apoio}
    with open(f'{out}/opts.json', 'w') as f:
        json.dump(opts, f)
    with open(f'{out}/truth.json', 'w') as f:
        json.dump(truth, f)


def check(out, report_path, fonts_path, sheet):
    failures = []

    def fail(text):
        failures.append(text)
        print(text)

    report = json.load(open(report_path))
    data = open(fonts_path, 'rb').read()
    truth = json.load(open(f'{out}/truth.json'))
    for key in ('comum', 'negrito'):
        if report.get(key) is None:
            fail(f'{key}: no face')
    if failures:
        return failures
    text = ''.join(sorted({c for t in truth for c in t['texto'] if c != ' '}))
    for key, style, lib in (('comum', 'Regular', 'Regular'), ('negrito', 'Bold', 'Bold')):
        font = report['fontes'][report[key]]
        offset, length = font['dados']
        path = f'{out}/{key}.ttf'
        with open(path, 'wb') as f:
            f.write(data[offset:offset + length])
        for cmd in (['ots-sanitize', path, '/dev/null'], ['ttx', '-q', '-o', '/dev/null', path]):
            r = subprocess.run(cmd, capture_output=True, text=True)
            if r.returncode != 0:
                fail(f'{key}: {cmd[0]} refuses the font: {r.stdout}{r.stderr}')
        r = subprocess.run(['fc-scan', '--format', '%{family}|%{style}', path], capture_output=True, text=True)
        if r.stdout != f'{font["familia"]}|{style}':
            fail(f'{key}: fc-scan says {r.stdout!r}, the report {font["familia"]!r} {style}')
        t = TTFont(path)
        cmap = t.getBestCmap()
        for ch in 'ç€':
            if ord(ch) not in cmap:
                fail(f'{key}: {ch} missing (the fallback should give it)')
        if key == 'comum':
            ref = TTFont(LIB % lib)
            upem = ref['head'].unitsPerEm
            rcmap = ref.getBestCmap()
            asc, desc, xh, ch_ = font['base']['metricas']
            for name, got, want in (('x-height', xh, glyph_top(LIB % lib, 'x')),
                                    ('cap height', ch_, glyph_top(LIB % lib, 'H'))):
                if abs(got - want) > 0.03 * want:
                    fail(f'{name} {got} against {want:.1f}')
            advances = dict(font['avancos'])
            lower = [c for c in 'abcdefghijklmnopqrstuvwxyz']
            good = sum(1 for c in lower if c in advances and
                       abs(advances[c] - ref['hmtx'][rcmap[ord(c)]][0] / upem) <= 0.02)
            if good < 0.9 * len(lower):
                fail(f'advances: {good} of {len(lower)} lower-case letters within 0.02 em')
        own = float(subprocess.run([sheet, path, LIB % lib, text, str(PPEM)], capture_output=True, text=True).stdout)
        dejavu = float(subprocess.run([sheet, DEJAVU % ('' if style == 'Regular' else '-Bold'), LIB % lib, text,
                                       str(PPEM)], capture_output=True, text=True).stdout)
        print(f'{key}: {own:.1f} dB against Liberation Serif {lib}; DejaVu Sans {dejavu:.1f} dB')
        if own < 20 or own < dejavu + 5:
            fail(f'{key}: sheet {own:.1f} dB (DejaVu {dejavu:.1f} dB)')
    for i, (t, p) in enumerate(zip(truth, report['posicoes'])):
        if p is None:
            fail(f'line {i}: no position')
            continue
        if abs(p['base'] - t['base']) > 1 or abs(p['esquerda'] - t['esquerda']) > 1:
            fail(f'line {i}: position {p} against {t["base"]}, {t["esquerda"]:.2f}')
    for i, (t, got) in enumerate(zip(truth, report['textos'])):
        if got != t['texto']:
            fail(f'line {i}: text {got!r} against {t["texto"]!r}')
    for i, t in enumerate(truth):
        if t['justificada']:
            index = report['porLinha'][i]
            if index in (report['comum'], None):
                fail(f'line {i}: the justified line takes no variant ({index})')
    return failures


def rendered(out, pdf, page, page_lines, noise=False):
    """The page at 300 dpi as p.rgba (with Gaussian noise on request) and its lines."""
    subprocess.run(['pdftoppm', '-r', '300', '-f', page, '-l', page, '-singlefile', '-png', pdf, f'{out}/p'],
                   check=True)
    if noise:
        subprocess.run(['convert', f'{out}/p.png', '-seed', '81', '+noise', 'Gaussian', f'{out}/p.png'], check=True)
    subprocess.run(['convert', f'{out}/p.png', '-depth', '8', f'rgba:{out}/p.rgba'], check=True)
    width, height = Image.open(f'{out}/p.png').size
    lines = json.loads(subprocess.run([page_lines, pdf, page, '300'], capture_output=True, text=True,
                                      check=True).stdout)
    lines.update({'largura': width, 'altura': height})
    return lines


def cut_font(out, report, index, path):
    """Writes font `index` of the report, cut out of F.bin, to `path`; answers the tools that refuse it."""
    offset, length = report['fontes'][index]['dados']
    with open(f'{out}/F.bin', 'rb') as f:
        data = f.read()
    with open(path, 'wb') as f:
        f.write(data[offset:offset + length])
    return [cmd[0] for cmd in (['ots-sanitize', path, '/dev/null'], ['ttx', '-q', '-o', '/dev/null', path])
            if subprocess.run(cmd, capture_output=True).returncode != 0]


def real(out, pdf, motor, sheet, page_lines, noise=''):
    failures = []

    def fail(text):
        failures.append(text)
        print(text)

    lines = rendered(out, pdf, '1', page_lines, noise == 'noise')
    serif = LIB % 'Regular'
    lines.update({'apoio': {'comum': {'arquivo': 1, 'chave': 'liberation-serif',
                                      'alturaX': glyph_top(serif, 'x') / 1000,
                                      'alturaMaiuscula': glyph_top(serif, 'H') / 1000}}})
    with open(f'{out}/opts.json', 'w') as f:
        json.dump(lines, f)
    r = subprocess.run([motor, 'run', 'fonte-do-documento', '--opcoes', json.dumps(lines), '--saida',
                        f'{out}/F.bin', f'{out}/p.rgba', serif], capture_output=True, text=True)
    if r.returncode != 0:
        return [f'the operation failed: {r.stdout}{r.stderr}']
    report = json.loads(r.stdout)
    if report['comum'] is None or report['negrito'] is not None:
        return [f'faces: comum {report["comum"]}, negrito {report["negrito"]}']
    font = report['fontes'][report['comum']]
    if font['doDocumento'] < 20:
        fail(f'only {font["doDocumento"]} glyphs from the page')
    path = f'{out}/comum.ttf'
    for tool in cut_font(out, report, report['comum'], path):
        fail(f'{tool} refuses the font')
    text = ''.join(sorted({c for line in lines['linhas'] for c in line['texto'] if not c.isspace()}))
    dejavu = DEJAVU % ''
    own = float(subprocess.run([sheet, path, dejavu, text, '42'], capture_output=True, text=True).stdout)
    print(f'{own:.1f} dB against DejaVu Sans')
    if own < (18 if noise else 20):
        fail(f'sheet {own:.1f} dB against DejaVu Sans')
    varied = {'variar': {'ascendente': 0.9, 'descendente': 0.25, 'recuo': 1.5}, 'base': font['base']}
    r = subprocess.run([motor, 'run', 'fonte-do-documento', '--opcoes', json.dumps(varied), '--saida',
                        f'{out}/V.bin', path], capture_output=True, text=True)
    if r.returncode != 0:
        fail(f'variation failed: {r.stdout}{r.stderr}')
    else:
        if subprocess.run(['ots-sanitize', f'{out}/V.bin', '/dev/null'], capture_output=True).returncode != 0:
            fail('ots-sanitize refuses the varied font')
    return failures


def bare(out, pdf, page, motor, page_lines):
    failures = []

    def fail(text):
        failures.append(text)
        print(text)

    lines = rendered(out, pdf, page, page_lines)
    r = subprocess.run([motor, 'run', 'fonte-do-documento', '--opcoes', json.dumps(lines), '--saida',
                        f'{out}/F.bin', f'{out}/p.rgba'], capture_output=True, text=True)
    if r.returncode != 0:
        return [f'the operation failed: {r.stdout}{r.stderr}']
    report = json.loads(r.stdout)
    if report['comum'] is None and report['negrito'] is None:
        return ['no face built']
    for i, font in enumerate(report['fontes']):
        for tool in cut_font(out, report, i, f'{out}/font-{i}.ttf'):
            fail(f'{tool} refuses font {i} ({font["familia"]})')
    regular = report['fontes'][report['comum']]['doDocumento'] if report['comum'] is not None else None
    bold = report['fontes'][report['negrito']]['doDocumento'] if report['negrito'] is not None else None
    print(f'{len(lines["linhas"])} lines, {len(report["fontes"])} fonts; glyphs from the page: regular {regular}, bold {bold}')
    return failures


if __name__ == '__main__':
    if sys.argv[1] == 'real':
        sys.exit(min(len(real(*sys.argv[2:8])), 100))
    if sys.argv[1] == 'bare':
        sys.exit(min(len(bare(*sys.argv[2:7])), 100))
    if sys.argv[1] == 'make':
        make(sys.argv[2])
        sys.exit(0)
    sys.exit(min(len(check(*sys.argv[2:6])), 100))
