# Two pages, written to the path given: the first plain, the second drawing
# a chain of forms inside one another (60 unless a depth is given), each
# showing its level as "LevelN"; 60 is deeper than the export's text reader
# follows.
import sys

path = sys.argv[1]
depth = int(sys.argv[2]) if len(sys.argv) > 2 else 60


def stream(entries, data):
    return b"<< %s /Length %d >>\nstream\n%s\nendstream" % (entries, len(data), data)


body = [
    b"<< /Type /Catalog /Pages 2 0 R >>",
    b"<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
    b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 842] /Resources << /Font << /F1 5 0 R >> >> /Contents 6 0 R >>",
    b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 842]"
    b" /Resources << /Font << /F1 5 0 R >> /XObject << /X 8 0 R >> >> /Contents 7 0 R >>",
    b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
    stream(b"", b"BT /F1 12 Tf 72 760 Td (Plain first page) Tj ET"),
    stream(b"", b"BT /F1 10 Tf 300 820 Td (Top of the page) Tj ET /X Do"),
]
# Form `level` is object 7 + level; the one it draws is the next object.
for level in range(1, depth + 1):
    data = b"BT /F1 10 Tf 20 %d Td (Level%d) Tj ET" % (800 - level * 12, level)
    resources = b"/Font << /F1 5 0 R >>"
    if level < depth:
        data += b" /X Do"
        resources += b" /XObject << /X %d 0 R >>" % (8 + level)
    body.append(stream(b"/Type /XObject /Subtype /Form /BBox [0 0 612 842] /Resources << %s >>" % resources, data))

out = bytearray(b"%PDF-1.7\n")
offsets = []
for n, obj in enumerate(body, 1):
    offsets.append(len(out))
    out += b"%d 0 obj\n" % n + obj + b"\nendobj\n"
xref = len(out)
out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(body) + 1)
for o in offsets:
    out += b"%010d 00000 n \n" % o
out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(body) + 1, xref)
with open(path, "wb") as f:
    f.write(out)
