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

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace sign_testing {

struct FreeKey {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using Key = std::unique_ptr<EVP_PKEY, FreeKey>;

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

// A detached CMS signature (signed attributes, SHA-256) of the bytes, made
// by OpenSSL with the key and a self-signed certificate for it, valid from
// an hour ago for a year: its DER.
inline Octets cms_detached(EVP_PKEY* key, const std::string& bytes) {
  X509* certificate = X509_new();
  X509_set_version(certificate, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
  X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
  X509_gmtime_adj(X509_getm_notAfter(certificate), 3600L * 24 * 365);
  X509_NAME* name = X509_get_subject_name(certificate);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Test Signer"), -1, -1, 0);
  X509_set_issuer_name(certificate, name);
  X509_set_pubkey(certificate, key);
  X509_sign(certificate, key, EVP_sha256());
  BIO* in = BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size()));
  CMS_ContentInfo* cms = CMS_sign(certificate, key, nullptr, in, CMS_BINARY | CMS_DETACHED);
  EXPECT_NE(cms, nullptr);
  unsigned char* der = nullptr;
  const int length = cms != nullptr ? i2d_CMS_ContentInfo(cms, &der) : 0;
  Octets out(der, der + std::max(length, 0));
  OPENSSL_free(der);
  CMS_ContentInfo_free(cms);
  BIO_free(in);
  X509_free(certificate);
  return out;
}

}  // namespace sign_testing
