#pragma once

// Throwaway keys, certificates and detached CMS signatures made with
// OpenSSL, for the tests and benchmarks that need bytes signed as an
// outside signer signs them. Nothing here judges a result: a signing step
// that OpenSSL refuses leaves the answer empty, for the caller to check.
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cms_testing {

struct FreeKey {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using Key = std::unique_ptr<EVP_PKEY, FreeKey>;

inline Key rsa_key(unsigned bits) { return Key(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(bits))); }
inline Key ec_key(const char* curve) { return Key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", curve)); }
inline Key ed25519_key() { return Key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")); }

struct FreeCertificate {
  void operator()(X509* c) const { X509_free(c); }
};
using Certificate = std::unique_ptr<X509, FreeCertificate>;

// A version 3 certificate of the key for the common name, valid from an hour
// ago for a year, signed with SHA-256 by the issuer (its own key and name
// when none is given). A CA's carries critical basic constraints (CA, with
// the path length when one is given) and a key usage for signing
// certificates.
inline Certificate make_certificate(EVP_PKEY* key, const char* name, long serial, X509* issuer = nullptr,
                                    EVP_PKEY* issuer_key = nullptr, bool ca = false, const char* path_length = nullptr) {
  Certificate certificate(X509_new());
  X509_set_version(certificate.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), serial);
  X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 3600L * 24 * 365);
  X509_NAME* subject = X509_get_subject_name(certificate.get());
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(name), -1, -1, 0);
  X509_set_issuer_name(certificate.get(), issuer != nullptr ? X509_get_subject_name(issuer) : subject);
  X509_set_pubkey(certificate.get(), key);
  if (ca) {
    const std::string constraints = std::string("critical,CA:TRUE") + (path_length ? ",pathlen:" : "") +
                                    (path_length ? path_length : "");
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer != nullptr ? issuer : certificate.get(), certificate.get(), nullptr, nullptr, 0);
    for (const auto& [nid, value] : {std::pair{NID_basic_constraints, constraints},
                                     std::pair{NID_key_usage, std::string("critical,keyCertSign,cRLSign")}}) {
      X509_EXTENSION* extension = X509V3_EXT_nconf_nid(nullptr, &context, nid, value.c_str());
      X509_add_ext(certificate.get(), extension, -1);
      X509_EXTENSION_free(extension);
    }
  }
  X509_sign(certificate.get(), issuer_key != nullptr ? issuer_key : key, EVP_sha256());
  return certificate;
}

struct Signer {
  X509* certificate;
  EVP_PKEY* key;
};

// A detached CMS signature (signed attributes, SHA-256 or the digest given) of the bytes, made
// by OpenSSL with one SignerInfo per signer (the encoding sorts them),
// carrying the signers' certificates and `extra`; `sign_also` may add to
// each SignerInfo's signed attributes before it is signed, and `tamper` may
// change the structure before it is encoded. Its DER (empty when the
// changed structure does not encode); none when OpenSSL refused to make or
// sign it.
inline std::optional<std::vector<std::uint8_t>> cms_signed_by(
    const std::vector<Signer>& signers, std::string_view bytes,
    const std::vector<X509*>& extra = {}, const std::function<void(CMS_ContentInfo*)>& tamper = {},
    unsigned signer_flags = 0, const std::function<void(CMS_SignerInfo*)>& sign_also = {},
    const EVP_MD* digest = nullptr) {
  constexpr unsigned flags = CMS_BINARY | CMS_DETACHED;
  const std::unique_ptr<CMS_ContentInfo, decltype(&CMS_ContentInfo_free)> cms(
      CMS_sign(nullptr, nullptr, nullptr, nullptr, flags | CMS_PARTIAL), CMS_ContentInfo_free);
  if (!cms) return std::nullopt;
  bool signed_all = true;
  for (const Signer& signer : signers) {
    CMS_SignerInfo* info =
        CMS_add1_signer(cms.get(), signer.certificate, signer.key,
                        digest != nullptr ? digest : EVP_sha256(), flags | signer_flags);
    if (info != nullptr && sign_also) sign_also(info);
    signed_all = info != nullptr && signed_all;
  }
  for (X509* certificate : extra) CMS_add1_cert(cms.get(), certificate);
  const std::unique_ptr<BIO, decltype(&BIO_free)> in(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())),
                                                     BIO_free);
  if (!signed_all || !in || CMS_final(cms.get(), in.get(), nullptr, flags) != 1) return std::nullopt;
  if (tamper) tamper(cms.get());
  unsigned char* der = nullptr;
  const int length = i2d_CMS_ContentInfo(cms.get(), &der);
  std::vector<std::uint8_t> out(der, der + std::max(length, 0));
  OPENSSL_free(der);
  return out;
}

}  // namespace cms_testing
