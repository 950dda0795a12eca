#!/usr/bin/env python3
"""Pictures under an area mark, made and judged for tarjar_imagens_test.cpp.

`make KIND DIR` writes DIR/in.pdf and DIR/case.json (the area to mark, in
points from the page's top left, and what the judge needs); `judge DIR`
reads DIR/in.pdf and DIR/out.pdf and prints one line per fault found (none
when the pixels under the area are gone from every picture in the file and
the rest of each picture is as it was, within its re-encoding).

Every picture is noise whose samples are never 0, so a cleared sample (0)
never matches the picture it replaced; the judge maps each pixel through
the matrix the picture is drawn with and looks at the pixels wholly under
the area and those well away from it."""
import io
import json
import os
import struct
import sys
import zlib

import numpy
import pikepdf
from PIL import Image

CORPUS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..", "shared", "corpus")
PAGE_H = 792
# The area, in page space: x 200..400, y 400..500.
AREA = (200.0, 400.0, 400.0, 500.0)


def area_top_down():
    x0, y0, x1, y1 = AREA
    return [x0, PAGE_H - y1, x1, PAGE_H - y0]


def noise(h, w, channels, top, seed=5):
    rng = numpy.random.default_rng(seed)
    return rng.integers(1, top + 1, size=(h, w, channels), dtype=numpy.uint32)


def smooth(h, w, channels):
    # JPEG noise would not survive a lossy round trip, so lossy pictures are
    # smooth waves (bright, far from a cleared black) with their own seed.
    y, x = numpy.mgrid[0:h, 0:w]
    planes = [150 + 60 * numpy.sin(x / (9.0 + 4 * c) + y / (13.0 + 3 * c)) for c in range(channels)]
    return numpy.clip(numpy.stack(planes, axis=2), 40, 250).astype(numpy.uint8)


def pack(samples, bits):
    """Rows of samples (h, w, c) packed at `bits` bits, each row to whole bytes."""
    h, w, c = samples.shape
    out = bytearray()
    for row in samples.reshape(h, w * c):
        if bits == 8:
            out += bytes(row.astype(numpy.uint8))
        elif bits == 16:
            out += row.astype(">u2").tobytes()
        else:
            acc, n = 0, 0
            line = bytearray()
            for v in row:
                acc = (acc << bits) | int(v)
                n += bits
                if n == 8:
                    line.append(acc)
                    acc, n = 0, 0
            if n:
                line.append(acc << (8 - n))
            out += line
    return bytes(out)


def jpeg(samples, mode, **options):
    data = io.BytesIO()
    Image.fromarray(samples if samples.shape[2] > 1 else samples[:, :, 0], mode).save(data, "JPEG", **options)
    return data.getvalue()


def exif_with_thumbnail(thumb):
    """An APP1 Exif block whose second IFD carries a JPEG thumbnail."""
    tiff = bytearray(b"MM\x00\x2a\x00\x00\x00\x08")
    # IFD0: one entry (Orientation 1), next IFD at 26.
    tiff += struct.pack(">H", 1) + struct.pack(">HHII", 0x0112, 3, 1, 1 << 16) + struct.pack(">I", 26)
    # IFD1 at 26: JPEGInterchangeFormat and its length; the data at 56.
    tiff += struct.pack(">H", 2)
    tiff += struct.pack(">HHII", 0x0201, 4, 1, 56) + struct.pack(">HHII", 0x0202, 4, 1, len(thumb))
    tiff += struct.pack(">I", 0)
    tiff += b"\x00" * (56 - len(tiff)) + thumb
    return b"Exif\x00\x00" + bytes(tiff)


def with_segments(data, segments):
    out = data[:2]
    for marker, body in segments:
        out += bytes([0xFF, marker]) + struct.pack(">H", len(body) + 2) + body
    return out + data[2:]


def adobe_cmyk_jpeg(samples):
    # PIL writes CMYK JPEGs inverted, with an Adobe segment, as Photoshop does.
    data = io.BytesIO()
    Image.fromarray(samples, "CMYK").save(data, "JPEG", quality=92)
    return data.getvalue()


def with_opacity_channel(jp2):
    """The JP2 file with a channel definition box in its header that makes
    the fourth component the opacity of the other three."""
    out, pos = b"", 0
    while pos < len(jp2):
        length, kind = struct.unpack(">I4s", jp2[pos:pos + 8])
        box = jp2[pos:pos + length]
        if kind == b"jp2h":
            cdef = struct.pack(">H", 4) + b"".join(struct.pack(">HHH", c, 0, c + 1) for c in range(3))
            cdef += struct.pack(">HHH", 3, 1, 0)
            cdef = struct.pack(">I4s", 8 + len(cdef), b"cdef") + cdef
            box = struct.pack(">I4s", length + len(cdef), b"jp2h") + box[8:] + cdef
        out += box
        pos += length
    return out


def jbig2_embedded(data):
    """A JBIG2 file's segments as a PDF embeds them: the dictionaries and
    tables (segment types 0, 16 and 53), given to no page, for the globals,
    and the page's own segments; the end of the file (51) is left out."""
    assert data[:8] == b"\x97JB2\r\n\x1a\n"
    flags = data[8]
    sequential = flags & 1
    pos = 9 if flags & 2 else 13
    segments = []
    while pos < len(data):
        start = pos
        number, segment_flags = struct.unpack(">IB", data[pos:pos + 5])
        pos += 5
        count = data[pos] >> 5
        if count == 7:
            count = struct.unpack(">I", data[pos:pos + 4])[0] & 0x1FFFFFFF
            pos += 4 + (count + 8) // 8
        else:
            pos += 1
        pos += count * (1 if number <= 256 else 2 if number <= 65536 else 4)
        page_size = 4 if segment_flags & 0x40 else 1
        page_at = pos - start
        pos += page_size
        length = struct.unpack(">I", data[pos:pos + 4])[0]
        pos += 4
        kind = segment_flags & 0x3F
        segments.append([kind, data[start:pos], page_at, page_size, length])
        if sequential:
            segments[-1][4] = data[pos:pos + length]
            pos += length
        elif kind == 51:
            break
    if not sequential:
        # Random access: the segments' data follow all their headers.
        for segment in segments:
            length = segment[4]
            segment[4] = data[pos:pos + length]
            pos += length
    shared, own = b"", b""
    for kind, header, page_at, page_size, body in segments:
        if kind in (0, 16, 53):
            shared += header[:page_at] + b"\x00" * page_size + header[page_at + page_size:] + body
        elif kind != 51:
            own += header + body
    return shared, own


class Maker:
    def __init__(self):
        self.pdf = pikepdf.new()
        self.case = {"area": area_top_down(), "pictures": [], "pages": 1}

    def image(self, data, width, height, samples, tolerance=0, **entries):
        stream = self.pdf.make_stream(data, Type=pikepdf.Name.XObject, Subtype=pikepdf.Name.Image,
                                      Width=width, Height=height, **entries)
        return stream, samples, tolerance

    def page(self, content, xobjects):
        self.pdf.pages.append(pikepdf.Page(pikepdf.Dictionary(
            Type=pikepdf.Name.Page, MediaBox=[0, 0, 612, PAGE_H],
            Resources=pikepdf.Dictionary(XObject=pikepdf.Dictionary(xobjects)),
            Contents=self.pdf.make_stream(content.encode()))))

    def picture(self, picture, matrix, marked=True, key=None):
        """Records a picture the judge looks for: its samples as a reader
        decodes them, the matrix it is drawn with, and whether the area lies
        over that drawing."""
        stream, samples, tolerance = picture
        numpy.save(self.dir + "/picture-%d.npy" % len(self.case["pictures"]), samples)
        self.case["pictures"].append({"matrix": matrix, "marked": marked, "tolerance": tolerance,
                                      "width": int(stream.Width), "height": int(stream.Height),
                                      "key": key})

    def save(self, out_dir):
        self.pdf.save(out_dir + "/in.pdf")
        with open(out_dir + "/case.json", "w") as f:
            json.dump(self.case, f)


def cm(m):
    return " ".join("%g" % v for v in m)


def one_picture(maker, picture, matrix=(300, 0, 0, 200, 150, 350)):
    maker.page("q %s cm /Im1 Do Q\n" % cm(matrix), {"/Im1": picture[0]})
    maker.picture(picture, list(matrix))


W, H = 60, 40


def flate(maker, bits, channels, space, **entries):
    top = (1 << bits) - 1
    samples = noise(H, W, channels, top)
    return maker.image(zlib.compress(pack(samples, bits)), W, H, samples, ColorSpace=space,
                       BitsPerComponent=bits, Filter=pikepdf.Name.FlateDecode, **entries)


def make(kind, out_dir):
    m = Maker()
    m.dir = out_dir
    rgb = pikepdf.Name.DeviceRGB
    gray = pikepdf.Name.DeviceGray
    if kind == "flate-rgb-16":
        one_picture(m, flate(m, 16, 3, rgb))
    elif kind.startswith("flate-"):
        bits = int(kind.split("-")[1])
        one_picture(m, flate(m, bits, 1, gray))
    elif kind == "indexed":
        palette = bytes(range(1, 256)) * 3
        samples = noise(H, W, 1, 254)
        one_picture(m, m.image(zlib.compress(pack(samples, 8)), W, H, samples,
                               ColorSpace=pikepdf.Array([pikepdf.Name.Indexed, rgb, 254, palette[:255 * 3]]),
                               BitsPerComponent=8, Filter=pikepdf.Name.FlateDecode))
    elif kind == "lab":
        one_picture(m, flate(m, 8, 3, pikepdf.Array([pikepdf.Name.Lab, pikepdf.Dictionary(
            WhitePoint=[0.9505, 1.0, 1.089], Range=[-100, 100, -100, 100])])))
    elif kind == "icc":
        profile = m.pdf.make_stream(open("/usr/share/color/icc/ghostscript/srgb.icc", "rb").read(), N=3)
        one_picture(m, flate(m, 8, 3, pikepdf.Array([pikepdf.Name.ICCBased, profile])))
    elif kind == "decode-inverted":
        one_picture(m, flate(m, 8, 3, rgb, Decode=[1, 0, 1, 0, 1, 0]))
    elif kind == "colour-key":
        one_picture(m, flate(m, 8, 3, rgb, Mask=[0, 0, 0, 0, 0, 0]))
    elif kind == "stencil":
        # Painted everywhere: a cleared sample (1) is not painted.
        samples = numpy.zeros((H, W, 1), numpy.uint32)
        one_picture(m, m.image(zlib.compress(pack(samples, 1)), W, H, samples, ImageMask=True,
                               Filter=pikepdf.Name.FlateDecode))
    elif kind == "tiny-stretched":
        samples = noise(2, 2, 1, 255)
        one_picture(m, m.image(pack(samples, 8), 2, 2, samples, ColorSpace=gray, BitsPerComponent=8),
                    (400, 0, 0, 200, 0, 450))
    elif kind in ("rotated", "skewed", "flipped"):
        matrix = {"rotated": (212, 212, -141, 141, 300, 250), "skewed": (300, 0, 120, 200, 100, 350),
                  "flipped": (-300, 0, 0, -200, 450, 550)}[kind]
        one_picture(m, flate(m, 8, 1, gray), matrix)
    elif kind.startswith("jpeg"):
        samples = smooth(H * 4, W * 4, 3)
        options = {"quality": 90}
        entries = {}
        if kind == "jpeg-progressive":
            options["progressive"] = True
        data = jpeg(samples, "RGB", **options)
        if kind == "jpeg-previews":
            thumb = jpeg(samples[::8, ::8].copy(), "RGB", quality=90)
            xmp = (b"http://ns.adobe.com/xap/1.0/\x00<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
                   b"xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description "
                   b"xmlns:xmp='http://ns.adobe.com/xap/1.0/' xmp:Label='SEGREDO'/></rdf:RDF></x:xmpmeta>")
            photoshop = b"Photoshop 3.0\x008BIM\x04\x0c\x00\x00" + struct.pack(">I", len(thumb)) + thumb
            data = with_segments(data, [(0xE1, exif_with_thumbnail(thumb)), (0xE1, xmp), (0xED, photoshop)])
            m.case["previews"] = True
        if kind == "jpeg-untransformed":
            # RGB samples coded as they are, in a JFIF file that names no
            # transform of its own: the decode parameters say there is none.
            buf = io.BytesIO()
            Image.frombytes("YCbCr", (W * 4, H * 4), samples.tobytes()).save(buf, "JPEG", quality=95)
            data = buf.getvalue()
            entries["DecodeParms"] = pikepdf.Dictionary(ColorTransform=0)
        one_picture(m, m.image(data, W * 4, H * 4, samples, 40, ColorSpace=rgb, BitsPerComponent=8,
                               Filter=pikepdf.Name.DCTDecode, **entries))
    elif kind == "jpeg-cmyk-adobe":
        samples = smooth(H * 4, W * 4, 4)
        one_picture(m, m.image(adobe_cmyk_jpeg(samples), W * 4, H * 4, 255 - samples, 40,
                               ColorSpace=pikepdf.Name.DeviceCMYK, BitsPerComponent=8,
                               Decode=[1, 0, 1, 0, 1, 0, 1, 0], Filter=pikepdf.Name.DCTDecode))
    elif kind == "alternates":
        picture = flate(m, 8, 3, rgb)
        alternate = m.pdf.make_stream(zlib.compress(pack(picture[1], 8)), Type=pikepdf.Name.XObject,
                                      Subtype=pikepdf.Name.Image, Width=W, Height=H, ColorSpace=rgb,
                                      BitsPerComponent=8, Filter=pikepdf.Name.FlateDecode)
        picture[0].Alternates = pikepdf.Array([pikepdf.Dictionary(Image=alternate, DefaultForPrinting=True)])
        one_picture(m, picture)
        m.case["alternate_kept"] = False
    elif kind == "form-twice":
        picture = flate(m, 8, 3, rgb)
        form = m.pdf.make_stream(b"q 300 0 0 200 0 0 cm /Im1 Do Q\n", Type=pikepdf.Name.XObject,
                                 Subtype=pikepdf.Name.Form, BBox=[0, 0, 300, 200],
                                 Resources=pikepdf.Dictionary(XObject=pikepdf.Dictionary(Im1=picture[0])))
        m.page("q 1 0 0 1 150 350 cm /Fm1 Do Q q 1 0 0 1 150 50 cm /Fm1 Do Q\n", {"/Fm1": form})
        m.picture(picture, [300, 0, 0, 200, 150, 350])
        m.picture(picture, [300, 0, 0, 200, 150, 50], marked=False)
    elif kind == "two-pages":
        picture = flate(m, 8, 3, rgb)
        m.page("q 300 0 0 200 150 350 cm /Im1 Do Q\n", {"/Im1": picture[0]})
        m.page("q 300 0 0 200 150 350 cm /Im1 Do Q\n", {"/Im1": picture[0]})
        m.case["pages"] = 2
        m.picture(picture, [300, 0, 0, 200, 150, 350])
        m.picture(picture, [300, 0, 0, 200, 150, 350], marked=False)
    elif kind.startswith("jpx"):
        # JPEG 2000 in its own colour space, its transparency in the data
        # where it says so: with the channel marked as opacity, and a fourth
        # channel left unmarked in an RGB file.
        four = kind != "jpx"
        samples = smooth(H * 4, W * 4, 4 if four else 3)
        if four:
            samples[:, :, 3] = 255
            samples[::2, :, 3] = 128
        data = io.BytesIO()
        Image.fromarray(samples, "RGBA" if four else "RGB").save(data, "JPEG2000", irreversible=False)
        data = data.getvalue()
        if kind == "jpx-alpha":
            data = with_opacity_channel(data)
        entries = {"SMaskInData": 1} if four else {"ColorSpace": rgb}
        one_picture(m, m.image(data, W * 4, H * 4, samples[:, :, :3], 2, Filter=pikepdf.Name.JPXDecode,
                               **entries))
        if four:
            # Cut where it lies under the area, or taken away whole there,
            # told for the transparency that can't go back with it (it was
            # read).
            m.case["removed_whole_ok"] = True
            m.case["aviso"] = "guardam a transparência dentro dos dados JPEG 2000"
            m.case["sem_aviso"] = "não pôde ser lida"
    elif kind == "jbig2-globals":
        # A scanned page coded as symbols: its symbol dictionary in the
        # shared globals, the text region that places them in the picture.
        import subprocess
        path = CORPUS + "/jbig2/042_10.jb2"
        shared, own = jbig2_embedded(open(path, "rb").read())
        assert shared, "the file has no symbol dictionary"
        subprocess.run(["jbig2dec", "-t", "pbm", "-o", out_dir + "/page.pbm", path], capture_output=True, check=True)
        page = Image.open(out_dir + "/page.pbm").convert("L")
        samples = (numpy.asarray(page).astype(numpy.uint32) // 255).reshape(page.height, page.width, 1)
        globals_stream = m.pdf.make_stream(shared)
        one_picture(m, m.image(own, page.width, page.height, samples, ColorSpace=gray, BitsPerComponent=1,
                               Filter=pikepdf.Name.JBIG2Decode,
                               DecodeParms=pikepdf.Dictionary(JBIG2Globals=globals_stream)),
                    (612, 0, 0, 792, 0, 0))
        # One bit a pixel: what the area covered is painted black, which
        # black pixels already were; the symbols shared by the globals go
        # with them.
        m.case["cleared_to"] = 0
        m.case["no_globals"] = True
    elif kind == "ocr-layer":
        # A scan with its recognised words drawn invisibly (3 Tr) over it,
        # marked by the word: the word and the pixels under it both go.
        picture = flate(m, 8, 3, rgb)
        font = m.pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1,
                                                      BaseFont=pikepdf.Name.Helvetica))
        m.pdf.pages.append(pikepdf.Page(pikepdf.Dictionary(
            Type=pikepdf.Name.Page, MediaBox=[0, 0, 612, PAGE_H],
            Resources=pikepdf.Dictionary(XObject=pikepdf.Dictionary(Im1=picture[0]),
                                         Font=pikepdf.Dictionary(F1=font)),
            Contents=m.pdf.make_stream(b"q 300 0 0 200 150 350 cm /Im1 Do Q "
                                       b"BT 3 Tr /F1 40 Tf 200 440 Td (SEGREDO) Tj ET\n"))))
        m.picture(picture, [300, 0, 0, 200, 150, 350])
        m.case["options"] = {"termos": ["SEGREDO"]}
        # Inside the word's box whatever its font's heights; outside, 25 pt
        # clear of the largest box it may take.
        m.case["judge_area"] = [205, 442, 395, 465]
        m.case["margin"] = 25
        m.case["text_gone"] = "SEGREDO"
    elif kind == "inline":
        # Inline images of several kinds over the area go with it; the one
        # beside it stays as it was.
        gray = pack(noise(8, 8, 1, 255), 8).hex()
        mask = pack(noise(8, 16, 1, 1, seed=6), 1).hex()
        colour = pack(noise(4, 6, 3, 255, seed=7), 8).hex()
        beside = pack(noise(8, 8, 1, 255, seed=8), 8).hex()
        content = ("q 100 0 0 60 220 420 cm BI /W 8 /H 8 /CS /G /BPC 8 /F /AHx ID %s> EI Q "
                   "q 100 0 0 60 260 380 cm BI /W 16 /H 8 /IM true /F /AHx ID %s> EI Q "
                   "q 100 0 0 60 150 450 cm BI /W 6 /H 4 /CS /RGB /BPC 8 /F /AHx ID %s> EI Q "
                   "q 100 0 0 60 20 20 cm BI /W 8 /H 8 /CS /G /BPC 8 /F /AHx ID %s> EI Q\n"
                   % (gray, mask, colour, beside))
        m.pdf.pages.append(pikepdf.Page(pikepdf.Dictionary(
            Type=pikepdf.Name.Page, MediaBox=[0, 0, 612, PAGE_H], Contents=m.pdf.make_stream(content.encode()))))
        m.case["inline"] = {"gone": [gray, mask, colour], "kept": [beside]}
    else:
        raise SystemExit("no such kind: " + kind)
    m.save(out_dir)


def decoded(obj):
    image = pikepdf.PdfImage(obj)
    if image.image_mask:
        data = obj.read_bytes()
        # One bit a pixel, rows padded to bytes.
        w, h = int(obj.Width), int(obj.Height)
        bits = numpy.unpackbits(numpy.frombuffer(data, numpy.uint8)).reshape(h, -1)[:, :w]
        return bits.reshape(h, w, 1).astype(numpy.int64)
    filters = obj.get("/Filter")
    names = [str(f) for f in (filters if isinstance(filters, pikepdf.Array) else [] if filters is None else [filters])]
    if names and names[-1] in ("/DCTDecode", "/JPXDecode"):
        pil = image.as_pil_image()
        a = numpy.asarray(pil).astype(numpy.int64)
        return a.reshape(a.shape[0], a.shape[1], -1)
    bpc = int(obj.get("/BitsPerComponent", 1))
    w, h = int(obj.Width), int(obj.Height)
    space = obj.get("/ColorSpace")
    channels = {"/DeviceGray": 1, "/DeviceRGB": 3, "/DeviceCMYK": 4}.get(str(space)) \
        if isinstance(space, pikepdf.Name) else None
    if channels is None:
        channels = {"/Indexed": 1, "/Lab": 3, "/ICCBased": None}[str(space[0])]
        if channels is None:
            channels = int(space[1].N)
    if names and names[-1] in ("/CCITTFaxDecode", "/JBIG2Decode"):
        a = numpy.asarray(image.as_pil_image().convert("L")).astype(numpy.int64) // 255
        return a.reshape(h, w, 1)
    data = obj.read_bytes()
    if bpc == 16:
        a = numpy.frombuffer(data, ">u2")[: h * w * channels]
        return a.astype(numpy.int64).reshape(h, w, channels)
    row = (w * channels * bpc + 7) // 8
    rows = numpy.frombuffer(data, numpy.uint8)[: row * h].reshape(h, row)
    if bpc == 8:
        return rows[:, : w * channels].astype(numpy.int64).reshape(h, w, channels)
    bits = numpy.unpackbits(rows, axis=1)[:, : w * channels * bpc].reshape(h, w * channels, bpc)
    weights = 1 << numpy.arange(bpc - 1, -1, -1)
    return (bits * weights).sum(axis=2).reshape(h, w, channels).astype(numpy.int64)


def regions(matrix, width, height, margin, area=AREA):
    """Pixels the area covers any part of (sampled on a 6 x 6 grid inside
    the cell), and pixels whose cells stay `margin` points clear of it, for
    a picture drawn with `matrix`."""
    a, b, c, d, e, f = matrix
    x0, y0, x1, y1 = area
    j, i = numpy.mgrid[0:height, 0:width].astype(numpy.float64)
    under = numpy.zeros((height, width), bool)
    xs, ys = [], []
    for du, dv in ((0, 0), (1, 0), (0, 1), (1, 1)):
        u, v = (i + du) / width, 1 - (j + dv) / height
        xs.append(a * u + c * v + e)
        ys.append(b * u + d * v + f)
    for s in range(6):
        for t in range(6):
            u, v = (i + (s + 0.5) / 6) / width, 1 - (j + (t + 0.5) / 6) / height
            x, y = a * u + c * v + e, b * u + d * v + f
            under |= (x0 < x) & (x < x1) & (y0 < y) & (y < y1)
    xs, ys = numpy.stack(xs), numpy.stack(ys)
    away = ((xs.max(axis=0) < x0 - margin) | (xs.min(axis=0) > x1 + margin) | (ys.max(axis=0) < y0 - margin)
            | (ys.min(axis=0) > y1 + margin))
    return under, away


def images_in(pdf):
    for obj in pdf.objects:
        if isinstance(obj, pikepdf.Stream) and obj.get("/Subtype") == pikepdf.Name.Image:
            yield obj


def judge(out_dir):
    case = json.load(open(out_dir + "/case.json"))
    faults = []
    out = pikepdf.open(out_dir + "/out.pdf")
    everything = list(images_in(out))
    for n, picture in enumerate(case["pictures"]):
        original = numpy.load(out_dir + "/picture-%d.npy" % n).astype(numpy.int64)
        tolerance = picture["tolerance"]
        # Lossy pictures are judged two of their blocks away from the area.
        margin = 0 if tolerance == 0 else 16 * abs(picture["matrix"][0]) / picture["width"] + 16
        margin += case.get("margin", 0)
        under, away = regions(picture["matrix"], picture["width"], picture["height"], margin,
                              case.get("judge_area", AREA))
        same_size = []
        for obj in everything:
            if int(obj.Width) != picture["width"] or int(obj.Height) != picture["height"]:
                continue
            try:
                samples = decoded(obj)
            except Exception as error:  # noqa: BLE001
                faults.append("picture %d: an image no reader decodes: %s" % (n, error))
                continue
            if samples.shape != original.shape:
                faults.append("picture %d: an image of %s where %s was" % (n, samples.shape, original.shape))
                continue
            same_size.append(samples)
        kept = under if under.any() else numpy.ones(under.shape, bool)
        whole = [s for s in same_size if (numpy.abs(s - original) <= tolerance).all(axis=2)[kept].mean() > 0.5]
        if picture["marked"] and not any(p["marked"] is False for p in case["pictures"]) and whole:
            faults.append("picture %d: its pixels under the area are still in an image of the file" % n)
        if not picture["marked"] and not whole:
            faults.append("picture %d: the place nobody marked lost its picture" % n)
        if picture["marked"]:
            if "cleared_to" in case:
                cleared = [s for s in same_size if (s[under] == case["cleared_to"]).all()]
                if under.any() and (original[under] == case["cleared_to"]).all():
                    faults.append("picture %d: the area lies where the picture is already cleared" % n)
            else:
                cleared = [s for s in same_size
                           if (numpy.abs(s - original) > tolerance).any(axis=2)[under].all()]
            if not cleared and under.any() and not (case.get("removed_whole_ok") and not same_size):
                faults.append("picture %d: no image of the file has its pixels under the area cleared" % n)
            for s in cleared:
                diff = numpy.abs(s - original)[away]
                if tolerance == 0 and diff.any():
                    faults.append("picture %d: %d samples away from the area changed" % (n, int((diff > 0).sum())))
                elif tolerance and diff.size and numpy.mean(diff) > tolerance / 4:
                    faults.append("picture %d: away from the area the picture changed by %.1f on average"
                                  % (n, float(numpy.mean(diff))))
    if case.get("previews"):
        for obj in everything:
            raw = obj.read_raw_bytes()
            if raw.find(b"\xff\xd8\xff", 2) >= 0 or b"Exif" in raw or b"8BIM" in raw or b"SEGREDO" in raw:
                faults.append("a JPEG still carries a preview or its metadata")
    if "inline" in case:
        streams = [s for page in out.pages
                   for s in (page.Contents if isinstance(page.Contents, pikepdf.Array) else [page.Contents])]
        content = b"".join(s.read_bytes() for s in streams).decode("latin-1")
        for data in case["inline"]["gone"]:
            if data in content:
                faults.append("an inline image under the area is still in the page")
        for data in case["inline"]["kept"]:
            if data not in content:
                faults.append("the inline image beside the area went")
    if "text_gone" in case:
        import subprocess
        for reader in (["pdftotext", out_dir + "/out.pdf", "-"], ["mutool", "draw", "-q", "-F", "txt", out_dir + "/out.pdf"]):
            if case["text_gone"] in subprocess.run(reader, capture_output=True, text=True).stdout:
                faults.append("%s still reads the word" % reader[0])
    if case.get("no_globals"):
        for obj in everything:
            parms = obj.get("/DecodeParms")
            for p in (parms if isinstance(parms, pikepdf.Array) else [parms]):
                if isinstance(p, pikepdf.Dictionary) and "/JBIG2Globals" in p:
                    faults.append("an image still shares JBIG2 symbol data")
    if case.get("alternate_kept") is False:
        for obj in everything:
            if "/Alternates" in obj:
                faults.append("an image still names alternates")
    print("\n".join(faults))


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2], sys.argv[3])
    else:
        judge(sys.argv[2])
