#!/usr/bin/python3
"""Signed PDFs for the validation tests of varnosta-sign, made with outside
tools only: a throwaway CA (openssl under faketime), signatures made with
`openssl cms` into a placeholder PDF whose signature widget has a layered
appearance (n0 to n4 in a frame form), Ed25519 and the embedded timestamp
assembled with python3-asn1crypto, timestamps from `openssl ts`, CRLs from
`openssl ca -gencrl` and OCSP responses from `openssl ocsp`.

Usage: make_validation_fixtures.py OUTDIR

Writes OUTDIR/NAME.pdf for every fixture and OUTDIR/fixtures.txt with one
line "NAME SIGNED_LENGTH" per file (the end of its first signature's byte
range). The CA is OUTDIR/ca/: root.pem, inter.pem, their keys, the signers,
the timestamp authority and the OCSP responders.
"""
import hashlib
import os
import shutil
import subprocess
import sys

from asn1crypto import algos, cms, core, tsp, x509

out = os.path.abspath(sys.argv[1])
if os.path.exists(out):
    shutil.rmtree(out)
ca = os.path.join(out, "ca")
os.makedirs(ca)
PLACEHOLDER = 16384  # bytes of CMS the Contents string can take
SIGNING_TIME = "2024-03-05 09:07:00"


def run(*args, when=None, cwd=ca, data=None):
    command = list(args)
    if when is not None:
        command = ["faketime", "-f", when] + command
    result = subprocess.run(command, cwd=cwd, input=data, capture_output=True)
    if result.returncode != 0:
        sys.stderr.write("failed: %s\n%s\n" % (" ".join(command), result.stderr.decode(errors="replace")))
        sys.exit(1)
    return result.stdout


def path(name):
    return os.path.join(ca, name)


def read(name):
    with open(path(name), "rb") as f:
        return f.read()


def write(name, data):
    with open(path(name), "wb") as f:
        f.write(data)


# --- the CA -----------------------------------------------------------------

with open(path("ext.cnf"), "w") as f:
    f.write("""
[root]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[inter]
basicConstraints = critical, CA:TRUE, pathlen:0
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[inter_free]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[not_ca]
basicConstraints = critical, CA:FALSE
keyUsage = critical, keyCertSign, digitalSignature
[no_cert_sign]
basicConstraints = critical, CA:TRUE
keyUsage = critical, cRLSign, digitalSignature
[signer]
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature, nonRepudiation
extendedKeyUsage = emailProtection, 1.3.6.1.5.5.7.3.36
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[signer_noakid]
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature, nonRepudiation
extendedKeyUsage = emailProtection
[encipher]
basicConstraints = CA:FALSE
keyUsage = critical, keyEncipherment
[tsa]
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature, nonRepudiation
extendedKeyUsage = critical, timeStamping
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[ocsp]
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = OCSPSigning
[ocsp_noeku]
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature
""")


def key(name, *options):
    if not os.path.exists(path(name + ".key")):
        run("openssl", "genpkey", *options, "-out", name + ".key")


certificate_keys = {}


def certificate(name, subject, issuer, section, start, days, key_name=None, serial=None, v1=False):
    """NAME.pem and NAME.der for the key KEY_NAME (NAME by default), issued
    by ISSUER (itself when None) with the extension section, at START."""
    key_name = key_name or name
    certificate_keys[name] = key_name
    run("openssl", "req", "-new", "-key", key_name + ".key", "-subj", subject, "-out", name + ".csr")
    serial = serial or "0x" + os.urandom(8).hex()
    command = ["openssl", "x509", "-req", "-in", name + ".csr", "-days", str(days), "-set_serial", serial,
               "-out", name + ".pem"]
    if issuer is None:
        command += ["-signkey", key_name + ".key"]
    else:
        command += ["-CA", issuer + ".pem", "-CAkey", certificate_keys[issuer] + ".key"]
    if not v1:
        command += ["-extfile", "ext.cnf", "-extensions", section]
    run(*command, when=start)
    run("openssl", "x509", "-in", name + ".pem", "-outform", "DER", "-out", name + ".der")


key("root", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048")
key("inter", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048")
key("rsa", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048")
key("p256", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256")
key("bp512", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:brainpoolP512r1")
key("p384", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-384")
key("bp256", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:brainpoolP256r1")
key("ed25519", "-algorithm", "ED25519")
key("tsa", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048")
key("ocsp", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256")
key("inter2", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256")

certificate("root", "/C=BR/O=Varnosta Test/CN=Validation Root", None, "root", "2020-01-01 00:00:00", 10950,
            serial="1")
certificate("inter", "/C=BR/O=Varnosta Test/CN=Validation Intermediate", "root", "inter", "2020-01-01 00:00:00",
            3650, serial="2")
for name, key_name in (("signer-rsa", "rsa"), ("signer-p256", "p256"), ("signer-bp512", "bp512"),
                       ("signer-ed25519", "ed25519"), ("signer-revoked", "rsa"), ("signer-ocsp-revoked", "rsa"),
                       ("signer-p384", "p384"), ("signer-bp256", "bp256")):
    certificate(name, "/C=BR/O=Varnosta Test/CN=" + name, "inter", "signer", "2023-01-01 00:00:00", 1825,
                key_name=key_name)
# Expired a year before the signing time.
certificate("signer-expired", "/C=BR/CN=signer-expired", "inter", "signer", "2021-01-01 00:00:00", 700,
            key_name="rsa")
# Valid only from three months after the signing time.
certificate("signer-later", "/C=BR/CN=signer-later", "inter", "signer", "2024-06-01 00:00:00", 1825,
            key_name="rsa")
# A key usage of key encipherment only.
certificate("signer-encipher", "/C=BR/CN=signer-encipher", "inter", "encipher", "2023-01-01 00:00:00", 1825,
            key_name="rsa")
certificate("tsa", "/C=BR/O=Varnosta Test/CN=Validation TSA", "inter", "tsa", "2021-01-01 00:00:00", 3650)
certificate("ocsp", "/C=BR/CN=Validation OCSP", "inter", "ocsp", "2021-01-01 00:00:00", 3650)
certificate("ocsp-noeku", "/C=BR/CN=Validation OCSP without purpose", "inter", "ocsp_noeku",
            "2021-01-01 00:00:00", 3650, key_name="ocsp")

# Chains for `openssl verify`: an intermediate of path length 0 above
# another, one that is no CA, one without keyCertSign, one expired at the
# signing time, and a v1 root.
certificate("chain-inter2", "/CN=Chain Intermediate Below", "inter", "inter_free", "2021-01-01 00:00:00", 3650,
            key_name="inter2")
certificate("chain-leaf2", "/CN=Chain Leaf Below", "chain-inter2", "signer", "2023-01-01 00:00:00", 1825,
            key_name="p256")
certificate("chain-notca", "/CN=Chain Not A CA", "root", "not_ca", "2021-01-01 00:00:00", 3650, key_name="inter2")
certificate("chain-leaf-notca", "/CN=Chain Leaf Of Not A CA", "chain-notca", "signer", "2023-01-01 00:00:00",
            1825, key_name="p256")
certificate("chain-nosign", "/CN=Chain No Cert Sign", "root", "no_cert_sign", "2021-01-01 00:00:00", 3650,
            key_name="inter2")
certificate("chain-leaf-nosign", "/CN=Chain Leaf Of No Cert Sign", "chain-nosign", "signer",
            "2023-01-01 00:00:00", 1825, key_name="p256")
certificate("chain-expired", "/CN=Chain Expired Intermediate", "root", "inter_free", "2021-01-01 00:00:00", 365,
            key_name="inter2")
certificate("chain-leaf-expired", "/CN=Chain Leaf Of Expired", "chain-expired", "signer", "2021-06-01 00:00:00",
            3650, key_name="p256")
certificate("chain-v1root", "/CN=Chain V1 Root", None, None, "2020-01-01 00:00:00", 10950, key_name="inter2",
            serial="3", v1=True)
certificate("chain-leaf-v1", "/CN=Chain Leaf Of V1 Root", "chain-v1root", "signer_noakid", "2023-01-01 00:00:00", 1825,
            key_name="p256")

# The CA database that openssl ca and openssl ocsp answer from.
with open(path("ca.cnf"), "w") as f:
    f.write("""
[ca]
default_ca = inter
[inter]
dir = %s
database = $dir/index.txt
crlnumber = $dir/crlnumber
default_md = sha256
default_crl_days = 30
certificate = $dir/inter.pem
private_key = $dir/inter.key
""" % ca)
write("index.txt", b"")
write("crlnumber", b"01\n")
run("openssl", "ca", "-config", "ca.cnf", "-valid", "signer-rsa.pem", when="2024-01-01 00:00:00")
for revoked in ("signer-revoked", "signer-ocsp-revoked"):
    run("openssl", "ca", "-config", "ca.cnf", "-revoke", revoked + ".pem", "-crl_reason", "keyCompromise",
        when="2024-02-01 10:00:00")


def crl(name, last, following):
    run("openssl", "ca", "-config", "ca.cnf", "-gencrl", "-crl_lastupdate", last, "-crl_nextupdate", following,
        "-out", name + ".pem", when="2024-03-01 00:00:00")
    run("openssl", "crl", "-in", name + ".pem", "-outform", "DER", "-out", name + ".der")


crl("crl-current", "20240301000000Z", "20240401000000Z")
crl("crl-stale", "20240101000000Z", "20240201000000Z")


def ocsp(name, cert, signer, signer_key, *options):
    run("openssl", "ocsp", "-index", "index.txt", "-CA", "inter.pem", "-rsigner", signer + ".pem", "-rkey",
        signer_key + ".key", "-issuer", "inter.pem", "-cert", cert + ".pem", "-ndays", "30", "-no_nonce",
        "-respout", name + ".der", *options, when="2024-03-01 00:00:00")


ocsp("ocsp-good-byname", "signer-rsa", "inter", "inter")
ocsp("ocsp-good-bykey", "signer-rsa", "inter", "inter", "-resp_key_id")
ocsp("ocsp-good-delegated", "signer-rsa", "ocsp", "ocsp")
ocsp("ocsp-good-noeku", "signer-rsa", "ocsp-noeku", "ocsp")
ocsp("ocsp-revoked", "signer-ocsp-revoked", "inter", "inter")
# Good, but for another certificate of the same issuer.
ocsp("ocsp-good-other", "signer-p256", "inter", "inter")

# The timestamp authority.
with open(path("ts.cnf"), "w") as f:
    f.write("""
[tsa]
default_tsa = tsa_config
[tsa_config]
dir = %s
serial = $dir/tsaserial
signer_cert = $dir/tsa.pem
signer_key = $dir/tsa.key
certs = $dir/inter.pem
default_policy = 1.3.6.1.4.1.99999.2
digests = sha256, sha384, sha512
signer_digest = sha256
accuracy = secs:1
ess_cert_id_chain = no
ess_cert_id_alg = sha256
""" % ca)
write("tsaserial", b"01\n")


def timestamp_token(data, when="2024-03-05 09:08:00"):
    write("ts-data.bin", data)
    run("openssl", "ts", "-query", "-data", "ts-data.bin", "-sha256", "-cert", "-no_nonce", "-out", "ts.tsq")
    run("openssl", "ts", "-reply", "-config", "ts.cnf", "-queryfile", "ts.tsq", "-token_out", "-out", "ts.der",
        when=when)
    return read("ts.der")


# --- the PDF ----------------------------------------------------------------


def form(entries, content):
    return b"<< /Type /XObject /Subtype /Form %s /Length %d >>\nstream\n%s\nendstream" % (entries, len(content),
                                                                                        content)


def write_pdf(bodies):
    """A PDF of the objects, numbered from 1, with one cross-reference table."""
    data = b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n"
    offsets = []
    for number, body in enumerate(bodies, 1):
        offsets.append(len(data))
        data += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(data)
    data += b"xref\n0 %d\n0000000000 65535 f \n" % (len(bodies) + 1)
    for offset in offsets:
        data += b"%010d 00000 n \n" % offset
    data += (b"trailer\n<< /Size %d /Root 1 0 R /ID [<00112233445566778899AABBCCDDEEFF> "
             b"<00112233445566778899AABBCCDDEEFF>] >>\nstartxref\n%d\n%%%%EOF\n" % (len(bodies) + 1, xref))
    return data


def placeholder_pdf(signature_entries):
    """One page with a signature widget whose appearance invokes a frame form
    holding n0 to n4, the signature dictionary at object 5 with a byte range
    placeholder and a zeroed Contents."""
    frame = b"q /n0 Do Q q /n1 Do Q q /n2 Do Q q /n3 Do Q q /n4 Do Q"
    bodies = [
        b"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] /SigFlags 3 >> >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Annots [4 0 R] /Contents 12 0 R "
        b"/Resources << >> >>",
        b"<< /Type /Annot /Subtype /Widget /FT /Sig /T (Signature1) /V 5 0 R /Rect [50 50 250 150] /F 4 /P 3 0 R "
        b"/AP << /N 6 0 R >> >>",
        b"<< " + signature_entries + b" /ByteRange [0 ********** ********** **********] /Contents <" +
        b"0" * (2 * PLACEHOLDER) + b"> >>",
        form(b"/BBox [0 0 200 100] /Resources << /XObject << /FRM 7 0 R >> >>", b"q /FRM Do Q"),
        form(b"/BBox [0 0 200 100] /Resources << /XObject << /n0 8 0 R /n1 9 0 R /n2 8 0 R /n3 10 0 R "
             b"/n4 11 0 R >> >>", frame),
        form(b"/BBox [0 0 100 50]", b"% DSBlank"),
        form(b"/BBox [0 0 100 50] /Matrix [2 0 0 2 0 0]", b"% DSBlank"),
        form(b"/BBox [0 0 100 50] /Matrix [2 0 0 2 0 0]", b"% DSBlank"),
        form(b"/BBox [0 0 200 30]", b""),
        b"<< /Length 17 >>\nstream\n0 0 m 300 200 l S\nendstream",
    ]
    return write_pdf(bodies)


def fill_range(data):
    """The byte range filled in: the data, the signed bytes and the offsets."""
    start = data.index(b"/Contents <" + b"0" * 16) + len(b"/Contents ")
    end = start + 2 + 2 * PLACEHOLDER
    marker = b"0 ********** ********** **********"
    ranges = b"0 %010d %010d %010d" % (start, end, len(data) - end)
    data = data.replace(marker, ranges, 1)
    return data, data[:start] + data[end:], start, end


def splice(data, start, end, contents):
    hexed = contents.hex().upper().encode()
    assert len(hexed) <= 2 * PLACEHOLDER, "contents too large"
    return data[:start + 1] + hexed.ljust(2 * PLACEHOLDER, b"0") + data[end - 1:]


def openssl_cms(signed, signer, key_name, *options, when=SIGNING_TIME, chain=True):
    write("signed.bin", signed)
    run("openssl", "cms", "-sign", "-binary", "-in", "signed.bin", "-signer", signer + ".pem", "-inkey",
        key_name + ".key", *(["-certfile", "inter.pem"] if chain else []), "-outform", "DER", "-out", "sig.der",
        "-nosmimecap", *options, when=when)
    return read("sig.der")


def ber_end(data, at):
    """The end of the BER element at the offset (indefinite lengths walked)."""
    at += 1
    first = data[at]
    at += 1
    if first == 0x80:
        while data[at:at + 2] != b"\0\0":
            at = ber_end(data, at)
        return at + 2
    if first < 0x80:
        return at + first
    count = first & 0x7F
    return at + count + int.from_bytes(data[at:at + count], "big")


def detached_ber(der):
    """The BER that `openssl cms -stream` writes, with its eContent taken out
    (the lengths around it are indefinite, so nothing else changes)."""
    at = der.index(bytes.fromhex("06092a864886f70d010701")) + 11
    assert der[at:at + 2] == b"\xa0\x80"
    return der[:at] + der[ber_end(der, at):]


def ed25519_cms(signed):
    certificate_ = x509.Certificate.load(read("signer-ed25519.der"))
    inter = x509.Certificate.load(read("inter.der"))
    attributes = cms.CMSAttributes([
        cms.CMSAttribute({"type": "content_type", "values": ["data"]}),
        cms.CMSAttribute({"type": "signing_time", "values": [cms.Time({"utc_time": core.UTCTime(
            __import__("datetime").datetime(2024, 3, 5, 9, 7, 0, tzinfo=__import__("datetime").timezone.utc))})]}),
        cms.CMSAttribute({"type": "message_digest", "values": [hashlib.sha512(signed).digest()]}),
    ])
    write("ed-attrs.der", attributes.dump())
    run("openssl", "pkeyutl", "-sign", "-rawin", "-inkey", "ed25519.key", "-in", "ed-attrs.der", "-out",
        "ed-attrs.sig")
    signer = cms.SignerInfo({
        "version": "v1",
        "sid": cms.SignerIdentifier({"issuer_and_serial_number": cms.IssuerAndSerialNumber(
            {"issuer": certificate_.issuer, "serial_number": certificate_.serial_number})}),
        "digest_algorithm": algos.DigestAlgorithm({"algorithm": "sha512"}),
        "signed_attrs": attributes,
        "signature_algorithm": algos.SignedDigestAlgorithm({"algorithm": "ed25519"}),
        "signature": read("ed-attrs.sig"),
    })
    signed_data = cms.SignedData({
        "version": "v1",
        "digest_algorithms": [algos.DigestAlgorithm({"algorithm": "sha512"})],
        "encap_content_info": {"content_type": "data"},
        "certificates": [certificate_, inter],
        "signer_infos": [signer],
    })
    return cms.ContentInfo({"content_type": "signed_data", "content": signed_data}).dump()


def with_timestamp(der):
    """The CMS with a timestamp token over its signature value as the
    unsigned attribute."""
    info = cms.ContentInfo.load(der)
    signer = info["content"]["signer_infos"][0]
    # The token in DER (its certificates sorted); the rest keeps its bytes.
    # Forcing the whole CMS instead re-encodes each level once for every
    # level above it: half a minute of the fixtures' time for the same bytes.
    token = cms.ContentInfo.load(timestamp_token(signer["signature"].native)).dump(force=True)
    signer["unsigned_attrs"] = cms.CMSAttributes([cms.CMSAttribute({
        "type": "signature_time_stamp_token", "values": [cms.ContentInfo.load(token)]})])
    return info.dump()


SIG = b"/Type /Sig /Filter /Adobe.PPKLite /M (D:20240305090700Z)"
fixtures = []


def save(name, data, signed_length):
    with open(os.path.join(out, name + ".pdf"), "wb") as f:
        f.write(data)
    fixtures.append((name, signed_length))


def make(name, sign, subfilter=b"adbe.pkcs7.detached", entries=b""):
    """NAME.pdf, with the signed bytes as NAME.data and the signature
    contents as NAME.contents for the outside checks."""
    data, signed, start, end = fill_range(placeholder_pdf(SIG + b" /SubFilter /" + subfilter + b" " + entries))
    contents = sign(signed)
    data = splice(data, start, end, contents)
    save(name, data, len(data))
    with open(os.path.join(out, name + ".data"), "wb") as f:
        f.write(signed)
    with open(os.path.join(out, name + ".contents"), "wb") as f:
        f.write(contents)
    return data


make("rsa", lambda s: openssl_cms(s, "signer-rsa", "rsa", "-md", "sha256"))
make("p256", lambda s: openssl_cms(s, "signer-p256", "p256", "-md", "sha256"))
make("pss", lambda s: openssl_cms(s, "signer-rsa", "rsa", "-md", "sha256", "-keyopt", "rsa_padding_mode:pss",
                                  "-keyopt", "rsa_pss_saltlen:32"))
make("bp512", lambda s: openssl_cms(s, "signer-bp512", "bp512", "-md", "sha512"))
make("ed25519", ed25519_cms)
make("cades", lambda s: openssl_cms(s, "signer-rsa", "rsa", "-md", "sha256", "-cades"), b"ETSI.CAdES.detached")
make("ber", lambda s: detached_ber(openssl_cms(s, "signer-rsa", "rsa", "-md", "sha256", "-stream")))
make("sha1", lambda s: openssl_cms(hashlib.sha1(s).digest(), "signer-rsa", "rsa", "-md", "sha1", "-nodetach"),
     b"adbe.pkcs7.sha1")


def rsa_sha1(signed):
    write("signed.bin", signed)
    value = run("openssl", "dgst", "-sha1", "-sign", "rsa.key", "signed.bin")
    with open(os.path.join(out, "x509.value"), "wb") as f:
        f.write(value)
    return core.OctetString(value).dump()


make("x509", rsa_sha1, b"adbe.x509.rsa_sha1", b"/Cert [<" + read("signer-rsa.der").hex().upper().encode() + b"> <" +
     read("inter.der").hex().upper().encode() + b">]")
make("expired", lambda s: openssl_cms(s, "signer-expired", "rsa", "-md", "sha256"))
make("encipher", lambda s: openssl_cms(s, "signer-encipher", "rsa", "-md", "sha256"))
make("timestamped", lambda s: with_timestamp(openssl_cms(s, "signer-rsa", "rsa", "-md", "sha256")))
make("revoked-crl", lambda s: openssl_cms(s, "signer-revoked", "rsa", "-md", "sha256"))
make("revoked-ocsp", lambda s: openssl_cms(s, "signer-ocsp-revoked", "rsa", "-md", "sha256"))
# A message digest of other bytes.
make("wrong-digest", lambda s: openssl_cms(s + b"x", "signer-rsa", "rsa", "-md", "sha256"))
# More digests and curves, a signature without the intermediate, CAdES over
# SHA-384, a pkcs7.sha1 signature whose content is the SHA-256 of the
# range, and a signer whose certificate starts after the signing time.
make("rsa-sha384", lambda s: openssl_cms(s, "signer-rsa", "rsa", "-md", "sha384"))
make("pss-sha512", lambda s: openssl_cms(s, "signer-rsa", "rsa", "-md", "sha512", "-keyopt", "rsa_padding_mode:pss"))
make("p384", lambda s: openssl_cms(s, "signer-p384", "p384", "-md", "sha384"))
make("bp256", lambda s: openssl_cms(s, "signer-bp256", "bp256", "-md", "sha256"))
make("cades-sha384", lambda s: openssl_cms(s, "signer-p256", "p256", "-md", "sha384", "-cades"), b"ETSI.CAdES.detached")
make("no-chain", lambda s: openssl_cms(s, "signer-rsa", "rsa", "-md", "sha256", chain=False))
make("sha1-of-sha256", lambda s: openssl_cms(hashlib.sha256(s).digest(), "signer-rsa", "rsa", "-md", "sha1",
                                             "-nodetach"), b"adbe.pkcs7.sha1")
make("later-cert", lambda s: openssl_cms(s, "signer-later", "rsa", "-md", "sha256"))
# Without signed attributes: ECDSA, and RSA-PSS (which pdfsig 22.12 cannot
# check).
make("p256-noattr", lambda s: openssl_cms(s, "signer-p256", "p256", "-md", "sha256", "-noattr"))
make("pss-noattr", lambda s: openssl_cms(s, "signer-rsa", "rsa", "-md", "sha256", "-noattr", "-keyopt",
                                         "rsa_padding_mode:pss"))


def spelled(name, spelling, lower=False):
    """NAME.pdf signed over a byte range written as SPELLING (of the gap's
    start and end and the tail's length), its contents in lower case when
    LOWER."""
    data = placeholder_pdf(SIG + b" /SubFilter /adbe.pkcs7.detached")
    start = data.index(b"/Contents <" + b"0" * 16) + len(b"/Contents ")
    end = start + 2 + 2 * PLACEHOLDER
    marker = b"0 ********** ********** **********"
    text = spelling % (start, end, len(data) - end)
    assert len(text) <= len(marker)
    data = data.replace(marker, text.ljust(len(marker)), 1)
    hexed = openssl_cms(data[:start] + data[end:], "signer-rsa", "rsa", "-md", "sha256").hex().encode()
    data = data[:start + 1] + (hexed if lower else hexed.upper()).ljust(2 * PLACEHOLDER, b"0") + data[end - 1:]
    save(name, data, len(data))


spelled("range-white-space", b"0  %d\n%d\t%d")
spelled("range-comment", b"0 %%c\n%d %d %d")
spelled("range-signs", b"+0 +%d %d 0%d")
spelled("contents-lower", b"0 %d %d %d", lower=True)


def imprint_token(algorithm, hashed, when="2024-03-05 09:08:00"):
    """A timestamp token whose message imprint names ALGORITHM and holds
    HASHED."""
    write("ts.tsq", tsp.TimeStampReq({"version": "v1", "message_imprint": {
        "hash_algorithm": {"algorithm": algorithm}, "hashed_message": hashed}, "cert_req": True}).dump())
    run("openssl", "ts", "-reply", "-config", "ts.cnf", "-queryfile", "ts.tsq", "-token_out", "-out", "ts.der",
        when=when)
    return read("ts.der")


def stamped(imprint, when=SIGNING_TIME):
    """A signature made at WHEN with the token of IMPRINT(value) as its
    timestamp, made at 09:08."""
    def sign(signed):
        info = cms.ContentInfo.load(openssl_cms(signed, "signer-rsa", "rsa", "-md", "sha256", when=when))
        signer = info["content"]["signer_infos"][0]
        token = cms.ContentInfo.load(imprint_token(*imprint(signer["signature"].native))).dump(force=True)
        signer["unsigned_attrs"] = cms.CMSAttributes([cms.CMSAttribute({
            "type": "signature_time_stamp_token", "values": [cms.ContentInfo.load(token)]})])
        return info.dump()
    return sign


make("ts-sha512", stamped(lambda v: ("sha512", hashlib.sha512(v).digest())))
# The SHA-256 of the value under the name of SHA-512 (padded to its length,
# as the authority checks that).
make("ts-misnamed", stamped(lambda v: ("sha512", hashlib.sha256(v).digest() + bytes(32))))
# A signing time a day after the timestamp on its value.
make("ts-before-signing-time", stamped(lambda v: ("sha256", hashlib.sha256(v).digest()), "2024-03-06 12:00:00"))

# The timestamp token of "timestamped" and the signature value it covers.
token = cms.ContentInfo.load(open(os.path.join(out, "timestamped.contents"), "rb").read())
signer_info = token["content"]["signer_infos"][0]
with open(os.path.join(out, "timestamped.token"), "wb") as f:
    f.write(signer_info["unsigned_attrs"][0]["values"][0].dump())
with open(os.path.join(out, "timestamped.value"), "wb") as f:
    f.write(signer_info["signature"].native)


# The document timestamp: a field's value of Type DocTimeStamp whose token
# covers the byte range.
def doc_timestamp(signed):
    return timestamp_token(signed, when="2024-03-05 09:10:00")


data, signed, start, end = fill_range(placeholder_pdf(
    b"/Type /DocTimeStamp /Filter /Adobe.PPKLite /SubFilter /ETSI.RFC3161"))
token = doc_timestamp(signed)
save("doc-timestamp", splice(data, start, end, token), len(data))
with open(os.path.join(out, "doc-timestamp.data"), "wb") as f:
    f.write(signed)
with open(os.path.join(out, "doc-timestamp.contents"), "wb") as f:
    f.write(token)
# A document timestamp whose imprint is SHA-512.
data, signed, start, end = fill_range(placeholder_pdf(
    b"/Type /DocTimeStamp /Filter /Adobe.PPKLite /SubFilter /ETSI.RFC3161"))
token = imprint_token("sha512", hashlib.sha512(signed).digest(), when="2024-03-05 09:10:00")
save("doc-timestamp-sha512", splice(data, start, end, token), len(data))
with open(os.path.join(out, "doc-timestamp-sha512.data"), "wb") as f:
    f.write(signed)
with open(os.path.join(out, "doc-timestamp-sha512.contents"), "wb") as f:
    f.write(token)


# --- updates ------------------------------------------------------------------


def append(data, objects):
    """An incremental update with the objects (number to body)."""
    prev = int(data[data.rindex(b"startxref") + 9:].split()[0])
    size = int(data[data.rindex(b"/Size") + 5:].split()[0])
    out_ = data
    offsets = {}
    for number, body in sorted(objects.items()):
        offsets[number] = len(out_)
        out_ += b"%d 0 obj\n" % number + body + b"\nendobj\n"
        size = max(size, number + 1)
    xref = len(out_)
    out_ += b"xref\n"
    for number, offset in sorted(offsets.items()):
        out_ += b"%d 1\n%010d 00000 n \n" % (number, offset)
    out_ += (b"trailer\n<< /Size %d /Root 1 0 R /Prev %d /ID [<00112233445566778899AABBCCDDEEFF> "
             b"<00112233445566778899AABBCCDDEEFF>] >>\nstartxref\n%d\n%%%%EOF\n" % (size, prev, xref))
    return out_


CATALOG = b"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] /SigFlags 3 >> /DSS 20 0 R >>"


def stream(data):
    return b"<< /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"


def with_dss(base_name, crls=(), ocsps=()):
    with open(os.path.join(out, base_name + ".pdf"), "rb") as f:
        base = f.read()
    objects = {1: CATALOG}
    number = 21
    crl_refs = []
    ocsp_refs = []
    for item in crls:
        objects[number] = stream(read(item + ".der"))
        crl_refs.append(b"%d 0 R" % number)
        number += 1
    for item in ocsps:
        objects[number] = stream(read(item + ".der"))
        ocsp_refs.append(b"%d 0 R" % number)
        number += 1
    objects[20] = b"<< /CRLs [" + b" ".join(crl_refs) + b"] /OCSPs [" + b" ".join(ocsp_refs) + b"] >>"
    return base, append(base, objects)


for name, base_name, crls, ocsps in (
        ("dss-crl-revoked", "revoked-crl", ["crl-current"], []),
        ("dss-crl-stale", "revoked-crl", ["crl-stale"], []),
        ("dss-crl-good", "rsa", ["crl-current"], []),
        ("dss-ocsp-good-byname", "rsa", [], ["ocsp-good-byname"]),
        ("dss-ocsp-good-bykey", "rsa", [], ["ocsp-good-bykey"]),
        ("dss-ocsp-delegated", "rsa", [], ["ocsp-good-delegated"]),
        ("dss-ocsp-noeku", "rsa", [], ["ocsp-good-noeku"]),
        ("dss-ocsp-revoked", "revoked-ocsp", [], ["ocsp-revoked"]),
        ("dss-ocsp-other", "rsa", [], ["ocsp-good-other"]),
):
    base, updated = with_dss(base_name, crls, ocsps)
    save(name, updated, len(base))

with open(os.path.join(out, "fixtures.txt"), "w") as f:
    for name, length in fixtures:
        f.write("%s %d\n" % (name, length))

# --- attacks ------------------------------------------------------------------
# Signed files changed the way published attacks on PDF signatures do, each
# beside the file before the attack: a copied signature value in a new
# field, a broken field lock, new fields and form settings under a
# certification, unsigned signature fields that draw, a back-dated signer
# whose certificate has expired, covering comments and appended bytes.
# Listed in attacks.txt, not fixtures.txt.

attacks = []


def save_attack(name, data):
    with open(os.path.join(out, name + ".pdf"), "wb") as f:
        f.write(data)
    attacks.append(name)


def load(name):
    with open(os.path.join(out, name + ".pdf"), "rb") as f:
        return f.read()


def object_body(data, number):
    """The body of the last definition of the object in the file."""
    at = data.rindex(b"\n%d 0 obj\n" % number) + len(b"\n%d 0 obj\n" % number)
    return data[at:data.index(b"\nendobj", at)]


def form_pdf(signature_entries, catalog_extra=b"", field_extra=b""):
    """One page with a signature field (its widget showing the layered
    appearance of placeholder_pdf) and a filled text field Name, whose font
    is the form's /Helv."""
    base = placeholder_pdf(signature_entries)
    bodies = []
    for number in range(1, 13):
        bodies.append(object_body(base, number))
    bodies[0] = (b"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 13 0 R] /SigFlags 3 "
                 b"/DR << /Font << /Helv 15 0 R >> >> /DA (/Helv 0 Tf 0 g) >> " + catalog_extra + b" >>")
    bodies[2] = bodies[2].replace(b"/Annots [4 0 R]", b"/Annots [4 0 R 13 0 R]")
    bodies[3] = bodies[3].replace(b"/P 3 0 R", b"/P 3 0 R " + field_extra)
    bodies.append(b"<< /Type /Annot /Subtype /Widget /FT /Tx /T (Name) /V (Alice) /DA (/Helv 12 Tf 0 g) "
                  b"/Rect [50 160 250 190] /F 4 /P 3 0 R /AP << /N 14 0 R >> >>")
    bodies.append(form(b"/BBox [0 0 200 30] /Resources << /Font << /Helv 15 0 R >> >>",
                       b"/Tx BMC BT /Helv 12 Tf 2 8 Td (Alice) Tj ET EMC"))
    bodies.append(b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>")
    return write_pdf(bodies)


def sign_form(name, entries, catalog_extra=b"", field_extra=b""):
    data, signed, start, end = fill_range(form_pdf(SIG + b" /SubFilter /adbe.pkcs7.detached " + entries,
                                                   catalog_extra, field_extra))
    data = splice(data, start, end, openssl_cms(signed, "signer-rsa", "rsa", "-md", "sha256"))
    save_attack(name, data)
    return data


def drawing(text):
    return form(b"/BBox [0 0 200 35] /Resources << /Font << /Helv 15 0 R >> >>",
                b"BT /Helv 20 Tf 5 10 Td (" + text + b") Tj ET")


rsa = load("rsa")
# A second field whose value is a copy of the first signature's dictionary
# with texts of its own, its widget painting over the page.
copy = object_body(rsa, 5).replace(b"/M (D:20240305090700Z)",
                                   b"/M (D:20250101120000Z) /Reason (Approved by the board) /Location (Head office)")
save_attack("replayed", append(rsa, {
    1: b"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 13 0 R] /SigFlags 3 >> >>",
    3: object_body(rsa, 3).replace(b"/Annots [4 0 R]", b"/Annots [4 0 R 13 0 R]"),
    13: b"<< /Type /Annot /Subtype /Widget /FT /Sig /T (Approval) /V 14 0 R /Rect [50 5 250 45] /F 4 /P 3 0 R "
        b"/AP << /N 15 0 R >> >>",
    14: copy,
    15: form(b"/BBox [0 0 200 40]", b"0 0 1 rg 0 0 200 40 re f"),
}))
save_attack("appended-bytes", rsa + b"% a note written after the end of the file\n")
save_attack("doc-timestamp-appended", load("doc-timestamp") + b"% a note written after the timestamp\n")
save_attack("covering-comment", append(rsa, {
    3: object_body(rsa, 3).replace(b"/Annots [4 0 R]", b"/Annots [4 0 R 13 0 R]"),
    13: b"<< /Type /Annot /Subtype /Square /Rect [0 0 300 200] /F 4 /C [1 1 1] /IC [1 1 1] "
        b"/A << /S /JavaScript /JS (app.alert\\(1\\)) >> /AP << /N 14 0 R >> >>",
    14: form(b"/BBox [0 0 300 200]", b"1 1 1 rg 0 0 300 200 re f"),
}))


def sneaked(base, fields):
    """An unsigned signature field whose widget paints over the page."""
    catalog = object_body(base, 1).replace(b"/Fields [" + fields + b"]", b"/Fields [" + fields + b" 20 0 R]")
    page = object_body(base, 3)
    page = page.replace(b"/Annots [" + fields + b"]", b"/Annots [" + fields + b" 20 0 R]")
    return append(base, {
        1: catalog,
        3: page,
        20: b"<< /Type /Annot /Subtype /Widget /FT /Sig /T (Witness) /Rect [50 5 250 45] /F 4 /P 3 0 R "
            b"/AP << /N 21 0 R >> >>",
        21: form(b"/BBox [0 0 200 40]", b"0 0 0 rg BT /F1 18 Tf 5 10 Td (VOID) Tj ET"),
    })


save_attack("sneaked-field", sneaked(rsa, b"4 0 R"))

# Certified at level 2, with a filled text field.
docmdp = (b"/Reference [<< /Type /SigRef /TransformMethod /DocMDP /TransformParams << /Type /TransformParams /P 2 "
          b"/V /1.2 >> >>]")
certified = sign_form("certified", docmdp, b"/Perms << /DocMDP 5 0 R >>")
form_catalog = object_body(certified, 1)
save_attack("certified-filled", append(certified, {
    13: object_body(certified, 13).replace(b"(Alice)", b"(Bob)").replace(b"/N 14 0 R", b"/N 16 0 R"),
    16: drawing(b"Bob"),
}))
save_attack("certified-new-field", append(certified, {
    1: form_catalog.replace(b"/Fields [4 0 R 13 0 R]", b"/Fields [4 0 R 13 0 R 16 0 R]"),
    3: object_body(certified, 3).replace(b"/Annots [4 0 R 13 0 R]", b"/Annots [4 0 R 13 0 R 16 0 R]"),
    16: b"<< /Type /Annot /Subtype /Widget /FT /Tx /T (Amount) /V (PAID IN FULL) /Rect [50 50 250 90] /F 4 "
        b"/P 3 0 R /AP << /N 17 0 R >> >>",
    17: drawing(b"PAID IN FULL"),
}))
save_attack("certified-dr-font", append(certified, {
    1: form_catalog.replace(b"/Helv 15 0 R", b"/Helv 16 0 R"),
    16: b"<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>",
}))
save_attack("certified-need-appearances", append(certified, {
    1: form_catalog.replace(b"/SigFlags 3", b"/SigFlags 3 /NeedAppearances true"),
}))
save_attack("certified-sneaked-field", sneaked(certified, b"4 0 R 13 0 R"))

# The text field locked by the signature (FieldMDP) and by its field's /Lock.
locked = sign_form(
    "locked",
    b"/Reference [<< /Type /SigRef /TransformMethod /FieldMDP /TransformParams << /Type /TransformParams "
    b"/Action /Include /Fields [(Name)] /V /1.2 >> >>]",
    field_extra=b"/Lock << /Type /SigFieldLock /Action /Include /Fields [(Name)] >>")
save_attack("locked-changed", append(locked, {
    13: object_body(locked, 13).replace(b"(Alice)", b"(Mallory)").replace(b"/N 14 0 R", b"/N 16 0 R"),
    16: drawing(b"Mallory"),
}))



def lock_changed(name, action, field_extra=b""):
    """The form signed with a FieldMDP of ACTION (and FIELD_EXTRA on the
    signature field), then its Name changed."""
    entries = (b"/Reference [<< /Type /SigRef /TransformMethod /FieldMDP /TransformParams << /Type /TransformParams "
               b"/Action " + action + b" /V /1.2 >> >>]")
    data, signed, start, end = fill_range(form_pdf(SIG + b" /SubFilter /adbe.pkcs7.detached " + entries,
                                                   field_extra=field_extra))
    data = splice(data, start, end, openssl_cms(signed, "signer-rsa", "rsa", "-md", "sha256"))
    save_attack(name, append(data, {
        13: object_body(data, 13).replace(b"(Alice)", b"(Mallory)").replace(b"/N 14 0 R", b"/N 16 0 R"),
        16: drawing(b"Mallory"),
    }))


# A document timestamp whose imprint is the SHA-256 of its range under the
# name of SHA-512.
data, signed, start, end = fill_range(placeholder_pdf(
    b"/Type /DocTimeStamp /Filter /Adobe.PPKLite /SubFilter /ETSI.RFC3161"))
save_attack("doc-timestamp-misnamed", splice(data, start, end, imprint_token(
    "sha512", hashlib.sha256(signed).digest() + bytes(32), when="2024-03-05 09:10:00")))
lock_changed("exclude-other-changed", b"/Exclude /Fields [(Other)]")
lock_changed("exclude-name-changed", b"/Exclude /Fields [(Name)]")
lock_changed("all-changed", b"/All")
lock_changed("field-lock-all-changed", b"/Include /Fields [(Nothing)]",
             b"/Lock << /Type /SigFieldLock /Action /All >>")


def ranged(name, ranges):
    """A signature over the byte ranges RANGES(start, end, length) gives
    (offset and length pairs), written as they are."""
    data = placeholder_pdf(SIG + b" /SubFilter /adbe.pkcs7.detached")
    start = data.index(b"/Contents <" + b"0" * 16) + len(b"/Contents ")
    end = start + 2 + 2 * PLACEHOLDER
    pairs = ranges(start, end, len(data))
    marker = b"0 ********** ********** **********"
    text = b" ".join(b"%d %d" % pair for pair in pairs)
    assert len(text) <= len(marker)
    data = data.replace(marker, text.ljust(len(marker)), 1)
    signed = b"".join(data[at:at + n] for at, n in pairs)
    save_attack(name, splice(data, start, end, openssl_cms(signed, "signer-rsa", "rsa", "-md", "sha256")))


# Each signs exactly the bytes it names, so the digest holds: the first 10
# bytes left out, a third range that leaves 5 bytes before the end out, and
# a gap 4 bytes wider than the contents on each side.
ranged("range-from-10", lambda s, e, n: [(10, s - 10), (e, n - e)])
ranged("range-six", lambda s, e, n: [(0, s), (e, n - e - 10), (n - 5, 5)])
ranged("range-wider", lambda s, e, n: [(0, s - 4), (e + 4, n - e - 4)])

# Two signature fields in one revision: the second's value copies the
# first's byte range and holds another file's signature.
bodies = [object_body(rsa, n) for n in range(1, 13)]
bodies[0] = bodies[0].replace(b"/Fields [4 0 R]", b"/Fields [4 0 R 13 0 R]")
bodies[2] = bodies[2].replace(b"/Annots [4 0 R]", b"/Annots [4 0 R 13 0 R]")
marker = b"0 ********** ********** **********"
bodies[4] = (b"<< " + SIG + b" /SubFilter /adbe.pkcs7.detached /ByteRange [" + marker + b"] /Contents <" +
             b"0" * (2 * PLACEHOLDER) + b"> >>")
bodies.append(b"<< /Type /Annot /Subtype /Widget /FT /Sig /T (Second) /V 14 0 R /Rect [0 0 10 10] /F 4 /P 3 0 R >>")
with open(os.path.join(out, "p256.contents"), "rb") as f:
    bodies.append(b"<< " + SIG + b" /SubFilter /adbe.pkcs7.detached /ByteRange [" + marker + b"] /Contents <" +
                  f.read().hex().upper().encode() + b"> >>")
data = write_pdf(bodies)
start = data.index(b"/Contents <" + b"0" * 16) + len(b"/Contents ")
end = start + 2 + 2 * PLACEHOLDER
data = data.replace(marker, b"0 %010d %010d %010d" % (start, end, len(data) - end))
save_attack("two-in-one-revision", splice(data, start, end,
                                          openssl_cms(data[:start] + data[end:], "signer-rsa", "rsa", "-md", "sha256")))

# No signed attributes, so no signed signing time: the /M is the signer's
# word. One signer valid today; one whose certificate expired years ago,
# back-dated into its validity.
for name, signer, claimed in (("noattr", "signer-rsa", b"D:20240305090700Z"),
                              ("expired-noattr", "signer-expired", b"D:20220601090700Z")):
    entries = b"/Type /Sig /Filter /Adobe.PPKLite /M (" + claimed + b") /SubFilter /adbe.pkcs7.detached"
    data, signed, start, end = fill_range(placeholder_pdf(entries))
    save_attack(name, splice(data, start, end, openssl_cms(signed, signer, "rsa", "-md", "sha256", "-noattr")))

with open(os.path.join(out, "attacks.txt"), "w") as f:
    for name in attacks:
        f.write(name + "\n")
