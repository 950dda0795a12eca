#!/usr/bin/python3
"""Signed base files and incremental updates of them made by outside writers,
for the change-analysis table of the varnosta-sign tests.

Usage: make_change_rows.py OUTDIR

Writes OUTDIR/base.pdf (one approval signature made with `openssl cms` into
a placeholder), OUTDIR/certified-P.pdf for the DocMDP levels 1 to 3, and
OUTDIR/ROW-BASE.pdf for every update row, each starting with its base's
bytes. OUTDIR/rows.txt lists "ROW BASE LENGTH" for each made row.
"""
import os
import subprocess
import sys

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
PLACEHOLDER = 8192  # bytes of CMS the Contents string can take


def run(*args, **kw):
    return subprocess.run(args, check=True, capture_output=True, **kw)


key = os.path.join(out, "key.pem")
cert = os.path.join(out, "cert.pem")
if not os.path.exists(cert):
    run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
        "-subj", "/CN=Change Table Signer", "-days", "3650",
        "-addext", "keyUsage=digitalSignature,nonRepudiation")


def build(level, variant=None):
    """A one-page form with a signature field, a text field and a comment;
    the signature dictionary certifies at `level` when it is given. The
    variant "past-end" leaves the page's content stream out of the body and
    points its table entry past the end of the signed file (where the
    row's update puts it); "store" adds a /DSS whose VRI dictionaries hold
    direct arrays of 10,000 strings."""
    reference = ""
    perms = ""
    if level is not None:
        reference = ("/Reference [<< /Type /SigRef /TransformMethod /DocMDP /TransformParams "
                     "<< /Type /TransformParams /P %d /V /1.2 >> >>]" % level)
        perms = "/Perms << /DocMDP 9 0 R >>"
    content = b"BT /Helv 12 Tf 20 150 Td (Signed page) Tj ET\n"
    bodies = [
        b"<< /Type /Catalog /Pages 2 0 R /AcroForm 6 0 R " + perms.encode() + b" >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R "
        b"/Resources << /Font << /Helv 5 0 R >> >> /Annots [7 0 R 8 0 R 10 0 R] >>",
        b"<< /Length %d >>\nstream\n" % len(content) + content + b"endstream",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        b"<< /Fields [7 0 R 8 0 R] /SigFlags 3 /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 5 0 R >> >> >>",
        b"<< /Type /Annot /Subtype /Widget /FT /Sig /T (Signature1) /V 9 0 R /Rect [20 20 140 60] "
        b"/P 3 0 R /F 4 >>",
        b"<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /Rect [160 20 280 40] /P 3 0 R /F 4 "
        b"/DA (/Helv 10 Tf 0 g) >>",
        b"<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached "
        b"/ByteRange [0 ********** ********** **********] /Contents <" + b"0" * (2 * PLACEHOLDER) + b"> "
        + reference.encode() + b" /M (D:20250101000000Z) >>",
        b"<< /Type /Annot /Subtype /Text /Rect [200 150 220 170] /Contents (A note) /P 3 0 R >>",
    ]
    if variant == "store":
        bodies[0] = bodies[0].replace(b" >>", b" /DSS 11 0 R >>", 1)
        bodies.append(b"<< /VRI 12 0 R >>")
        bodies.append(b"<< " + b" ".join(b"/K%d %d 0 R" % (i, 13 + i) for i in range(STORE_ENTRIES)) + b" >>")
        for _ in range(STORE_ENTRIES):
            bodies.append(b"<< /Type /VRI /TU [" + STORE_STRINGS + b"] >>")
    data = b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n"
    offsets = []
    for number, body in enumerate(bodies, 1):
        offsets.append(len(data))
        if variant == "past-end" and number == 4:
            continue
        data += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(data)
    tail = (b"trailer\n<< /Size %d /Root 1 0 R /ID [<00112233445566778899AABBCCDDEEFF> "
            b"<00112233445566778899AABBCCDDEEFF>] >>\nstartxref\n%d\n%%%%EOF\n" % (len(bodies) + 1, xref))
    if variant == "past-end":
        # The entry of object 4 points a little past the end of this file.
        offsets[3] = xref + len(b"xref\n0 %d\n" % (len(bodies) + 1)) + 20 * (len(bodies) + 1) + len(tail) + 8
    data += b"xref\n0 %d\n0000000000 65535 f \n" % (len(bodies) + 1)
    for offset in offsets:
        data += b"%010d 00000 n \n" % offset
    data += tail
    if variant == "past-end":
        assert offsets[3] == len(data) + 8
    # Fill the byte range, then sign the bytes it names into the placeholder.
    start = data.index(b"/Contents <" + b"0" * 16) + len(b"/Contents ")
    end = start + 2 + 2 * PLACEHOLDER
    ranges = b"0 %010d %010d %010d" % (start, end, len(data) - end)
    marker = b"0 ********** ********** **********"
    data = data.replace(marker, ranges[:len(marker)].ljust(len(marker)), 1)
    signed = data[:start] + data[end:]
    cms = subprocess.run(["openssl", "cms", "-sign", "-binary", "-signer", cert, "-inkey", key, "-outform", "DER",
                          "-md", "sha256", "-nosmimecap"], input=signed, check=True, capture_output=True).stdout
    assert len(cms) <= PLACEHOLDER
    hexed = cms.hex().upper().encode().ljust(2 * PLACEHOLDER, b"0")
    return data[:start + 1] + hexed + data[end - 1:]


STORE_ENTRIES = 3
STORE_STRINGS = b" ".join(b"(s%d)" % i for i in range(10000))
REVERSED_STRINGS = b" ".join(b"(s%d)" % i for i in reversed(range(10000)))
bases = {"base": build(None)}
for level in (1, 2, 3):
    bases["certified-%d" % level] = build(level)
for name, data in bases.items():
    with open(os.path.join(out, name + ".pdf"), "wb") as f:
        f.write(data)

SCRIPTS = {
    "add-text": """
var page = doc.loadPage(0);
var a = page.createAnnotation("Text");
a.setRect([40, 150, 60, 170]); a.setContents("added"); a.update();
""",
    "add-link": """
var page = doc.loadPage(0);
page.createLink([40, 100, 120, 120], "https://example.org/");
""",
    "delete-annotation": """
var page = doc.loadPage(0);
var annots = page.getAnnotations();
page.deleteAnnotation(annots[annots.length - 1]);
""",
    "fill-text": """
var page = doc.loadPage(0);
var widgets = page.getWidgets();
for (var i = 0; i < widgets.length; ++i) {
  if (widgets[i].getFieldType() == "text") { widgets[i].setTextValue("Filled"); widgets[i].update(); }
}
""",
    "add-page": """
var page = doc.addPage([0, 0, 300, 200], 0, null, "");
doc.insertPage(-1, page);
""",
    "rotate-page": """
doc.findPage(0).put("Rotate", 90);
""",
    "replace-content": """
doc.findPage(0).put("Contents", doc.addStream("0 0 m 300 200 l S\\n", null));
""",
}

rows = []
for base_name, data in bases.items():
    base_path = os.path.join(out, base_name + ".pdf")
    for row, body in SCRIPTS.items():
        script = os.path.join(out, row + ".js")
        with open(script, "w") as f:
            f.write("var doc = new PDFDocument(scriptArgs[0]);\n" + body + "doc.save(scriptArgs[1], \"incremental\");\n")
        target = os.path.join(out, "%s-%s.pdf" % (row, base_name))
        result = subprocess.run(["mutool", "run", script, base_path, target], capture_output=True)
        if result.returncode != 0 or not os.path.exists(target):
            sys.stderr.write("mutool failed on %s: %s\n" % (row, result.stderr.decode(errors="replace")))
            sys.exit(1)
        rows.append((row, base_name, len(data)))


def append(data, objects):
    """An incremental update of `data` with the objects given (number to
    body), a table with one subsection per object and a trailer with /Prev."""
    prev = int(data[data.rindex(b"startxref") + 9:].split()[0])
    size = int(data[data.rindex(b"/Size") + 5:].split()[0])
    out = data
    offsets = {}
    for number, body in sorted(objects.items()):
        offsets[number] = len(out)
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
        size = max(size, number + 1)
    xref = len(out)
    out += b"xref\n"
    for number, offset in sorted(offsets.items()):
        out += b"%d 1\n%010d 00000 n \n" % (number, offset)
    out += (b"trailer\n<< /Size %d /Root 1 0 R /Prev %d /ID [<00112233445566778899AABBCCDDEEFF> "
            b"<00112233445566778899AABBCCDDEEFF>] >>\nstartxref\n%d\n%%%%EOF\n" % (size, prev, xref))
    return out


# The test's own updates of the approval-signed file.
catalog = b"<< /Type /Catalog /Pages 2 0 R /AcroForm 6 0 R %s >>"
certificate = open(cert, "rb").read()
OWN = {
    "security-store": {
        1: catalog % b"/DSS 11 0 R",
        11: b"<< /Certs [12 0 R] /VRI << /0123ABCD << /Cert [12 0 R] >> >> >>",
        12: b"<< /Length %d >>\nstream\n" % len(certificate) + certificate + b"\nendstream",
    },
    "changed-perms": {1: catalog % b"/Perms << /DocMDP 9 0 R >>"},
    "metadata": {
        1: catalog % b"/Metadata 11 0 R",
        11: b"<< /Type /Metadata /Subtype /XML /Length 12 >>\nstream\n<x:xmpmeta/>\nendstream",
    },
}
for row, objects in OWN.items():
    with open(os.path.join(out, "%s-base.pdf" % row), "wb") as f:
        f.write(append(bases["base"], objects))
    rows.append((row, "base", len(bases["base"])))


def own_row(row, base_name, data):
    with open(os.path.join(out, "%s-%s.pdf" % (row, base_name)), "wb") as f:
        f.write(data)
    rows.append((row, base_name, len(bases.get(base_name) or extra_bases[base_name])))


# Bases of one row each, beside the four the outside writers update.
extra_bases = {}

# An update whose table lists the page's content stream twice, the second
# time at another offset.
base = bases["base"]
prev = int(base[base.rindex(b"startxref") + 9:].split()[0])
content_offset = base.index(b"\n4 0 obj\n") + 1
other_offset = base.index(b"\n5 0 obj\n") + 1
xref = len(base)
own_row("listed-twice", "base", base + b"xref\n4 1\n%010d 00000 n \n4 1\n%010d 00000 n \n" % (content_offset, other_offset)
        + b"trailer\n<< /Size 11 /Root 1 0 R /Prev %d /ID [<00112233445566778899AABBCCDDEEFF> "
          b"<00112233445566778899AABBCCDDEEFF>] >>\nstartxref\n%d\n%%%%EOF\n" % (prev, xref))

# The first mend: the signed table's entry of the content stream points past
# the signed end, and the update's bytes supply an object there.
extra_bases["past-end"] = build(None, "past-end")
base = extra_bases["past-end"]
content = b"0 0 m 300 200 l S\n"
data = base + b"\n" * 8 + b"4 0 obj\n<< /Length %d >>\nstream\n" % len(content) + content + b"endstream\nendobj\n"
prev = int(base[base.rindex(b"startxref") + 9:].split()[0])
xref = len(data)
own_row("entry-past-end", "past-end", data + b"xref\n0 1\n0000000000 65535 f \n"
        + b"trailer\n<< /Size 11 /Root 1 0 R /Prev %d /ID [<00112233445566778899AABBCCDDEEFF> "
          b"<00112233445566778899AABBCCDDEEFF>] >>\nstartxref\n%d\n%%%%EOF\n" % (prev, xref))

# The second mend: store dictionaries changed in place, each array of
# 10,000 strings reversed, which the comparison budget cuts short.
extra_bases["store"] = build(None, "store")
own_row("hostile-store", "store", append(extra_bases["store"], {
    13 + i: b"<< /Type /VRI /TU [" + REVERSED_STRINGS + b"] >>" for i in range(STORE_ENTRIES)}))

# A second signature by pdfsig from an NSS database.
nss = os.path.join(out, "nss")
os.makedirs(nss, exist_ok=True)
p12 = os.path.join(out, "signer.p12")
run("openssl", "pkcs12", "-export", "-inkey", key, "-in", cert, "-out", p12, "-passout", "pass:secret",
    "-name", "signer")
if not os.path.exists(os.path.join(nss, "cert9.db")):
    run("certutil", "-N", "-d", "sql:" + nss, "--empty-password")
run("pk12util", "-i", p12, "-d", "sql:" + nss, "-W", "secret")
for base_name, data in bases.items():
    target = os.path.join(out, "second-signature-%s.pdf" % base_name)
    result = subprocess.run(["pdfsig", "-add-signature", "-nssdir", "sql:" + nss, "-nick", "signer",
                             "-new-signature-field-name", "Signature2", "-digest", "SHA256",
                             os.path.join(out, base_name + ".pdf"), target], capture_output=True)
    if result.returncode != 0:
        sys.stderr.write("pdfsig failed: %s\n" % result.stderr.decode(errors="replace"))
        sys.exit(1)
    rows.append(("second-signature", base_name, len(data)))

with open(os.path.join(out, "rows.txt"), "w") as f:
    for row, base_name, length in rows:
        f.write("%s %s %d\n" % (row, base_name, length))
