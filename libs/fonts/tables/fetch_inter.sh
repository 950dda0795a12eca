#!/usr/bin/env bash
# Fetches the two built-in Inter faces: npm's inter-ui 4.1.1, its
# web/Inter-Regular.woff2 and web/Inter-SemiBold.woff2 unpacked to TrueType
# with fontTools, and the licence text. Writes libs/fonts/assets/ and checks
# every file against the SHA-256 sums below. The outputs are committed; the
# build never runs this.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
assets="$here/../assets"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$work" && npm pack --silent inter-ui@4.1.1 >/dev/null && tar xzf inter-ui-4.1.1.tgz)
for style in Regular SemiBold; do
  fonttools ttLib.woff2 decompress -o "$work/Inter-$style.ttf" \
    "$work/package/web/Inter-$style.woff2" 2>/dev/null
done
cp "$work/package/LICENSE.txt" "$work/OFL.txt"

sha256sum -c --quiet - <<SUMS
e06f6b1bc553aaea4e4668023ed0ab0a147129c3107f511bc7d03d361b0ae085  $work/package/web/Inter-Regular.woff2
5cb7103e4e605989afebc03d989c79201e54b21b5183db33981f70db9178a301  $work/package/web/Inter-SemiBold.woff2
ed89da588a18b0108d89ed5f649f4e9963e3b60f702db6257e8e1f3d87a7b518  $work/Inter-Regular.ttf
e6fc3b6a01a86c9d9314864725b1d11d3c1fe2ae14e9962562c0639430044c78  $work/Inter-SemiBold.ttf
SUMS
mkdir -p "$assets"
cp "$work/Inter-Regular.ttf" "$work/Inter-SemiBold.ttf" "$work/OFL.txt" "$assets/"
echo "wrote $assets"
