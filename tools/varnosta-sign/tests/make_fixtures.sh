#!/usr/bin/env bash
# Makes the throwaway CA and what the tool tests judge beside outside tools,
# into the folder given (emptied first): keys of every kind, certificates
# with the extensions and name forms validation reads, signature values made
# with `openssl pkeyutl`, and CMS signatures made with `openssl cms` (and,
# for Ed25519, built with python3-asn1crypto). Dates are set with faketime.
set -euo pipefail
out=${1:?usage: make_fixtures.sh DIR}
rm -rf "$out"
mkdir -p "$out"
cd "$out"
# Debian's Python, which has the Debian packages' modules.
python=/usr/bin/python3
[ -x "$python" ] || python=python3
for tool in openssl faketime "$python"; do
  command -v "$tool" >/dev/null || { echo "make_fixtures.sh: $tool is missing" >&2; exit 1; }
done
"$python" -c 'import asn1crypto' || { echo "make_fixtures.sh: python3-asn1crypto is missing" >&2; exit 1; }

# Keys: name and genpkey options.
genkey() {
  local name=$1
  shift
  openssl genpkey "$@" -out "$name.key" 2>/dev/null
}
genkey rsa1024 -algorithm RSA -pkeyopt rsa_keygen_bits:1024
genkey rsa2048 -algorithm RSA -pkeyopt rsa_keygen_bits:2048
genkey rsa3072 -algorithm RSA -pkeyopt rsa_keygen_bits:3072
genkey rsapss -algorithm RSA-PSS -pkeyopt rsa_keygen_bits:2048
genkey p256 -algorithm EC -pkeyopt ec_paramgen_curve:P-256
genkey p384 -algorithm EC -pkeyopt ec_paramgen_curve:P-384
genkey p521 -algorithm EC -pkeyopt ec_paramgen_curve:P-521
genkey bp256 -algorithm EC -pkeyopt ec_paramgen_curve:brainpoolP256r1
genkey bp384 -algorithm EC -pkeyopt ec_paramgen_curve:brainpoolP384r1
genkey bp512 -algorithm EC -pkeyopt ec_paramgen_curve:brainpoolP512r1
genkey ed25519 -algorithm ED25519

cat > req.cnf <<'CNF'
[req]
distinguished_name = dn
string_mask = default
utf8 = yes
prompt = no
[dn]
CN = unused
CNF

sed 's/string_mask = default/string_mask = utf8only/' req.cnf > req-utf8.cnf

cat > ext.cnf <<'CNF'
[root]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[inter]
basicConstraints = critical, CA:TRUE, pathlen:0
keyUsage = critical, keyCertSign, cRLSign, digitalSignature
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always
nameConstraints = critical, permitted;DNS:example.test
authorityInfoAccess = OCSP;URI:http://ocsp.example.test/inter, caIssuers;URI:http://ca.example.test/root.cer
crlDistributionPoints = URI:http://crl.example.test/root.crl, URI:http://crl2.example.test/root.crl
[signer]
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature, nonRepudiation
extendedKeyUsage = emailProtection, 1.3.6.1.5.5.7.3.36
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
authorityInfoAccess = OCSP;URI:http://ocsp.example.test/signer
crlDistributionPoints = URI:http://crl.example.test/inter.crl
certificatePolicies = 1.3.6.1.4.1.99999.1
[encipher]
keyUsage = keyEncipherment, dataEncipherment, keyAgreement, encipherOnly, decipherOnly
extendedKeyUsage = codeSigning, timeStamping
subjectKeyIdentifier = hash
[pathlen]
basicConstraints = critical, CA:TRUE, pathlen:7
keyUsage = keyCertSign
subjectAltName = critical, email:someone@example.test
[unknown]
basicConstraints = CA:FALSE
1.3.6.1.4.1.99999.7 = critical, ASN1:UTF8String:unknown critical
1.3.6.1.4.1.99999.8 = ASN1:UTF8String:unknown, not critical
CNF

# request NAME KEY SUBJECT: a request for the key with the subject (UTF-8).
request() {
  openssl req -new -config req.cnf -utf8 -key "$2.key" -subj "$3" -out "$1.csr" 2>/dev/null
}
# issue NAME CAKEY CACERT SECTION [faketime date] [days]
issue() {
  local name=$1 cakey=$2 cacert=$3 section=$4 when=${5:-2024-03-05 09:07:00} days=${6:-3650}
  faketime "$when" openssl x509 -req -in "$name.csr" -CA "$cacert.pem" -CAkey "$cakey.key" \
    -extfile ext.cnf -extensions "$section" -days "$days" -set_serial "0x$(openssl rand -hex 9)" \
    -out "$name.pem" 2>/dev/null
  openssl x509 -in "$name.pem" -outform DER -out "$name.der"
}

# The root (self-signed, v3) and a v1 root.
request root rsa2048 "/C=BR/O=Varnosta Test/CN=Varnosta Test Root"
faketime '2020-01-01 00:00:00' openssl x509 -req -in root.csr -signkey rsa2048.key -extfile ext.cnf \
  -extensions root -days 18000 -set_serial 1 -out root.pem 2>/dev/null
openssl x509 -in root.pem -outform DER -out root.der
request rootv1 p256 "/C=BR/CN=Varnosta Test V1 Root"
faketime '2020-01-01 00:00:00' openssl x509 -req -in rootv1.csr -signkey p256.key -days 9000 \
  -set_serial 0x00ff -out rootv1.pem 2>/dev/null
openssl x509 -in rootv1.pem -outform DER -out rootv1.der

request rooted ed25519 "/CN=Varnosta Test Ed25519 Root"
faketime '2020-01-01 00:00:00' openssl x509 -req -in rooted.csr -signkey ed25519.key -extfile ext.cnf \
  -extensions root -days 9000 -set_serial 7 -out rooted.pem 2>/dev/null
openssl x509 -in rooted.pem -outform DER -out rooted.der

# The intermediate: path length 0, a critical name constraint, AIA and CDP.
request inter rsa3072 $'/C=BR/ST=S\xc3\xa3o Paulo/O=Varnosta Test/OU=Intermediates/CN=Varnosta Test Intermediate'
issue inter rsa2048 root inter

# Signers of every key kind, issued by the intermediate.
request signer-rsa1024 rsa1024 "/C=BR/O=Org One/CN=Signer RSA 1024/emailAddress=rsa1024@example.test"
issue signer-rsa1024 rsa3072 inter signer
request signer-rsa2048 rsa2048 "/C=BR/L=Rio/CN=Signer RSA 2048"
issue signer-rsa2048 rsa3072 inter signer
request signer-rsa3072 rsa3072 "/O=Org Only/C=BR"
issue signer-rsa3072 rsa3072 inter encipher
request signer-rsapss rsapss "/CN=Signer RSA-PSS"
issue signer-rsapss rsa3072 inter signer
request signer-p256 p256 "/CN=Signer P-256/O=Org One"
issue signer-p256 rsa3072 inter signer
request signer-p384 p384 "/CN=Signer P-384"
issue signer-p384 rsa3072 inter signer '2049-12-25 00:00:00' 30
request signer-p521 p521 "/CN=Signer P-521"
issue signer-p521 rsa3072 inter pathlen
request signer-bp256 bp256 "/CN=Signer brainpoolP256r1"
issue signer-bp256 rsa3072 inter signer
request signer-bp384 bp384 "/CN=Signer brainpoolP384r1"
issue signer-bp384 rsa3072 inter unknown
request signer-bp512 bp512 "/CN=Signer brainpoolP512r1"
issue signer-bp512 rsa3072 inter signer
request signer-ed25519 ed25519 "/CN=Signer Ed25519"
issue signer-ed25519 rsa3072 inter signer
# Name forms: Latin-1 text becomes a TeletexString, other text a BMPString.
request name-teletex p256 $'/C=BR/CN=Jos\xc3\xa9 Ant\xc3\xb4nio'
issue name-teletex rsa3072 inter signer
request name-bmp p256 $'/C=RU/CN=\xd0\x98\xd0\xb2\xd0\xb0\xd0\xbd'
issue name-bmp rsa3072 inter signer
openssl req -new -config req-utf8.cnf -utf8 -key p256.key -subj $'/C=BR/O=\xc3\x93rg\xc3\xa3o/CN=Signer UTF-8' \
  -out name-utf8.csr 2>/dev/null
issue name-utf8 rsa3072 inter signer
ls *.der > certificates.txt

# Signature values made with pkeyutl over the SHA-256 (or SHA-512) of a message.
printf 'the message that every signature value covers\n' > message.txt
openssl dgst -sha256 -binary message.txt > message.sha256
openssl dgst -sha512 -binary message.txt > message.sha512
mkdir -p values
for key in rsa1024 rsa2048 rsa3072; do
  openssl pkeyutl -sign -inkey $key.key -in message.sha256 -pkeyopt digest:sha256 -out values/$key-pkcs1.sig
done
# PKCS #1 v1.5 over a DigestInfo without the NULL parameter.
printf '\x30\x2f\x30\x0b\x06\x09\x60\x86\x48\x01\x65\x03\x04\x02\x01\x04\x20' | cat - message.sha256 > digestinfo-nonull.der
openssl pkeyutl -sign -inkey rsa2048.key -in digestinfo-nonull.der -pkeyopt rsa_padding_mode:pkcs1 \
  -out values/rsa2048-pkcs1-nonull.sig
for salt in 20 32; do
  openssl pkeyutl -sign -inkey rsa2048.key -in message.sha256 -pkeyopt rsa_padding_mode:pss \
    -pkeyopt digest:sha256 -pkeyopt rsa_mgf1_md:sha256 -pkeyopt rsa_pss_saltlen:$salt -out values/rsa2048-pss$salt.sig
done
openssl pkeyutl -sign -inkey rsapss.key -in message.sha256 -pkeyopt digest:sha256 \
  -pkeyopt rsa_pss_saltlen:32 -out values/rsapss-pss32.sig
for key in p256 p384 p521 bp256 bp384 bp512; do
  openssl pkeyutl -sign -inkey $key.key -in message.sha256 -out values/$key-der.sig
done
openssl pkeyutl -sign -inkey bp512.key -in message.sha512 -out values/bp512-sha512-der.sig
openssl pkeyutl -sign -rawin -inkey ed25519.key -in message.txt -out values/ed25519.sig

# CMS SignedData: name, signer, options.
mkdir -p cms
printf '%%PDF-1.7 stands in for the signed byte ranges of a document\n' > content.bin
cms() {
  local name=$1 signer=$2 key=$3
  shift 3
  faketime '2024-03-05 09:07:00' openssl cms -sign -binary -in content.bin -signer "$signer.pem" -inkey "$key.key" \
    -certfile inter.pem -outform DER -out "cms/$name.der" "$@"
}
cms plain signer-rsa2048 rsa2048
cms noattr signer-rsa2048 rsa2048 -noattr
cms cades signer-p256 p256 -cades
cms nodetach signer-rsa2048 rsa2048 -nodetach
cms stream signer-rsa2048 rsa2048 -stream
cms stream-nodetach signer-p384 p384 -stream -nodetach
cms pss signer-rsa2048 rsa2048 -keyopt rsa_padding_mode:pss -keyopt rsa_pss_saltlen:32
cms pss-key signer-rsapss rsapss -keyopt rsa_pss_saltlen:20
cms sha1 signer-rsa1024 rsa1024 -md sha1
cms sha384 signer-p384 p384 -md sha384
cms sha512 signer-p521 p521 -md sha512
cms sha3-256 signer-rsa3072 rsa3072 -md sha3-256
cms brainpool signer-bp256 bp256
cms brainpool384 signer-bp384 bp384 -md sha384
cms keyid signer-p256 p256 -keyid
# Ed25519: OpenSSL 3.0's cms can neither make nor check it, so the
# SignedData is built here and the signed attributes signed with pkeyutl.
"$python" - <<'PY'
from asn1crypto import cms, x509, algos, core
import hashlib, subprocess
cert = x509.Certificate.load(open('signer-ed25519.der', 'rb').read())
inter = x509.Certificate.load(open('inter.der', 'rb').read())
content = open('content.bin', 'rb').read()
attrs = cms.CMSAttributes([
    cms.CMSAttribute({'type': 'content_type', 'values': ['data']}),
    cms.CMSAttribute({'type': 'message_digest', 'values': [hashlib.sha512(content).digest()]}),
])
open('ed25519-attrs.der', 'wb').write(attrs.dump())
subprocess.run(['openssl', 'pkeyutl', '-sign', '-rawin', '-inkey', 'ed25519.key', '-in', 'ed25519-attrs.der',
                '-out', 'ed25519-attrs.sig'], check=True)
signature = open('ed25519-attrs.sig', 'rb').read()
signer = cms.SignerInfo({
    'version': 'v1',
    'sid': cms.SignerIdentifier({'issuer_and_serial_number': cms.IssuerAndSerialNumber(
        {'issuer': cert.issuer, 'serial_number': cert.serial_number})}),
    'digest_algorithm': algos.DigestAlgorithm({'algorithm': 'sha512'}),
    'signed_attrs': attrs,
    'signature_algorithm': algos.SignedDigestAlgorithm({'algorithm': 'ed25519'}),
    'signature': signature,
})
signed = cms.SignedData({
    'version': 'v1',
    'digest_algorithms': [algos.DigestAlgorithm({'algorithm': 'sha512'})],
    'encap_content_info': {'content_type': 'data'},
    'certificates': [cert, inter],
    'signer_infos': [signer],
})
info = cms.ContentInfo({'content_type': 'signed_data', 'content': signed})
open('cms/ed25519.der', 'wb').write(info.dump())
PY
ls cms/*.der > cms.txt
touch complete
