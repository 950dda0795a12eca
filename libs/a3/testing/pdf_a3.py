#!/usr/bin/python3
"""The panel's side of an A3 signature over a PDF with a signature
placeholder, for the signing run's tests.

  preparar PDF CERT.der SAIDA.pdf ATRIBUTOS.der
      fills /ByteRange, hashes the ranges (SHA-256) and writes the signed
      attributes (contentType, messageDigest, signingCertificateV2) in DER;
  embutir SAIDA.pdf ATRIBUTOS.der ASSINATURA CERT.der ASSINADO.pdf
      wraps the raw signature in a CMS SignedData and writes it into
      /Contents."""
import hashlib
import re
import sys

from asn1crypto import algos, cms, core, x509


def der(tag, conteudo):
    n = len(conteudo)
    if n < 0x80:
        cab = bytes([n])
    elif n < 0x100:
        cab = bytes([0x81, n])
    else:
        cab = bytes([0x82, n >> 8, n & 0xFF])
    return bytes([tag]) + cab + conteudo


def faixas(pdf):
    m = re.search(rb"/ByteRange\s*\[\s*0\s+/\*+\s+/\*+\s+/\*+\s*\]", pdf)
    c = re.search(rb"/Contents\s*<(0+)>", pdf)
    if not m or not c:
        raise SystemExit("no placeholder")
    ini = c.start(1) - 1
    fim = c.end(1) + 1
    texto = b"[0 %d %d %d]" % (ini, fim, len(pdf) - fim)
    largura = m.end() - m.start() - len(b"/ByteRange ")
    if len(texto) > largura:
        raise SystemExit("ByteRange too long")
    novo = pdf[: m.start()] + b"/ByteRange " + texto + b" " * (largura - len(texto)) + pdf[m.end():]
    assert len(novo) == len(pdf)
    return novo, ini, fim, c.end(1) - c.start(1)


def preparar(origem, cert_der, saida, atributos):
    pdf, ini, fim, _ = faixas(open(origem, "rb").read())
    resumo = hashlib.sha256(pdf[:ini] + pdf[fim:]).digest()
    cert = open(cert_der, "rb").read()
    # signingCertificateV2 (RFC 5035) with one ESSCertIDv2 of SHA-256, the
    # default algorithm, written out by hand.
    id_v2 = der(0x30, der(0x04, hashlib.sha256(cert).digest()))
    valor = der(0x30, der(0x30, id_v2))
    scv2 = der(0x30, core.ObjectIdentifier("1.2.840.113549.1.9.16.2.47").dump() + der(0x31, valor))
    partes = [
        cms.CMSAttribute({"type": "content_type", "values": ["data"]}).dump(),
        cms.CMSAttribute({"type": "message_digest", "values": [resumo]}).dump(),
        scv2,
    ]
    # DER orders a SET OF by its encodings.
    open(saida, "wb").write(pdf)
    open(atributos, "wb").write(der(0x31, b"".join(sorted(partes))))


def embutir(preparado, atributos, assinatura, cert_der, saida):
    pdf = open(preparado, "rb").read()
    c = re.search(rb"/Contents\s*<(0+)>", pdf)
    cert = x509.Certificate.load(open(cert_der, "rb").read())
    attrs = cms.CMSAttributes.load(open(atributos, "rb").read())
    ec = cert.public_key.algorithm == "ec"
    valor = open(assinatura, "rb").read()
    if ec:
        # The token gives r || s; CMS carries the DER ECDSA-Sig-Value.
        metade = len(valor) // 2
        valor = algos.DSASignature({"r": int.from_bytes(valor[:metade], "big"),
                                    "s": int.from_bytes(valor[metade:], "big")}).dump()
    sd = cms.SignedData({
        "version": "v1",
        "digest_algorithms": [{"algorithm": "sha256"}],
        "encap_content_info": {"content_type": "data"},
        "certificates": [cert],
        "signer_infos": [{
            "version": "v1",
            "sid": cms.SignerIdentifier({"issuer_and_serial_number": {
                "issuer": cert.issuer, "serial_number": cert.serial_number}}),
            "digest_algorithm": {"algorithm": "sha256"},
            "signed_attrs": attrs,
            "signature_algorithm": {"algorithm": "sha256_ecdsa" if ec else "sha256_rsa"},
            "signature": valor,
        }],
    })
    der = cms.ContentInfo({"content_type": "signed_data", "content": sd}).dump()
    hexa = der.hex().encode()
    largura = c.end(1) - c.start(1)
    if len(hexa) > largura:
        raise SystemExit("signature too long")
    pdf = pdf[: c.start(1)] + hexa + b"0" * (largura - len(hexa)) + pdf[c.end(1):]
    open(saida, "wb").write(pdf)


if __name__ == "__main__":
    if sys.argv[1] == "preparar":
        preparar(*sys.argv[2:6])
    elif sys.argv[1] == "embutir":
        embutir(*sys.argv[2:7])
    else:
        raise SystemExit(__doc__)
