#!/usr/bin/python3
"""Pictures that say who took them and where, and attached documents that
run scripts, for oculto and sanitizar; and the judge of a cleaned file.

make OUT.pdf        one page with three pictures whose files carry data
                    besides their pixels (each text ends in "secret"):
                    an RGB JPEG with an ICC profile, Exif (artist, camera
                    serial, GPS position), XMP, Photoshop IPTC, a comment
                    and bytes after its end; a progressive CMYK JPEG (its
                    Adobe segment) with Exif and a comment between scans;
                    a JPEG 2000 file with an XML box and a codestream
                    comment
judge IN OUT        every picture of OUT decodes to the samples of the same
                    picture of IN, keeps its ICC profile and Adobe segment,
                    and holds none of the texts nor any Exif; pdftoppm draws
                    both pages alike
filtered OUT.pdf    one page with the RGB JPEG behind Flate, the CMYK JPEG
                    behind ASCII85, and a JPEG 2000 file with an XML box
                    that places its data through a fragment table
judge-filtered IN OUT
                    the two JPEGs of OUT decode to the samples of IN's, and
                    neither they nor the file hold their texts, nor does
                    exiftool read an artist or a GPS position in them; the
                    JPEG 2000 file is as it was; pdftoppm draws both alike
inline OUT.pdf      one page drawing the RGB JPEG written inline in its
                    content, and again inline in a form it draws
judge-inline IN OUT the inline pictures of OUT decode to IN's samples, and
                    neither they nor the file hold their texts, nor does
                    exiftool read an artist or a GPS position in them;
                    pdftoppm draws both alike
attached OUT.pdf [link|locked|nested]
                    one page with an attached file "inner.pdf": a PDF whose
                    opening runs JavaScript; with `link`, a link on the
                    page too; with `locked`, the PDF opens only with a
                    password; with `nested`, the PDF runs no script but has
                    such a locked PDF attached in turn
"""
import base64
import io
import struct
import subprocess
import sys
import tempfile
import zlib

import pikepdf
from PIL import Image, ImageCms

SECRETS = [b"Artistsecret", b"Serialsecret", b"Xmpsecret", b"Iptcsecret", b"Comentsecret", b"Trailersecret",
           b"Scansecret", b"Jpxsecret", b"Codestreamsecret", b"Gpssecret"]


def picture(mode):
    image = Image.new(mode, (64, 48))
    for y in range(48):
        for x in range(64):
            v = (x * 4, y * 5, (x + y) * 2) if mode == "RGB" else (x * 4, y * 5, (x + y) * 2, 40)
            image.putpixel((x, y), v)
    return image


def exif_block():
    exif = Image.Exif()
    exif[0x013B] = "Artistsecret"  # Artist
    exif[0x010F] = "Camera"  # Make
    exif_ifd = {0xA431: "Serialsecret"}  # BodySerialNumber
    gps = {1: "N", 2: (41.0, 9.0, 30.0), 3: "W", 4: (8.0, 37.0, 12.0), 27: b"ASCII\0\0\0Gpssecret"}
    exif[0x8769] = exif_ifd
    exif[0x8825] = gps
    return exif.tobytes()


def segment(code, payload):
    return bytes([0xFF, code]) + struct.pack(">H", len(payload) + 2) + payload


def after_soi(jpeg, data):
    return jpeg[:2] + data + jpeg[2:]


def rgb_jpeg(quality=90):
    out = io.BytesIO()
    icc = ImageCms.ImageCmsProfile(ImageCms.createProfile("sRGB")).tobytes()
    picture("RGB").save(out, "JPEG", quality=quality, exif=exif_block(), icc_profile=icc)
    jpeg = out.getvalue()
    xmp = (b"http://ns.adobe.com/xap/1.0/\0<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
           b"xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description "
           b"xmlns:dc='http://purl.org/dc/elements/1.1/' dc:creator='Xmpsecret'/></rdf:RDF></x:xmpmeta>")
    iptc = b"\x1c\x02\x50" + struct.pack(">H", 10) + b"Iptcsecret"
    resource = b"8BIM" + struct.pack(">H", 0x0404) + b"\0\0" + struct.pack(">I", len(iptc)) + iptc
    if len(resource) % 2:
        resource += b"\0"
    extra = segment(0xE1, xmp) + segment(0xED, b"Photoshop 3.0\0" + resource) + segment(0xFE, b"Comentsecret")
    return after_soi(jpeg, extra) + b"Trailersecret"


def cmyk_jpeg():
    out = io.BytesIO()
    picture("CMYK").save(out, "JPEG", quality=90, progressive=True, exif=exif_block())
    jpeg = out.getvalue()
    second_scan = jpeg.index(b"\xff\xda", jpeg.index(b"\xff\xda") + 2)
    return jpeg[:second_scan] + segment(0xFE, b"Scansecret") + jpeg[second_scan:]


def jpx():
    out = io.BytesIO()
    picture("RGB").save(out, "JPEG2000", irreversible=False)
    data = out.getvalue()
    # The codestream box: a comment right after the size segment (SIZ).
    at = data.index(b"jp2c") + 4
    siz = at + 2
    siz_end = siz + 2 + struct.unpack(">H", data[siz + 2:siz + 4])[0]
    comment = b"\xff\x64" + struct.pack(">H", 4 + len(b"Codestreamsecret")) + b"\0\1" + b"Codestreamsecret"
    box_at = at - 8
    size = struct.unpack(">I", data[box_at:box_at + 4])[0]
    if size == 0:
        size = len(data) - box_at
    stream = data[at:box_at + size]
    stream = stream[:siz_end - at] + comment + stream[siz_end - at:]
    box = struct.pack(">I", 8 + len(stream)) + b"jp2c" + stream
    xml = b"<info>Jpxsecret</info>"
    xml_box = struct.pack(">I", 8 + len(xml)) + b"xml " + xml
    return data[:box_at] + xml_box + box + data[box_at + size:]


def image_stream(pdf, data, colour, filt, decode=None):
    s = pikepdf.Stream(pdf, data)
    s.Type = pikepdf.Name.XObject
    s.Subtype = pikepdf.Name.Image
    s.Width, s.Height = 64, 48
    s.BitsPerComponent = 8
    if colour is not None:
        s.ColorSpace = colour
    if decode is not None:
        s.Decode = decode
    s.Filter = filt
    return pdf.make_indirect(s)


def make(out):
    pdf = pikepdf.new()
    pdf.add_blank_page(page_size=(300, 100))
    page = pdf.pages[0]
    page.Resources = pikepdf.Dictionary(XObject=pikepdf.Dictionary(
        A=image_stream(pdf, rgb_jpeg(), pikepdf.Name.DeviceRGB, pikepdf.Name.DCTDecode),
        B=image_stream(pdf, cmyk_jpeg(), pikepdf.Name.DeviceCMYK, pikepdf.Name.DCTDecode,
                       pikepdf.Array([1, 0, 1, 0, 1, 0, 1, 0])),
        C=image_stream(pdf, jpx(), None, pikepdf.Name.JPXDecode)))
    page.Contents = pdf.make_stream(b"q 64 0 0 48 10 20 cm /A Do Q q 64 0 0 48 110 20 cm /B Do Q "
                                    b"q 64 0 0 48 210 20 cm /C Do Q")
    pdf.save(out)
    # The fixture holds what it is said to: a GPS position in each JPEG's
    # Exif, and every text.
    written = pictures(out)
    for name in ("/A", "/B"):
        raw = written[name]
        assert Image.open(io.BytesIO(raw)).getexif().get_ifd(0x8825), name
    everything = open(out, "rb").read()
    for secret in SECRETS:
        assert secret in everything, secret


def pictures(path):
    # Each picture's file: its data with the general-purpose filters in
    # front of the file's own undone.
    def file_of(image):
        data = bytes(image.read_raw_bytes())
        filters = image.get("/Filter")
        for f in list(filters)[:-1] if isinstance(filters, pikepdf.Array) else []:
            data = zlib.decompress(data) if f == "/FlateDecode" else base64.a85decode(b"<~" + data, adobe=True)
        return data
    with pikepdf.open(path) as pdf:
        return {name: file_of(image) for name, image in pdf.pages[0].Resources.XObject.items()}


def fragmented_jpx():
    # A fragment table (its list naming the codestream's bytes in this
    # file) before the codestream, and an XML box: the data is placed by
    # offsets, which taking the XML box out would move.
    data = jpx()
    at = data.index(b"jp2c") - 4
    stream_at = at + 8
    size = struct.unpack(">I", data[at:at + 4])[0] - 8
    xml = b"<info>Fragmentsecret</info>"
    xml_box = struct.pack(">I", 8 + len(xml)) + b"xml " + xml
    flst = b"flst" + struct.pack(">H", 1)
    table_size = 8 + 8 + 2 + 14
    offset = at + len(xml_box) + table_size + 8
    flst = struct.pack(">I", 8 + 2 + 14) + flst + struct.pack(">QIH", offset, size, 0)
    table = struct.pack(">I", 8 + len(flst)) + b"ftbl" + flst
    assert len(table) == table_size, len(table)
    out = data[:at] + xml_box + table + data[at:]
    assert out[offset:offset + 2] == b"\xff\x4f"
    return out


def filtered(out):
    pdf = pikepdf.new()
    pdf.add_blank_page(page_size=(300, 100))
    page = pdf.pages[0]
    a = image_stream(pdf, zlib.compress(rgb_jpeg()), pikepdf.Name.DeviceRGB,
                     pikepdf.Array([pikepdf.Name.FlateDecode, pikepdf.Name.DCTDecode]))
    b = image_stream(pdf, base64.a85encode(cmyk_jpeg(), adobe=True)[2:], pikepdf.Name.DeviceCMYK,
                     pikepdf.Array([pikepdf.Name.ASCII85Decode, pikepdf.Name.DCTDecode]),
                     pikepdf.Array([1, 0, 1, 0, 1, 0, 1, 0]))
    c = image_stream(pdf, fragmented_jpx(), None, pikepdf.Name.JPXDecode)
    page.Resources = pikepdf.Dictionary(XObject=pikepdf.Dictionary(A=a, B=b, C=c))
    page.Contents = pdf.make_stream(b"q 64 0 0 48 10 20 cm /A Do Q q 64 0 0 48 110 20 cm /B Do Q "
                                    b"q 64 0 0 48 210 20 cm /C Do Q")
    pdf.save(out)
    written = pictures(out)
    for name in ("/A", "/B"):
        assert Image.open(io.BytesIO(written[name])).getexif().get_ifd(0x8825), name
        assert exif_tags(written[name]), name
    assert b"Fragmentsecret" in written["/C"]


def inline_jpeg():
    # The RGB JPEG without the bytes after its end, at a quality whose data
    # holds no "EI", so that the end of the inline image's data is plain to
    # every reader.
    for quality in range(90, 40, -1):
        jpeg = rgb_jpeg(quality)
        jpeg = jpeg[:jpeg.rindex(b"\xff\xd9") + 2]
        if b"EI" not in jpeg:
            return jpeg
    raise AssertionError("every JPEG holds EI")


def inline(out):
    pdf = pikepdf.new()
    pdf.add_blank_page(page_size=(300, 100))
    page = pdf.pages[0]
    # One picture: the ICC profile made for it carries the time it was made.
    jpeg = inline_jpeg()
    drawn = b"BI /W 64 /H 48 /CS /RGB /BPC 8 /F /DCT ID\n" + jpeg + b"\nEI"
    form = pdf.make_stream(b"q 64 0 0 48 0 0 cm " + drawn + b" Q", Type=pikepdf.Name.XObject,
                           Subtype=pikepdf.Name.Form, BBox=[0, 0, 64, 48])
    page.Resources = pikepdf.Dictionary(XObject=pikepdf.Dictionary(Fm0=form))
    page.Contents = pdf.make_stream(b"q 64 0 0 48 10 20 cm " + drawn + b" Q q 1 0 0 1 110 20 cm /Fm0 Do Q")
    pdf.save(out)
    found = inline_pictures(out)
    assert len(found) == 2, len(found)
    for data in found:
        assert data.startswith(jpeg), "the inline picture does not read whole"
        assert exif_tags(data), "no Exif in the inline picture"


def inline_pictures(path):
    with pikepdf.open(path) as pdf:
        page = pdf.pages[0]
        holders = [page, page.Resources.XObject.Fm0]
        return [bytes(operands[0]._data._inline_image_raw_bytes())
                for holder in holders for operands, op in pikepdf.parse_content_stream(holder)
                if str(op) == "INLINE IMAGE"]


def judge_inline(before_path, after_path):
    before, after = inline_pictures(before_path), inline_pictures(after_path)
    assert len(before) == len(after) == 2, (len(before), len(after))
    for old, new in zip(before, after):
        assert Image.open(io.BytesIO(old)).tobytes() == Image.open(io.BytesIO(new)).tobytes(), "the samples differ"
        assert exif_tags(new) == "", f"exiftool reads {exif_tags(new)}"
    everything = subprocess.run(["qpdf", "--qdf", "--object-streams=disable", after_path, "-"], check=True,
                                capture_output=True).stdout
    for secret in SECRETS:
        assert secret not in everything, f"{secret} is left in the file"
    with tempfile.TemporaryDirectory() as directory:
        assert render(before_path, directory, "before") == render(after_path, directory, "after"), \
            "the page draws otherwise"
    print("ok")


def exif_tags(jpeg):
    # What exiftool reads of the author and the place in a picture's file.
    with tempfile.NamedTemporaryFile(suffix=".jpg") as f:
        f.write(jpeg)
        f.flush()
        return subprocess.run(["exiftool", "-s", "-s", "-s", "-Artist", "-GPSLatitude", "-SerialNumber", f.name],
                              check=True, capture_output=True, text=True).stdout.strip()


def judge_filtered(before_path, after_path):
    before, after = pictures(before_path), pictures(after_path)
    for name in ("/A", "/B"):
        old, new = Image.open(io.BytesIO(before[name])), Image.open(io.BytesIO(after[name]))
        assert old.tobytes() == new.tobytes(), f"{name}: the decoded samples differ"
        assert old.info.get("icc_profile") == new.info.get("icc_profile"), f"{name}: the ICC profile changed"
        assert exif_tags(new := after[name]) == "", f"{name}: exiftool reads {exif_tags(new)}"
        for secret in SECRETS:
            assert secret not in after[name], f"{name}: {secret} is left"
    assert after["/C"] == before["/C"], "the fragmented JPEG 2000 file changed"
    everything = subprocess.run(["qpdf", "--qdf", "--object-streams=disable", after_path, "-"], check=True,
                                capture_output=True).stdout
    for secret in SECRETS:
        if secret not in before["/C"]:
            assert secret not in everything, f"{secret} is left in the file"
    with tempfile.TemporaryDirectory() as directory:
        assert render(before_path, directory, "before") == render(after_path, directory, "after"), \
            "the page draws otherwise"
    print("ok")


def render(path, directory, stem):
    subprocess.run(["pdftoppm", "-r", "72", path, f"{directory}/{stem}"], check=True)
    return open(f"{directory}/{stem}-1.ppm", "rb").read()


def judge(before_path, after_path):
    before, after = pictures(before_path), pictures(after_path)
    assert sorted(before) == sorted(after), (sorted(before), sorted(after))
    for name in before:
        old, new = Image.open(io.BytesIO(before[name])), Image.open(io.BytesIO(after[name]))
        assert old.mode == new.mode and old.size == new.size, name
        assert old.tobytes() == new.tobytes(), f"{name}: the decoded samples differ"
        assert old.info.get("icc_profile") == new.info.get("icc_profile"), f"{name}: the ICC profile changed"
        assert ("adobe" in old.info) == ("adobe" in new.info), f"{name}: the Adobe segment changed"
        if name != "/C":
            assert len(new.getexif()) == 0, f"{name}: Exif is left"
        for secret in SECRETS:
            assert secret not in after[name], f"{name}: {secret} is left"
    everything = open(after_path, "rb").read()
    for secret in SECRETS:
        assert secret not in everything, f"{secret} is left in the file"
    with tempfile.TemporaryDirectory() as directory:
        assert render(before_path, directory, "before") == render(after_path, directory, "after"), \
            "the page draws otherwise"
    print("ok")


def scripted(locked):
    inner = pikepdf.new()
    inner.add_blank_page()
    inner.Root.OpenAction = pikepdf.Dictionary(S=pikepdf.Name.JavaScript, JS=pikepdf.String("app.alert('Innersecret')"))
    data = io.BytesIO()
    inner.save(data, encryption=pikepdf.Encryption(user="u", owner="o") if locked else False)
    if locked:
        # Nothing opens it without the password.
        try:
            pikepdf.open(io.BytesIO(data.getvalue()))
            raise AssertionError("the attached PDF opens without its password")
        except pikepdf.PasswordError:
            pass
    return data.getvalue()


def attached(out, variant):
    if variant == "nested":
        middle = pikepdf.new()
        middle.add_blank_page()
        middle.attachments["deep.pdf"] = pikepdf.AttachedFileSpec(middle, scripted(True), filename="deep.pdf")
        written = io.BytesIO()
        middle.save(written)
        data = written.getvalue()
    else:
        data = scripted(variant == "locked")
    pdf = pikepdf.new()
    pdf.add_blank_page()
    pdf.attachments["inner.pdf"] = pikepdf.AttachedFileSpec(pdf, data, filename="inner.pdf")
    if variant == "link":
        pdf.pages[0].Annots = pdf.make_indirect(pikepdf.Array([pdf.make_indirect(pikepdf.Dictionary(
            Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.Link, Rect=[10, 10, 100, 30],
            A=pikepdf.Dictionary(S=pikepdf.Name.URI, URI=pikepdf.String("https://example.com/"))))]))
    pdf.save(out)


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2])
    elif sys.argv[1] == "judge":
        judge(sys.argv[2], sys.argv[3])
    elif sys.argv[1] == "filtered":
        filtered(sys.argv[2])
    elif sys.argv[1] == "judge-filtered":
        judge_filtered(sys.argv[2], sys.argv[3])
    elif sys.argv[1] == "inline":
        inline(sys.argv[2])
    elif sys.argv[1] == "judge-inline":
        judge_inline(sys.argv[2], sys.argv[3])
    elif sys.argv[1] == "attached":
        attached(sys.argv[2], sys.argv[3] if len(sys.argv) > 3 else "")
