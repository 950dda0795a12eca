#include "sign/revocation.hpp"

#include "sign/signature_report.hpp"
#include "sign/validate_signatures.hpp"

#include "openssl_keys.hpp"
#include "pdf_testing/small_pdf.hpp"
#include "revocation_evidence.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

namespace sign = varnosta::sign;
using sign_testing::Certificate;
using sign_testing::make_certificate;
using sign_testing::responder_certificate;
using sign_testing::utc;

sign::X509Certificate parsed(X509* certificate) {
  auto read = sign::parse_certificate(sign_testing::certificate_der(certificate));
  EXPECT_TRUE(read) << read.error().text();
  return read.value_or(sign::X509Certificate{});
}

// A good OCSP response in the security store proves the signer's standing
// only when the signer's issuer made it, itself or through a responder it
// certified that is valid at the time: made with the signer's own key, for
// a signer whose issuer is not at hand (its chain is itself) or for a
// self-signed one, or by an expired responder, it is no evidence and no
// sentence says not revoked. Without a next update the answer holds up to
// the time the response was made, not years after. When the signing time
// is only claimed, the answer must also speak for the time of the
// validation, through a responder still valid then.
TEST(Revocation, AGoodAnswerCountsOnlyFromTheSignersIssuerWhileCurrent) {
  const sign_testing::Key ca_key = sign_testing::ec_key("P-256");
  const sign_testing::Key signer_key = sign_testing::ec_key("P-256");
  const Certificate ca = make_certificate(ca_key.get(), "Issuing CA", 1, nullptr, nullptr, true);
  const Certificate issued = make_certificate(signer_key.get(), "Signer", 2, ca.get(), ca_key.get());
  const Certificate self_signed = make_certificate(signer_key.get(), "Signer", 3);
  const sign_testing::Key responder_key = sign_testing::ec_key("P-256");
  const long day = 24 * 3600;
  const Certificate responder = responder_certificate(responder_key.get(), ca.get(), ca_key.get(), -day, 7 * day);
  const Certificate expired = responder_certificate(responder_key.get(), ca.get(), ca_key.get(), -10 * day, -5 * day);
  const Certificate short_lived =
      responder_certificate(responder_key.get(), ca.get(), ca_key.get(), -day, 2 * day);
  struct Row {
    const char* name;
    X509* signer;
    X509* issuer;     // the issuer the check is given
    X509* responder;  // its key signs the response
    EVP_PKEY* responder_key;
    bool good;
    long this_update = -3600;  // seconds from now
    bool next_update = true;
    long judged = 0;  // the time checked, in seconds from now
    std::optional<long> validated = std::nullopt;  // when that time is unproven
  };
  const std::vector<Row> rows = {
      {"by the issuer", issued.get(), ca.get(), ca.get(), ca_key.get(), true},
      {"by its responder", issued.get(), ca.get(), responder.get(), responder_key.get(), true},
      {"by its expired responder", issued.get(), ca.get(), expired.get(), responder_key.get(), false},
      {"issuer not at hand", issued.get(), issued.get(), issued.get(), signer_key.get(), false},
      {"self-signed", self_signed.get(), self_signed.get(), self_signed.get(), signer_key.get(), false},
      {"no next update, before it was made", issued.get(), ca.get(), ca.get(), ca_key.get(), true, -2 * 3600, false,
       -3600},
      {"no next update, years after", issued.get(), ca.get(), ca.get(), ca_key.get(), false, -3600, false, 2000 * day},
      {"unproven, current at both times", issued.get(), ca.get(), short_lived.get(),
       responder_key.get(), true, -3600, true, 0, day},
      {"unproven, stale at the validation", issued.get(), ca.get(), ca.get(), ca_key.get(), false,
       -3600, true, 0, 30 * day},
      {"unproven, its responder expired at the validation", issued.get(), ca.get(),
       short_lived.get(), responder_key.get(), false, -3600, true, 0, 3 * day},
  };
  for (const Row& row : rows) {
    const std::string response = sign_testing::ocsp_response(
        row.signer, row.issuer, row.responder, row.responder_key, row.this_update, row.next_update);
    const auto document = varnosta::pdf_testing::open_text(varnosta::pdf_testing::make_pdf({
        "<< /Type /Catalog /Pages 2 0 R /DSS << /OCSPs [3 0 R] >> >>",
        "<< /Type /Pages /Kids [] /Count 0 >>",
        "<< /Length " + std::to_string(response.size()) + " >>\nstream\n" + response + "\nendstream",
    }));
    sign::SignatureReport report;
    const sign::RevocationState state = sign::check_revocation(
        document, report, parsed(row.signer), parsed(row.issuer), utc(row.judged),
        row.validated ? std::optional(utc(*row.validated)) : std::nullopt);
    EXPECT_EQ(state, sign::RevocationState::Neither) << row.name;
    std::vector<std::string> texts;
    for (const sign::Explanation& e : report.explanations) texts.push_back(e.text);
    EXPECT_EQ(texts, row.good ? std::vector<std::string>{std::string(sign::revocation_sentences::good)}
                              : std::vector<std::string>{})
        << row.name;
  }
}

}  // namespace
