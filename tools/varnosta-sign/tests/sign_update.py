#!/usr/bin/python3
"""Signs a PDF as an incremental update, as an outside signer would, for the
tests that judge validation on the shapes of real files: the update adds a
signature field on the first page (or fills the empty signature field
named), rewrites what points to it (the page or its /Annots array, the
form, the catalog) and ends with a cross-reference section of the kind the
file's last one is (a table, or a stream). Strings of an encrypted file
are encrypted with its key (RC4, AES-128 or AES-256); the signature value
is made with `openssl cms` and written into /Contents.

  sign_update.py IN OUT CADIR [--password P] [--field NAME] [--docmdp P]

CADIR holds signer-rsa.pem, rsa.key and inter.pem. Beside OUT it writes
OUT.signed (the bytes the range covers) and OUT.cms (the signature)."""
import argparse
import hashlib
import os
import subprocess

import pikepdf
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

parser = argparse.ArgumentParser()
parser.add_argument("input")
parser.add_argument("output")
parser.add_argument("ca")
parser.add_argument("--password", default="")
parser.add_argument("--field")
parser.add_argument("--docmdp", type=int)
args = parser.parse_args()
PLACEHOLDER = 8192  # bytes of CMS the Contents string can take

data = open(args.input, "rb").read()
pdf = pikepdf.open(args.input, password=args.password)
encryption = pdf.encryption if pdf.is_encrypted else None


def string_method():
    # pikepdf names no method for the RC4 handlers before crypt filters.
    return encryption.string_method.name if encryption.V >= 4 else "rc4"


def encrypt(text, number, generation):
    """TEXT encrypted for the object (ISO 32000-2, 7.6.3)."""
    if encryption is None or string_method() == "none":
        return text
    key = encryption.encryption_key
    method = string_method()
    if method != "aesv3":
        salt = b"sAlT" if method == "aes" else b""
        key = hashlib.md5(key + number.to_bytes(3, "little") + generation.to_bytes(2, "little") + salt).digest()
        key = key[:min(len(encryption.encryption_key) + 5, 16)]
    if method == "rc4":
        cipher = Cipher(algorithms.ARC4(key), mode=None).encryptor()
        return cipher.update(text) + cipher.finalize()
    iv = os.urandom(16)
    pad = 16 - len(text) % 16
    cipher = Cipher(algorithms.AES(key), modes.CBC(iv)).encryptor()
    return iv + cipher.update(text + bytes([pad]) * pad) + cipher.finalize()


# Names that stand for the new objects until their numbers are written.
SIGNATURE = pikepdf.Name("/SignatureValueHere")
WIDGET = pikepdf.Name("/SignatureWidgetHere")


def write(value, number, generation):
    """VALUE as PDF syntax inside object NUMBER, references kept."""
    if isinstance(value, pikepdf.Page):
        value = value.obj
    if isinstance(value, pikepdf.Object) and value.is_indirect:
        return b"%d %d R" % value.objgen
    return body(value, number, generation)


def body(value, number, generation):
    if isinstance(value, pikepdf.Dictionary):
        return b"<<" + b"".join(k.encode() + b" " + write(v, number, generation) + b"\n" for k, v in value.items()) + b">>"
    if isinstance(value, pikepdf.Array):
        return b"[" + b" ".join(write(v, number, generation) for v in value) + b"]"
    if isinstance(value, pikepdf.String):
        return b"<" + encrypt(bytes(value), number, generation).hex().encode() + b">"
    if isinstance(value, pikepdf.Name):
        return str(value).encode()
    if isinstance(value, bool):
        return b"true" if value else b"false"
    if isinstance(value, int):
        return b"%d" % value
    if value is None:
        return b"null"
    if isinstance(value, pikepdf.Object):
        return value.unparse()
    return str(value).encode()  # a real number


startxref = data.rindex(b"startxref")
previous = int(data[startxref + 9:].split()[0])
# A repaired file's startxref may point anywhere: a table only where it says.
table = data[previous:previous + 4] == b"xref"
size = int(pdf.trailer.Size)
changed = {}  # (number, generation) to the object written anew


def allocate():
    global size
    size += 1
    return size - 1


signature = allocate()
root = pdf.Root
widget = None
if args.field:
    def find(fields):
        for field in fields:
            if field.get("/Kids") is not None:
                found = find(field.Kids)
                if found is not None:
                    return found
            elif str(field.get("/T", "")) == args.field:
                return field
        return None
    field = find(root.AcroForm.Fields)
    if field is None:
        raise SystemExit("no field " + args.field)
    field.V = SIGNATURE
    changed[field.objgen] = field
else:
    widget = allocate()
    page = pdf.pages[0].obj
    annots = page.get("/Annots")
    if annots is not None and annots.is_indirect:
        annots.append(WIDGET)
        changed[annots.objgen] = annots
    else:
        page.Annots = pikepdf.Array((list(annots) if annots is not None else []) + [WIDGET])
        changed[page.objgen] = page
    if root.get("/AcroForm") is None:
        root.AcroForm = pikepdf.Dictionary(Fields=pikepdf.Array([]))
    form = root.AcroForm
    if form.get("/Fields") is None:
        form.Fields = pikepdf.Array([])
    form.Fields.append(WIDGET)
    form.SigFlags = 3
    if form.Fields.is_indirect:
        changed[form.Fields.objgen] = form.Fields
    changed[form.objgen if form.is_indirect else root.objgen] = form if form.is_indirect else root
reference = b""
if args.docmdp:
    reference = (b"/Reference [<< /Type /SigRef /TransformMethod /DocMDP /TransformParams << /Type /TransformParams "
                 b"/P %d /V /1.2 >> >>] " % args.docmdp)
    root.Perms = pikepdf.Dictionary(DocMDP=SIGNATURE)
    changed[root.objgen] = root

out = bytearray(data)
if not out.endswith((b"\n", b"\r")):
    out += b"\n"
offsets = {}


def emit(number, generation, text):
    offsets[number] = (len(out), generation)
    out.extend(b"%d %d obj\n" % (number, generation) + text + b"\nendobj\n")


MARKER = b"0 ********** ********** **********"
emit(signature, 0, b"<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached " + reference +
     b"/ByteRange [" + MARKER + b"] /Contents <" + b"0" * (2 * PLACEHOLDER) + b"> >>")
for (number, generation), value in sorted(changed.items()):
    text = body(value, number, generation).replace(str(SIGNATURE).encode(), b"%d 0 R" % signature)
    if widget is not None:
        text = text.replace(str(WIDGET).encode(), b"%d 0 R" % widget)
    emit(number, generation, text)
if widget is not None:
    name = encrypt(b"Signature%d" % widget, widget, 0).hex().encode()
    emit(widget, 0, b"<< /Type /Annot /Subtype /Widget /FT /Sig /T <%s> /Rect [0 0 0 0] /F 132 /P %d %d R /V %d 0 R >>"
         % (name, *pdf.pages[0].obj.objgen, signature))

trailer = b""
for key in ("/Root", "/Info", "/Encrypt"):
    if pdf.trailer.get(key) is not None:
        trailer += b" %s %d %d R" % (key.encode(), *pdf.trailer.get(key).objgen)
if pdf.trailer.get("/ID") is not None:
    ids = pdf.trailer.ID
    trailer += b" /ID [<%s> <%s>]" % (bytes(ids[0]).hex().encode(), bytes(ids[1]).hex().encode())
xref = len(out)
if table:
    out += b"xref\n"
    for number, (offset, generation) in sorted(offsets.items()):
        out += b"%d 1\n%010d %05d n \n" % (number, offset, generation)
    out += b"trailer\n<< /Size %d /Prev %d%s >>\nstartxref\n%d\n%%%%EOF\n" % (size, previous, trailer, xref)
else:
    stream_number = allocate()
    offsets[stream_number] = (xref, 0)
    rows = sorted(offsets.items())
    entries = b"".join(b"\x01" + o.to_bytes(4, "big") + g.to_bytes(2, "big") for _, (o, g) in rows)
    index = b" ".join(b"%d 1" % number for number, _ in rows)
    out += (b"%d 0 obj\n<< /Type /XRef /Size %d /Prev %d /W [1 4 2] /Index [%s]%s /Length %d >>\nstream\n"
            % (stream_number, size, previous, index, trailer, len(entries)) + entries +
            b"\nendstream\nendobj\nstartxref\n%d\n%%%%EOF\n" % xref)

out = bytes(out)
start = out.rindex(b"/Contents <" + b"0" * 16) + len(b"/Contents ")
end = start + 2 + 2 * PLACEHOLDER
at = out.rindex(MARKER)
out = out[:at] + b"0 %010d %010d %010d" % (start, end, len(out) - end) + out[at + len(MARKER):]
signed = out[:start] + out[end:]
with open(args.output + ".signed", "wb") as f:
    f.write(signed)
subprocess.run(["openssl", "cms", "-sign", "-binary", "-in", args.output + ".signed", "-signer",
                os.path.join(args.ca, "signer-rsa.pem"), "-inkey", os.path.join(args.ca, "rsa.key"), "-certfile",
                os.path.join(args.ca, "inter.pem"), "-outform", "DER", "-out", args.output + ".cms", "-nosmimecap",
                "-md", "sha256"], check=True)
contents = open(args.output + ".cms", "rb").read().hex().upper().encode()
assert len(contents) <= 2 * PLACEHOLDER
with open(args.output, "wb") as f:
    f.write(out[:start + 1] + contents.ljust(2 * PLACEHOLDER, b"0") + out[end - 1:])
