#include "a3/atributos.hpp"

#include "pkcs7/der_element.hpp"
#include "pkcs7/ess.hpp"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace tolvanesk::a3 {

namespace {

using Bytes = std::span<const std::uint8_t>;
using varnosta::pkcs7::DerElement;

// One DER element with `tag` making up the whole of `b`, its length in the
// shortest form.
std::optional<DerElement> unico(Bytes b, std::uint8_t tag) {
  auto e = varnosta::pkcs7::read_der_exact(b, false);
  if (!e || e->tag != tag || !varnosta::pkcs7::has_shortest_length(*e)) return std::nullopt;
  return *e;
}

// The element's children, each DER with its length in the shortest form.
std::optional<std::vector<DerElement>> elementos(const DerElement& e) {
  auto v = varnosta::pkcs7::read_der_children(e);
  if (!v || !std::ranges::all_of(*v, varnosta::pkcs7::has_shortest_length)) return std::nullopt;
  return std::move(*v);
}

template <std::size_t N>
bool igual(Bytes b, const std::array<std::uint8_t, N>& a) {
  return std::ranges::equal(b, a);
}

constexpr std::array<std::uint8_t, 9> oid_content_type{0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x09, 0x03};
// id-data: the content of a document signature (a PDF's byte ranges or a
// detached file).
constexpr std::array<std::uint8_t, 9> oid_data{0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x07, 0x01};
constexpr std::array<std::uint8_t, 9> oid_message_digest{0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x09, 0x04};
constexpr std::array<std::uint8_t, 9> oid_signing_time{0x2a, 0x86, 0x48, 0x86, 0xf7,
                                                       0x0d, 0x01, 0x09, 0x05};
constexpr std::array<std::uint8_t, 9> oid_countersignature{0x2a, 0x86, 0x48, 0x86, 0xf7,
                                                           0x0d, 0x01, 0x09, 0x06};
constexpr std::array<std::uint8_t, 9> oid_algorithm_protection{0x2a, 0x86, 0x48, 0x86, 0xf7,
                                                               0x0d, 0x01, 0x09, 0x34};
// The token's signature algorithms: RSA PKCS #1 v1.5 and ECDSA, with SHA-256.
constexpr std::array<std::uint8_t, 9> oid_rsa{0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x01};
constexpr std::array<std::uint8_t, 9> oid_sha256_rsa{0x2a, 0x86, 0x48, 0x86, 0xf7,
                                                     0x0d, 0x01, 0x01, 0x0b};
constexpr std::array<std::uint8_t, 8> oid_ecdsa_sha256{0x2a, 0x86, 0x48, 0xce,
                                                       0x3d, 0x04, 0x03, 0x02};
constexpr std::array<std::uint8_t, 11> oid_signing_cert{0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d,
                                                        0x01, 0x09, 0x10, 0x02, 0x0c};
constexpr std::array<std::uint8_t, 11> oid_signing_cert_v2{0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d,
                                                           0x01, 0x09, 0x10, 0x02, 0x2f};
constexpr std::array<std::uint8_t, 9> oid_sha256{0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01};
constexpr std::array<std::uint8_t, 9> oid_sha384{0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x02};
constexpr std::array<std::uint8_t, 9> oid_sha512{0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x03};

std::vector<std::uint8_t> resumo(const EVP_MD* md, Bytes dados) {
  std::vector<std::uint8_t> r(EVP_MAX_MD_SIZE);
  unsigned int n = 0;
  if (EVP_Digest(dados.data(), dados.size(), r.data(), &n, md, nullptr) != 1) return {};
  r.resize(n);
  return r;
}

// The first certificate id of a SigningCertificate(V2) value must carry the
// chosen certificate's hash.
std::expected<void, std::string> conferir_id_do_certificado(Bytes valor, bool v2, Bytes certificado) {
  auto id = varnosta::pkcs7::read_first_ess_cert_id(valor, v2, true);
  if (!id) return std::unexpected(id.error().message);
  const EVP_MD* md = v2 ? EVP_sha256() : EVP_sha1();
  if (id->hash_algorithm) {
    const Bytes oid = id->hash_algorithm->contents;
    if (igual(oid, oid_sha256)) {
      md = EVP_sha256();
    } else if (igual(oid, oid_sha384)) {
      md = EVP_sha384();
    } else if (igual(oid, oid_sha512)) {
      md = EVP_sha512();
    } else {
      return std::unexpected(std::string("the certificate hash algorithm is not SHA-2"));
    }
  }
  const auto esperado = resumo(md, certificado);
  if (esperado.empty() || !std::ranges::equal(esperado, id->hash))
    return std::unexpected(std::string("the signing certificate attribute names another certificate"));
  return {};
}

// An algorithm protection value (RFC 6211) must name what the token does:
// SHA-256, and the certificate key's own signature with SHA-256 or without a
// hash of its own. Other algorithms signed in the person's name would be a
// false statement, and a checker of the attribute refuses the signature.
std::expected<void, std::string> conferir_protecao(const DerElement& valor, Bytes certificado) {
  const auto erro = [] {
    return std::unexpected(std::string("the algorithm protection names other algorithms"));
  };
  const auto campos = elementos(valor);
  if (valor.tag != 0x30 || !campos || campos->size() != 2 || (*campos)[0].tag != 0x30 ||
      (*campos)[1].tag != 0xa1)
    return erro();
  const auto resumo = elementos((*campos)[0]);
  const auto assinatura = elementos((*campos)[1]);
  if (!resumo || resumo->empty() || (*resumo)[0].tag != 0x06 ||
      !igual((*resumo)[0].contents, oid_sha256) || !assinatura || assinatura->empty() ||
      (*assinatura)[0].tag != 0x06)
    return erro();
  const unsigned char* p = certificado.data();
  X509* x = d2i_X509(nullptr, &p, static_cast<long>(certificado.size()));
  const bool ec = x != nullptr && X509_get0_pubkey(x) != nullptr &&
                  EVP_PKEY_base_id(X509_get0_pubkey(x)) == EVP_PKEY_EC;
  X509_free(x);
  const Bytes oid = (*assinatura)[0].contents;
  if (ec ? !igual(oid, oid_ecdsa_sha256) : !(igual(oid, oid_rsa) || igual(oid, oid_sha256_rsa)))
    return erro();
  return {};
}

}  // namespace

std::expected<void, std::string> conferir_atributos(Bytes atributos, Bytes certificado) {
  auto conjunto = unico(atributos, 0x31);
  if (!conjunto) return std::unexpected(std::string("not one DER SET"));
  const auto lista = elementos(*conjunto);
  if (!lista) return std::unexpected(std::string("an attribute is not DER"));
  int tipos = 0, resumos = 0, certs = 0, horas = 0;
  for (const DerElement& a : *lista) {
    if (a.tag != 0x30) return std::unexpected(std::string("an attribute is not a SEQUENCE"));
    const auto partes = elementos(a);
    if (!partes || partes->size() != 2 || (*partes)[0].tag != 0x06 || (*partes)[0].contents.empty() ||
        (*partes)[1].tag != 0x31)
      return std::unexpected(std::string("an attribute is not a type and a SET of values"));
    const auto vs = elementos((*partes)[1]);
    if (!vs || vs->empty()) return std::unexpected(std::string("an attribute's values are not DER"));
    const Bytes t = (*partes)[0].contents;
    if (igual(t, oid_content_type)) {
      if (++tipos > 1 || vs->size() != 1 || (*vs)[0].tag != 0x06 || (*vs)[0].contents.empty())
        return std::unexpected(std::string("contentType is not one OID"));
      // Another content type signs something else than a document in the
      // person's name: a program (Authenticode's indirect data), a time
      // stamp, a receipt.
      if (!igual((*vs)[0].contents, oid_data))
        return std::unexpected(std::string("contentType is not id-data"));
    } else if (igual(t, oid_message_digest)) {
      // The signer's one digest algorithm is the token's SHA-256: a SHA-384
      // or SHA-512 digest of the document beside a SHA-256 signature of the
      // attributes validates nowhere.
      const std::size_t n = vs->size() == 1 ? (*vs)[0].contents.size() : 0;
      if (++resumos > 1 || vs->size() != 1 || (*vs)[0].tag != 0x04 || n != 32)
        return std::unexpected(std::string("messageDigest is not one SHA-256 digest of 32 bytes"));
    } else if (igual(t, oid_signing_time)) {
      // One time, as CMS demands: two would have readers show different
      // times for the one signature.
      if (++horas > 1 || vs->size() != 1 || ((*vs)[0].tag != 0x17 && (*vs)[0].tag != 0x18))
        return std::unexpected(std::string("signingTime is not one UTCTime or GeneralizedTime"));
    } else if (igual(t, oid_algorithm_protection)) {
      if (vs->size() != 1)
        return std::unexpected(std::string("the algorithm protection is not one value"));
      if (auto r = conferir_protecao((*vs)[0], certificado); !r) return r;
    } else if (igual(t, oid_countersignature)) {
      // A countersignature signs another signer's value and is never a
      // signed attribute: these attributes would be a signature of that
      // signature, not of the document.
      return std::unexpected(std::string("a countersignature among the signed attributes"));
    } else if (igual(t, oid_signing_cert) || igual(t, oid_signing_cert_v2)) {
      if (++certs > 1 || vs->size() != 1)
        return std::unexpected(std::string("more than one signing certificate attribute"));
      if ((*vs)[0].tag != 0x30)
        return std::unexpected(std::string("the signing certificate attribute is not a SEQUENCE"));
      if (auto r = conferir_id_do_certificado((*vs)[0].encoding, igual(t, oid_signing_cert_v2), certificado); !r)
        return r;
    }
  }
  if (tipos != 1) return std::unexpected(std::string("no contentType"));
  if (resumos != 1) return std::unexpected(std::string("no messageDigest"));
  return {};
}

}  // namespace tolvanesk::a3
