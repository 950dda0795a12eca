"""Pictures for the write-form tests, made and judged with Pillow.

  xfa_pictures.py make DIR      writes the pictures into DIR
  xfa_pictures.py same SRC OUT  prints the largest sample difference between
                                the source picture and pdfimages' PNG of it
                                (16-bit sources compared by their high bytes)
"""
import sys

import numpy as np
from PIL import Image


def gradient(w, h):
    x = np.arange(w, dtype=np.uint16)[None, :].repeat(h, 0)
    y = np.arange(h, dtype=np.uint16)[:, None].repeat(w, 1)
    return x, y


def make(folder):
    x, y = gradient(64, 48)
    rgb = np.stack([x * 4 % 256, y * 5 % 256, (x + y) * 3 % 256], axis=2).astype(np.uint8)
    Image.fromarray(rgb, "RGB").save(f"{folder}/rgb.jpg", quality=90)
    Image.fromarray(rgb[:, :, 0], "L").save(f"{folder}/gray.jpg", quality=90)
    Image.fromarray(rgb, "RGB").convert("CMYK").save(f"{folder}/cmyk.jpg", quality=90)
    rgba = np.dstack([rgb, np.full((48, 64), 255, np.uint8)])
    Image.fromarray(rgba, "RGBA").save(f"{folder}/opaque.png")
    rgba[10, 20, 3] = 0
    Image.fromarray(rgba, "RGBA").save(f"{folder}/clear.png")
    wide = (x * 1000 + y * 7).astype(np.uint16)
    Image.fromarray(wide, "I;16").save(f"{folder}/wide.png")
    Image.fromarray(rgb[:, :, 1], "L").convert("P").save(f"{folder}/gray.gif")
    Image.fromarray(rgb, "RGB").save(f"{folder}/rgb.tif", compression="tiff_lzw")
    Image.fromarray(rgb, "RGB").save(f"{folder}/rgb.bmp")
    # A big red square with a clear centre, for the renderers.
    big = np.zeros((100, 100, 4), np.uint8)
    big[:, :, 0] = 255
    big[:, :, 3] = 255
    big[40:60, 40:60, 3] = 0
    Image.fromarray(big, "RGBA").save(f"{folder}/square.png")
    with open(f"{folder}/doc.pdf", "wb") as f:
        f.write(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n1 0 obj\n<<>>\nendobj\n")


def samples(path):
    image = Image.open(path)
    if image.mode in ("I;16", "I;16B", "I"):
        return (np.array(image).astype(np.uint32) >> 8).astype(np.int32)
    if image.mode in ("L", "P"):
        rgb = np.array(image.convert("RGB")).astype(np.int32)
        if (rgb[:, :, 0] == rgb[:, :, 1]).all() and (rgb[:, :, 1] == rgb[:, :, 2]).all():
            return rgb[:, :, 0]
        return rgb
    if image.mode == "RGBA":
        return np.array(image)[:, :, :3].astype(np.int32)
    return np.array(image.convert("RGB")).astype(np.int32)


def same(source, written):
    a, b = samples(source), samples(written)
    if a.shape != b.shape:
        print(f"shapes {a.shape} {b.shape}")
        return
    print(int(np.abs(a - b).max()))


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2])
    else:
        same(sys.argv[2], sys.argv[3])
