#!/usr/bin/python3
"""Builds the front end's fonts from published sources.

    /usr/bin/python3 web/fontes/gerar.py [--saida PASTA]

Writes, under PASTA (default web/public/fonts):
  editor/      one TrueType file per editor face, cut to the editor's
               repertoire, without hinting, renamed to its internal name;
               catalogo.json, amostras.json and amostras.png
  assinatura/  the eight signature fonts, whole
  site/        the site's web fonts and the cut icon font
and web/fontes/versoes.json beside this script (the source packages' versions).

Sources: Debian's font packages (installed by scripts/deps) and the npm
packages of web/fontes/package.json (installed by `make fontes`). Equal
sources give byte-identical output.
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

from fontTools.merge import Merger
from fontTools.pens.cu2quPen import Cu2QuPen
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.subset import Options, Subsetter
from fontTools.ttLib import TTFont, newTable
from PIL import Image, ImageDraw, ImageFont

AQUI = Path(__file__).resolve().parent
WEB = AQUI.parent
MODULOS = AQUI / "node_modules"
DEB = Path("/usr/share/fonts")
TEX = Path("/usr/share/texmf/fonts/opentype/public")

# A fixed stamp for the head table, so that two runs give the same bytes
# (2026-01-01T00:00:00Z in seconds since 1904-01-01).
CARIMBO = 3850070400

# The repertoire every editor face is cut to (where the face has it).
REPERTORIO = (
    list(range(0x20, 0x7F)) + list(range(0xA0, 0x180)) + [0x2013, 0x2014] + list(range(0x2018, 0x201F))
    + [0x2022, 0x2026, 0x20AC, 0x2122]
)
REPERTORIO_STIX = (
    list(range(0x391, 0x3AA)) + list(range(0x3B1, 0x3CA))
    + [0x3D1, 0x3D5, 0x3D6, 0x3F5, 0x2030, 0x2032, 0x2033, 0x2034, 0x2103, 0x2113, 0x212B, 0x2212, 0x2215]
)

ESTILOS = {"R": ("regular", 400, False), "B": ("bold", 700, False), "I": ("italic", 400, True)}


def deb(*caminho):
    return ("deb", DEB.joinpath(*caminho))


def tex(*caminho):
    return ("deb", TEX.joinpath(*caminho))


def npm(pacote, conjuntos=("latin", "latin-ext")):
    return ("npm", pacote, conjuntos)


def tg(nome, estilos="RBI"):
    nomes = {"R": "regular", "B": "bold", "I": "italic"}
    return {e: tex("tex-gyre", f"texgyre{nome}-{nomes[e]}.otf") for e in estilos}


def lib2(nome):
    return {e: deb("truetype", "liberation2", f"Liberation{nome}-{s}.ttf")
            for e, s in (("R", "Regular"), ("B", "Bold"), ("I", "Italic"))}


def cros(nome):
    return {e: deb("truetype", "crosextra", f"{nome}-{s}.ttf") for e, s in (("R", "Regular"), ("B", "Bold"), ("I", "Italic"))}


def npm_rbi(pacote, estilos="RBI", conjuntos=("latin", "latin-ext")):
    return {e: npm(pacote, conjuntos) for e in estilos}


# The catalogue's families by position: key slug, display name, look-alike,
# class, internal name, sources by style. Positions without a family (Selawik,
# D-DIN) are published in neither Debian nor npm.
FAMILIAS = [
    (1, "liberation-sans", "Liberation Sans", "Arial", "sans", "Editor Sans 01", lib2("Sans")),
    (2, "liberation-serif", "Liberation Serif", "Times New Roman", "serif", "Editor Serif 02", lib2("Serif")),
    (3, "liberation-mono", "Liberation Mono", "Courier New", "mono", "Editor Mono 03", lib2("Mono")),
    (4, "carlito", "Carlito", "Calibri", "sans", "Editor Sans 04", cros("Carlito")),
    (5, "caladea", "Caladea", "Cambria", "serif", "Caladea", cros("Caladea")),
    (6, "gelasio", "Gelasio", "Georgia", "serif", "Gelasio", npm_rbi("gelasio", "RB")),
    (8, "dejavu-sans", "DejaVu Sans", "Verdana", "sans", "DejaVu Sans",
     {"R": deb("truetype", "dejavu", "DejaVuSans.ttf"), "B": deb("truetype", "dejavu", "DejaVuSans-Bold.ttf")}),
    (9, "dejavu-serif", "DejaVu Serif", None, "serif", "DejaVu Serif",
     {"R": deb("truetype", "dejavu", "DejaVuSerif.ttf"), "B": deb("truetype", "dejavu", "DejaVuSerif-Bold.ttf")}),
    (10, "dejavu-sans-mono", "DejaVu Sans Mono", "Menlo", "mono", "DejaVu Sans Mono",
     {"R": deb("truetype", "dejavu", "DejaVuSansMono.ttf"), "B": deb("truetype", "dejavu", "DejaVuSansMono-Bold.ttf")}),
    (11, "roboto", "Roboto", None, "sans", "Roboto",
     {e: deb("truetype", "roboto", "unhinted", "RobotoTTF", f"Roboto-{s}.ttf") for e, s in (("R", "Regular"), ("B", "Bold"))}),
    (12, "open-sans", "Open Sans", None, "sans", "Open Sans",
     {e: deb("truetype", "open-sans", f"OpenSans-{s}.ttf") for e, s in (("R", "Regular"), ("B", "Bold"))}),
    (13, "lato", "Lato", None, "sans", "Editor Sans 13",
     {e: deb("truetype", "lato", f"Lato-{s}.ttf") for e, s in (("R", "Regular"), ("B", "Bold"))}),
    (14, "montserrat", "Montserrat", None, "sans", "Montserrat", npm_rbi("montserrat", "RB")),
    (15, "source-sans-3", "Source Sans 3", None, "sans", "Editor Sans 15", npm_rbi("source-sans-3", "RB")),
    (16, "noto-sans", "Noto Sans", None, "sans", "Noto Sans",
     {e: deb("truetype", "noto", f"NotoSans-{s}.ttf") for e, s in (("R", "Regular"), ("B", "Bold"))}),
    (17, "noto-serif", "Noto Serif", None, "serif", "Noto Serif",
     {e: deb("truetype", "noto", f"NotoSerif-{s}.ttf") for e, s in (("R", "Regular"), ("B", "Bold"))}),
    (18, "pt-sans", "PT Sans", None, "sans", "Editor Sans 18",
     {"R": deb("truetype", "paratype", "PTS55F.ttf"), "B": deb("truetype", "paratype", "PTS75F.ttf")}),
    (19, "pt-serif", "PT Serif", None, "serif", "Editor Serif 19",
     {"R": deb("truetype", "paratype", "PTF55F.ttf"), "B": deb("truetype", "paratype", "PTF75F.ttf")}),
    (20, "inter", "Inter", None, "sans", "Inter",
     {e: deb("opentype", "inter", f"Inter-{s}.otf") for e, s in (("R", "Regular"), ("B", "Bold"), ("I", "Italic"))}),
    (21, "merriweather", "Merriweather", None, "serif", "Editor Serif 21", npm_rbi("merriweather", "RB")),
    (22, "eb-garamond", "EB Garamond", "Garamond", "serif", "EB Garamond",
     {e: deb("truetype", "ebgaramond", f"EBGaramond12-{s}.ttf") for e, s in (("R", "Regular"), ("B", "Bold"), ("I", "Italic"))}),
    (23, "inconsolata", "Inconsolata", "Consolas", "mono", "Inconsolata", npm_rbi("inconsolata", "RB")),
    (24, "fira-sans", "Fira Sans", None, "sans", "Fira Sans", npm_rbi("fira-sans", "RB")),
    (25, "nunito-sans", "Nunito Sans", None, "sans", "Nunito Sans", npm_rbi("nunito-sans", "RB")),
    (26, "libre-baskerville", "Libre Baskerville", "Baskerville", "serif", "Editor Serif 26", npm_rbi("libre-baskerville", "RB")),
    (27, "texgyre-adventor", "TeX Gyre Adventor", "Century Gothic", "sans", "Editor Sans 27", tg("adventor")),
    (28, "texgyre-pagella", "TeX Gyre Pagella", "Palatino Linotype", "serif", "Editor Serif 28", tg("pagella")),
    (29, "texgyre-schola", "TeX Gyre Schola", "Century Schoolbook", "serif", "Editor Serif 29", tg("schola")),
    (30, "texgyre-bonum", "TeX Gyre Bonum", "Bookman Old Style", "serif", "Editor Serif 30", tg("bonum")),
    (31, "dejavu-sans-condensed", "DejaVu Sans Condensed", "Tahoma", "sans", "DejaVu Sans Condensed",
     {e: deb("truetype", "dejavu", f"DejaVuSansCondensed{s}.ttf") for e, s in (("R", ""), ("B", "-Bold"), ("I", "-Oblique"))}),
    (32, "roboto-condensed", "Roboto Condensed", None, "sans", "Roboto Condensed",
     {e: deb("truetype", "roboto", "unhinted", f"RobotoCondensed-{s}.ttf") for e, s in (("R", "Regular"), ("B", "Bold"), ("I", "Italic"))}),
    (33, "libre-franklin", "Libre Franklin", "Franklin Gothic", "sans", "Libre Franklin", npm_rbi("libre-franklin")),
    (34, "barlow", "Barlow", "DIN / Bahnschrift", "sans", "Barlow", npm_rbi("barlow")),
    (35, "poppins", "Poppins", None, "sans", "Poppins", npm_rbi("poppins")),
    (36, "raleway", "Raleway", None, "sans", "Editor Sans 36", npm_rbi("raleway")),
    (37, "stix-two-text", "STIX Two Text", "Times", "serif", "Editor Serif 37",
     npm_rbi("stix-two-text", conjuntos=("latin", "latin-ext", "greek"))),
    (38, "playfair-display", "Playfair Display", None, "serif", "Editor Serif 38", npm_rbi("playfair-display")),
    (39, "courier-prime", "Courier Prime", "Courier", "mono", "Courier Prime",
     {e: deb("opentype", "courier-prime", f"Courier Prime{s}.otf") for e, s in (("R", ""), ("B", " Bold"), ("I", " Italic"))}),
    (40, "cutive-mono", "Cutive Mono", "máquina de escrever", "mono", "Cutive Mono", npm_rbi("cutive-mono", "R")),
    (41, "special-elite", "Special Elite", "máquina de escrever", "mono", "Special Elite", npm_rbi("special-elite", "R")),
    (42, "texgyre-heros", "TeX Gyre Heros", "Helvetica", "sans", "Editor Sans 42", tg("heros")),
    (43, "texgyre-termes", "TeX Gyre Termes", "Times", "serif", "Editor Serif 43", tg("termes")),
    (44, "texgyre-cursor", "TeX Gyre Cursor", "Courier", "mono", "Editor Mono 44", tg("cursor")),
    (45, "texgyre-heros-cn", "TeX Gyre Heros Condensed", "Helvetica Condensed / Arial Narrow", "sans", "Editor Sans 45",
     tg("heroscn")),
    (46, "texgyre-chorus", "TeX Gyre Chorus", "Zapf Chancery", "serif", "Editor Serif 46",
     {"R": tex("tex-gyre", "texgyrechorus-mediumitalic.otf")}),
    (48, "latin-modern-roman", "Latin Modern Roman", "Computer Modern (LaTeX)", "serif", "Editor Serif 48",
     {e: tex("lm", f"lmroman10-{s}.otf") for e, s in (("R", "regular"), ("B", "bold"), ("I", "italic"))}),
    (49, "latin-modern-sans", "Latin Modern Sans", "Computer Modern Sans (LaTeX)", "sans", "Editor Sans 49",
     {e: tex("lm", f"lmsans10-{s}.otf") for e, s in (("R", "regular"), ("B", "bold"), ("I", "oblique"))}),
    (50, "latin-modern-mono", "Latin Modern Mono", "Computer Modern Typewriter (LaTeX)", "mono", "Editor Mono 50",
     {"R": tex("lm", "lmmono10-regular.otf"), "B": tex("lm", "lmmonolt10-bold.otf"), "I": tex("lm", "lmmono10-italic.otf")}),
    (51, "crimson-pro", "Crimson Pro", "Crimson Text", "serif", "Crimson Pro", npm_rbi("crimson-pro")),
    (52, "charis-sil", "Charis SIL", "Charter", "serif", "Editor Serif 52",
     {e: deb("truetype", "charis", f"CharisSIL-{s}.ttf") for e, s in (("R", "Regular"), ("B", "Bold"), ("I", "Italic"))}),
    (53, "libertinus-serif", "Libertinus Serif", "Linux Libertine", "serif", "Libertinus Serif", npm_rbi("libertinus-serif")),
    (54, "jost", "Jost", "Futura", "sans", "Jost", npm_rbi("jost")),
    (55, "cabin", "Cabin", "Gill Sans", "sans", "Cabin",
     {e: deb("opentype", "cabin", f"Cabin-{s}.otf") for e, s in (("R", "Regular"), ("B", "Bold"), ("I", "Italic"))}),
]

NAO_ESCANEADO = {"Latin Modern Roman", "Latin Modern Sans", "Latin Modern Mono", "Crimson Pro", "Charis SIL",
                 "Libertinus Serif", "Jost", "Cabin"}
SEM_TEXTO_DIGITAL = {"Source Sans 3"}

ORDEM = {
    "sans": ["Liberation Sans", "Carlito", "Selawik", "DejaVu Sans", "Roboto", "Open Sans", "Lato", "Montserrat",
             "Source Sans 3", "Noto Sans", "PT Sans", "Inter", "Fira Sans", "Nunito Sans", "TeX Gyre Adventor",
             "DejaVu Sans Condensed", "Roboto Condensed", "Libre Franklin", "Barlow", "Poppins", "Raleway",
             "TeX Gyre Heros", "TeX Gyre Heros Condensed", "D-DIN", "Latin Modern Sans", "Jost", "Cabin"],
    "serif": ["Liberation Serif", "Caladea", "Gelasio", "DejaVu Serif", "Noto Serif", "PT Serif", "Merriweather",
              "EB Garamond", "Libre Baskerville", "TeX Gyre Pagella", "TeX Gyre Schola", "TeX Gyre Bonum",
              "STIX Two Text", "Playfair Display", "TeX Gyre Termes", "Latin Modern Roman", "Crimson Pro",
              "Charis SIL", "Libertinus Serif"],
    "mono": ["Liberation Mono", "DejaVu Sans Mono", "Inconsolata", "Courier Prime", "Cutive Mono", "Special Elite",
             "TeX Gyre Cursor", "Latin Modern Mono"],
}

# Signature fonts: display name, published file name, source.
ASSINATURA = [
    ("Great Vibes", "GreatVibes-Regular.ttf", ("expo", "great-vibes", "GreatVibes_400Regular.ttf")),
    ("Pinyon Script", "PinyonScript-Regular.ttf", npm("pinyon-script")),
    ("Alex Brush", "AlexBrush-Regular.ttf", ("expo", "alex-brush", "AlexBrush_400Regular.ttf")),
    ("Herr Von Muellerhoff", "HerrVonMuellerhoff-Regular.ttf", npm("herr-von-muellerhoff")),
    ("Mr Dafoe", "MrDafoe-Regular.ttf", npm("mr-dafoe")),
    ("Sacramento", "Sacramento-Regular.ttf", ("expo", "sacramento", "Sacramento_400Regular.ttf")),
    ("Dancing Script", "DancingScript-Regular.ttf", ("expo", "dancing-script", "DancingScript_400Regular.ttf")),
    ("La Belle Aurore", "LaBelleAurore-Regular.ttf", ("expo", "la-belle-aurore", "LaBelleAurore_400Regular.ttf")),
]
ORDEM_MANUSCRITA = ["TeX Gyre Chorus", "Great Vibes", "Dancing Script", "Sacramento", "Alex Brush", "Pinyon Script",
                    "Mr Dafoe", "Herr Von Muellerhoff", "La Belle Aurore"]

SITE = [
    ("inter-latin.woff2", "@fontsource-variable/inter/files/inter-latin-wght-normal.woff2"),
    ("inter-latin-ext.woff2", "@fontsource-variable/inter/files/inter-latin-ext-wght-normal.woff2"),
    ("hanken-grotesk-latin.woff2", "@fontsource-variable/hanken-grotesk/files/hanken-grotesk-latin-wght-normal.woff2"),
    ("hanken-grotesk-latin-ext.woff2",
     "@fontsource-variable/hanken-grotesk/files/hanken-grotesk-latin-ext-wght-normal.woff2"),
]
ICONES = "@fontsource/material-symbols-outlined/files/material-symbols-outlined-latin-400-normal.woff2"

FAIXA_L, FAIXA_A = 260, 22


def slug(nome):
    return re.sub(r"[^a-z0-9]+", "-", nome.lower()).strip("-")


class Falha(Exception):
    pass


def rodar(*cmd):
    r = subprocess.run(cmd, capture_output=True, text=True)
    if r.returncode != 0:
        raise Falha(f"{' '.join(map(str, cmd))}: {r.stderr.strip() or r.stdout.strip()}")


def woff2_para_ttf(origem, tmp):
    """Decompresses one published WOFF2 file with the reference tool."""
    destino = tmp / origem.name
    shutil.copyfile(origem, destino)
    rodar("woff2_decompress", str(destino))
    return destino.with_suffix(".ttf")


def fonte_npm(pacote, conjuntos, peso, italico, tmp):
    """Joins the unicode-range subsets of one @fontsource face into one font."""
    estilo = "italic" if italico else "normal"
    arquivos = []
    for c in conjuntos:
        p = MODULOS / "@fontsource" / pacote / "files" / f"{pacote}-{c}-{peso}-{estilo}.woff2"
        if not p.exists():
            raise Falha(f"sem o arquivo {p} (make fontes instala os pacotes)")
        arquivos.append(str(woff2_para_ttf(p, tmp)))
    if len(arquivos) == 1:
        return TTFont(arquivos[0])
    return Merger().merge(arquivos)


def abrir(fonte, estilo, tmp):
    if fonte[0] == "deb":
        if not fonte[1].exists():
            raise Falha(f"sem o arquivo {fonte[1]} (scripts/deps instala os pacotes de fontes)")
        return TTFont(str(fonte[1]))
    if fonte[0] == "npm":
        _, peso, italico = ESTILOS[estilo]
        return fonte_npm(fonte[1], fonte[2], peso, italico, tmp)
    raise Falha(f"fonte desconhecida {fonte!r}")


def cff_para_truetype(font):
    """Replaces CFF outlines by quadratic TrueType ones."""
    if "CFF " not in font:
        return
    glyphset = font.getGlyphSet()
    ordem = font.getGlyphOrder()
    glifos = {}
    for nome in ordem:
        pen = TTGlyphPen(None)
        glyphset[nome].draw(Cu2QuPen(pen, max_err=1.0, reverse_direction=True))
        glifos[nome] = pen.glyph()
    del font["CFF "]
    if "VORG" in font:
        del font["VORG"]
    glyf = newTable("glyf")
    glyf.glyphOrder = ordem
    glyf.glyphs = glifos
    font["glyf"] = glyf
    font["loca"] = newTable("loca")
    maxp = font["maxp"]
    maxp.tableVersion = 0x00010000
    for campo in ("maxZones", "maxTwilightPoints", "maxStorage", "maxFunctionDefs", "maxInstructionDefs",
                  "maxStackElements", "maxSizeOfInstructions", "maxComponentElements", "maxPoints",
                  "maxContours", "maxCompositePoints", "maxCompositeContours", "maxComponentDepth"):
        setattr(maxp, campo, 0)
    maxp.maxZones = 1
    font["head"].glyphDataFormat = 0
    font["head"].indexToLocFormat = 0
    post = font["post"]
    post.formatType = 2.0
    post.extraNames = []
    post.mapping = {}
    post.glyphOrder = ordem
    font.sfntVersion = "\x00\x01\x00\x00"
    # Recompute the bounding boxes and maxp counts from the new outlines.
    for nome in ordem:
        glifos[nome].recalcBounds(glyf)
    maxp.recalc(font)


def cortar(font, unicodes):
    op = Options()
    op.hinting = False
    op.layout_features = ["*"]
    op.name_IDs = ["*"]
    op.name_languages = ["*"]
    op.name_legacy = True
    op.notdef_outline = True
    op.glyph_names = False
    op.drop_tables += ["hdmx", "VDMX", "LTSH", "DSIG"]
    s = Subsetter(op)
    s.populate(unicodes=unicodes)
    s.subset(font)


def renomear(font, interno, estilo):
    sub = {"R": "Regular", "B": "Bold", "I": "Italic"}[estilo]
    completo = interno if estilo == "R" else f"{interno} {sub}"
    ps = f"{interno.replace(' ', '')}-{sub}"
    nomes = font["name"]
    nomes.names = [n for n in nomes.names if n.nameID not in (1, 2, 3, 4, 6, 16, 17, 18, 21, 22, 25)]
    for nid, texto in ((1, interno), (2, sub), (3, ps), (4, completo), (6, ps)):
        nomes.setName(texto, nid, 3, 1, 0x409)
        nomes.setName(texto, nid, 1, 0, 0)
    os2 = font["OS/2"]
    os2.fsType = 0
    _, peso, italico = ESTILOS[estilo]
    os2.usWeightClass = peso
    sel = os2.fsSelection & ~0b1100001
    sel |= (1 if italico else 0) | (0b100000 if peso == 700 else 0)
    if not italico and peso == 400:
        sel |= 0b1000000
    os2.fsSelection = sel
    font["head"].macStyle = (1 if peso == 700 else 0) | (2 if italico else 0)


def fixar_carimbo(font):
    font["head"].created = CARIMBO
    font["head"].modified = CARIMBO
    font.recalcTimestamp = False


def r3(x):
    return round(x + 0.0, 3) + 0.0


def topo(font, ch):
    cmap = font.getBestCmap()
    g = cmap.get(ord(ch))
    if g is None:
        return None
    glifo = font["glyf"][g]
    glifo.recalcBounds(font["glyf"])
    return getattr(glifo, "yMax", None)


def altura(font, campo, ch):
    """An OS/2 height, unless missing or off the glyph's top by more than 4 % of the em."""
    upem = font["head"].unitsPerEm
    os2 = font["OS/2"]
    valor = getattr(os2, campo, 0) if os2.version >= 2 else 0
    t = topo(font, ch)
    if valor and (t is None or abs(valor - t) <= 0.04 * upem):
        return valor / upem
    return (t or 0) / upem


def entrada(font, pos, chave, familia, parecida, classe, interno, estilo):
    upem = font["head"].unitsPerEm
    _, peso, italico = ESTILOS[estilo]
    e = {
        "chave": chave, "familia": familia, "parecidaCom": parecida, "classe": classe, "peso": peso,
        "italico": italico, "arquivo": f"/fonts/editor/{chave}.ttf", "nomeInterno": interno,
    }
    if familia in NAO_ESCANEADO:
        e["escaneado"] = False
    if familia in SEM_TEXTO_DIGITAL:
        e["textoDigital"] = False
    hhea = font["hhea"]
    hmtx = font["hmtx"]
    e["alturaX"] = r3(altura(font, "sxHeight", "x"))
    e["alturaMaiuscula"] = r3(altura(font, "sCapHeight", "H"))
    e["ascendente"] = r3(hhea.ascent / upem)
    e["descendente"] = r3(hhea.descent / upem)
    e["larguras"] = {chr(cp): r3(hmtx[g][0] / upem) for cp, g in sorted(font.getBestCmap().items())}
    return e


def face_do_editor(pos, chave_familia, familia, estilo, fonte, interno, tmp, destino):
    font = abrir(fonte, estilo, tmp)
    cff_para_truetype(font)
    unicodes = REPERTORIO + (REPERTORIO_STIX if familia == "STIX Two Text" else [])
    cortar(font, unicodes)
    for t in ("cvt ", "fpgm", "prep"):
        if t in font:
            del font[t]
    renomear(font, interno, estilo)
    fixar_carimbo(font)
    chave = f"{chave_familia}-{ESTILOS[estilo][0]}"
    font.save(str(destino / f"{chave}.ttf"))
    return chave, TTFont(str(destino / f"{chave}.ttf"))


def fonte_de_assinatura(nome, arquivo, fonte, tmp, destino):
    if fonte[0] == "expo":
        p = MODULOS / "@expo-google-fonts" / fonte[1] / "400Regular" / fonte[2]
        if not p.exists():
            raise Falha(f"sem o arquivo {p} (make fontes instala os pacotes)")
        shutil.copyfile(p, destino / arquivo)
        return
    font = fonte_npm(fonte[1], fonte[2], 400, False, tmp)
    fixar_carimbo(font)
    font.save(str(destino / arquivo))


def ligaduras_usadas():
    """The icon names the templates ask the icon font for."""
    nomes = set()
    for p in sorted((WEB / "src").rglob("*")):
        if p.suffix not in (".ts", ".html"):
            continue
        texto = p.read_text(encoding="utf-8")
        for m in re.finditer(r'class="[^"]*\btv-simbolo\b[^"]*"[^>]*\bdata-icone="([a-z0-9_]+)"', texto):
            nomes.add(m.group(1))
        for m in re.finditer(r'data-icone="([a-z0-9_]+)"[^>]*class="[^"]*\btv-simbolo\b', texto):
            nomes.add(m.group(1))
    return sorted(nomes)


def fontes_do_site(tmp, destino):
    for nome, origem in SITE:
        p = MODULOS / origem
        if not p.exists():
            raise Falha(f"sem o arquivo {p} (make fontes instala os pacotes)")
        shutil.copyfile(p, destino / nome)
    icones = woff2_para_ttf(MODULOS / ICONES, tmp)
    nomes = ligaduras_usadas()
    letras = "".join(sorted(set("".join(nomes))))
    saida = destino / "material-symbols-outlined.woff2"
    rodar("pyftsubset", str(icones), f"--text={letras}", f"--glyphs={','.join(nomes)}", "--no-layout-closure",
          "--layout-features=*", "--glyph-names", "--flavor=woff2", f"--output-file={saida}")
    return nomes


def amostra(png_caminho, familias, faces_regulares):
    """The sample sheet: one strip per family, its name in its regular face, 16 greys."""
    largura, altura_ = FAIXA_L * 2, FAIXA_A * 2
    folha = Image.new("L", (largura, altura_ * len(familias)), 255)
    d = ImageDraw.Draw(folha)
    for i, f in enumerate(familias):
        fonte = ImageFont.truetype(str(faces_regulares[f["familia"]]), 26)
        y = altura_ * i + round(altura_ * 0.68)
        d.text((8, y), f["familia"], font=fonte, fill=0, anchor="ls")
    # Quantise to 16 greys, white first and black last.
    tons = folha.point(lambda v: round((255 - v) / 17))
    pal = Image.new("P", folha.size)
    pal.putdata(list(tons.getdata()))
    paleta = []
    for k in range(16):
        v = 255 - 17 * k
        paleta += [v, v, v]
    pal.putpalette(paleta)
    pal.save(png_caminho, format="PNG", bits=4, optimize=False)


def versoes():
    debs = sorted({"fonts-liberation2", "fonts-crosextra-carlito", "fonts-crosextra-caladea", "fonts-dejavu-core",
                   "fonts-dejavu-extra", "fonts-roboto-unhinted", "fonts-open-sans", "fonts-lato", "fonts-noto-core",
                   "fonts-paratype", "fonts-inter", "fonts-ebgaramond-extra", "fonts-texgyre", "fonts-lmodern",
                   "fonts-courier-prime", "fonts-sil-charis", "fonts-cabin", "python3-fonttools", "python3-brotli",
                   "python3-pil", "woff2"})
    r = subprocess.run(["dpkg-query", "-W", "-f", "${Package}\t${Version}\n", *debs], capture_output=True, text=True)
    deb_v = dict(linha.split("\t") for linha in r.stdout.splitlines() if "\t" in linha)
    trava = json.loads((AQUI / "package-lock.json").read_text(encoding="utf-8"))
    npm_v = {k.removeprefix("node_modules/"): v["version"] for k, v in sorted(trava.get("packages", {}).items()) if k}
    return {"debian": {k: deb_v.get(k) for k in debs}, "npm": npm_v}


def gravar_json(caminho, dado):
    caminho.write_text(json.dumps(dado, ensure_ascii=False, indent=1) + "\n", encoding="utf-8")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--saida", default=str(WEB / "public" / "fonts"))
    ap.add_argument("--versoes", default=str(AQUI / "versoes.json"))
    args = ap.parse_args()
    saida = Path(args.saida)
    ed, ass, site = saida / "editor", saida / "assinatura", saida / "site"
    for p in (ed, ass, site):
        if p.exists():
            shutil.rmtree(p)
        p.mkdir(parents=True)
    catalogo = []
    por_familia = {}
    regulares = {}
    with tempfile.TemporaryDirectory(prefix="tolvanesk-fontes-") as t:
        tmp = Path(t)
        for pos, chave_f, familia, parecida, classe, interno, fontes in FAMILIAS:
            faces = []
            for estilo in "RBI":
                if estilo not in fontes:
                    continue
                chave, font = face_do_editor(pos, chave_f, familia, estilo, fontes[estilo], interno, tmp, ed)
                catalogo.append(entrada(font, pos, chave, familia, parecida, classe, interno, estilo))
                faces.append({"chave": chave, "peso": ESTILOS[estilo][1], "italico": ESTILOS[estilo][2],
                              "arquivo": f"/fonts/editor/{chave}.ttf", "nomeInterno": interno})
                if estilo == "R":
                    regulares[familia] = ed / f"{chave}.ttf"
            por_familia[familia] = {"familia": familia, "parecidaCom": parecida, "classe": classe, "faces": faces}
            print(f"  {familia}: {len(faces)}", file=sys.stderr)
        for nome, arquivo, fonte in ASSINATURA:
            fonte_de_assinatura(nome, arquivo, fonte, tmp, ass)
            regulares[nome] = ass / arquivo
        icones = fontes_do_site(tmp, site)
    gravar_json(ed / "catalogo.json", {"versao": 1, "fontes": catalogo})
    familias = []
    for grupo in ("sans", "serif", "mono"):
        for nome in ORDEM[grupo]:
            if nome not in por_familia or nome == "TeX Gyre Chorus":
                continue
            f = por_familia[nome]
            familias.append({"familia": nome, "grupo": grupo, "parecidaCom": f["parecidaCom"], "faces": f["faces"]})
    for nome in ORDEM_MANUSCRITA:
        if nome in por_familia:
            f = por_familia[nome]
            familias.append({"familia": nome, "grupo": "manuscrita", "parecidaCom": f["parecidaCom"],
                             "faces": f["faces"]})
            continue
        arquivo = next(a for n, a, _ in ASSINATURA if n == nome)
        familias.append({"familia": nome, "grupo": "manuscrita", "parecidaCom": None,
                         "faces": [{"chave": f"assinatura-{slug(nome)}", "peso": 400, "italico": False,
                                    "arquivo": f"/fonts/assinatura/{arquivo}"}]})
    for i, f in enumerate(familias):
        f["faixa"] = i
    gravar_json(ed / "amostras.json", {"largura": FAIXA_L, "altura": FAIXA_A, "familias": familias})
    amostra(ed / "amostras.png", familias, regulares)
    v = versoes()
    v["icones"] = icones
    gravar_json(Path(args.versoes), v)
    print(f"{len(catalogo)} faces, {len(por_familia)} families, {len(familias)} strips", file=sys.stderr)


if __name__ == "__main__":
    try:
        main()
    except Falha as e:
        print(f"gerar.py: {e}", file=sys.stderr)
        sys.exit(1)
