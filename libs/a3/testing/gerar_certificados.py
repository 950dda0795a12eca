#!/usr/bin/python3
"""Writes the certificates of the certificate-reading tests into a folder:
one DER file per case, named after it. Issuer and subject keys are made
afresh; the dates are fixed."""
import datetime
import sys
from pathlib import Path

from cryptography import x509
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.asymmetric import ec, rsa
from cryptography.hazmat.primitives.serialization import Encoding
from cryptography.x509.name import _ASN1Type
from cryptography.x509.oid import NameOID

NOT_AFTER = datetime.datetime(2027, 3, 14, 12, 0, 0)
NOT_BEFORE = datetime.datetime(2020, 1, 1)
DADOS = b"0101198012345678909" + b"0" * 25
ZEROS = b"01011980" + b"0" * 11 + b"0" * 25


def der(tag, content):
    n = len(content)
    if n < 0x80:
        head = bytes([n])
    elif n < 0x100:
        head = bytes([0x81, n])
    else:
        head = bytes([0x82, n >> 8, n & 0xFF])
    return bytes([tag]) + head + content


def cn(*values, typ=None):
    attrs = [x509.NameAttribute(NameOID.COUNTRY_NAME, "BR"), x509.NameAttribute(NameOID.ORGANIZATION_NAME, "ICP-Brasil")]
    for i, v in enumerate(values):
        if i == 0 and typ is not None:
            attrs.append(x509.NameAttribute(NameOID.COMMON_NAME, v, _type=typ))
        else:
            attrs.append(x509.NameAttribute(NameOID.COMMON_NAME, v))
    return x509.Name(attrs)


def make(path, subject, policies=(), others=(), ca=False, key="rsa", not_after=NOT_AFTER, extra=()):
    issuer_key = ec.generate_private_key(ec.SECP256R1())
    if key == "rsa":
        subject_key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
    else:
        subject_key = ec.generate_private_key(ec.SECP384R1() if key == "p384" else ec.SECP256R1())
    b = (
        x509.CertificateBuilder()
        .subject_name(subject)
        .issuer_name(x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "AC TESTE ICP v1")]))
        .public_key(subject_key.public_key())
        .serial_number(x509.random_serial_number())
        .not_valid_before(NOT_BEFORE)
        .not_valid_after(not_after)
    )
    if policies:
        b = b.add_extension(x509.CertificatePolicies([x509.PolicyInformation(x509.ObjectIdentifier(p), None) for p in policies]), False)
    if others:
        b = b.add_extension(x509.SubjectAlternativeName([x509.OtherName(x509.ObjectIdentifier(o), v) for o, v in others]), False)
    b = b.add_extension(x509.BasicConstraints(ca=ca, path_length=None), True)
    for e in extra:
        b = b.add_extension(e, True)
    cert = b.sign(issuer_key, hashes.SHA256())
    Path(path).write_bytes(cert.public_bytes(Encoding.DER))


def main(out):
    out = Path(out)
    out.mkdir(parents=True, exist_ok=True)
    cpf = ("2.16.76.1.3.1", der(0x04, DADOS))
    make(out / "a3.der", cn("MARIA DA SILVA:12345678909"), ["2.16.76.1.2.3.10"], [cpf])
    make(out / "sem-classe.der", cn("JOAO:12345678909"), ["2.16.76.1.2.101.2"], [cpf])
    make(out / "sem-politica.der", cn("ANA:"), ["2.16.756.5.26.1.1.1"], [cpf])
    make(out / "embrulhado.der", cn("PEDRO"), ["2.16.76.1.2.1.5"], [("2.16.76.1.3.1", der(0x13, der(0x04, DADOS)))])
    make(out / "embrulhado-inverso.der", cn("PAULO"), ["2.16.76.1.2.4.1"], [("2.16.76.1.3.1", der(0x04, der(0x13, DADOS)))])
    make(out / "zeros.der", cn("ZE"), ["2.16.76.1.2.3.1"], [("2.16.76.1.3.1", der(0x04, ZEROS))])
    make(out / "cnpj.der", cn("EMPRESA LTDA:12345678000199"), ["2.16.76.1.2.3.3"], [("2.16.76.1.3.3", der(0x04, b"12345678000199"))])
    make(out / "cnpj-e-cpf.der", cn("EMPRESA LTDA"), ["2.16.76.1.2.3.3"],
         [("2.16.76.1.3.3", der(0x04, b"12345678000199")), cpf])
    make(out / "bmp.der", cn("MARIA BMP", "MARIA PRINTABLE", typ=_ASN1Type.BMPString), ["2.16.76.1.2.3.10"], [cpf])
    make(out / "dois-pontos-letra.der", cn("NOME:A1"), ["2.16.76.1.2.3.10"])
    make(out / "sem-cn.der", x509.Name([x509.NameAttribute(NameOID.COUNTRY_NAME, "BR"),
                                        x509.NameAttribute(NameOID.ORGANIZATION_NAME, "Empresa Ç")]))
    make(out / "ca-p256.der", cn("AC RAIZ TESTE"), ca=True, key="p256")
    make(out / "ec-p384.der", cn("EC"), ["2.16.76.1.2.3.2"], key="p384")
    make(out / "longo.der", cn("LONGO:12345678909"), ["2.16.76.1.2.3.10"], [cpf],
         not_after=datetime.datetime(2031, 5, 2, 12, 0, 0))
    make(out / "utf8.der", cn("JOSÉ ÇÃO:12345678909"), ["2.16.76.1.2.3.10"], [cpf])
    # What a certificate allows its key to do.
    for nome, extra in usos().items():
        make(out / (nome + ".der"), cn("USO:12345678909"), ["2.16.76.1.2.3.10"], [cpf], extra=extra)


def uso_da_chave(**bits):
    campos = dict(digital_signature=False, content_commitment=False, key_encipherment=False,
                  data_encipherment=False, key_agreement=False, key_cert_sign=False, crl_sign=False,
                  encipher_only=False, decipher_only=False)
    campos.update(bits)
    return x509.KeyUsage(**campos)


def uso_estendido(*oids):
    return x509.ExtendedKeyUsage([x509.ObjectIdentifier(o) for o in oids])


def usos():
    cliente, email = "1.3.6.1.5.5.7.3.2", "1.3.6.1.5.5.7.3.4"
    return {
        "uso-cifragem": [uso_da_chave(key_encipherment=True)],
        "uso-nao-repudio": [uso_da_chave(content_commitment=True)],
        "uso-icp": [uso_da_chave(digital_signature=True, content_commitment=True, key_encipherment=True),
                    uso_estendido(cliente, email)],
        "uso-ilegivel": [x509.UnrecognizedExtension(x509.ObjectIdentifier("2.5.29.15"), b"\x05\x00")],
        "estendido-cliente": [uso_da_chave(digital_signature=True), uso_estendido(cliente)],
        "estendido-documento": [uso_estendido(cliente, "1.3.6.1.5.5.7.3.36")],
        "estendido-qualquer": [uso_estendido("2.5.29.37.0")],
        "estendido-ilegivel": [x509.UnrecognizedExtension(x509.ObjectIdentifier("2.5.29.37"), b"\x05\x00")],
    }


if __name__ == "__main__":
    main(sys.argv[1])
