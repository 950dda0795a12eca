#!/usr/bin/python3
"""Makes a certified form with outside tools only: pikepdf writes a page with
a text field (Helvetica in WinAnsi) and a certification signature field
(DocMDP, P 2: filling the form only), openssl makes a throwaway certificate
and the detached CMS signature over the byte range.

formulario_certificado.py OUT.pdf [unsigned]
    with "unsigned", the same form without the signature field.
"""
import os
import subprocess
import sys
import tempfile

import pikepdf

PLACEHOLDER = 8192


def main(out, unsigned=False):
    work = tempfile.mkdtemp()
    key, cert = os.path.join(work, "k.pem"), os.path.join(work, "c.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=Certificador Teste",
                    "-days", "3650", "-keyout", key, "-out", cert], check=True, capture_output=True)
    pdf = pikepdf.new()
    helv = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1,
                                                BaseFont=pikepdf.Name.Helvetica,
                                                Encoding=pikepdf.Name.WinAnsiEncoding))
    page = pdf.add_blank_page(page_size=(612, 792))
    page.obj.Resources = pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=helv))
    page.obj.Contents = pdf.make_stream(b"BT /F1 12 Tf 72 700 Td (Formulario certificado) Tj ET")
    text = pdf.make_indirect(pikepdf.Dictionary(
        Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.Widget, FT=pikepdf.Name.Tx, T="nome", F=4,
        DA="/Helv 12 Tf 0 g", Rect=[72, 600, 372, 624], P=page.obj))
    signature = pdf.make_indirect(pikepdf.Dictionary(
        Type=pikepdf.Name.Sig, Filter=pikepdf.Name("/Adobe.PPKLite"), SubFilter=pikepdf.Name("/adbe.pkcs7.detached"),
        M="D:20260101120000Z",
        Reference=[pikepdf.Dictionary(Type=pikepdf.Name.SigRef, TransformMethod=pikepdf.Name.DocMDP,
                                      TransformParams=pikepdf.Dictionary(Type=pikepdf.Name.TransformParams, P=2,
                                                                         V=pikepdf.Name("/1.2")))],
        ByteRange=[0, 1000000000, 1000000000, 1000000000],
        Contents=pikepdf.String(b"\0" * PLACEHOLDER)))
    seal = pdf.make_indirect(pikepdf.Dictionary(
        Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.Widget, FT=pikepdf.Name.Sig, T="certificacao", F=132,
        Rect=[0, 0, 0, 0], P=page.obj, V=signature))
    if unsigned:
        page.obj.Annots = pdf.make_indirect([text])
        pdf.Root.AcroForm = pikepdf.Dictionary(Fields=[text], DA="/Helv 12 Tf 0 g",
                                               DR=pikepdf.Dictionary(Font=pikepdf.Dictionary(Helv=helv)))
        pdf.save(out)
        return
    page.obj.Annots = pdf.make_indirect([text, seal])
    pdf.Root.AcroForm = pikepdf.Dictionary(Fields=[text, seal], SigFlags=3, DA="/Helv 12 Tf 0 g",
                                           DR=pikepdf.Dictionary(Font=pikepdf.Dictionary(Helv=helv)))
    pdf.Root.Perms = pikepdf.Dictionary(DocMDP=signature)
    unsigned = os.path.join(work, "u.pdf")
    pdf.save(unsigned, object_stream_mode=pikepdf.ObjectStreamMode.disable, compress_streams=False,
             static_id=True)
    data = bytearray(open(unsigned, "rb").read())
    hole = data.index(b"<" + b"00" * PLACEHOLDER + b">")
    after = hole + 2 + 2 * PLACEHOLDER
    marker = data.index(b"/ByteRange [ 0 1000000000 1000000000 1000000000 ]")
    ranges = "/ByteRange [ 0 %d %d %d ]" % (hole, after, len(data) - after)
    old = b"/ByteRange [ 0 1000000000 1000000000 1000000000 ]"
    data[marker:marker + len(old)] = ranges.encode().ljust(len(old))
    signed_part = os.path.join(work, "part")
    with open(signed_part, "wb") as f:
        f.write(data[:hole] + data[after:])
    der = subprocess.run(["openssl", "cms", "-sign", "-binary", "-md", "sha256", "-outform", "DER", "-in", signed_part,
                          "-signer", cert, "-inkey", key], check=True, capture_output=True).stdout
    assert len(der) <= PLACEHOLDER
    data[hole + 1:hole + 1 + 2 * len(der)] = der.hex().encode()
    with open(out, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main(sys.argv[1], len(sys.argv) > 2 and sys.argv[2] == "unsigned")
