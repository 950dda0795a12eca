#include "a3/atributos.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace tolvanesk::a3 {

namespace {

using Bytes = std::span<const std::uint8_t>;

struct Tlv {
  std::uint8_t tag = 0;
  Bytes conteudo;
};

// Reads one DER element off the front of `b`: a one-byte tag and a definite
// length in its shortest form.
std::optional<Tlv> ler(Bytes& b) {
  if (b.size() < 2) return std::nullopt;
  const std::uint8_t tag = b[0];
  if ((tag & 0x1f) == 0x1f) return std::nullopt;  // long tags are never used here
  std::size_t n = b[1];
  std::size_t cab = 2;
  if (n & 0x80) {
    const std::size_t k = n & 0x7f;
    if (k == 0 || k > 4 || b.size() < 2 + k) return std::nullopt;
    n = 0;
    for (std::size_t i = 0; i < k; ++i) n = (n << 8) | b[2 + i];
    if (b[2] == 0 || n < 0x80) return std::nullopt;  // not the shortest form
    cab = 2 + k;
  }
  if (b.size() - cab < n) return std::nullopt;
  Tlv t{tag, b.subspan(cab, n)};
  b = b.subspan(cab + n);
  return t;
}

// The element's contents when the whole of `b` is one element with `tag`.
std::optional<Bytes> unico(Bytes b, std::uint8_t tag) {
  auto t = ler(b);
  if (!t || t->tag != tag || !b.empty()) return std::nullopt;
  return t->conteudo;
}

std::vector<Tlv> elementos(Bytes b, bool& ok) {
  std::vector<Tlv> v;
  while (!b.empty()) {
    auto t = ler(b);
    if (!t) {
      ok = false;
      return v;
    }
    v.push_back(*t);
  }
  return v;
}

template <std::size_t N>
bool igual(Bytes b, const std::array<std::uint8_t, N>& a) {
  return std::ranges::equal(b, a);
}

constexpr std::array<std::uint8_t, 9> oid_content_type{0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x09, 0x03};
constexpr std::array<std::uint8_t, 9> oid_message_digest{0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x09, 0x04};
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
std::expected<void, std::string> conferir_id_do_certificado(Bytes seq, bool v2, Bytes certificado) {
  Bytes resto = seq;
  auto certs = ler(resto);
  if (!certs || certs->tag != 0x30) return std::unexpected(std::string("the signing certificate has no certs"));
  Bytes lista = certs->conteudo;
  auto primeiro = ler(lista);
  if (!primeiro || primeiro->tag != 0x30) return std::unexpected(std::string("the signing certificate lists no certificate"));
  Bytes id = primeiro->conteudo;
  const EVP_MD* md = v2 ? EVP_sha256() : EVP_sha1();
  if (v2 && !id.empty() && id[0] == 0x30) {
    auto alg = ler(id);
    if (!alg) return std::unexpected(std::string("the certificate hash algorithm is unreadable"));
    Bytes a = alg->conteudo;
    auto oid = ler(a);
    if (!oid || oid->tag != 0x06) return std::unexpected(std::string("the certificate hash algorithm is unreadable"));
    if (igual(oid->conteudo, oid_sha256)) {
      md = EVP_sha256();
    } else if (igual(oid->conteudo, oid_sha384)) {
      md = EVP_sha384();
    } else if (igual(oid->conteudo, oid_sha512)) {
      md = EVP_sha512();
    } else {
      return std::unexpected(std::string("the certificate hash algorithm is not SHA-2"));
    }
  }
  auto hash = ler(id);
  if (!hash || hash->tag != 0x04) return std::unexpected(std::string("the certificate hash is not an OCTET STRING"));
  const auto esperado = resumo(md, certificado);
  if (esperado.empty() || !std::ranges::equal(esperado, hash->conteudo))
    return std::unexpected(std::string("the signing certificate attribute names another certificate"));
  return {};
}

}  // namespace

std::expected<void, std::string> conferir_atributos(Bytes atributos, Bytes certificado) {
  auto conjunto = unico(atributos, 0x31);
  if (!conjunto) return std::unexpected(std::string("not one DER SET"));
  bool ok = true;
  const auto lista = elementos(*conjunto, ok);
  if (!ok) return std::unexpected(std::string("an attribute is not DER"));
  int tipos = 0, resumos = 0, certs = 0;
  for (const Tlv& a : lista) {
    if (a.tag != 0x30) return std::unexpected(std::string("an attribute is not a SEQUENCE"));
    Bytes dentro = a.conteudo;
    auto oid = ler(dentro);
    auto valores = ler(dentro);
    if (!oid || oid->tag != 0x06 || oid->conteudo.empty() || !valores || valores->tag != 0x31 ||
        !dentro.empty())
      return std::unexpected(std::string("an attribute is not a type and a SET of values"));
    const auto vs = elementos(valores->conteudo, ok);
    if (!ok || vs.empty()) return std::unexpected(std::string("an attribute's values are not DER"));
    const Bytes t = oid->conteudo;
    if (igual(t, oid_content_type)) {
      if (++tipos > 1 || vs.size() != 1 || vs[0].tag != 0x06 || vs[0].conteudo.empty())
        return std::unexpected(std::string("contentType is not one OID"));
    } else if (igual(t, oid_message_digest)) {
      const std::size_t n = vs.size() == 1 ? vs[0].conteudo.size() : 0;
      if (++resumos > 1 || vs.size() != 1 || vs[0].tag != 0x04 || (n != 32 && n != 48 && n != 64))
        return std::unexpected(std::string("messageDigest is not one digest of 32, 48 or 64 bytes"));
    } else if (igual(t, oid_signing_cert) || igual(t, oid_signing_cert_v2)) {
      if (++certs > 1 || vs.size() != 1)
        return std::unexpected(std::string("more than one signing certificate attribute"));
      if (vs[0].tag != 0x30)
        return std::unexpected(std::string("the signing certificate attribute is not a SEQUENCE"));
      if (auto r = conferir_id_do_certificado(vs[0].conteudo, igual(t, oid_signing_cert_v2), certificado); !r)
        return r;
    }
  }
  if (tipos != 1) return std::unexpected(std::string("no contentType"));
  if (resumos != 1) return std::unexpected(std::string("no messageDigest"));
  return {};
}

}  // namespace tolvanesk::a3
