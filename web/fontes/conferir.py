#!/usr/bin/python3
"""Checks the committed fonts with fontTools and outside tools.

    /usr/bin/python3 web/fontes/conferir.py [PASTA]      (default web/public/fonts)
    /usr/bin/python3 web/fontes/conferir.py --regerar    (heavy: regenerate, compare bytes)

Exit 0 when every check holds, 1 on a failed check, 77 when a tool is missing
outside CI (a missing tool fails under CI).
"""

import filecmp
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

from fontTools.ttLib import TTFont

AQUI = Path(__file__).resolve().parent
falhas = []


def falha(texto):
    falhas.append(texto)


def exigir(programa):
    if shutil.which(programa):
        return
    print(f"conferir.py: sem {programa}", file=sys.stderr)
    sys.exit(1 if os.environ.get("CI") else 77)


def tres_casas(valor, onde):
    if isinstance(valor, bool) or not isinstance(valor, (int, float)):
        return
    if round(valor, 3) != valor:
        falha(f"{onde}: {valor} não tem três casas")


def nomes(font):
    return {n.nameID: n.toUnicode() for n in font["name"].names if n.platformID == 3}


def conferir_editor(pasta):
    cat = json.loads((pasta / "catalogo.json").read_text(encoding="utf-8"))
    amostras = json.loads((pasta / "amostras.json").read_text(encoding="utf-8"))
    if cat.get("versao") != 1:
        falha("catalogo.json: versao não é 1")
    faces = cat["fontes"]
    if len(faces) < 130:
        falha(f"catalogo.json: só {len(faces)} faces")
    sub = {(400, False): "Regular", (700, False): "Bold", (400, True): "Italic"}
    arquivos = {p.name for p in pasta.glob("*.ttf")}
    for f in faces:
        onde = f["chave"]
        for k, v in f.items():
            if k != "larguras":
                tres_casas(v, f"{onde}.{k}")
        for ch, v in f["larguras"].items():
            tres_casas(v, f"{onde}.larguras[{ch!r}]")
        nome_arq = f"{f['chave']}.ttf"
        if f["arquivo"] != f"/fonts/editor/{nome_arq}" or nome_arq not in arquivos:
            falha(f"{onde}: arquivo {f['arquivo']}")
            continue
        arquivos.discard(nome_arq)
        font = TTFont(str(pasta / nome_arq))
        cmap = font.getBestCmap()
        if set(f["larguras"]) != {chr(c) for c in cmap}:
            falha(f"{onde}: larguras diferem do cmap")
        if list(f["larguras"]) != sorted(f["larguras"]):
            falha(f"{onde}: larguras fora da ordem dos códigos")
        if len(cmap) < 120:
            falha(f"{onde}: só {len(cmap)} caracteres")
        upem = font["head"].unitsPerEm
        for ch in ("A", "m", " "):
            g = cmap.get(ord(ch))
            if g is not None and round(font["hmtx"][g][0] / upem, 3) != f["larguras"][ch]:
                falha(f"{onde}: largura de {ch!r}")
        for t in ("cvt ", "fpgm", "prep", "CFF "):
            if t in font:
                falha(f"{onde}: tem a tabela {t.strip()}")
        if "glyf" not in font:
            falha(f"{onde}: sem contornos TrueType")
        s = sub[(f["peso"], f["italico"])]
        interno = f["nomeInterno"]
        esperado = {1: interno, 2: s, 4: interno if s == "Regular" else f"{interno} {s}",
                    6: f"{interno.replace(' ', '')}-{s}"}
        achado = nomes(font)
        for nid, texto in esperado.items():
            if achado.get(nid) != texto:
                falha(f"{onde}: nome {nid} é {achado.get(nid)!r}, devia ser {texto!r}")
        if font["OS/2"].fsType != 0:
            falha(f"{onde}: fsType {font['OS/2'].fsType}")
    if arquivos:
        falha(f"faces fora do catálogo: {sorted(arquivos)}")
    por_chave = {f["chave"]: f for f in faces}
    for i, fam in enumerate(amostras["familias"]):
        if fam["faixa"] != i:
            falha(f"amostras.json: {fam['familia']} na faixa {fam['faixa']}, posição {i}")
        for face in fam["faces"]:
            c = por_chave.get(face["chave"])
            if c is None:
                if not face["arquivo"].startswith("/fonts/assinatura/"):
                    falha(f"amostras.json: face {face['chave']} fora do catálogo")
                continue
            for k in ("peso", "italico", "arquivo", "nomeInterno"):
                if face[k] != c[k]:
                    falha(f"amostras.json: {face['chave']}.{k}")
    exigir("file")
    tipo = subprocess.run(["file", str(pasta / "amostras.png")], capture_output=True, text=True).stdout
    altura = 44 * len(amostras["familias"])
    if "4-bit colormap" not in tipo or f"520 x {altura}" not in tipo:
        falha(f"amostras.png: {tipo.strip()}")
    return faces


def conferir_assinatura(pasta):
    arquivos = sorted(pasta.glob("*.ttf"))
    if len(arquivos) != 8:
        falha(f"assinatura: {len(arquivos)} fontes")
    for p in arquivos:
        font = TTFont(str(p))
        n = len(font.getBestCmap())
        if not 200 <= n <= 1200:
            falha(f"{p.name}: {n} caracteres")


def conferir_icones(pasta, tmp):
    exigir("woff2_decompress")
    exigir("hb-shape")
    icones = json.loads((AQUI / "versoes.json").read_text(encoding="utf-8"))["icones"]
    if not icones:
        falha("nenhum ícone usado")
    copia = tmp / "icones.woff2"
    shutil.copyfile(pasta / "material-symbols-outlined.woff2", copia)
    subprocess.run(["woff2_decompress", str(copia)], check=True, capture_output=True)
    ttf = copia.with_suffix(".ttf")
    font = TTFont(str(ttf))
    if "rlig" not in {r.FeatureTag for r in font["GSUB"].table.FeatureList.FeatureRecord}:
        falha("ícones: sem rlig")
    for nome in icones:
        saida = subprocess.run(["hb-shape", "--no-positions", "--no-clusters", str(ttf), nome],
                               capture_output=True, text=True).stdout.strip()
        if saida != f"[{nome}]":
            falha(f"ícone {nome}: hb-shape dá {saida}")
    for p in sorted(pasta.glob("*.woff2")):
        if p.read_bytes()[:4] != b"wOF2":
            falha(f"{p.name}: não é WOFF2")


def regerar():
    exigir("npm")
    subprocess.run(["npm", "ci", "--ignore-scripts", "--no-audit", "--no-fund", "--loglevel=error"], cwd=AQUI,
                   check=True)
    with tempfile.TemporaryDirectory(prefix="tolvanesk-fontes-") as t:
        saida = Path(t) / "fonts"
        r = subprocess.run([sys.executable, str(AQUI / "gerar.py"), "--saida", str(saida),
                            "--versoes", str(Path(t) / "versoes.json")], capture_output=True, text=True)
        if r.returncode != 0:
            print(r.stderr, file=sys.stderr)
            sys.exit(1)
        comparado = 0
        for p in sorted(saida.rglob("*")):
            if p.is_file():
                comparado += 1
                mesmo = AQUI.parent / "public" / "fonts" / p.relative_to(saida)
                if not mesmo.exists() or not filecmp.cmp(p, mesmo, shallow=False):
                    falha(f"regerado difere: {p.relative_to(saida)}")
        if not filecmp.cmp(Path(t) / "versoes.json", AQUI / "versoes.json", shallow=False):
            falha("versoes.json difere")
        if comparado < 140:
            falha(f"só {comparado} arquivos regerados")


def main():
    if sys.argv[1:] == ["--regerar"]:
        regerar()
    else:
        pasta = Path(sys.argv[1]) if len(sys.argv) > 1 else AQUI.parent / "public" / "fonts"
        with tempfile.TemporaryDirectory(prefix="tolvanesk-fontes-") as t:
            faces = conferir_editor(pasta / "editor")
            conferir_assinatura(pasta / "assinatura")
            conferir_icones(pasta / "site", Path(t))
        print(f"{len(faces)} faces conferidas", file=sys.stderr)
    for f in falhas[:50]:
        print(f"FALHA {f}", file=sys.stderr)
    sys.exit(1 if falhas else 0)


if __name__ == "__main__":
    main()
