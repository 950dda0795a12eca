#pragma once

// Keys and signatures made by OpenSSL in tests, as the outside signer whose
// values the verifiers must accept, and as the oracle they must agree with.
#include "der_builder.hpp"
#include "sign/x509_certificate.hpp"
#include "sign_testing/cms_signing.hpp"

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

using cms_testing::Certificate;
using cms_testing::ec_key;
using cms_testing::ed25519_key;
using cms_testing::Key;
using cms_testing::make_certificate;
using cms_testing::rsa_key;
using cms_testing::Signer;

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

inline Octets certificate_der(X509* certificate) {
  unsigned char* der = nullptr;
  const int length = i2d_X509(certificate, &der);
  Octets out(der, der + std::max(length, 0));
  OPENSSL_free(der);
  return out;
}

// The shared signing helper's signature (cms_signing.hpp), failing the test
// when OpenSSL refused to make it; `signer_flags` go to each signer
// (CMS_CADES adds the signing-certificate attribute, CMS_NOCERTS leaves the
// signer's certificate out), `sign_also` may add signed attributes, and
// `digest` is SHA-256 unless given.
inline Octets cms_signed_by(const std::vector<Signer>& signers, const std::string& bytes,
                            const std::vector<X509*>& extra = {},
                            const std::function<void(CMS_ContentInfo*)>& tamper = {},
                            unsigned signer_flags = 0,
                            const std::function<void(CMS_SignerInfo*)>& sign_also = {},
                            const EVP_MD* digest = nullptr) {
  auto der =
      cms_testing::cms_signed_by(signers, bytes, extra, tamper, signer_flags, sign_also, digest);
  EXPECT_TRUE(der.has_value()) << "OpenSSL refused to sign";
  return der.value_or(Octets{});
}

// A detached CMS signature of the bytes by the key and a self-signed
// certificate for it: its DER.
inline Octets cms_detached(EVP_PKEY* key, const std::string& bytes) {
  const Certificate certificate = make_certificate(key, "Test Signer", 1);
  return cms_signed_by({{certificate.get(), key}}, bytes);
}

// OpenSSL's answer for a detached CMS signature of the bytes: whether the
// value of every signer verifies (certificates are not judged). Given a
// root, the signers' certificates are judged too, trusting that root alone,
// at the present time and for S/MIME signing (key usage as well as path):
// what openssl cms -verify -CAfile answers.
inline bool openssl_verifies_cms(const Octets& der, const std::string& bytes, X509* root = nullptr) {
  const unsigned char* at = der.data();
  CMS_ContentInfo* cms = d2i_CMS_ContentInfo(nullptr, &at, static_cast<long>(der.size()));
  if (cms == nullptr) return false;
  X509_STORE* store = root != nullptr ? X509_STORE_new() : nullptr;
  if (store != nullptr) X509_STORE_add_cert(store, root);
  BIO* content = BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size()));
  const unsigned flags = CMS_BINARY | CMS_DETACHED | (root != nullptr ? 0u : CMS_NO_SIGNER_CERT_VERIFY);
  const int verified = CMS_verify(cms, nullptr, store, content, nullptr, flags);
  BIO_free(content);
  X509_STORE_free(store);
  CMS_ContentInfo_free(cms);
  return verified == 1;
}

using NamePtr = std::unique_ptr<X509_NAME, decltype(&X509_NAME_free)>;

// A name of one common name written in the string type given.
inline NamePtr common_name(int type, const std::string& text) {
  NamePtr name(X509_NAME_new(), X509_NAME_free);
  EXPECT_EQ(X509_NAME_add_entry_by_NID(name.get(), NID_commonName, type,
                                       reinterpret_cast<const unsigned char*>(text.data()),
                                       static_cast<int>(text.size()), -1, 0),
            1);
  return name;
}

// A CA certificate whose name is a UTF8String, as most CAs now write it.
inline Certificate utf8_ca(EVP_PKEY* key) {
  Certificate ca = make_certificate(key, "unnamed", 1, nullptr, nullptr, true);
  const NamePtr name = common_name(V_ASN1_UTF8STRING, "Issuing CA");
  X509_set_subject_name(ca.get(), name.get());
  X509_set_issuer_name(ca.get(), name.get());
  X509_sign(ca.get(), key, EVP_sha256());
  return ca;
}

// The certificate with its issuer written as the name given, signed again
// by the issuer's key.
inline Certificate issued_as(EVP_PKEY* key, long serial, X509* ca, EVP_PKEY* ca_key, const X509_NAME* written) {
  Certificate certificate = make_certificate(key, "Signer", serial, ca, ca_key);
  X509_set_issuer_name(certificate.get(), written);
  X509_sign(certificate.get(), ca_key, EVP_sha256());
  return certificate;
}

// The certificate given a second extension of the kind `nid` (`value` as
// openssl's configuration writes it), before the one it has, and signed
// again by its issuer: what RFC 5280 (4.2) forbids, and OpenSSL's own
// writer does not check.
inline void add_extension_first(X509* certificate, int nid, const char* value, X509* issuer,
                                EVP_PKEY* issuer_key) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_nconf_nid(nullptr, &context, nid, value);
  ASSERT_NE(extension, nullptr) << value;
  X509_add_ext(certificate, extension, 0);
  X509_EXTENSION_free(extension);
  X509_sign(certificate, issuer_key, EVP_sha256());
}

}  // namespace sign_testing
