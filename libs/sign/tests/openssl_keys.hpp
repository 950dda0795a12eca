#pragma once

// Keys and signatures made by OpenSSL in tests, as the outside signer whose
// values the verifiers must accept, and as the oracle they must agree with.
#include "der_builder.hpp"
#include "sign/x509_certificate.hpp"

#include <openssl/cms.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sign_testing {

struct FreeKey {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using Key = std::unique_ptr<EVP_PKEY, FreeKey>;

// The time the seconds from now give, in UTC.
inline varnosta::sign::DerTime utc(long from_now) {
  const std::time_t at = std::time(nullptr) + from_now;
  std::tm parts{};
  gmtime_r(&at, &parts);
  return varnosta::sign::DerTime{static_cast<std::uint32_t>(parts.tm_year + 1900),
                                 static_cast<std::uint32_t>(parts.tm_mon + 1), static_cast<std::uint32_t>(parts.tm_mday),
                                 static_cast<std::uint32_t>(parts.tm_hour), static_cast<std::uint32_t>(parts.tm_min),
                                 static_cast<std::uint32_t>(parts.tm_sec)};
}

inline Key rsa_key(unsigned bits) { return Key(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(bits))); }
inline Key ec_key(const char* curve) { return Key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", curve)); }
inline Key ed25519_key() { return Key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")); }

// The key's SubjectPublicKeyInfo read by the certificate reader.
inline varnosta::sign::PublicKey public_key(EVP_PKEY* key) {
  unsigned char* der = nullptr;
  const int length = i2d_PUBKEY(key, &der);
  const Octets spki(der, der + length);
  OPENSSL_free(der);
  auto element = varnosta::pkcs7::read_der_exact(spki, false);
  auto parsed = varnosta::sign::parse_public_key_info(*element);
  EXPECT_TRUE(parsed) << parsed.error().text();
  return parsed.value_or(varnosta::sign::PublicKey{});
}

// Signs a digest with the key (for RSA, with the padding options given).
inline Octets sign_digest(EVP_PKEY* key, const Octets& digest, const std::string& padding = "",
                          const char* md = nullptr, int salt = -1) {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
  EVP_PKEY_sign_init(ctx);
  if (padding == "pss") {
    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PSS_PADDING);
    EVP_PKEY_CTX_set_rsa_pss_saltlen(ctx, salt);
  } else if (padding == "pkcs1") {
    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
  }
  if (md != nullptr) EVP_PKEY_CTX_set_signature_md(ctx, EVP_get_digestbyname(md));
  if (padding == "pss" && md != nullptr) EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, EVP_get_digestbyname(md));
  size_t length = 0;
  EVP_PKEY_sign(ctx, nullptr, &length, digest.data(), digest.size());
  Octets out(length);
  EXPECT_EQ(EVP_PKEY_sign(ctx, out.data(), &length, digest.data(), digest.size()), 1);
  out.resize(length);
  EVP_PKEY_CTX_free(ctx);
  return out;
}

// OpenSSL's answer for an ECDSA value over a digest.
inline bool openssl_verifies(EVP_PKEY* key, const Octets& digest, const Octets& signature) {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
  EVP_PKEY_verify_init(ctx);
  const int r = EVP_PKEY_verify(ctx, signature.data(), signature.size(), digest.data(), digest.size());
  EVP_PKEY_CTX_free(ctx);
  return r == 1;
}

inline Octets sign_message_ed25519(EVP_PKEY* key, const Octets& message) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key);
  size_t length = 64;
  Octets out(length);
  EVP_DigestSign(ctx, out.data(), &length, message.data(), message.size());
  EVP_MD_CTX_free(ctx);
  return out;
}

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

inline Octets certificate_der(X509* certificate) {
  unsigned char* der = nullptr;
  const int length = i2d_X509(certificate, &der);
  Octets out(der, der + std::max(length, 0));
  OPENSSL_free(der);
  return out;
}

struct Signer {
  X509* certificate;
  EVP_PKEY* key;
};

// A detached CMS signature (signed attributes, SHA-256) of the bytes, made
// by OpenSSL with one SignerInfo per signer (the encoding sorts them),
// carrying the signers' certificates and `extra`; `tamper` may change the
// structure before it is encoded; `signer_flags` go to each signer
// (CMS_CADES adds the signing-certificate attribute, CMS_NOCERTS leaves the
// signer's certificate out). Its DER.
inline Octets cms_signed_by(const std::vector<Signer>& signers, const std::string& bytes,
                            const std::vector<X509*>& extra = {},
                            const std::function<void(CMS_ContentInfo*)>& tamper = {}, unsigned signer_flags = 0) {
  BIO* in = BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size()));
  constexpr unsigned flags = CMS_BINARY | CMS_DETACHED;
  CMS_ContentInfo* cms = CMS_sign(nullptr, nullptr, nullptr, nullptr, flags | CMS_PARTIAL);
  EXPECT_NE(cms, nullptr);
  for (const Signer& signer : signers) {
    EXPECT_NE(CMS_add1_signer(cms, signer.certificate, signer.key, EVP_sha256(), flags | signer_flags), nullptr);
  }
  for (X509* certificate : extra) CMS_add1_cert(cms, certificate);
  EXPECT_EQ(CMS_final(cms, in, nullptr, flags), 1);
  if (tamper) tamper(cms);
  unsigned char* der = nullptr;
  const int length = i2d_CMS_ContentInfo(cms, &der);
  Octets out(der, der + std::max(length, 0));
  OPENSSL_free(der);
  CMS_ContentInfo_free(cms);
  BIO_free(in);
  return out;
}

// A detached CMS signature of the bytes by the key and a self-signed
// certificate for it: its DER.
inline Octets cms_detached(EVP_PKEY* key, const std::string& bytes) {
  const Certificate certificate = make_certificate(key, "Test Signer", 1);
  return cms_signed_by({{certificate.get(), key}}, bytes);
}

// OpenSSL's answer for a detached CMS signature of the bytes: whether the
// value of every signer verifies (certificates are not judged).
inline bool openssl_verifies_cms(const Octets& der, const std::string& bytes) {
  const unsigned char* at = der.data();
  CMS_ContentInfo* cms = d2i_CMS_ContentInfo(nullptr, &at, static_cast<long>(der.size()));
  if (cms == nullptr) return false;
  BIO* content = BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size()));
  const int verified =
      CMS_verify(cms, nullptr, nullptr, content, nullptr, CMS_BINARY | CMS_DETACHED | CMS_NO_SIGNER_CERT_VERIFY);
  BIO_free(content);
  CMS_ContentInfo_free(cms);
  return verified == 1;
}

}  // namespace sign_testing
