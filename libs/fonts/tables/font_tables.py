#!/usr/bin/python3
"""Writes the constant tables of the font library from Debian's packages.

    font_tables.py [--pdf-lib DIR]

- src/tables/standard_widths.inc: the widths of the fourteen standard fonts
  by one-byte code, from the AFM files of fonts-urw-base35. Rows 0 to 11
  follow WinAnsiEncoding, rows 12 and 13 the built-in encodings of Symbol
  and ZapfDingbats. With --pdf-lib DIR (an unpacked npm package
  @pdf-lib/standard-fonts 1.0.0, whose metrics are the Adobe Core14 AFM
  files) every width is checked against those metrics first.
- src/tables/glyph_tables.inc: WinAnsiEncoding, StandardEncoding and Mac OS
  Roman as Unicode values, the Latin glyph names with their Adobe Glyph List
  values, and the 258 standard Macintosh glyph names, from fonttools.

The outputs are committed; run this again only to change them.
"""
import argparse
import base64
import json
import os
import sys
import zlib

from fontTools import agl
from fontTools.encodings.MacRoman import MacRoman
from fontTools.encodings.StandardEncoding import StandardEncoding
from fontTools.ttLib.standardGlyphOrder import standardGlyphOrder

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, '..', 'src', 'tables')
AFM_DIR = '/usr/share/fonts/type1/urw-base35'

# Standard font, in the order of the width table, and its URW twin.
FONTS = [
    ('Helvetica', 'NimbusSans-Regular'),
    ('Helvetica-Bold', 'NimbusSans-Bold'),
    ('Helvetica-Oblique', 'NimbusSans-Italic'),
    ('Helvetica-BoldOblique', 'NimbusSans-BoldItalic'),
    ('Times-Roman', 'NimbusRoman-Regular'),
    ('Times-Bold', 'NimbusRoman-Bold'),
    ('Times-Italic', 'NimbusRoman-Italic'),
    ('Times-BoldItalic', 'NimbusRoman-BoldItalic'),
    ('Courier', 'NimbusMonoPS-Regular'),
    ('Courier-Bold', 'NimbusMonoPS-Bold'),
    ('Courier-Oblique', 'NimbusMonoPS-Italic'),
    ('Courier-BoldOblique', 'NimbusMonoPS-BoldItalic'),
    ('Symbol', 'StandardSymbolsPS'),
    ('ZapfDingbats', 'D050000L'),
]

HEADER = '// Written by libs/fonts/tables/font_tables.py; do not edit.\n'


def agl_value(name):
    """The first value the Adobe Glyph List gives a name."""
    values = agl.LEGACY_AGL2UV.get(name)
    if values is None:
        raise SystemExit(f'no Adobe Glyph List value for {name}')
    return values[0] if isinstance(values, (list, tuple)) else values


def win_ansi_names():
    """WinAnsiEncoding glyph names by code (ISO 32000-1 Annex D); None where
    the code is unassigned. 0xA0 selects space and 0xAD hyphen."""
    names = [None] * 256
    superiors = {0xB2: 'twosuperior', 0xB3: 'threesuperior', 0xB9: 'onesuperior'}
    for code in range(0x20, 256):
        if code == 0x7F:
            continue
        try:
            ch = bytes([code]).decode('cp1252')
        except UnicodeDecodeError:
            continue
        name = {0xA0: 'space', 0xAD: 'hyphen'}.get(code) or superiors.get(code)
        names[code] = name or agl.UV2AGL[ord(ch)]
    return names


def win_ansi_unicode():
    table = [0] * 256
    for code, name in enumerate(win_ansi_names()):
        if name is not None:
            table[code] = 0x20 if code == 0xA0 else 0x2D if code == 0xAD else ord(
                bytes([code]).decode('cp1252'))
    return table


def read_afm(path):
    """(name -> width, code -> name) of an AFM file."""
    widths = {}
    encoding = {}
    with open(path, encoding='latin-1') as f:
        for line in f:
            if not line.startswith('C '):
                continue
            fields = {}
            for part in line.split(';'):
                words = part.split()
                if len(words) >= 2:
                    fields[words[0]] = words[1]
            code = int(fields['C'])
            name = fields['N']
            widths[name] = int(float(fields['WX']))
            if code >= 0:
                encoding[code] = name
    return widths, encoding


def pdf_lib_json(directory, name):
    with open(os.path.join(directory, 'lib', name + '.compressed.json')) as f:
        return json.loads(zlib.decompress(base64.b64decode(json.load(f))))


def width_rows():
    win = win_ansi_names()
    rows = []
    afms = []
    for standard, urw in FONTS:
        widths, encoding = read_afm(os.path.join(AFM_DIR, urw + '.afm'))
        afms.append((widths, encoding))
        row = [0] * 256
        if standard in ('Symbol', 'ZapfDingbats'):
            # Codes the Core14 encodings leave empty stay 0 (URW encodes
            # "apple" at 0x80 in Symbol, which Core14 does not).
            empty = set(range(0x7F, 0xA0)) | {0xF0, 0xFF}
            if standard == 'ZapfDingbats':
                empty = {0x7F, 0xF0, 0xFF} | set(range(0x8E, 0xA1))
            for code, name in encoding.items():
                if 0x20 <= code <= 0xFF and code not in empty:
                    row[code] = widths[name]
        else:
            for code, name in enumerate(win):
                if name is not None:
                    row[code] = widths[name]
        rows.append(row)
    return rows, afms


def check_against_pdf_lib(directory, afms):
    win = win_ansi_names()
    for (standard, _), (widths, encoding) in zip(FONTS, afms):
        metrics = pdf_lib_json(directory, standard)
        core = {m['N']: m['WX'] for m in metrics['CharMetrics']}
        if standard in ('Symbol', 'ZapfDingbats'):
            names = set(encoding.values()) | set(core)
        else:
            names = {n for n in win if n is not None}
        for name in sorted(names):
            if core.get(name) != widths.get(name):
                raise SystemExit(f'{standard} {name}: URW {widths.get(name)}, '
                                 f'Core14 {core.get(name)}')
    encodings = pdf_lib_json(directory, 'all-encodings')
    for key, index in (('symbol', 12), ('zapfdingbats', 13)):
        encoding = afms[index][1]
        for _, (code, name) in encodings[key].items():
            if code != 32 and encoding.get(code) != name:
                raise SystemExit(f'{key} code {code}: URW {encoding.get(code)}, Core14 {name}')
    print('widths agree with @pdf-lib/standard-fonts', file=sys.stderr)


def latin_glyph_names():
    """The Latin character set of ISO 32000-1 Annex D (229 names) and the two
    names nbspace and sfthyphen, sorted by bytes, with their values."""
    mac_only = {'Delta', 'Omega', 'approxequal', 'greaterequal', 'infinity', 'integral',
                'lessequal', 'lozenge', 'notequal', 'partialdiff', 'pi', 'product',
                'radical', 'summation', 'apple', 'nbspace'}
    pdf_doc = ('breve caron circumflex dotaccent hungarumlaut ogonek ring tilde bullet '
               'dagger daggerdbl ellipsis emdash endash florin fraction guilsinglleft '
               'guilsinglright minus perthousand quotedblbase quotedblleft quotedblright '
               'quoteleft quoteright quotesinglbase trademark fi fl Lslash OE Scaron '
               'Ydieresis Zcaron dotlessi lslash oe scaron zcaron Euro').split()
    names = {n for n in StandardEncoding if n != '.notdef'}
    names |= {n for c, n in enumerate(MacRoman) if c >= 0x20 and c != 0x7F and n not in mac_only}
    names |= {n for n in win_ansi_names() if n is not None}
    names |= set(pdf_doc)
    if len(names) != 229:
        raise SystemExit(f'the Latin character set has {len(names)} names, not 229')
    names |= {'nbspace', 'sfthyphen'}
    table = sorted((n.encode(), agl_value(n)) for n in names)
    expected = {'hyphen': 0x2D, 'minus': 0x2212, 'mu': 0xB5, 'fraction': 0x2044,
                'dotlessi': 0x131, 'fi': 0xFB01, 'fl': 0xFB02, 'Euro': 0x20AC,
                'nbspace': 0xA0, 'sfthyphen': 0xAD, 'space': 0x20}
    for name, value in expected.items():
        if dict(table)[name.encode()] != value:
            raise SystemExit(f'{name} is {dict(table)[name.encode()]:X}')
    return table


def standard_encoding_unicode():
    return [0 if n == '.notdef' else agl_value(n) for n in StandardEncoding]


def mac_roman_unicode():
    table = [0] * 256
    for code in range(0x20, 256):
        if code == 0x7F:
            continue
        table[code] = 0x20 if code == 0xCA else ord(bytes([code]).decode('mac_roman'))
    return table


def array_text(values, per_line=12):
    lines = []
    for i in range(0, len(values), per_line):
        lines.append('    ' + ', '.join(values[i:i + per_line]) + ',')
    return '\n'.join(lines)


def write(name, text):
    with open(os.path.join(OUT, name), 'w') as f:
        f.write(HEADER + text)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--pdf-lib', help='an unpacked @pdf-lib/standard-fonts 1.0.0')
    args = parser.parse_args()
    rows, afms = width_rows()
    if args.pdf_lib:
        check_against_pdf_lib(args.pdf_lib, afms)
    text = '// Rows by StandardFont value, columns by one-byte code.\n'
    text += 'inline constexpr std::array<std::array<std::uint16_t, 256>, 14> standard_widths = {{\n'
    for (standard, _), row in zip(FONTS, rows):
        text += f'  // {standard}\n  {{{{\n' + array_text([str(w) for w in row], 16) + '\n  }},\n'
    text += '}};\n'
    write('standard_widths.inc', text)

    def unicode_table(name, values):
        return (f'inline constexpr std::array<char32_t, 256> {name} = {{{{\n' +
                array_text([f'0x{v:04X}' for v in values], 8) + '\n}};\n')
    text = unicode_table('win_ansi_unicode', win_ansi_unicode())
    text += unicode_table('standard_encoding_unicode', standard_encoding_unicode())
    text += unicode_table('mac_roman_unicode', mac_roman_unicode())
    latin = latin_glyph_names()
    text += (f'inline constexpr std::array<LatinGlyphName, {len(latin)}> latin_glyph_names_table = {{{{\n' +
             '\n'.join(f'    {{"{n.decode()}", 0x{v:04X}}},' for n, v in latin) + '\n}};\n')
    text += (f'inline constexpr std::array<std::string_view, {len(standardGlyphOrder)}> '
             'mac_glyph_names_table = {{\n' +
             array_text([f'"{n}"' for n in standardGlyphOrder], 6) + '\n}};\n')
    write('glyph_tables.inc', text)


if __name__ == '__main__':
    main()
