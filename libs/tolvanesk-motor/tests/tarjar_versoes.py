#!/usr/bin/env python3
"""Files whose last version no longer shows a name an earlier one showed.

  tarjar_versoes.py KIND OUT
  tarjar_versoes.py objetos FILE WORD   (how many objects hold WORD, streams decoded)

KIND is "apagado" (an incremental update took the name out of the page),
"assinado" (the same under a signature field with a signed value),
"direitos" (the same in a form whose only signature is its usage rights) or
"sem_nome" (an update that changed the page, the name never on it). The
earlier page content is compressed, so the name's letters are in no byte of
the file as written."""
import sys
import zlib


def stream(number, data, compress):
    if compress:
        data = zlib.compress(data)
        head = b"<< /Length %d /Filter /FlateDecode >>" % len(data)
    else:
        head = b"<< /Length %d >>" % len(data)
    return b"%d 0 obj\n" % number + head + b"\nstream\n" + data + b"\nendstream\nendobj\n"


def page_text(*lines):
    ops = b"BT /F1 14 Tf 72 720 Td 18 TL "
    for line in lines:
        ops += b"(" + line.encode("latin-1") + b") ' "
    return ops + b"ET"


def build(kind):
    signed = kind == "assinado"
    first = page_text("Contrato de Maria Silva", "Texto publico") if kind != "sem_nome" else page_text("Texto publico")
    acro = b" /AcroForm 6 0 R" if signed else b" /Perms << /UR3 6 0 R >>" if kind == "direitos" else b""
    objects = {
        1: b"<< /Type /Catalog /Pages 2 0 R" + acro + b" >>",
        2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        3: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R"
        b" /Resources << /Font << /F1 5 0 R >> >>" + (b" /Annots [7 0 R]" if signed else b"") + b" >>",
        5: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    }
    if signed:
        objects[6] = b"<< /Fields [7 0 R] /SigFlags 3 >>"
        objects[7] = (b"<< /Type /Annot /Subtype /Widget /FT /Sig /T (Assinatura) /Rect [0 0 0 0] /P 3 0 R"
                      b" /V 8 0 R >>")
        objects[8] = (b"<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached"
                      b" /ByteRange [0 10 20 10] /Contents <3082000000> >>")
    if kind == "direitos":
        objects[6] = (b"<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.sha1"
                      b" /Reference [<< /Type /SigRef /TransformMethod /UR3 /TransformParams"
                      b" << /Type /TransformParams /V /2.2 /Form [/FillIn] >> >>]"
                      b" /ByteRange [0 10 20 10] /Contents <3082000000> >>")
    out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}
    count = max(list(objects) + [4]) + 1
    for number in range(1, count):
        offsets[number] = len(out)
        if number == 4:
            out += stream(4, first, True)
        else:
            out += b"%d 0 obj\n" % number + objects[number] + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % count
    for number in range(1, count):
        out += b"%010d 00000 n \n" % offsets[number]
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (count, xref)
    # The update: the page's content again, without the name.
    at = len(out)
    out += stream(4, page_text("Texto publico", "Segunda versao"), False)
    second = len(out)
    out += b"xref\n0 1\n0000000000 65535 f \n4 1\n%010d 00000 n \n" % at
    out += b"trailer\n<< /Size %d /Root 1 0 R /Prev %d >>\nstartxref\n%d\n%%%%EOF\n" % (count, xref, second)
    return bytes(out)


def objects_holding(path, word):
    import pikepdf
    held = 0
    with pikepdf.open(path) as pdf:
        for obj in pdf.objects:
            if isinstance(obj, pikepdf.Stream):
                data = obj.read_bytes() + obj.stream_dict.unparse()
            elif isinstance(obj, pikepdf.Object):
                data = obj.unparse()
            else:
                data = str(obj).encode()
            held += word.encode() in data
    return held


if __name__ == "__main__":
    if sys.argv[1] == "objetos":
        print(objects_holding(sys.argv[2], sys.argv[3]))
        sys.exit(0)
    with open(sys.argv[2], "wb") as f:
        f.write(build(sys.argv[1]))
