#pragma once

// Revocation evidence made by OpenSSL in tests, as an issuer or its
// responder makes it.
#include "sign_testing/cms_signing.hpp"

#include <openssl/ocsp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

namespace sign_testing {

// A responder certificate that the CA issued for OCSP signing, valid over
// the seconds from now given.
inline cms_testing::Certificate responder_certificate(EVP_PKEY* key, X509* ca, EVP_PKEY* ca_key, long from, long to) {
  cms_testing::Certificate certificate = cms_testing::make_certificate(key, "OCSP Responder", 7, ca, ca_key);
  X509_gmtime_adj(X509_getm_notBefore(certificate.get()), from);
  X509_gmtime_adj(X509_getm_notAfter(certificate.get()), to);
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, ca, certificate.get(), nullptr, nullptr, 0);
  X509_EXTENSION* usage = X509V3_EXT_nconf_nid(nullptr, &context, NID_ext_key_usage, "OCSPSigning");
  X509_add_ext(certificate.get(), usage, -1);
  X509_EXTENSION_free(usage);
  X509_sign(certificate.get(), ca_key, EVP_sha256());
  return certificate;
}

// A successful OCSP response, signed now by the responder and named by its
// subject, on the certificate of the serial under the issuer's name and
// key, from `from` seconds from now until a week from now (or with no next
// update): good, or revoked at `revoked_at` seconds from now when given,
// for the reason given. The response carries the responder's certificate
// unless `bare`.
inline std::string ocsp_response(X509* certificate, X509* issuer, X509* responder,
                                 EVP_PKEY* responder_key, long from = -3600, bool next = true,
                                 std::optional<long> revoked_at = std::nullopt, bool bare = false,
                                 int reason = OCSP_REVOKED_STATUS_UNSPECIFIED) {
  OCSP_BASICRESP* basic = OCSP_BASICRESP_new();
  OCSP_CERTID* id =
      OCSP_cert_id_new(EVP_sha1(), X509_get_subject_name(issuer), X509_get0_pubkey_bitstr(issuer),
                       X509_get_serialNumber(certificate));
  ASN1_TIME* this_update = X509_gmtime_adj(nullptr, from);
  ASN1_TIME* next_update = next ? X509_gmtime_adj(nullptr, 3600L * 24 * 7) : nullptr;
  ASN1_TIME* revoked = revoked_at ? X509_gmtime_adj(nullptr, *revoked_at) : nullptr;
  EXPECT_NE(OCSP_basic_add1_status(
                basic, id, revoked ? V_OCSP_CERTSTATUS_REVOKED : V_OCSP_CERTSTATUS_GOOD,
                revoked ? reason : 0, revoked, this_update, next_update),
            nullptr);
  EXPECT_EQ(OCSP_basic_sign(basic, responder, responder_key, EVP_sha256(), nullptr, bare ? OCSP_NOCERTS : 0), 1);
  OCSP_RESPONSE* response = OCSP_response_create(OCSP_RESPONSE_STATUS_SUCCESSFUL, basic);
  unsigned char* der = nullptr;
  const int length = i2d_OCSP_RESPONSE(response, &der);
  std::string out(reinterpret_cast<const char*>(der),
                  static_cast<std::size_t>(std::max(length, 0)));
  OPENSSL_free(der);
  OCSP_RESPONSE_free(response);
  ASN1_TIME_free(revoked);
  ASN1_TIME_free(next_update);
  ASN1_TIME_free(this_update);
  OCSP_CERTID_free(id);
  OCSP_BASICRESP_free(basic);
  return out;
}

// The BasicOCSPResponse inside a successful OCSP response, as CAdES
// revocation values hold it.
inline std::string basic_ocsp_response(const std::string& response) {
  const unsigned char* at = reinterpret_cast<const unsigned char*>(response.data());
  OCSP_RESPONSE* read = d2i_OCSP_RESPONSE(nullptr, &at, static_cast<long>(response.size()));
  OCSP_BASICRESP* basic = read != nullptr ? OCSP_response_get1_basic(read) : nullptr;
  EXPECT_NE(basic, nullptr);
  unsigned char* der = nullptr;
  const int length = basic != nullptr ? i2d_OCSP_BASICRESP(basic, &der) : 0;
  std::string out(reinterpret_cast<const char*>(der), static_cast<std::size_t>(std::max(length, 0)));
  OPENSSL_free(der);
  OCSP_BASICRESP_free(basic);
  OCSP_RESPONSE_free(read);
  return out;
}

}  // namespace sign_testing
