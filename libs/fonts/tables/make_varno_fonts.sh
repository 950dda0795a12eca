#!/usr/bin/env bash
# Makes the font checkout that the engine compiles in (the folder the build
# names VARNO_FONTS_DIR) from Debian's font packages, which scripts/deps
# installs:
#   arab.ttf, hebr.ttf, thai.ttf   the script faces: Noto Sans Arabic, Hebrew
#                                  and Thai Regular, whole (shaping reads
#                                  every lookup of their layout tables)
#   fallback-1.ttf                 DejaVu Sans: symbols and the other scripts
#   fallback-2.otf                 Noto Sans CJK JP Regular, cut to the kana,
#                                  CJK punctuation, full-width forms and the
#                                  ideographs of JIS X 0208 and GB 2312
#   fallback-3.ttf                 Noto Sans Symbols 2 Regular
#   noto-sans-{regular,bold}.ttf   Noto Sans and Noto Serif, cut to Latin,
#   noto-serif-{regular,bold}.ttf  Greek and Cyrillic
#   LICENCES.txt                   the faces' licences (SIL OFL 1.1 for Noto,
#                                  the Bitstream Vera licence for DejaVu)
# Usage: make_varno_fonts.sh OUTPUT_DIR. Writes into a fresh folder beside
# OUTPUT_DIR and moves it into place only when every face is made.
set -euo pipefail

out=${1:?usage: make_varno_fonts.sh OUTPUT_DIR}
noto=/usr/share/fonts/truetype/noto
cjk=/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc
dejavu=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
subset=$(command -v pyftsubset || true)
python=/usr/bin/python3

missing=()
for f in "$noto/NotoSansArabic-Regular.ttf" "$noto/NotoSansHebrew-Regular.ttf" "$noto/NotoSansThai-Regular.ttf" \
         "$noto/NotoSansSymbols2-Regular.ttf" "$noto/NotoSans-Regular.ttf" "$noto/NotoSans-Bold.ttf" \
         "$noto/NotoSerif-Regular.ttf" "$noto/NotoSerif-Bold.ttf" "$cjk" "$dejavu" \
         /usr/share/doc/fonts-noto-core/copyright /usr/share/doc/fonts-noto-cjk/copyright \
         /usr/share/doc/fonts-dejavu-core/copyright; do
  [ -r "$f" ] || missing+=("$f")
done
[ -n "$subset" ] || missing+=("pyftsubset (fonttools)")
if [ ${#missing[@]} -ne 0 ]; then
  echo "make_varno_fonts.sh: missing ${missing[*]}; run scripts/deps (fonts-noto-core, fonts-noto-cjk," \
       "fonts-dejavu-core, fonttools)" >&2
  exit 1
fi

parent=$(dirname "$out")
mkdir -p "$parent"
work=$(mktemp -d "$parent/.varno-fonts.XXXXXX")
trap 'rm -rf "$work"' EXIT

cp "$noto/NotoSansArabic-Regular.ttf" "$work/arab.ttf"
cp "$noto/NotoSansHebrew-Regular.ttf" "$work/hebr.ttf"
cp "$noto/NotoSansThai-Regular.ttf" "$work/thai.ttf"
cp "$dejavu" "$work/fallback-1.ttf"
cp "$noto/NotoSansSymbols2-Regular.ttf" "$work/fallback-3.ttf"

# The CJK repertoire: every character of the two-byte rows of EUC-JP
# (JIS X 0208) and EUC-CN (GB 2312), with the CJK symbols, kana and
# full-width forms whole, and ASCII so that the face's own spaces and
# digits stay.
"$python" - "$work/cjk.txt" <<'PY'
import sys
chars = set(range(0x20, 0x7F)) | set(range(0x3000, 0x3100)) | set(range(0x31F0, 0x3200)) | set(range(0xFF00, 0xFFF0))
for codec, last in (("euc_jp", 0xFE), ("gb2312", 0xF7)):
    for lead in range(0xA1, last + 1):
        for trail in range(0xA1, 0xFF):
            try:
                text = bytes([lead, trail]).decode(codec)
            except UnicodeDecodeError:
                continue
            if len(text) == 1:
                chars.add(ord(text))
with open(sys.argv[1], "w") as f:
    f.write("\n".join("U+%04X" % c for c in sorted(chars)) + "\n")
PY
common=(--no-hinting --layout-features='*' --name-IDs='*' --name-languages='*' --notdef-outline)
"$subset" "$cjk" --font-number=0 --unicodes-file="$work/cjk.txt" --output-file="$work/fallback-2.otf" \
  --no-hinting --layout-features='*' --name-IDs='*' --notdef-outline
lgc=U+0000-036F,U+0370-03FF,U+0400-052F,U+1E00-1FFF,U+2000-206F,U+20A0-20CF,U+2100-214F,U+2190-21FF,U+2200-22FF,U+25A0-25FF,U+FB00-FB06,U+FEFF,U+FFFD
for face in Sans-Regular Sans-Bold Serif-Regular Serif-Bold; do
  name=$(echo "noto-$face" | tr 'A-Z' 'a-z')
  "$subset" "$noto/Noto$face.ttf" --unicodes="$lgc" --output-file="$work/$name.ttf" "${common[@]}"
done
rm -f "$work/cjk.txt"

{
  echo "The fonts built into this program and their licences."
  echo
  echo "Noto Sans Arabic, Noto Sans Hebrew, Noto Sans Thai, Noto Sans Symbols 2,"
  echo "Noto Sans and Noto Serif (cut to Latin, Greek and Cyrillic): the Noto"
  echo "fonts, licensed under the SIL Open Font License, Version 1.1."
  echo "Noto Sans CJK JP (cut to the characters of JIS X 0208 and GB 2312):"
  echo "licensed under the SIL Open Font License, Version 1.1."
  echo "DejaVu Sans: the Bitstream Vera licence and the public domain changes of"
  echo "the DejaVu fonts."
  for pkg in fonts-noto-core fonts-noto-cjk fonts-dejavu-core; do
    echo
    echo "==== $pkg (/usr/share/doc/$pkg/copyright) ===="
    echo
    cat "/usr/share/doc/$pkg/copyright"
  done
} >"$work/LICENCES.txt"

chmod 755 "$work"
rm -rf "$out"
mv "$work" "$out"
trap - EXIT
