#pragma once

// Revocation evidence made by OpenSSL in tests, as an issuer or its
// responder makes it.
#include <openssl/ocsp.h>
#include <openssl/x509.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

namespace sign_testing {

// A successful OCSP response, signed now by the responder and named by its
// subject, on the certificate of the serial under the issuer's name and
// key, from `from` seconds from now until a week from now (or with no next
// update): good, or revoked at `revoked_at` seconds from now when given.
inline std::string ocsp_response(X509* certificate, X509* issuer, X509* responder,
                                 EVP_PKEY* responder_key, long from = -3600, bool next = true,
                                 std::optional<long> revoked_at = std::nullopt) {
  OCSP_BASICRESP* basic = OCSP_BASICRESP_new();
  OCSP_CERTID* id =
      OCSP_cert_id_new(EVP_sha1(), X509_get_subject_name(issuer), X509_get0_pubkey_bitstr(issuer),
                       X509_get_serialNumber(certificate));
  ASN1_TIME* this_update = X509_gmtime_adj(nullptr, from);
  ASN1_TIME* next_update = next ? X509_gmtime_adj(nullptr, 3600L * 24 * 7) : nullptr;
  ASN1_TIME* revoked = revoked_at ? X509_gmtime_adj(nullptr, *revoked_at) : nullptr;
  EXPECT_NE(OCSP_basic_add1_status(
                basic, id, revoked ? V_OCSP_CERTSTATUS_REVOKED : V_OCSP_CERTSTATUS_GOOD,
                revoked ? OCSP_REVOKED_STATUS_UNSPECIFIED : 0, revoked, this_update, next_update),
            nullptr);
  EXPECT_EQ(OCSP_basic_sign(basic, responder, responder_key, EVP_sha256(), nullptr, 0), 1);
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

}  // namespace sign_testing
