/*
 * Checks the parts from which a signature report is put together: explanation texts filled from
 * templates, the status that follows the added explanations, and the short descriptions of names
 * and keys. It also covers finding a certificate in a list, resolving a field's value to its
 * dictionary, and the locks of the validation cache. Inputs are built in memory, including a
 * complete small PDF with its own cross-reference table.
 */
#include "sign/signature_report.hpp"

#include "der_builder.hpp"
#include "pdf/open_document.hpp"
#include "pdf/security_credentials.hpp"
#include "sign/known_oids.hpp"
#include "sign/report_descriptions.hpp"
#include "sign/validation_cache.hpp"

#include <gtest/gtest.h>

namespace {

using namespace varnosta;
using namespace sign_testing;

TEST(MakeExplanation, FillsPlaceholdersByDetail) {
  const auto none = sign::make_explanation("The signer's identity is valid.");
  EXPECT_EQ(none.text, "The signer's identity is valid.");
  EXPECT_EQ(none.detail, sign::ExplanationDetail(sign::NoDetail{}));
  // A list fills one placeholder, joined with a comma and a space.
  const auto list = sign::make_explanation(
      "The document has been modified since this signature was applied, but the changes are permitted ({}).",
      sign::ListDetail{std::vector<std::string>{"form fill", "comments"}});
  EXPECT_EQ(list.text,
            "The document has been modified since this signature was applied, but the changes are permitted (form "
            "fill, comments).");
  // A single text goes into each placeholder of the template.
  EXPECT_EQ(sign::make_explanation("{} and {}", sign::TextDetail{"x"}).text, "x and x");
  // A pair fills the first two placeholders in order; a third stays in the text as it is.
  EXPECT_EQ(sign::make_explanation("a {} b {} c {}", sign::PairDetail{"1", "2"}).text, "a 1 b 2 c {}");
  EXPECT_EQ(sign::make_explanation("The signature could not be read ({}).",
                                   sign::ErrorDetail{sign::SignError::malformed("CMS: not SignedData").text()})
                .text,
            "The signature could not be read (malformed data: CMS: not SignedData).");
}

// The status is set by the latest call that affects it, so the order of calls matters: a plain
// explanation leaves it alone, a failure makes it Invalid, and a later "cannot check" turns
// Invalid back into Unknown. The explanations themselves accumulate and are not replaced.
TEST(SignatureReport, StatusFollowsTheHelpers) {
  sign::SignatureReport report = sign::new_signature_report("Signature1");
  EXPECT_EQ(report.status, sign::ValidationStatus::Unknown);
  EXPECT_EQ(report.revision, 0u);
  EXPECT_FALSE(report.is_signed);
  sign::add_explanation(report, sign::make_explanation("Noted."));
  EXPECT_EQ(report.status, sign::ValidationStatus::Unknown);
  sign::add_failure(report, sign::make_explanation("Failed."));
  EXPECT_EQ(report.status, sign::ValidationStatus::Invalid);
  sign::add_cannot_check(report, "not supported: signature algorithm 1.2.3");
  EXPECT_EQ(report.status, sign::ValidationStatus::Unknown);
  ASSERT_EQ(report.explanations.size(), 3u);
  EXPECT_EQ(report.explanations[2].text, "Varnosta can't check this signature yet: not supported: signature algorithm 1.2.3.");
  // The unfilled template is kept beside the finished text.
  EXPECT_EQ(report.explanations[2].template_text, sign::cannot_check_template);
}

// Returns one certificate body under two outer headers. Zero selects the length written by tlv;
// another value selects the form 0x82 with two length bytes, high byte first. The body is between
// 128 and 255 bytes long, so that high byte is zero and the long form is not the shortest one.
Octets small_certificate(std::uint8_t length_form) {
  // The serial number comes first, with no version field before it, which makes this a version 1
  // certificate. Key and signature are filler bytes: the tests parse the certificate but don't
  // verify it.
  const Octets tbs = seq({integer({1}), seq({oid("1.3.101.112")}), name({{"2.5.4.3", "A"}}),
                          seq({utc_time("240101000000Z"), utc_time("340101000000Z")}), name({{"2.5.4.3", "A"}}),
                          seq({seq({oid("1.3.101.112")}), bits(Octets(32, 1))})});
  Octets body = cat({tbs, seq({oid("1.3.101.112")}), bits(Octets(64, 2))});
  if (length_form == 0) return tlv(0x30, body);
  Octets long_form{0x30, 0x82, static_cast<std::uint8_t>(body.size() >> 8), static_cast<std::uint8_t>(body.size())};
  return cat({long_form, body});
}

// The two forms differ only in the outer length bytes, yet they count as different certificates.
// The last check shows that the long form does parse, so the mismatch comes from the comparison
// and not from unreadable input.
TEST(CertificateInList, ComparesWholeEncodings) {
  const Octets short_form = small_certificate(0);
  const Octets long_form = small_certificate(1);
  std::vector<sign::X509Certificate> list{*sign::parse_certificate(short_form)};
  EXPECT_TRUE(sign::certificate_in_list(list, short_form));
  EXPECT_FALSE(sign::certificate_in_list(list, long_form));
  EXPECT_TRUE(sign::parse_certificate(long_form));
}

TEST(DescribeCertificateName, PrefersCommonNameThenOrganisation) {
  using Attributes = std::vector<std::pair<sign::Oid, std::string>>;
  EXPECT_EQ(sign::describe_certificate_name(Attributes{{"2.5.4.3", "Signer One"}, {"2.5.4.10", "Org One"}, {"2.5.4.6", "BR"}}),
            "Signer One");
  EXPECT_EQ(sign::describe_certificate_name(Attributes{{"2.5.4.10", "Org One"}, {"2.5.4.6", "BR"}}), "Org One");
  EXPECT_EQ(sign::describe_certificate_name(Attributes{{"2.5.4.6", "BR"}, {"2.5.4.8", "SP"}, {"2.5.4.7", "City"},
                                                       {"2.5.4.11", "Unit"}, {"1.2.840.113549.1.9.1", "signer"},
                                                       {"2.5.4.5", "123"}}),
            "C=BR, ST=SP, L=City, OU=Unit, E=signer, 2.5.4.5=123");
  EXPECT_EQ(sign::describe_certificate_name({}), "");
}

TEST(DescribePublicKey, CountsSignificantModulusBits) {
  sign::PublicKey key;
  key.kind = sign::PublicKeyKind::Rsa;
  Octets modulus(257, 0xFF);
  // A leading zero byte adds nothing to the size: 257 bytes less one leave 256 * 8 = 2048 bits.
  modulus[0] = 0x00;
  key.modulus = pdf::SharedBytes::from_bytes(modulus);
  EXPECT_EQ(sign::describe_public_key(key), "RSA 2048-bit");
  Octets odd(128, 0xFF);
  // 0x7F has seven significant bits, so the size is 127 * 8 + 7 = 1023.
  odd[0] = 0x7F;
  key.modulus = pdf::SharedBytes::from_bytes(odd);
  EXPECT_EQ(sign::describe_public_key(key), "RSA 1023-bit");
  // A modulus of zeros has no top bit to find and must end at 0.
  key.modulus = pdf::SharedBytes::from_bytes(Octets(3, 0));
  EXPECT_EQ(sign::describe_public_key(key), "RSA 0-bit");
}

TEST(AppendNotices, KeepsTheirOrderAsSentences) {
  std::vector<sign::Explanation> explanations;
  sign::NoticeList notices{"First; it was read anyway.", "Second; it was read leniently."};
  sign::append_notices(explanations, notices);
  // The list is passed as an lvalue first and moved from last, because it may not be read after
  // the move. Repeated notices are kept, which gives four entries.
  sign::append_notices(explanations, std::move(notices));
  ASSERT_EQ(explanations.size(), 4u);
  EXPECT_EQ(explanations[1].text, "Second; it was read leniently.");
  EXPECT_EQ(explanations[1].template_text, "Second; it was read leniently.");
}

TEST(FieldSignatureDictionary, ResolvesTheValue) {
  // Object 2 is a stream, so the lookup below must return the dictionary of a stream as well as a
  // plain one.
  const std::string pdf_text =
      "%PDF-1.7\n1 0 obj\n<< /Type /Catalog >>\nendobj\n2 0 obj\n<< /Length 3 /Filter /None /ByteRange [0 1 2 3] >>\nstream\nabc\nendstream\nendobj\n";
  std::string file = pdf_text;
  // Taken before the table is appended, because startxref must give the offset at which "xref"
  // begins.
  const std::size_t xref = file.size();
  const std::size_t one = file.find("1 0 obj");
  const std::size_t two = file.find("2 0 obj");
  char line[64];
  file += "xref\n0 3\n0000000000 65535 f \n";
  // An entry must be exactly 20 bytes, including the space before the newline. Object 1 begins
  // after the 9 bytes of the header line, so its entry starts with 0000000009.
  std::snprintf(line, sizeof line, "%010zu 00000 n \n", one);
  file += line;
  std::snprintf(line, sizeof line, "%010zu 00000 n \n", two);
  file += line;
  file += "trailer\n<< /Size 3 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  auto document = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(file.begin(), file.end()),
                                     pdf::SecurityCredentials::none());
  ASSERT_TRUE(document) << document.error().text();
  pdf::CosDictionary field;
  EXPECT_FALSE(sign::field_signature_dictionary(field, *document));
  pdf::dict_set(field, "V", pdf::CosObject{pdf::CosObjectId{2, 0}});
  auto signature = sign::field_signature_dictionary(field, *document);
  ASSERT_TRUE(signature);
  EXPECT_NE(signature->get("ByteRange"), nullptr);
  // The table has no object 9, and a dangling reference gives no dictionary, just as a missing /V
  // does.
  pdf::dict_set(field, "V", pdf::CosObject{pdf::CosObjectId{9, 0}});
  EXPECT_FALSE(sign::field_signature_dictionary(field, *document));
}

TEST(ValidationCache, HoldsThreePartsWithTheirOwnLocks) {
  sign::ValidationCache cache;
  {
    // Taking the three locks in one scoped_lock avoids a deadlock over their order. The block ends
    // before the reads below, which need no lock in a single thread.
    const std::scoped_lock all(cache.timestamp_candidates.lock, cache.byte_range_digests.lock, cache.signed_revisions.lock);
    cache.timestamp_candidates.entry = sign::TimestampCandidates{{}, {{4, 0}, {9, 0}}};
    cache.byte_range_digests.entries[{1, 2, 3, sign::DigestAlgorithm::Sha256, {}}] = {1};
  }
  EXPECT_EQ(cache.timestamp_candidates.entry->ids.size(), 2u);
  EXPECT_EQ(cache.byte_range_digests.entries.size(), 1u);
  EXPECT_TRUE(cache.signed_revisions.entries.empty());
}

}  // namespace
