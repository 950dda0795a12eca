#include "sign/validate_signatures.hpp"

#include "pdf/open_document.hpp"
#include "sign/changes.hpp"
#include "sign/der_reader.hpp"
#include "sign/digest_algorithm.hpp"
#include "sign/readers.hpp"
#include "sign/revocation.hpp"
#include "sign/signed_data.hpp"
#include "sign/validation_cache.hpp"

#include "incremental_update.hpp"
#include "openssl_keys.hpp"
#include "pdf_testing/small_pdf.hpp"
#include "revocation_evidence.hpp"

#include <base_testing/ppm_image.hpp>
#include <base_testing/read_file.hpp>
#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include <openssl/pem.h>
#include <openssl/ts.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

namespace pdf = varnosta::pdf;
namespace sign = varnosta::sign;
using varnosta::pdf_testing::make_pdf;
using sign::ValidationStatus;
using namespace std::string_literals;

constexpr std::string_view range_placeholder = "[0 AAAAAAAAAA BBBBBBBBBB CCCCCCCCCC]";

struct Offsets {
  std::size_t b = 0;  // the "<" of /Contents
  std::size_t c = 0;  // just after its ">"
  std::size_t after_next = 0;  // just after the next ">"
  std::size_t size = 0;
};

// A one-page form whose field Signature1 has the signature dictionary
// `entries` (holding the range placeholder and its /Contents), with the
// byte range written by `range` from the real offsets (padded to the
// placeholder's width so that no offset moves).
std::string signed_bodies(const std::vector<std::string>& bodies,
                          const std::function<std::string(const Offsets&)>& range) {
  std::string file = make_pdf(bodies);
  Offsets offsets;
  offsets.b = file.find("/Contents <") + 10;
  offsets.c = file.find('>', offsets.b) + 1;
  offsets.after_next = file.find('>', offsets.c) + 1;
  offsets.size = file.size();
  std::string written = range(offsets);
  EXPECT_LE(written.size(), range_placeholder.size()) << written;
  written.insert(written.size() - 1, range_placeholder.size() - written.size(), ' ');
  file.replace(file.find(range_placeholder), range_placeholder.size(), written);
  return file;
}

std::string signed_form(const std::string& entries, const std::function<std::string(const Offsets&)>& range) {
  return signed_bodies(
      {
          "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] /SigFlags 3 >> >>",
          "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [4 0 R] >>",
          "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Signature1) /V 5 0 R /Rect [10 10 110 60] /P 3 0 R >>",
          "<< " + entries + " >>",
      },
      range);
}

std::string exact_range(const Offsets& o) {
  return "[0 " + std::to_string(o.b) + " " + std::to_string(o.c) + " " + std::to_string(o.size - o.c) + "]";
}

std::vector<sign::SignatureReport> validate(const std::string& text, sign::ValidationCache& cache) {
  const pdf::CosDocument document = varnosta::pdf_testing::open_text(text);
  const std::vector<std::uint8_t> bytes(text.begin(), text.end());
  return sign::validate_signatures(document, bytes, {}, cache);
}

std::vector<sign::SignatureReport> validate(const std::string& text) {
  sign::ValidationCache cache;
  return validate(text, cache);
}

std::vector<sign::SignatureReport> validate_with(const std::string& text,
                                                 std::span<const sign::X509Certificate> trust) {
  const pdf::CosDocument document = varnosta::pdf_testing::open_text(text);
  const std::vector<std::uint8_t> bytes(text.begin(), text.end());
  sign::ValidationCache cache;
  return sign::validate_signatures(document, bytes, trust, cache);
}

const std::string approval = "/Type /Sig /SubFilter /adbe.pkcs7.detached /ByteRange " + std::string(range_placeholder);

using Signing = std::function<sign_testing::Octets(const std::string&)>;

// The file with the placeholder of zeros from b to c (its "<" and just past
// its ">") filled with the hexadecimal DER that `sign` makes of the bytes
// outside it.
std::string fill_contents(std::string file, std::size_t b, std::size_t c, const Signing& sign) {
  std::string hex;
  for (const std::uint8_t byte : sign(file.substr(0, b) + file.substr(c))) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", byte);
    hex += digits;
  }
  EXPECT_LE(hex.size(), c - b - 2);
  file.replace(b + 1, hex.size(), hex);
  return file;
}

// The form of signed_form, its signature signed by `sign` over its exact
// byte range.
std::string signed_by(const Signing& sign) {
  const std::string placeholder = "<" + std::string(8192, '0') + ">";
  const std::string file = signed_form(approval + " /Contents " + placeholder, exact_range);
  const std::size_t b = file.find(placeholder);
  return fill_contents(file, b, b + placeholder.size(), sign);
}

sign::X509Certificate parsed(X509* certificate) {
  auto read = sign::parse_certificate(sign_testing::certificate_der(certificate));
  EXPECT_TRUE(read) << read.error().text();
  return read.value_or(sign::X509Certificate{});
}
const std::string doc_timestamp =
    "/Type /DocTimeStamp /SubFilter /ETSI.RFC3161 /ByteRange " + std::string(range_placeholder);

struct RangeCase {
  std::string name;
  std::string entries;
  std::function<std::string(const Offsets&)> range;
  std::string sentence;
};

class ByteRangeTable : public testing::TestWithParam<RangeCase> {};

TEST_P(ByteRangeTable, GivesTheSentenceAndInvalid) {
  const RangeCase& row = GetParam();
  const auto reports = validate(signed_form(row.entries, row.range));
  ASSERT_EQ(reports.size(), 1u);
  const sign::SignatureReport& report = reports[0];
  EXPECT_TRUE(report.is_signed);
  EXPECT_EQ(report.status, ValidationStatus::Invalid);
  ASSERT_FALSE(report.explanations.empty());
  EXPECT_EQ(report.explanations.back().text, row.sentence);
}

const std::string garbage = " /Contents <3082>";
const std::string mismatch = "The signature's byte range does not match the file.";
const std::string ts_mismatch = "The timestamp's byte range does not match the file.";
const std::string token_too_big =
    "The timestamp token could not be read (malformed data: RFC 3161: token is empty or exceeds the 2 MiB limit).";

INSTANTIATE_TEST_SUITE_P(
    Cases, ByteRangeTable,
    testing::Values(
        RangeCase{"FirstLongerThanGap", approval + garbage, [](const Offsets&) { return "[0 100 50 10]"; }, mismatch},
        RangeCase{"OneByteGap", approval + garbage, [](const Offsets&) { return "[0 10 11 5]"; }, mismatch},
        RangeCase{"OneBytePastTheEnd", approval + garbage,
                  [](const Offsets& o) {
                    return "[0 " + std::to_string(o.b) + " " + std::to_string(o.c) + " " +
                           std::to_string(o.size - o.c + 1) + "]";
                  },
                  mismatch},
        RangeCase{"NotStartingTheFile", approval + garbage,
                  [](const Offsets& o) {
                    return "[1 " + std::to_string(o.b) + " " + std::to_string(o.c) + " " +
                           std::to_string(o.size - o.c) + "]";
                  },
                  mismatch},
        RangeCase{"GapStartingWithASpace", approval + garbage,
                  [](const Offsets& o) {
                    return "[0 " + std::to_string(o.b - 1) + " " + std::to_string(o.c) + " " +
                           std::to_string(o.size - o.c) + "]";
                  },
                  "The signature's byte range does not exclude exactly its contents."},
        RangeCase{"Negative", approval + garbage,
                  [](const Offsets& o) { return "[0 -1 " + std::to_string(o.c) + " 5]"; },
                  "The signature has no valid byte range."},
        RangeCase{"FiveNumbers", approval + garbage,
                  [](const Offsets& o) { return "[0 " + std::to_string(o.b) + " " + std::to_string(o.c) + " 1 1]"; },
                  "The signature has no valid byte range."},
        // The gap runs on to the next string's end: "3082> /Pad <00".
        RangeCase{"NotHexadecimal", approval + " /Contents <3082> /Pad <00>",
                  [](const Offsets& o) {
                    return "[0 " + std::to_string(o.b) + " " + std::to_string(o.after_next) + " " +
                           std::to_string(o.size - o.after_next) + "]";
                  },
                  "The signature contents are not hexadecimal."},
        // White space between the digits is skipped.
        RangeCase{"NotCms", approval + " /Contents <30 8\n2>", exact_range,
                  "The signature could not be read (malformed data: unsupported DER length)."},
        RangeCase{"TimestampOneByteGap", doc_timestamp + garbage, [](const Offsets&) { return "[0 10 11 5]"; },
                  ts_mismatch},
        RangeCase{"TimestampNotAtZero", doc_timestamp + garbage, [](const Offsets&) { return "[5 10 20 5]"; },
                  ts_mismatch},
        RangeCase{"TimestampThreeNumbers", doc_timestamp + garbage,
                  [](const Offsets& o) { return "[0 " + std::to_string(o.b) + " " + std::to_string(o.c) + "]"; },
                  "The timestamp has no valid byte range."},
        RangeCase{"TimestampGapNotContents", doc_timestamp + garbage,
                  [](const Offsets& o) {
                    return "[0 " + std::to_string(o.b + 1) + " " + std::to_string(o.c) + " " +
                           std::to_string(o.size - o.c) + "]";
                  },
                  "The timestamp's byte range does not exclude exactly its contents."},
        RangeCase{"TimestampEmptyToken", doc_timestamp + " /Contents <>", exact_range, token_too_big},
        RangeCase{"TimestampTokenOfTwoMebibytesAndOne",
                  doc_timestamp + " /Contents <" + std::string(2 * 2'097'153, 'A') + ">", exact_range,
                  token_too_big}),
    [](const testing::TestParamInfo<RangeCase>& info) { return info.param.name; });

const std::string other_revision =
    "The signature belongs to another revision of the document: the revision its byte range signs does not hold this "
    "signature dictionary.";

// The last sentence of each signed report (the contents are no CMS, so an
// honest file ends at the reader's error).
std::vector<std::string> last_sentences(const std::string& file) {
  std::vector<std::string> out;
  for (const sign::SignatureReport& report : validate(file)) {
    if (report.is_signed) out.push_back(report.explanations.empty() ? "" : report.explanations.back().text);
  }
  return out;
}

TEST(ValidateSignatures, ASignatureIsTheSignatureOfTheRevisionThatHoldsIt) {
  const std::string not_cms = "The signature could not be read (malformed data: unsupported DER length).";
  const std::string indirect = signed_form(approval + garbage, exact_range);
  EXPECT_EQ(last_sentences(indirect), std::vector<std::string>{not_cms});
  // The dictionary direct in its field, and the field direct in the form.
  const std::string in_field = signed_bodies(
      {"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] >> >>", "<< /Type /Pages /Kids [] /Count 0 >>",
       "<< >>", "<< /FT /Sig /T (Signature1) /V << " + approval + garbage + " >> >>"},
      exact_range);
  EXPECT_EQ(last_sentences(in_field), std::vector<std::string>{not_cms});
  const std::string in_form = signed_bodies(
      {"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [<< /FT /Sig /T (S) /V << " + approval + garbage +
           " >> >>] >> >>",
       "<< /Type /Pages /Kids [] /Count 0 >>"},
      exact_range);
  EXPECT_EQ(last_sentences(in_form), std::vector<std::string>{not_cms});

  // A second field whose value is a copy of the dictionary with a reason of
  // its own, added by an update: the copy is no signature of those bytes.
  const auto with_copy = [](const std::string& file) {
    const std::size_t at = file.find("5 0 obj\n") + 8;
    std::string copy = file.substr(at, file.find("\nendobj", at) - at);
    copy.insert(copy.size() - 2, " /Reason (approved)");
    std::string update = file;
    const std::size_t prev = std::stoull(file.substr(file.rfind("startxref") + 10));
    const std::size_t field = update.size();
    update += "6 0 obj\n<< /FT /Sig /T (Copy) /V 7 0 R >>\nendobj\n";
    const std::size_t value = update.size();
    update += "7 0 obj\n" + copy + "\nendobj\n";
    const std::size_t catalog = update.size();
    update +=
        "1 0 obj\n<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 6 0 R] /SigFlags 3 >> >>\nendobj\n";
    const std::size_t xref = update.size();
    char table[200];
    std::snprintf(table, sizeof table, "xref\n1 1\n%010zu 00000 n \n6 2\n%010zu 00000 n \n%010zu 00000 n \n",
                  catalog, field, value);
    update += table;
    update += "trailer\n<< /Size 8 /Root 1 0 R /Prev " + std::to_string(prev) + " >>\nstartxref\n" +
              std::to_string(xref) + "\n%%EOF\n";
    return update;
  };
  EXPECT_EQ(last_sentences(with_copy(indirect)), (std::vector<std::string>{not_cms, other_revision}));
  // The same for a document timestamp.
  const std::string timestamp = signed_form(doc_timestamp + " /Contents <>", exact_range);
  EXPECT_EQ(last_sentences(with_copy(timestamp)),
            (std::vector<std::string>{token_too_big,
                                      "The timestamp belongs to another revision of the document: the revision its "
                                      "byte range covers does not hold this timestamp dictionary."}));
}

// A signature that locks the field Name, signed with OpenSSL, then an
// update that fills Name. Written before signing, a first field whose
// dictionary has a byte range ending where the signature's does: its lack
// of locks is not the signer's, so the fill stays a change of a locked
// field either way.
TEST(ValidateSignatures, LocksAreReadFromTheSignaturesOwnDictionary) {
  const std::string lock =
      "/Reference [<< /Type /SigRef /TransformMethod /FieldMDP /TransformParams << /Type /TransformParams "
      "/Action /Include /Fields [(Name)] /V /1.2 >> >>]";
  const std::string placeholder = "<" + std::string(4096, '0') + ">";
  const auto signed_file = [&](bool decoy) {
    std::string file = make_pdf({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + std::string(decoy ? "7 0 R " : "") +
            "4 0 R 6 0 R] /SigFlags 3 >> >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [4 0 R 6 0 R] >>",
        "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Signature1) /V 5 0 R /Rect [0 0 0 0] /P 3 0 R >>",
        "<< " + approval + " " + lock + " /Contents " + placeholder + " >>",
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (Name) /V (Alice) /Rect [0 60 100 80] /P 3 0 R >>",
        "<< /FT /Sig /T (Decoy) /V << /Type /Sig /ByteRange [0 1 3 LLLLLLLLLL] /Contents <00> >> >>",
    });
    const std::size_t b = file.find(placeholder);
    const std::size_t c = b + placeholder.size();
    std::string range = "[0 " + std::to_string(b) + " " + std::to_string(c) + " " + std::to_string(file.size() - c) + "]";
    range.insert(range.size() - 1, range_placeholder.size() - range.size(), ' ');
    file.replace(file.find(range_placeholder), range_placeholder.size(), range);
    char end[16];
    std::snprintf(end, sizeof end, "%010zu", file.size() - 3);
    file.replace(file.find("LLLLLLLLLL"), 10, end);
    const sign_testing::Key key = sign_testing::ec_key("P-256");
    return fill_contents(std::move(file), b, c,
                         [&](const std::string& signed_bytes) { return sign_testing::cms_detached(key.get(), signed_bytes); });
  };
  const auto filled = [](const std::string& file) {
    const std::size_t prev = std::stoull(file.substr(file.rfind("startxref") + 10));
    std::string update = file + "6 0 obj\n<< /Type /Annot /Subtype /Widget /FT /Tx /T (Name) /V (Mallory) "
                                "/Rect [0 60 100 80] /P 3 0 R >>\nendobj\n";
    char table[64];
    std::snprintf(table, sizeof table, "xref\n6 1\n%010zu 00000 n \n", file.size());
    return update + table + "trailer\n<< /Size 8 /Root 1 0 R /Prev " + std::to_string(prev) + " >>\nstartxref\n" +
           std::to_string(update.size()) + "\n%%EOF\n";
  };
  for (const bool decoy : {false, true}) {
    const std::string file = signed_file(decoy);
    const auto signature = [&](const std::string& text) {
      for (const sign::SignatureReport& report : validate(text)) {
        if (report.field_name == "Signature1") return report;
      }
      ADD_FAILURE() << "no report of Signature1";
      return sign::SignatureReport{};
    };
    // Intact, the signer untrusted.
    const sign::SignatureReport intact = signature(file);
    EXPECT_EQ(intact.status, ValidationStatus::Unknown) << decoy;
    EXPECT_EQ(intact.changes.verdict, sign::ChangeVerdict::Unchanged) << decoy;
    const sign::SignatureReport changed = signature(filled(file));
    EXPECT_EQ(changed.status, ValidationStatus::Invalid) << decoy;
    EXPECT_EQ(changed.changes.verdict, sign::ChangeVerdict::NotPermitted) << decoy;
    EXPECT_EQ(changed.changes.categories, std::vector<std::string>{"locked field Name"}) << decoy;
  }
}

// One container, two trusted signers, with one signer's value broken or
// none: OpenSSL rejects the broken container, and its intact first signer
// does not vouch for the second, so no report says valid.
TEST(ValidateSignatures, ASecondSignerIsNotVouchedForByTheFirst) {
  const sign_testing::Key alice_key = sign_testing::ec_key("P-256");
  const sign_testing::Key bob_key = sign_testing::ec_key("P-256");
  const sign_testing::Certificate alice = sign_testing::make_certificate(alice_key.get(), "Alice", 1);
  const sign_testing::Certificate bob = sign_testing::make_certificate(bob_key.get(), "Bob", 2);
  const std::vector<sign::X509Certificate> trust = {parsed(alice.get()), parsed(bob.get())};
  const auto report_of = [&](const std::string& file) {
    const pdf::CosDocument document = varnosta::pdf_testing::open_text(file);
    const std::vector<std::uint8_t> bytes(file.begin(), file.end());
    sign::ValidationCache cache;
    auto reports = sign::validate_signatures(document, bytes, trust, cache);
    EXPECT_EQ(reports.size(), 1u);
    return reports.empty() ? sign::SignatureReport{} : reports[0];
  };
  const auto texts = [](const sign::SignatureReport& report) {
    std::vector<std::string> out;
    for (const sign::Explanation& e : report.explanations) out.push_back(e.text);
    return out;
  };
  const std::string other_signers =
      "The signature holds 2 signers; Varnosta checked only the first, so the others are not vouched for and the "
      "signature is not shown as valid.";
  // Alone, each signer is valid.
  EXPECT_EQ(report_of(signed_by([&](const std::string& bytes) {
              return sign_testing::cms_signed_by({{alice.get(), alice_key.get()}}, bytes);
            })).status,
            ValidationStatus::Valid);
  for (X509* broken : {static_cast<X509*>(nullptr), alice.get(), bob.get()}) {
    bool openssl_accepts = false;
    const std::string file = signed_by([&](const std::string& bytes) {
      const sign_testing::Octets der = sign_testing::cms_signed_by(
          {{alice.get(), alice_key.get()}, {bob.get(), bob_key.get()}}, bytes, {}, [&](CMS_ContentInfo* cms) {
            STACK_OF(CMS_SignerInfo)* infos = CMS_get0_SignerInfos(cms);
            for (int i = 0; i < sk_CMS_SignerInfo_num(infos); ++i) {
              CMS_SignerInfo* info = sk_CMS_SignerInfo_value(infos, i);
              if (broken == nullptr || CMS_SignerInfo_cert_cmp(info, broken) != 0) continue;
              ASN1_OCTET_STRING* value = CMS_SignerInfo_get0_signature(info);
              value->data[value->length / 2] ^= 1;
            }
          });
      openssl_accepts = sign_testing::openssl_verifies_cms(der, bytes);
      return der;
    });
    EXPECT_EQ(openssl_accepts, broken == nullptr);
    const sign::SignatureReport report = report_of(file);
    ASSERT_TRUE(report.signer_certificate);
    const bool first_broken = broken != nullptr && *report.signer_certificate == parsed(broken);
    if (first_broken) {
      EXPECT_EQ(report.status, ValidationStatus::Invalid);
      continue;
    }
    EXPECT_EQ(report.status, ValidationStatus::Unknown) << (broken != nullptr);
    const auto sentences = texts(report);
    EXPECT_NE(std::ranges::find(sentences, other_signers), sentences.end()) << testing::PrintToString(sentences);
    EXPECT_NE(std::ranges::find(sentences, "The signer's identity is valid."), sentences.end());
  }
}

// A certificate revocation list of the issuer, made over the seconds from
// now given, naming the serial as revoked at the time given, for the
// CRLReason given when one is.
std::string revocation_list(X509* issuer, EVP_PKEY* issuer_key, long serial, long this_update, long next_update,
                            long revoked_at, std::optional<long> reason = std::nullopt) {
  X509_CRL* list = X509_CRL_new();
  X509_CRL_set_version(list, 1);
  X509_CRL_set_issuer_name(list, X509_get_subject_name(issuer));
  ASN1_TIME* last = X509_gmtime_adj(nullptr, this_update);
  ASN1_TIME* next = X509_gmtime_adj(nullptr, next_update);
  X509_CRL_set1_lastUpdate(list, last);
  X509_CRL_set1_nextUpdate(list, next);
  X509_REVOKED* entry = X509_REVOKED_new();
  ASN1_INTEGER* number = ASN1_INTEGER_new();
  ASN1_INTEGER_set(number, serial);
  X509_REVOKED_set_serialNumber(entry, number);
  ASN1_TIME* date = X509_gmtime_adj(nullptr, revoked_at);
  X509_REVOKED_set_revocationDate(entry, date);
  if (reason) {
    ASN1_ENUMERATED* code = ASN1_ENUMERATED_new();
    ASN1_ENUMERATED_set(code, *reason);
    EXPECT_EQ(X509_REVOKED_add1_ext_i2d(entry, NID_crl_reason, code, 0, 0), 1);
    ASN1_ENUMERATED_free(code);
  }
  X509_CRL_add0_revoked(list, entry);
  X509_CRL_sort(list);
  EXPECT_GT(X509_CRL_sign(list, issuer_key, EVP_sha256()), 0);
  unsigned char* der = nullptr;
  const int length = i2d_X509_CRL(list, &der);
  std::string out(reinterpret_cast<const char*>(der), static_cast<std::size_t>(std::max(length, 0)));
  OPENSSL_free(der);
  ASN1_TIME_free(date);
  ASN1_INTEGER_free(number);
  ASN1_TIME_free(next);
  ASN1_TIME_free(last);
  X509_CRL_free(list);
  return out;
}

// What a signature's byte range leaves out of the file after it, beside
// pdfsig's "total document signed": a signature over less than the file
// is never said to be over all of it. White space after the range changes
// nothing a reader reads, so the document counts as unchanged, and the
// report says the bytes are not signed; other bytes (a comment, stray
// bytes, an update that changes nothing) are a change of their own; a range
// that stops before its revision's end says so, as do the changes of an
// update that its unsigned table brings in.
TEST(ValidateSignatures, BytesOutsideTheRangeAreNotSaidToBeSigned) {
  TOLVANESK_REQUIRE_PROGRAM("pdfsig");
  const sign_testing::Key key = sign_testing::ec_key("P-256");
  const std::string placeholder = "<" + std::string(4096, '0') + ">";
  // The form signed over [0, end) of its bytes, `end` given from the
  // unsigned file (npos: all of it).
  const auto signed_up_to = [&](const std::function<std::size_t(const std::string&)>& end) {
    std::string file;
    std::size_t stop = 0;
    file = signed_form(approval + " /Contents " + placeholder, [&](const Offsets& o) {
      return "[0 " + std::to_string(o.b) + " " + std::to_string(o.c) + " " +
             std::to_string(stop - o.c) + "]";
    });
    // The offsets do not move with the range, so the second pass writes the
    // range that the first one found the end of.
    stop = end(file) == std::string::npos ? file.size() : end(file);
    file = signed_form(approval + " /Contents " + placeholder, [&](const Offsets& o) {
      return "[0 " + std::to_string(o.b) + " " + std::to_string(o.c) + " " +
             std::to_string(stop - o.c) + "]";
    });
    const std::size_t b = file.find(placeholder);
    const std::size_t c = b + placeholder.size();
    std::string hex;
    for (const std::uint8_t byte :
         sign_testing::cms_detached(key.get(), file.substr(0, b) + file.substr(c, stop - c))) {
      hex += fmt::format("{:02X}", byte);
    }
    file.replace(b + 1, hex.size(), hex);
    return file;
  };
  const auto whole = [](const std::string&) { return std::string::npos; };
  const std::string signed_file = signed_up_to(whole);
  const auto updated = [&](const std::map<int, std::string>& objects) {
    return sign_testing::append(signed_file, objects);
  };
  const std::size_t page_at = signed_file.find("3 0 obj\n") + 8;
  const std::string page =
      signed_file.substr(page_at, signed_file.find("\nendobj", page_at) - page_at);

  const std::string unchanged =
      "This document has not been modified since this signature was applied.";
  const std::string unsigned_bytes =
      "The document has been modified since this signature was applied, but the changes are "
      "permitted (unsigned bytes that change no object).";
  const std::string short_of_revision =
      "The signature's byte range ends before the end of the revision it signs, so the signature "
      "does not cover the whole of that revision.";
  const auto padding = [](const char* bytes) {
    return "The signature does not cover the whole file: it leaves the last " + std::string(bytes) +
           " (white space or NUL only) unsigned.";
  };
  struct Case {
    const char* what;
    std::string file;
    bool total;  // pdfsig's "Total document signed"
    // Those about the changes and the range, in order; none for changes
    // that are not permitted.
    std::vector<std::string> sentences;
  };
  const std::vector<Case> cases = {
      {"the whole file", signed_file, true, {unchanged}},
      {"a line feed after it", signed_file + "\n", false, {unchanged, padding("1 byte")}},
      {"spaces, CR LF and NULs after it",
       signed_file + " \r\n\0\0"s,
       false,
       {unchanged, padding("5 bytes")}},
      {"a comment after it", signed_file + "% written later\n", false, {unsigned_bytes}},
      {"stray bytes after it", signed_file + "garbage", false, {unsigned_bytes}},
      {"a second end marker after it", signed_file + "%%EOF\n", false, {unsigned_bytes}},
      {"an update that changes nothing", updated({{3, page}}), false, {unsigned_bytes}},
      // Not permitted, and said so whatever the range leaves out.
      {"an update that turns the page",
       updated({{3, page.substr(0, page.size() - 2) + "/Rotate 90 >>"}}),
       false,
       {}},
      {"a range that stops before %%EOF",
       signed_up_to([](const std::string& f) { return f.rfind("%%EOF"); }),
       false,
       {unsigned_bytes, short_of_revision}},
      {"a range that stops before the table",
       signed_up_to([](const std::string& f) { return f.rfind("xref"); }),
       false,
       {unsigned_bytes, short_of_revision}},
      {"a range that stops between %%EOF and its line feed",
       signed_up_to([](const std::string& f) { return f.size() - 1; }),
       false,
       {unchanged, padding("1 byte")}},
  };
  const base_testing::TempDir directory("sign-unsigned-tail");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto reports = validate(c.file);
    ASSERT_EQ(reports.size(), 1u);
    std::vector<std::string> about;
    for (const sign::Explanation& e : reports[0].explanations) {
      if (e.text.find("modified") != std::string::npos ||
          e.text.find("altered") != std::string::npos ||
          e.text.find("cover") != std::string::npos) {
        about.push_back(e.text);
      }
    }
    if (!c.sentences.empty()) {
      EXPECT_EQ(about, c.sentences);
    }
    // Said unchanged with nothing after it only for what pdfsig calls
    // the total document.
    EXPECT_EQ(about == std::vector<std::string>{unchanged}, c.total);
    EXPECT_EQ(reports[0].changes.verdict != sign::ChangeVerdict::NotPermitted,
              !c.sentences.empty());
    const auto path = directory.path() / "signed.pdf";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.file;
    const auto judged =
        base_testing::run_command("pdfsig " + base_testing::shell_quote(path.string()) + " 2>&1");
    EXPECT_NE(judged.output.find("Signature Validation: Signature is Valid."), std::string::npos)
        << judged.output;
    EXPECT_EQ(judged.output.find("- Total document signed") != std::string::npos, c.total)
        << judged.output;
  }
}

// With a byte range, the signature value is a hexadecimal string (ISO
// 32000-1 and -2, 12.8.1): a literal string is refused, though pdfsig
// checks the value that OpenSSL made over the bytes around it.
TEST(ValidateSignatures, ALiteralStringValueIsRefused) {
  TOLVANESK_REQUIRE_PROGRAM("pdfsig");
  const sign_testing::Key key = sign_testing::ec_key("P-256");
  // Every byte written as an octal escape, so that the string keeps its
  // length whatever the value.
  constexpr std::size_t room = 2048;
  std::string escaped_zeros;
  for (std::size_t i = 0; i < room; ++i) escaped_zeros += "\\000";
  const std::string placeholder = "(" + escaped_zeros + ")";
  // The range does not move an offset, so the first pass finds the string.
  const auto form = [&](const std::string& range) {
    return signed_form(approval + " /Contents " + placeholder,
                       [&](const Offsets&) { return range; });
  };
  const std::string unranged = form("[]");
  const std::size_t b = unranged.find(placeholder);
  const std::size_t c = b + placeholder.size();
  std::string file = form("[0 " + std::to_string(b) + " " + std::to_string(c) + " " +
                          std::to_string(unranged.size() - c) + "]");
  ASSERT_EQ(file.find(placeholder), b);
  std::string value;
  sign_testing::Octets der =
      sign_testing::cms_detached(key.get(), file.substr(0, b) + file.substr(c));
  ASSERT_LE(der.size(), room);
  der.resize(room, 0);
  for (const std::uint8_t byte : der) value += fmt::format("\\{:03o}", byte);
  file.replace(b + 1, value.size(), value);

  const auto reports = validate(file);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].status, ValidationStatus::Invalid);
  ASSERT_FALSE(reports[0].explanations.empty());
  EXPECT_EQ(reports[0].explanations.back().text,
            "The signature's byte range does not exclude exactly its contents.");
  const base_testing::TempDir directory("sign-literal-value");
  const auto path = directory.path() / "signed.pdf";
  std::ofstream(path, std::ios::binary) << file;
  const auto judged =
      base_testing::run_command("pdfsig " + base_testing::shell_quote(path.string()) + " 2>&1");
  EXPECT_NE(judged.output.find("Signature Validation: Signature is Valid."), std::string::npos)
      << judged.output;
}

using Attributes = std::function<std::vector<sign_testing::Octets>(const sign_testing::Octets&)>;

// A detached SignedData over the bytes, signed with ECDSA over SHA-256 by
// the key, carrying the certificate bytes and naming the signer by the
// issuer and serial INTEGER given, whose signed attributes are those
// `attributes` makes of the bytes' SHA-256, in DER order.
// A CMS signature of the bytes by the key over the signed attributes, its
// signer named by the signer identifier given (its DER).
sign_testing::Octets hand_signed_as(EVP_PKEY* key, const sign_testing::Octets& certificate_bytes,
                                    const sign_testing::Octets& signer_id, const std::string& bytes,
                                    const Attributes& attributes) {
  using namespace sign_testing;
  const Octets digest = sign::compute_digest(
      sign::DigestAlgorithm::Sha256,
      {std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())});
  std::vector<Octets> sorted = attributes(digest);
  std::ranges::sort(sorted);
  Octets joined;
  for (const Octets& attribute : sorted)
    joined.insert(joined.end(), attribute.begin(), attribute.end());
  const Octets signed_set = tlv(0x31, joined);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, key);
  size_t length = 0;
  EVP_DigestSign(ctx, nullptr, &length, signed_set.data(), signed_set.size());
  Octets value(length);
  EXPECT_EQ(EVP_DigestSign(ctx, value.data(), &length, signed_set.data(), signed_set.size()), 1);
  value.resize(length);
  EVP_MD_CTX_free(ctx);
  const Octets sha256 = seq({oid("2.16.840.1.101.3.4.2.1")});
  const Octets signer = seq({integer({1}), signer_id, sha256, tlv(0xA0, joined),
                             seq({oid("1.2.840.10045.4.3.2")}), octets(value)});
  const Octets signed_data = seq({integer({1}), set({sha256}), seq({oid("1.2.840.113549.1.7.1")}),
                                  tlv(0xA0, certificate_bytes), set({signer})});
  return seq({oid("1.2.840.113549.1.7.2"), explicit_tag(0, {signed_data})});
}

// The same, its signer named by issuer and serial.
sign_testing::Octets hand_signed(EVP_PKEY* key, const sign_testing::Octets& certificate_bytes,
                                 const sign_testing::Octets& issuer,
                                 const sign_testing::Octets& serial, const std::string& bytes,
                                 const Attributes& attributes) {
  return hand_signed_as(key, certificate_bytes, sign_testing::seq({issuer, serial}), bytes,
                        attributes);
}

// The same, by the key for the certificate, which it carries and names.
sign_testing::Octets hand_signed(EVP_PKEY* key, X509* certificate, const std::string& bytes,
                                 const Attributes& attributes) {
  using namespace sign_testing;
  unsigned char* issuer_der = nullptr;
  const int issuer_length = i2d_X509_NAME(X509_get_issuer_name(certificate), &issuer_der);
  const Octets issuer(issuer_der, issuer_der + issuer_length);
  OPENSSL_free(issuer_der);
  unsigned char* serial_der = nullptr;
  const int serial_length = i2d_ASN1_INTEGER(X509_get_serialNumber(certificate), &serial_der);
  const Octets serial(serial_der, serial_der + serial_length);
  OPENSSL_free(serial_der);
  return hand_signed(key, certificate_der(certificate), issuer, serial, bytes, attributes);
}

// RFC 5652 asks of signed attributes a content type and a message digest
// (5.3), each once with one value, and a signing time once with one value
// (11.3): a second time or digest left readers to choose which one the
// signer meant, attributes without a content type do not say what was
// signed, and without a digest they sign no bytes at all. Judged
// by OpenSSL's CMS verification of the same bytes.
TEST(ValidateSignatures, SignedAttributesAreThoseCmsAllows) {
  using namespace sign_testing;
  const Key key = ec_key("P-256");
  const Certificate certificate = make_certificate(key.get(), "Signer", 9);
  const Octets content_type =
      seq({oid("1.2.840.113549.1.9.3"), set({oid("1.2.840.113549.1.7.1")})});
  const auto digest_of = [](const Octets& digest) {
    return seq({oid("1.2.840.113549.1.9.4"), set({octets(digest)})});
  };
  const auto time_of = [](std::initializer_list<Octets> values) {
    return seq({oid("1.2.840.113549.1.9.5"), set(values)});
  };
  const Octets monday = utc_time("261228100000Z");
  const Octets tuesday = utc_time("261229100000Z");
  struct Case {
    const char* what;
    std::function<std::vector<Octets>(const Octets&)> attributes;
    const char* sentence;  // the last one when invalid, else none
  };
  const std::string twice =
      "The signature could not be read (malformed data: CMS: the signed attributes must hold one "
      "signing time with one value).";
  const std::string one_digest =
      "The signature could not be read (malformed data: CMS: the signed attributes must hold one "
      "message digest with one value).";
  const Case cases[] = {
      {"each once",
       [&](const Octets& d) {
         return std::vector{content_type, digest_of(d), time_of({monday})};
       },
       nullptr},
      {"two signing times",
       [&](const Octets& d) {
         return std::vector{content_type, digest_of(d), time_of({monday}), time_of({tuesday})};
       },
       twice.c_str()},
      {"a signing time of two values",
       [&](const Octets& d) {
         return std::vector{content_type, digest_of(d), time_of({monday, tuesday})};
       },
       twice.c_str()},
      {"a signing time of no value",
       [&](const Octets& d) {
         return std::vector{content_type, digest_of(d), time_of({})};
       },
       twice.c_str()},
      {"no message digest",
       [&](const Octets&) {
         return std::vector{content_type, time_of({monday})};
       },
       "The signature's signed attributes have no message digest, so the signature does not cover "
       "the document."},
      {"two message digests, the second of other bytes",
       [&](const Octets& d) {
         Octets other = d;
         other[0] ^= 0xFF;
         return std::vector{content_type, digest_of(d), digest_of(other), time_of({monday})};
       },
       one_digest.c_str()},
      {"two message digests of the bytes",
       [&](const Octets& d) {
         return std::vector{content_type, digest_of(d), digest_of(d), time_of({monday})};
       },
       one_digest.c_str()},
      {"a message digest of two values",
       [&](const Octets& d) {
         return std::vector{content_type,
                            seq({oid("1.2.840.113549.1.9.4"), set({octets(d), octets(d)})}),
                            time_of({monday})};
       },
       one_digest.c_str()},
      {"no content type",
       [&](const Octets& d) {
         return std::vector{digest_of(d), time_of({monday})};
       },
       "The signature's signed attributes have no content type, which CMS requires, so they do not "
       "say what was "
       "signed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Octets der;
    const std::string file = signed_by([&](const std::string& bytes) {
      der = hand_signed(key.get(), certificate.get(), bytes, c.attributes);
      EXPECT_EQ(openssl_verifies_cms(der, bytes), c.sentence == nullptr);
      return der;
    });
    const auto reports = validate(file);
    ASSERT_EQ(reports.size(), 1u);
    ASSERT_FALSE(reports[0].explanations.empty());
    if (c.sentence == nullptr) {
      EXPECT_NE(reports[0].status, ValidationStatus::Invalid)
          << reports[0].explanations.back().text;
      continue;
    }
    EXPECT_EQ(reports[0].status, ValidationStatus::Invalid);
    EXPECT_EQ(reports[0].explanations.back().text, c.sentence);
  }
}

// A certificate by "Root" for the key, of the serial and the last time
// given, not signed (its signature bits are one zero octet): of "Leaf" or
// the subject given, with the key's own SubjectPublicKeyInfo or the one
// given, and the extensions given.
struct LeafParts {
  sign_testing::Octets subject = sign_testing::name({{"2.5.4.3", "Leaf"}});
  sign_testing::Octets spki;        // empty: the key's
  sign_testing::Octets extensions;  // the [3] field, or empty
};
sign_testing::Octets leaf_certificate(EVP_PKEY* key, std::uint8_t serial,
                                      const sign_testing::Octets& not_after,
                                      const LeafParts& parts = {}) {
  using namespace sign_testing;
  Octets spki = parts.spki;
  if (spki.empty()) {
    unsigned char* spki_der = nullptr;
    const int spki_length = i2d_PUBKEY(key, &spki_der);
    spki.assign(spki_der, spki_der + spki_length);
    OPENSSL_free(spki_der);
  }
  const Octets algorithm = seq({oid("1.2.840.10045.4.3.2")});
  const Octets tbs = seq({explicit_tag(0, {integer({2})}), integer({serial}), algorithm,
                          name({{"2.5.4.3", "Root"}}), seq({utc_time("260101000000Z"), not_after}),
                          parts.subject, spki, parts.extensions});
  return seq({tbs, algorithm, bits({0x00})});
}

// A signer's certificate in the signature that does not read (times that
// RFC 5280 does not allow, a subject or a key that does not read, a length
// not in DER) is there: the report says it could not be read, not that it
// is missing, and the signature stays invalid; the signer identifier names
// it by issuer and serial, or by a key identifier that its extensions give.
// One that is really missing, beside a certificate of another serial or
// key identifier that reads or not, keeps its own sentence. OpenSSL's CMS
// verification finds the signer's certificate where its times or a length
// do not read and verifies the value with it, reads no signature whose
// certificate's subject or key does not read, and finds no certificate in
// the rows of another serial or identifier.
TEST(ValidateSignatures, ASignerCertificateThatDoesNotReadIsNotCalledMissing) {
  using namespace sign_testing;
  const Key key = ec_key("P-256");
  const Octets issuer = name({{"2.5.4.3", "Root"}});
  const auto certificate = [&](std::uint8_t serial, const Octets& not_after,
                               const LeafParts& parts = {}) {
    return leaf_certificate(key.get(), serial, not_after, parts);
  };
  const Octets readable = utc_time("350101000000Z");
  // A subject whose attribute type is an INTEGER; a key algorithm without
  // its key; the subject of an indefinite length, which BER allows.
  const LeafParts bad_subject{seq({set({seq({integer({1}), utf8("Leaf")})})}), {}, {}};
  const LeafParts bad_key{name({{"2.5.4.3", "Leaf"}}),
                          seq({seq({oid("1.2.840.10045.2.1"), oid("1.2.840.10045.3.1.7")})}),
                          {}};
  Octets indefinite = name({{"2.5.4.3", "Leaf"}});
  indefinite[1] = 0x80;
  indefinite.insert(indefinite.end(), {0x00, 0x00});
  const LeafParts not_der{indefinite, {}, {}};
  const Octets key_id{0x4B, 0x49, 0x44};
  const auto with_key_id = [&](const Octets& id) {
    return LeafParts{name({{"2.5.4.3", "Leaf"}}),
                     seq({seq({oid("1.2.840.10045.2.1"), oid("1.2.840.10045.3.1.7")})}),
                     explicit_tag(3, {seq({extension("2.5.29.14", std::nullopt, octets(id))})})};
  };
  const Attributes attributes = [](const Octets& digest) {
    return std::vector{seq({oid("1.2.840.113549.1.9.3"), set({oid("1.2.840.113549.1.7.1")})}),
                       seq({oid("1.2.840.113549.1.9.4"), set({octets(digest)})})};
  };
  const std::string missing = "The signer's certificate is not in the signature.";
  const auto unread = [](std::string_view why) {
    return fmt::format(
        "The signer's certificate is in the signature but could not be read (malformed data: {}), "
        "so "
        "the signature could not be verified.",
        why);
  };
  struct Case {
    const char* what;
    Octets carried;
    std::string sentence;  // the last one; none when not invalid
    bool openssl_finds;
    bool by_key_id = false;  // the signer named by the key identifier
  };
  const Case cases[] = {
      {"a certificate that reads", certificate(7, readable), "", true},
      {"a thirteenth month", certificate(7, utc_time("351301000000Z")), unread("time out of range"),
       true},
      {"a time without seconds", certificate(7, utc_time("3501010000Z")),
       unread("a certificate's times must give seconds and no fraction"), true},
      {"another serial that reads", certificate(8, readable), missing, false},
      {"another serial that does not read", certificate(8, utc_time("3501010000Z")), missing,
       false},
      {"a subject that does not read", certificate(7, readable, bad_subject),
       unread("expected an OID"), false},
      {"a key that does not read", certificate(7, readable, bad_key),
       unread("SubjectPublicKeyInfo"), false},
      {"a length not in DER", certificate(7, readable, not_der),
       unread("indefinite lengths are not allowed in DER"), true},
      {"another serial whose key does not read", certificate(8, readable, bad_key), missing, false},
      {"by its key identifier, a key that does not read",
       certificate(7, readable, with_key_id(key_id)), unread("SubjectPublicKeyInfo"), false, true},
      {"another key identifier, a key that does not read",
       certificate(7, readable, with_key_id({0x4B, 0x49, 0x45})), missing, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = signed_by([&](const std::string& bytes) {
      const Octets der =
          c.by_key_id ? hand_signed_as(key.get(), c.carried, tlv(0x80, key_id), bytes, attributes)
                      : hand_signed(key.get(), c.carried, issuer, integer({7}), bytes, attributes);
      EXPECT_EQ(openssl_verifies_cms(der, bytes), c.openssl_finds);
      return der;
    });
    const auto reports = validate(file);
    ASSERT_EQ(reports.size(), 1u);
    ASSERT_FALSE(reports[0].explanations.empty());
    if (c.sentence.empty()) {
      EXPECT_NE(reports[0].status, ValidationStatus::Invalid)
          << reports[0].explanations.back().text;
      continue;
    }
    EXPECT_EQ(reports[0].status, ValidationStatus::Invalid);
    EXPECT_EQ(reports[0].explanations.back().text, c.sentence);
  }
}

// Of a legacy signature's /Cert the signer's certificate comes first: one
// that does not read is said to be so, not replaced by its issuer's after
// it, whose key would find the value false and the document altered.
// OpenSSL verifies the value with the key of the first certificate.
TEST(ValidateSignatures, ALegacySignerCertificateThatDoesNotReadIsNamed) {
  using namespace sign_testing;
  const Key key = rsa_key(2048);
  const Key root_key = rsa_key(2048);
  const Octets root =
      certificate_der(make_certificate(root_key.get(), "Root", 1, nullptr, nullptr, true).get());
  const auto hex = [](const Octets& bytes) {
    std::string out;
    for (const std::uint8_t b : bytes) out += fmt::format("{:02X}", b);
    return out;
  };
  struct Case {
    const char* what;
    Octets signer;
    const char* sentence;  // the last one; none when not invalid
  };
  const Case cases[] = {
      {"a signer's certificate that reads",
       leaf_certificate(key.get(), 7, utc_time("350101000000Z")), nullptr},
      {"one whose time gives no seconds", leaf_certificate(key.get(), 7, utc_time("3501010000Z")),
       "The signer's certificate is in the signature but could not be read (malformed data: a "
       "certificate's times "
       "must give seconds and no fraction), so the signature could not be verified."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string placeholder = "<" + std::string(1024, '0') + ">";
    const std::string file = signed_form(
        "/Type /Sig /SubFilter /adbe.x509.rsa_sha1 /Cert [<" + hex(c.signer) + "> <" + hex(root) +
            ">] /ByteRange " + std::string(range_placeholder) + " /Contents " + placeholder,
        exact_range);
    const std::size_t b = file.find(placeholder);
    const std::string signed_file =
        fill_contents(file, b, b + placeholder.size(), [&](const std::string& bytes) {
          const Octets digest = sign::compute_digest(
              sign::DigestAlgorithm::Sha1,
              {std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())});
          const Octets value = sign_digest(key.get(), digest, "pkcs1", "sha1");
          const unsigned char* at = c.signer.data();
          X509* read = d2i_X509(nullptr, &at, static_cast<long>(c.signer.size()));
          EXPECT_NE(read, nullptr);
          if (read != nullptr) {
            EVP_PKEY* public_key = X509_get0_pubkey(read);
            EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(public_key, nullptr);
            EVP_PKEY_verify_init(ctx);
            EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
            EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha1());
            EXPECT_EQ(
                EVP_PKEY_verify(ctx, value.data(), value.size(), digest.data(), digest.size()), 1);
            EVP_PKEY_CTX_free(ctx);
            X509_free(read);
          }
          return octets(value);
        });
    const auto reports = validate(signed_file);
    ASSERT_EQ(reports.size(), 1u);
    ASSERT_FALSE(reports[0].explanations.empty());
    if (c.sentence == nullptr) {
      EXPECT_NE(reports[0].status, ValidationStatus::Invalid)
          << reports[0].explanations.back().text;
      continue;
    }
    EXPECT_EQ(reports[0].status, ValidationStatus::Invalid);
    EXPECT_EQ(reports[0].explanations.back().text, c.sentence);
  }
}

// Weak keys and hashes are what the report says of them: an RSA key of
// 1024 to 2047 bits validates with the notice on its strength, SHA-1 with
// the notice on its collisions, both when they meet; one under 1024 bits,
// the signer's or an issuer's, can be factored, so the signature is not
// valid and the report says why. MD5, whose collisions are made at will,
// makes the signature not valid and is named, where OpenSSL verifies it. Beside OpenSSL's check of the value, its path validation at
// security level 1 refuses the 512-bit keys ("EE certificate key too weak",
// "CA certificate key too weak"); it rates 1023 bits as 80 bits of
// strength and takes them, where the rule here is the modulus length. An
// ECDSA key whose point is not on its curve does not check, as OpenSSL
// refuses it; one written with explicit curve parameters, which OpenSSL
// reads, is a certificate that does not read.
TEST(ValidateSignatures, WeakKeysAndHashesAreWhatTheReportSays) {
  using namespace sign_testing;
  const Key root_key = ec_key("P-256");
  const Certificate root = make_certificate(root_key.get(), "Root", 1, nullptr, nullptr, true);
  const std::vector<sign::X509Certificate> trust = {parsed(root.get())};
  const std::string short_key =
      "This signature uses an RSA key shorter than 2048 bits, which is no longer considered strong "
      "enough for "
      "signatures. It still validates, but it should not be relied on.";
  const std::string sha1 =
      "This signature uses SHA-1, a weak hash algorithm: collisions in it have been demonstrated. "
      "It still validates "
      "because many documents signed years ago use it, but it should not be relied on.";
  const std::string breakable =
      "This signature uses an RSA key shorter than 1024 bits, which can be broken, so the "
      "signature "
      "proves nothing about who signed.";
  const std::string breakable_issuer =
      "The certificate of Intermediate has an RSA key shorter than 1024 bits, which can be broken, "
      "so "
      "it is not used to vouch for Signer.";
  const std::string md5_binding =
      "This signature names its signing certificate by MD5, a broken hash algorithm: another "
      "certificate with the same hash can be made at will, so that name was set aside and the "
      "signer's certificate is the one whose key verifies the signature.";
  struct Case {
    const char* what;
    Key key;
    const EVP_MD* digest;
    ValidationStatus status;
    std::vector<std::string> notices;  // the weak-algorithm sentences, in order
    std::string last;                  // the last sentence, when the signature does not hold
    bool openssl;                      // OpenSSL verifies the value
    bool path;                         // OpenSSL's path validation at level 1 holds
    Key intermediate = {};             // the signer's issuer under the root, when there is one
    std::function<void(CMS_SignerInfo*)> signed_attribute = {};  // added to the signed attributes
  };
  // A signingCertificateV2 naming a certificate by its MD5: it binds none,
  // whichever it names, and the signature stands as if it were absent.
  const auto md5_certificate_id = [](const Octets& hash) {
    return [hash](CMS_SignerInfo* info) {
      const Octets value =
          seq({seq({seq({seq({oid("1.2.840.113549.2.5"), null()}), octets(hash)})})});
      EXPECT_EQ(CMS_signed_add1_attr_by_NID(info, NID_id_smime_aa_signingCertificateV2,
                                            V_ASN1_SEQUENCE, value.data(),
                                            static_cast<int>(value.size())),
                1);
    };
  };
  // The same beside a signingCertificate (of SHA-1) of the signer's
  // certificate, which binds it.
  const auto md5_beside_sha1 = [&](CMS_SignerInfo* info) {
    md5_certificate_id(Octets(16, 0x5a))(info);
    X509* certificate = nullptr;
    CMS_SignerInfo_get0_algs(info, nullptr, &certificate, nullptr, nullptr);
    ASSERT_NE(certificate, nullptr);
    const Octets hash = sign::compute_digest(sign::DigestAlgorithm::Sha1, {certificate_der(certificate)});
    const Octets value = seq({seq({seq({octets(hash)})})});
    EXPECT_EQ(CMS_signed_add1_attr_by_NID(info, NID_id_smime_aa_signingCertificate, V_ASN1_SEQUENCE,
                                          value.data(), static_cast<int>(value.size())),
              1);
  };
  Case cases[] = {
      {"RSA 2048 with SHA-256",
       rsa_key(2048),
       EVP_sha256(),
       ValidationStatus::Valid,
       {},
       "",
       true,
       true},
      {"RSA 512 with SHA-256",
       rsa_key(512),
       EVP_sha256(),
       ValidationStatus::Unknown,
       {breakable},
       "",
       true,
       false},
      {"RSA 1023 with SHA-256",
       rsa_key(1023),
       EVP_sha256(),
       ValidationStatus::Unknown,
       {breakable},
       "",
       true,
       true},
      {"RSA 1024 with SHA-256",
       rsa_key(1024),
       EVP_sha256(),
       ValidationStatus::Valid,
       {short_key},
       "",
       true,
       true},
      {"RSA 2047 with SHA-256",
       rsa_key(2047),
       EVP_sha256(),
       ValidationStatus::Valid,
       {short_key},
       "",
       true,
       true},
      {"RSA 1024 with SHA-1",
       rsa_key(1024),
       EVP_sha1(),
       ValidationStatus::Valid,
       {short_key, sha1},
       "",
       true,
       true},
      {"RSA 2048 under a 512-bit intermediate",
       rsa_key(2048),
       EVP_sha256(),
       ValidationStatus::Unknown,
       {breakable_issuer},
       "",
       true,
       false,
       rsa_key(512)},
      {"P-256 with SHA-1",
       ec_key("P-256"),
       EVP_sha1(),
       ValidationStatus::Valid,
       {sha1},
       "",
       true,
       true},
      {"RSA 2048 with MD5",
       rsa_key(2048),
       EVP_md5(),
       ValidationStatus::Invalid,
       {},
       "This signature uses MD5, a broken hash algorithm: another document with the same hash can "
       "be made at will, so the signature does not show which document was signed.",
       true,
       true},
      {"RSA 2048 with SHA-256, the signing certificate named by an MD5 of other bytes",
       rsa_key(2048),
       EVP_sha256(),
       ValidationStatus::Valid,
       {md5_binding},
       "",
       true,
       true,
       {},
       md5_certificate_id(Octets(16, 0x5a))},
      {"RSA 2048 with SHA-256, the signing certificate named by an MD5 and by its SHA-1",
       rsa_key(2048),
       EVP_sha256(),
       ValidationStatus::Valid,
       {},
       "",
       true,
       true,
       {},
       md5_beside_sha1},
  };
  const auto weak_notices = [&](const sign::SignatureReport& report) {
    std::vector<std::string> found;
    for (const sign::Explanation& e : report.explanations) {
      if (e.text == short_key || e.text == sha1 || e.text == breakable ||
          e.text == breakable_issuer || e.text == md5_binding)
        found.push_back(e.text);
    }
    return found;
  };
  // OpenSSL's path validation of the signer to the root at security level 1.
  const auto path_holds = [&](X509* signer, X509* intermediate) {
    X509_STORE* store = X509_STORE_new();
    X509_STORE_add_cert(store, root.get());
    STACK_OF(X509)* untrusted = sk_X509_new_null();
    if (intermediate != nullptr) sk_X509_push(untrusted, intermediate);
    X509_STORE_CTX* context = X509_STORE_CTX_new();
    X509_STORE_CTX_init(context, store, signer, untrusted);
    X509_VERIFY_PARAM_set_auth_level(X509_STORE_CTX_get0_param(context), 1);
    const bool holds = X509_verify_cert(context) == 1;
    X509_STORE_CTX_free(context);
    sk_X509_free(untrusted);
    X509_STORE_free(store);
    return holds;
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Certificate intermediate = c.intermediate
                                         ? make_certificate(c.intermediate.get(), "Intermediate", 5,
                                                            root.get(), root_key.get(), true)
                                         : Certificate();
    const Certificate signer =
        intermediate
            ? make_certificate(c.key.get(), "Signer", 9, intermediate.get(), c.intermediate.get())
            : make_certificate(c.key.get(), "Signer", 9, root.get(), root_key.get());
    std::vector<X509*> extra;
    if (intermediate) extra.push_back(intermediate.get());
    bool openssl = false;
    const std::string file = signed_by([&](const std::string& bytes) {
      const Octets der =
          cms_signed_by({{signer.get(), c.key.get()}}, bytes, extra, {}, 0, c.signed_attribute, c.digest);
      openssl = openssl_verifies_cms(der, bytes);
      return der;
    });
    EXPECT_EQ(openssl, c.openssl);
    EXPECT_EQ(path_holds(signer.get(), intermediate.get()), c.path);
    const auto reports = validate_with(file, trust);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].status, c.status) << reports[0].explanations.back().text;
    EXPECT_EQ(weak_notices(reports[0]), c.notices);
    if (!c.last.empty()) EXPECT_EQ(reports[0].explanations.back().text, c.last);
    if (intermediate) {
      // With no authority trusted, the report says why the weak issuer
      // vouches for nothing and that no parent is trusted: nothing of a
      // chain to the root, which the weak key cuts.
      const auto untrusted = validate(file);
      ASSERT_EQ(untrusted.size(), 1u);
      EXPECT_EQ(untrusted[0].status, ValidationStatus::Unknown);
      std::vector<std::string> said;
      for (const auto& e : untrusted[0].explanations) said.push_back(e.text);
      EXPECT_EQ(said,
                (std::vector<std::string>{
                    breakable_issuer,
                    "This document has not been modified since this signature was applied.",
                    "The signer's identity is unknown because it has not been included in your "
                    "list of trusted "
                    "certificates and none of its parent certificates are trusted certificates.",
                    "Signing time is from the clock on the signer's computer."}));
    }
  }

  // The keys, in a certificate of "Leaf" by "Root" not signed.
  const Key key = ec_key("P-256");
  const auto spki_of = [](EVP_PKEY* k) {
    unsigned char* der = nullptr;
    const int length = i2d_PUBKEY(k, &der);
    Octets out(der, der + std::max(length, 0));
    OPENSSL_free(der);
    return out;
  };
  Octets off_curve = spki_of(key.get());
  off_curve.back() ^= 0x01;
  const Key explicit_key = ec_key("P-256");
  EXPECT_EQ(EVP_PKEY_set_utf8_string_param(explicit_key.get(), "encoding", "explicit"), 1);
  const Octets explicit_parameters = spki_of(explicit_key.get());
  const Attributes attributes = [](const Octets& digest) {
    return std::vector{seq({oid("1.2.840.113549.1.9.3"), set({oid("1.2.840.113549.1.7.1")})}),
                       seq({oid("1.2.840.113549.1.9.4"), set({octets(digest)})})};
  };
  struct KeyCase {
    const char* what;
    EVP_PKEY* signing;
    Octets spki;
    std::string last;
    bool openssl;
  };
  const KeyCase key_cases[] = {
      {"a point not on its curve", key.get(), off_curve,
       "The signature could not be checked (malformed data: P-256 key).", false},
      {"explicit curve parameters", explicit_key.get(), explicit_parameters,
       "The signer's certificate is in the signature but could not be read (malformed data: "
       "expected an OID), so the "
       "signature could not be verified.",
       true},
  };
  for (const KeyCase& c : key_cases) {
    SCOPED_TRACE(c.what);
    const Octets certificate = leaf_certificate(c.signing, 7, utc_time("350101000000Z"),
                                                LeafParts{name({{"2.5.4.3", "Leaf"}}), c.spki, {}});
    bool openssl = false;
    const std::string file = signed_by([&](const std::string& bytes) {
      const Octets der = hand_signed(c.signing, certificate, name({{"2.5.4.3", "Root"}}),
                                     integer({7}), bytes, attributes);
      openssl = openssl_verifies_cms(der, bytes);
      return der;
    });
    EXPECT_EQ(openssl, c.openssl);
    const auto reports = validate(file);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].status, ValidationStatus::Invalid);
    EXPECT_EQ(reports[0].explanations.back().text, c.last);
  }
}

// The signing time of the signed attributes is the signer's own claim, as
// /M is: only a trusted timestamp proves it. Judged later, a certificate
// that expired since, or that a revocation list current at that time names
// (revoked after the claimed time), does not leave the signature valid on
// the signer's word; judged while all holds, it stays valid.
TEST(ValidateSignatures, ASignedSigningTimeIsNoProof) {
  const sign_testing::Key authority_key = sign_testing::ec_key("P-256");
  const sign_testing::Certificate authority =
      sign_testing::make_certificate(authority_key.get(), "Authority", 1, nullptr, nullptr, true);
  const sign_testing::Key key = sign_testing::ec_key("P-256");
  const sign_testing::Certificate signer =
      sign_testing::make_certificate(key.get(), "Signer", 9, authority.get(), authority_key.get());
  const std::vector<sign::X509Certificate> trust = {parsed(authority.get())};
  const std::string file = signed_by([&](const std::string& bytes) {
    return sign_testing::cms_signed_by({{signer.get(), key.get()}}, bytes);
  });
  const long day = 24 * 3600;
  // An issuer whose certificate expires ten days from now, and a signer it
  // issued for a year.
  const sign_testing::Key intermediate_key = sign_testing::ec_key("P-256");
  const sign_testing::Certificate intermediate = sign_testing::make_certificate(
      intermediate_key.get(), "Intermediate", 3, authority.get(), authority_key.get(), true);
  X509_gmtime_adj(X509_getm_notAfter(intermediate.get()), 10 * day);
  X509_sign(intermediate.get(), authority_key.get(), EVP_sha256());
  const sign_testing::Certificate issued =
      sign_testing::make_certificate(key.get(), "Signer", 10, intermediate.get(), intermediate_key.get());
  const std::string by_intermediate = signed_by([&](const std::string& bytes) {
    return sign_testing::cms_signed_by({{issued.get(), key.get()}}, bytes, {intermediate.get()});
  });
  const std::string issuer_expired =
      "The certificate of {} was not valid at the time of signing, so it is not used to vouch for {}.";
  const std::string list = revocation_list(authority.get(), authority_key.get(), 9, day, 30 * day, day / 2);
  const std::string with_list = sign_testing::append(
      file, {{1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] /SigFlags 3 >> /DSS << /CRLs [6 0 R] >> >>"},
             {6, "<< /Length " + std::to_string(list.size()) + " >>\nstream\n" + list + "\nendstream"}});
  const std::string revoked = "The signer's certificate has been revoked ({}).";
  const std::string expired =
      "The signer's certificate is not valid now, and no trusted time stamp proves that the signature was made while "
      "it was.";
  struct Case {
    const char* what;
    const std::string* pdf;
    long judged;  // seconds from now
    ValidationStatus status;
    const std::string* sentence;  // among the explanations, or none
  };
  for (const Case& c : {Case{"judged now", &file, 0, ValidationStatus::Valid, nullptr},
                        Case{"judged after the certificate expired", &file, 400 * day, ValidationStatus::Unknown, &expired},
                        Case{"judged after the issuer expired", &by_intermediate, 20 * day, ValidationStatus::Unknown,
                             &issuer_expired},
                        Case{"judged while the issuer is valid", &by_intermediate, 0, ValidationStatus::Valid, nullptr},
                        Case{"judged before the list", &with_list, 0, ValidationStatus::Valid, nullptr},
                        Case{"judged while the list is current", &with_list, 2 * day, ValidationStatus::Invalid,
                             &revoked}}) {
    SCOPED_TRACE(c.what);
    const pdf::CosDocument document = varnosta::pdf_testing::open_text(*c.pdf);
    const std::vector<std::uint8_t> bytes(c.pdf->begin(), c.pdf->end());
    sign::ValidationCache cache;
    const auto reports = sign::validate_signatures(document, bytes, trust, cache, sign_testing::utc(c.judged));
    ASSERT_EQ(reports.size(), 1u);
    const sign::SignatureReport& report = reports[0];
    ASSERT_TRUE(report.signing_time);
    EXPECT_FALSE(report.trusted_time);
    EXPECT_EQ(report.status, c.status);
    bool found = false;
    for (const sign::Explanation& e : report.explanations) found = found || (c.sentence && e.template_text == *c.sentence);
    EXPECT_EQ(found, c.sentence != nullptr);
  }
}

// Revocation evidence that the document carries for an issuer between the
// signer and the trusted root: a current list of the root that names the
// issuer leaves the signer vouched for by a revoked certificate, invalid;
// one that names another serial changes nothing, and says nothing of the
// issuer's standing.
TEST(ValidateSignatures, ARevokedIssuerDoesNotVouchForTheSigner) {
  const sign_testing::Key root_key = sign_testing::ec_key("P-256");
  const sign_testing::Certificate root =
      sign_testing::make_certificate(root_key.get(), "Root", 1, nullptr, nullptr, true);
  const sign_testing::Key intermediate_key = sign_testing::ec_key("P-256");
  const sign_testing::Certificate intermediate = sign_testing::make_certificate(
      intermediate_key.get(), "Intermediate", 3, root.get(), root_key.get(), true);
  const sign_testing::Key key = sign_testing::ec_key("P-256");
  const sign_testing::Certificate signer =
      sign_testing::make_certificate(key.get(), "Signer", 10, intermediate.get(), intermediate_key.get());
  const std::vector<sign::X509Certificate> trust = {parsed(root.get())};
  const std::string file = signed_by([&](const std::string& bytes) {
    return sign_testing::cms_signed_by({{signer.get(), key.get()}}, bytes, {intermediate.get()});
  });
  const long day = 24 * 3600;
  for (const long listed : {3L, 4L}) {
    SCOPED_TRACE(listed);
    const std::string list = revocation_list(root.get(), root_key.get(), listed, -day, 30 * day, -day);
    const std::string with_list = sign_testing::append(
        file,
        {{1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] /SigFlags 3 >> /DSS << /CRLs [6 0 R] >> >>"},
         {6, "<< /Length " + std::to_string(list.size()) + " >>\nstream\n" + list + "\nendstream"}});
    const pdf::CosDocument document = varnosta::pdf_testing::open_text(with_list);
    const std::vector<std::uint8_t> bytes(with_list.begin(), with_list.end());
    sign::ValidationCache cache;
    const auto reports = sign::validate_signatures(document, bytes, trust, cache);
    ASSERT_EQ(reports.size(), 1u);
    const bool revoked = listed == 3;
    EXPECT_EQ(reports[0].status, revoked ? ValidationStatus::Invalid : ValidationStatus::Valid);
    std::vector<std::string> revocation_texts;
    for (const sign::Explanation& e : reports[0].explanations) {
      if (e.template_text == sign::revocation_sentences::issuer_revoked ||
          e.template_text == sign::revocation_sentences::good) {
        revocation_texts.push_back(e.text);
      }
    }
    ASSERT_EQ(revocation_texts.size(), revoked ? 1u : 0u);
    if (revoked) {
      EXPECT_TRUE(revocation_texts[0].starts_with(
          "The certificate of Intermediate, which vouches for the signer's, has been revoked ("))
          << revocation_texts[0];
      EXPECT_TRUE(revocation_texts[0].ends_with(" UTC).")) << revocation_texts[0];
    }
  }
}

// The signed signing-certificate attribute names the certificate the signer
// chose; the certificates of the container are not signed. A certificate
// for the same key, the same issuer and serial number but another subject,
// put in place of the signer's, verifies the value and chains to the trusted
// issuer: it must not read as the signer. Without the attribute nothing
// tells them apart, and the signature reads as before.
TEST(ValidateSignatures, TheSigningCertificateAttributeNamesTheSignersCertificate) {
  const sign_testing::Key authority_key = sign_testing::ec_key("P-256");
  const sign_testing::Certificate authority =
      sign_testing::make_certificate(authority_key.get(), "Authority", 1, nullptr, nullptr, true);
  const sign_testing::Key key = sign_testing::ec_key("P-256");
  // Alice's name is the longer: her certificate's encoding sorts after
  // Mallory's in the container's set.
  const sign_testing::Certificate alice =
      sign_testing::make_certificate(key.get(), "Alice the Signer", 7, authority.get(), authority_key.get());
  const sign_testing::Certificate mallory =
      sign_testing::make_certificate(key.get(), "Mallory", 7, authority.get(), authority_key.get());
  const std::vector<sign::X509Certificate> trust = {parsed(authority.get())};
  struct Case {
    const char* what;
    unsigned flags;
    X509* carried;
    ValidationStatus status;
    std::string signer;
    X509* carried_after = nullptr;
  };
  const std::string named_other =
      "The signature's signed attributes name another signing certificate than the one whose key verifies it, so the "
      "certificate in the signature is not the signer's.";
  for (const Case& c : {Case{"attribute, signer's certificate", CMS_CADES, alice.get(), ValidationStatus::Valid,
                             "Alice the Signer"},
                        Case{"attribute, another certificate", CMS_CADES | CMS_NOCERTS, mallory.get(),
                             ValidationStatus::Invalid, "Mallory"},
                        Case{"no attribute, another certificate", CMS_NOCERTS, mallory.get(), ValidationStatus::Valid,
                             "Mallory"},
                        Case{"attribute, another certificate before the signer's", CMS_CADES | CMS_NOCERTS,
                             mallory.get(), ValidationStatus::Valid, "Alice the Signer", alice.get()}}) {
    SCOPED_TRACE(c.what);
    std::string signed_bytes;
    const std::string file = signed_by([&](const std::string& bytes) {
      signed_bytes = bytes;
      std::vector<X509*> carried = {c.carried};
      if (c.carried_after != nullptr) carried.push_back(c.carried_after);
      return sign_testing::cms_signed_by({{alice.get(), key.get()}}, bytes, carried, {}, c.flags);
    });
    const std::size_t b = file.find("/Contents <") + 11;
    const std::string hex = file.substr(b, file.find('>', b) - b);
    sign_testing::Octets der;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) der.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    // The value's own length, not the padding's: its last byte may be 0.
    ASSERT_GE(der.size(), 2u);
    std::size_t length = der[1];
    std::size_t header = 2;
    if ((der[1] & 0x80) != 0) {
      length = 0;
      header += der[1] & 0x7f;
      ASSERT_LE(header, der.size());
      for (std::size_t i = 2; i < header; ++i) length = length << 8 | der[i];
    }
    ASSERT_LE(header + length, der.size());
    der.resize(header + length);
    // OpenSSL verifies the value in every case: the key is the same.
    EXPECT_TRUE(sign_testing::openssl_verifies_cms(der, signed_bytes));
    const auto container = sign::read_signed_data(der);
    ASSERT_TRUE(container);
    ASSERT_FALSE(container->certificates.empty());
    EXPECT_EQ(container->certificates[0].der.size(), sign_testing::certificate_der(c.carried).size());
    const pdf::CosDocument document = varnosta::pdf_testing::open_text(file);
    const std::vector<std::uint8_t> bytes(file.begin(), file.end());
    sign::ValidationCache cache;
    const auto reports = sign::validate_signatures(document, bytes, trust, cache);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].status, c.status);
    EXPECT_EQ(reports[0].signer_name, c.signer);
    ASSERT_FALSE(reports[0].explanations.empty());
    EXPECT_EQ(reports[0].explanations.back().text == named_other, c.status == ValidationStatus::Invalid);
  }
}

// A time stamping authority's certificate: issued by the authority given,
// for time stamping only (a critical extended key usage).
sign_testing::Certificate timestamping_certificate(EVP_PKEY* key, const char* name, X509* issuer, EVP_PKEY* issuer_key) {
  sign_testing::Certificate certificate = sign_testing::make_certificate(key, name, 5, issuer, issuer_key);
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, certificate.get(), nullptr, nullptr, 0);
  X509_EXTENSION* usage = X509V3_EXT_nconf_nid(nullptr, &context, NID_ext_key_usage, "critical,timeStamping");
  X509_add_ext(certificate.get(), usage, -1);
  X509_EXTENSION_free(usage);
  X509_sign(certificate.get(), issuer_key, EVP_sha256());
  return certificate;
}

// The certificate given another extended key usage (none without one),
// signed anew by its issuer.
void relabel(X509* certificate, const char* usage, X509* issuer, EVP_PKEY* issuer_key) {
  X509_EXTENSION_free(X509_delete_ext(certificate, X509_get_ext_by_NID(certificate, NID_ext_key_usage, -1)));
  if (usage != nullptr) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_nconf_nid(nullptr, &context, NID_ext_key_usage, usage);
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
  }
  X509_sign(certificate, issuer_key, EVP_sha256());
}

// An RFC 3161 token over the SHA-256 of the bytes, made by OpenSSL's time
// stamping with the authority's key and certificate (its
// signingCertificateV2 names it), carrying `carried` in the authority's
// place (and `also_carried` after it), stamped `stamped_at` seconds from
// now: its DER.
// The imprint's bytes are those of `hashed` when given, under the name of
// its algorithm (`named`, SHA-256 unless given) all the same;
// `signer_taken`, when given, runs once OpenSSL has taken the authority's
// certificate, which it takes only for time stamping.
sign_testing::Octets timestamp_token(std::string_view bytes, X509* authority,
                                     EVP_PKEY* authority_key, X509* carried,
                                     X509* also_carried = nullptr, long stamped_at = 0,
                                     const EVP_MD* hashed = nullptr,
                                     const std::function<void()>& signer_taken = {},
                                     const EVP_MD* named = EVP_sha256()) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &digest_length, hashed != nullptr ? hashed : named,
             nullptr);
  TS_REQ* request = TS_REQ_new();
  TS_MSG_IMPRINT* imprint = TS_MSG_IMPRINT_new();
  X509_ALGOR* algorithm = X509_ALGOR_new();
  X509_ALGOR_set_md(algorithm, named);
  TS_MSG_IMPRINT_set_algo(imprint, algorithm);
  TS_MSG_IMPRINT_set_msg(imprint, digest, static_cast<int>(digest_length));
  TS_REQ_set_version(request, 1);
  TS_REQ_set_msg_imprint(request, imprint);
  TS_REQ_set_cert_req(request, 0);
  BIO* request_bio = BIO_new(BIO_s_mem());
  i2d_TS_REQ_bio(request_bio, request);
  TS_RESP_CTX* context = TS_RESP_CTX_new();
  ASN1_OBJECT* policy = OBJ_txt2obj("1.2.3.4.1", 1);
  EXPECT_EQ(TS_RESP_CTX_set_signer_cert(context, authority), 1);
  EXPECT_EQ(TS_RESP_CTX_set_signer_key(context, authority_key), 1);
  if (signer_taken) signer_taken();
  TS_RESP_CTX_set_def_policy(context, policy);
  TS_RESP_CTX_add_md(context, named);
  TS_RESP_CTX_set_ess_cert_id_digest(context, EVP_sha256());
  TS_RESP_CTX_set_time_cb(
      context,
      [](TS_RESP_CTX*, void* offset, long* seconds, long* microseconds) {
        *seconds = static_cast<long>(std::time(nullptr)) + *static_cast<long*>(offset);
        *microseconds = 0;
        return 1;
      },
      &stamped_at);
  TS_RESP* response = TS_RESP_create_response(context, request_bio);
  sign_testing::Octets out;
  PKCS7* token = response != nullptr ? TS_RESP_get_token(response) : nullptr;
  EXPECT_NE(token, nullptr);
  if (token != nullptr) {
    PKCS7_add_certificate(token, carried);
    if (also_carried != nullptr) PKCS7_add_certificate(token, also_carried);
    unsigned char* der = nullptr;
    const int length = i2d_PKCS7(token, &der);
    EXPECT_GT(length, 0);
    if (length > 0) out.assign(der, der + length);
    OPENSSL_free(der);
  }
  TS_RESP_free(response);
  TS_RESP_CTX_free(context);
  ASN1_OBJECT_free(policy);
  BIO_free(request_bio);
  X509_ALGOR_free(algorithm);
  TS_MSG_IMPRINT_free(imprint);
  TS_REQ_free(request);
  return out;
}

// Such a token over the signer's signature value, put into the signer's
// unsigned attributes after `change` (when given) rewrote it.
void add_timestamp(
    CMS_ContentInfo* cms, X509* authority, EVP_PKEY* authority_key, X509* carried,
    X509* also_carried = nullptr,
    const std::function<sign_testing::Octets(const sign_testing::Octets&)>& change = {},
    long stamped_at = 0) {
  CMS_SignerInfo* signer = sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(cms), 0);
  const ASN1_OCTET_STRING* value = CMS_SignerInfo_get0_signature(signer);
  const std::string_view signature(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
                                   static_cast<std::size_t>(ASN1_STRING_length(value)));
  sign_testing::Octets token =
      timestamp_token(signature, authority, authority_key, carried, also_carried, stamped_at);
  if (change) token = change(token);
  ASSERT_FALSE(token.empty());
  EXPECT_EQ(CMS_unsigned_add1_attr_by_NID(signer, NID_id_smime_aa_timeStampToken, V_ASN1_SEQUENCE, token.data(),
                                          static_cast<int>(token.size())),
            1);
}

// The algorithm protection attribute is the signer's signed record of the
// algorithms it used; the SignerInfo's own identifiers are not signed. An
// identifier changed beside it is not what the signer made, and fails the
// signature; one that names the same algorithms keeps it valid.
TEST(ValidateSignatures, TheSignedAlgorithmProtectionNamesTheSignersAlgorithms) {
  const sign_testing::Key key = sign_testing::ec_key("P-256");
  const sign_testing::Certificate signer = sign_testing::make_certificate(key.get(), "Signer", 3);
  const std::vector<sign::X509Certificate> trust = {parsed(signer.get())};
  const sign_testing::Octets sha256 = sign_testing::seq({sign_testing::oid("2.16.840.1.101.3.4.2.1")});
  const auto signature_named = [](std::string_view dotted) {
    return sign_testing::explicit_tag(1, {sign_testing::oid(dotted)});
  };
  const std::string changed =
      "The signature could not be read (malformed data: CMS: the signed algorithm protection names other algorithms "
      "than the SignerInfo).";
  struct Case {
    const char* what;
    sign_testing::Octets value;
    ValidationStatus status;
  };
  for (const Case& c : {
           Case{"the signer's algorithms", sign_testing::seq({sha256, signature_named("1.2.840.10045.4.3.2")}),
                ValidationStatus::Valid},
           Case{"the key's algorithm, which fixes no hash",
                sign_testing::seq({sha256, signature_named("1.2.840.10045.2.1")}), ValidationStatus::Valid},
           Case{"another digest",
                sign_testing::seq({sign_testing::seq({sign_testing::oid("1.3.14.3.2.26"), sign_testing::null()}),
                                   signature_named("1.2.840.10045.4.3.2")}),
                ValidationStatus::Invalid},
           Case{"another hash in the signature algorithm",
                sign_testing::seq({sha256, signature_named("1.2.840.10045.4.3.3")}), ValidationStatus::Invalid},
           Case{"another scheme", sign_testing::seq({sha256, signature_named("1.2.840.113549.1.1.11")}),
                ValidationStatus::Invalid},
           Case{"a MAC algorithm",
                sign_testing::seq({sha256, sign_testing::explicit_tag(2, {sign_testing::oid("1.2.840.113549.2.9")})}),
                ValidationStatus::Invalid},
       }) {
    SCOPED_TRACE(c.what);
    bool openssl_accepts = false;
    const std::string file = signed_by([&](const std::string& bytes) {
      const sign_testing::Octets der =
          sign_testing::cms_signed_by({{signer.get(), key.get()}}, bytes, {}, {}, 0, [&](CMS_SignerInfo* info) {
            EXPECT_EQ(CMS_signed_add1_attr_by_txt(info, "1.2.840.113549.1.9.52", V_ASN1_SEQUENCE, c.value.data(),
                                                  static_cast<int>(c.value.size())),
                      1);
          });
      openssl_accepts = sign_testing::openssl_verifies_cms(der, bytes);
      return der;
    });
    // The value itself verifies: only the signed record tells.
    EXPECT_TRUE(openssl_accepts);
    const auto reports = validate_with(file, trust);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].status, c.status);
    ASSERT_FALSE(reports[0].explanations.empty());
    if (c.status == ValidationStatus::Invalid) EXPECT_EQ(reports[0].explanations.back().text, changed);
  }
}

// OpenSSL's time-stamp verification of a token over the bytes by an
// authority under the root: its signature, its authority's certificate for
// time stamping (at the present time) and its imprint of the bytes.
bool openssl_verifies_token(const sign_testing::Octets& token, std::string_view stamped,
                            X509* root) {
  const unsigned char* at = token.data();
  PKCS7* read = d2i_PKCS7(nullptr, &at, static_cast<long>(token.size()));
  if (read == nullptr) return false;
  TS_VERIFY_CTX* context = TS_VERIFY_CTX_new();
  X509_STORE* store = X509_STORE_new();
  X509_STORE_add_cert(store, root);
  X509_VERIFY_PARAM_set_auth_level(X509_STORE_get0_param(store), 1);
  TS_VERIFY_CTX_set_store(context, store);
  TS_VERIFY_CTX_set_data(context,
                         BIO_new_mem_buf(stamped.data(), static_cast<int>(stamped.size())));
  TS_VERIFY_CTX_add_flags(context, TS_VFY_VERSION | TS_VFY_SIGNATURE | TS_VFY_SIGNER | TS_VFY_DATA);
  const int verified = TS_RESP_verify_token(context, read);
  TS_VERIFY_CTX_free(context);
  PKCS7_free(read);
  return verified == 1;
}

// A timestamp token's signingCertificateV2 names the authority whose key
// made it: a certificate of that key with the same issuer and serial number
// but another name, carried in the token, gives no trusted time. Nor does
// the authority's own when it does not read (a time without seconds, an
// extension written twice), which the report says, rather than that it is
// missing.
TEST(ValidateSignatures, ATimestampTokenNamesItsAuthority) {
  const sign_testing::Key root_key = sign_testing::ec_key("P-256");
  const sign_testing::Certificate root =
      sign_testing::make_certificate(root_key.get(), "Root", 1, nullptr, nullptr, true);
  const sign_testing::Key key = sign_testing::ec_key("P-256");
  const sign_testing::Certificate signer =
      sign_testing::make_certificate(key.get(), "Signer", 9, root.get(), root_key.get());
  const sign_testing::Key authority_key = sign_testing::ec_key("P-256");
  const sign_testing::Certificate authority =
      timestamping_certificate(authority_key.get(), "Time Authority", root.get(), root_key.get());
  const sign_testing::Certificate other =
      timestamping_certificate(authority_key.get(), "Other Authority", root.get(), root_key.get());
  const sign_testing::Octets unreadable_der =
      leaf_certificate(authority_key.get(), 5, sign_testing::utc_time("3501010000Z"));
  const unsigned char* at = unreadable_der.data();
  const sign_testing::Certificate unreadable(
      d2i_X509(nullptr, &at, static_cast<long>(unreadable_der.size())));
  ASSERT_NE(unreadable, nullptr);
  const std::vector<sign::X509Certificate> trust = {parsed(root.get())};
  struct Case {
    const char* what;
    X509* carried;
    const char* refusal;  // none when the token gives the trusted time
  };
  for (const Case& c : {
           Case{"the authority's certificate", authority.get(), nullptr},
           Case{"another certificate", other.get(),
                "The signature's timestamp token could not be verified (malformed data: RFC 3161: "
                "the token's signing "
                "certificate attribute names another certificate)."},
           Case{"the authority's, unreadable", unreadable.get(),
                "The signature's timestamp token could not be verified (malformed data: RFC 3161: "
                "TSA certificate "
                "could not be read: malformed data: a certificate's times must give seconds and no "
                "fraction)."},
       }) {
    X509* carried = c.carried;
    const bool named = c.refusal == nullptr;
    SCOPED_TRACE(c.what);
    const std::string file = signed_by([&](const std::string& bytes) {
      return sign_testing::cms_signed_by({{signer.get(), key.get()}}, bytes, {}, [&](CMS_ContentInfo* cms) {
        add_timestamp(cms, authority.get(), authority_key.get(), carried);
      });
    });
    const auto reports = [&] {
      const pdf::CosDocument document = varnosta::pdf_testing::open_text(file);
      const std::vector<std::uint8_t> bytes(file.begin(), file.end());
      sign::ValidationCache cache;
      return sign::validate_signatures(document, bytes, trust, cache);
    }();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports[0].has_timestamp);
    EXPECT_EQ(reports[0].trusted_time.has_value(), named);
    const auto refused =
        std::ranges::find_if(reports[0].explanations, [](const sign::Explanation& e) {
          return e.text.starts_with("The signature's timestamp token could not be verified (");
        });
    EXPECT_EQ(refused == reports[0].explanations.end(), named);
    if (!named && refused != reports[0].explanations.end()) EXPECT_EQ(refused->text, c.refusal);
  }

  // An authority whose certificate holds its extended key usage twice, the
  // last one for time stamping alone, as it signed the token; and one under
  // an intermediate whose basic constraints are written twice, the last one
  // making it a CA. A reader of the first copy and a reader of the last see
  // two certificates: neither reads, and the token proves no time.
  const sign_testing::Key stamping_ca_key = sign_testing::ec_key("P-256");
  const sign_testing::Certificate stamping_ca =
      sign_testing::make_certificate(stamping_ca_key.get(), "Stamping CA", 6, root.get(), root_key.get(), true);
  sign_testing::add_extension_first(stamping_ca.get(), NID_basic_constraints, "critical,CA:FALSE", root.get(),
                                    root_key.get());
  const sign_testing::Certificate under_stamping_ca = timestamping_certificate(
      authority_key.get(), "Time Authority", stamping_ca.get(), stamping_ca_key.get());
  const sign_testing::Certificate twice =
      timestamping_certificate(authority_key.get(), "Time Authority", root.get(), root_key.get());
  struct Twice {
    const char* what;
    X509* authority;
    X509* intermediate;
    std::function<void()> written;  // once OpenSSL has taken the authority's certificate
    const char* sentence;
  };
  for (const Twice& c : {
           Twice{"the authority's extended key usage", twice.get(), nullptr,
                 [&] {
                   sign_testing::add_extension_first(twice.get(), NID_ext_key_usage, "emailProtection",
                                                     root.get(), root_key.get());
                 },
                 "The signature's timestamp token could not be verified (malformed data: RFC 3161: TSA "
                 "certificate could not be read: malformed data: the certificate has the extension "
                 "2.5.29.37 more than once)."},
           Twice{"its issuer's basic constraints", under_stamping_ca.get(), stamping_ca.get(), {},
                 "A certificate in the signature's timestamp token names the issuer of Time Authority, "
                 "but it could not be read (malformed data: the certificate has the extension 2.5.29.19 "
                 "more than once), so it is not used to vouch for it."},
       }) {
    SCOPED_TRACE(c.what);
    bool openssl = true;
    const std::string file = signed_by([&](const std::string& bytes) {
      return sign_testing::cms_signed_by({{signer.get(), key.get()}}, bytes, {}, [&](CMS_ContentInfo* cms) {
        CMS_SignerInfo* info = sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(cms), 0);
        const ASN1_OCTET_STRING* value = CMS_SignerInfo_get0_signature(info);
        const std::string_view signature(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
                                         static_cast<std::size_t>(ASN1_STRING_length(value)));
        const sign_testing::Octets token = timestamp_token(signature, c.authority, authority_key.get(),
                                                           c.authority, c.intermediate, 0, nullptr, c.written);
        ASSERT_FALSE(token.empty());
        openssl = openssl_verifies_token(token, signature, root.get());
        EXPECT_EQ(CMS_unsigned_add1_attr_by_NID(info, NID_id_smime_aa_timeStampToken, V_ASN1_SEQUENCE,
                                                token.data(), static_cast<int>(token.size())),
                  1);
      });
    });
    EXPECT_FALSE(openssl) << "the judge";
    const auto reports = validate_with(file, trust);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_FALSE(reports[0].trusted_time.has_value());
    std::vector<std::string> said;
    for (const sign::Explanation& e : reports[0].explanations) said.push_back(e.text);
    EXPECT_EQ(std::ranges::count(said, std::string(c.sentence)), 1) << testing::PrintToString(said);
  }
}

// A timestamp on a signature proves the time only of the value it stamps,
// by an authority fit to stamp then: a token over other bytes (another
// signature's value, the signed attributes), one whose imprint is of
// another hash than it names, one by a certificate not issued for time
// stamping alone in a critical extended key usage (RFC 3161 2.3), not valid
// at the token's time, or whose RSA key is shorter than 1024 bits, gives no
// trusted time, and the report says why. Each token is judged by OpenSSL's
// time-stamp verification over the signature value, at security level 1;
// where the two differ the row says so: OpenSSL judges the authority's
// certificate at the present time, where the validator judges it at the
// token's.
TEST(ValidateSignatures, ATimestampProvesTheTimeOnlyOfWhatItStamps) {
  const sign_testing::Key root_key = sign_testing::ec_key("P-256");
  const sign_testing::Certificate root =
      sign_testing::make_certificate(root_key.get(), "Root", 1, nullptr, nullptr, true);
  const sign_testing::Key key = sign_testing::ec_key("P-256");
  const sign_testing::Certificate signer =
      sign_testing::make_certificate(key.get(), "Signer", 9, root.get(), root_key.get());
  const sign_testing::Key other_key = sign_testing::ec_key("P-256");
  const sign_testing::Certificate other_signer = sign_testing::make_certificate(
      other_key.get(), "Other Signer", 10, root.get(), root_key.get());
  const sign_testing::Key authority_key = sign_testing::ec_key("P-256");
  const std::vector<sign::X509Certificate> trust = {parsed(root.get())};
  const std::string not_covering =
      "The signature's timestamp token does not cover the signature value.";
  const std::string not_stamping =
      "The timestamp authority's certificate is not issued for time stamping.";
  const std::string not_exclusive =
      "The timestamp authority's certificate does not keep its key for time stamping alone (a sole "
      "extended key usage, marked critical), so the timestamp proves no time.";
  const std::string not_valid_then =
      "The timestamp authority's certificate was not valid at the time of timestamping.";
  const std::string breakable =
      "The timestamp authority's certificate has an RSA key shorter than 1024 bits, which can be "
      "broken, so the timestamp proves no time.";
  const sign_testing::Key breakable_key = sign_testing::rsa_key(512);
  const sign_testing::Key short_key = sign_testing::rsa_key(1024);
  // What is stamped, from the signer's value and its signed attributes.
  enum class Stamped { Value, OtherValue, SignedAttributes };
  struct Case {
    const char* what;
    Stamped stamped;
    const EVP_MD* hashed;     // none: SHA-256, as named
    const char* usage;        // the authority's extended key usage
    long stamped_at;          // seconds from now; the authority is valid from -10 min to +1 d
    const char* sentence;     // none when the time is proved
    bool openssl;             // OpenSSL's verification at security level 1
    EVP_PKEY* key = nullptr;  // the authority's, when not the P-256 one
    bool broken = false;      // the token's own signature value changed after signing
    const EVP_MD* named = EVP_sha256();  // the imprint's algorithm
  };
  // Whoever asks for a token of MD5 can make another value of its imprint.
  const std::string broken_imprint =
      "This signature's timestamp uses MD5, a broken hash algorithm: another signature with the "
      "same imprint can be made at will, so the timestamp proves no time.";
  const std::string broken_token =
      "The signature's timestamp token could not be verified (malformed data: RFC 3161: TSA "
      "signature is invalid).";
  const Case cases[] = {
      {"the signer's value", Stamped::Value, nullptr, "critical,timeStamping", 0, nullptr, true},
      {"another signature's value", Stamped::OtherValue, nullptr, "critical,timeStamping", 0,
       not_covering.c_str(), false},
      {"the signed attributes", Stamped::SignedAttributes, nullptr, "critical,timeStamping", 0,
       not_covering.c_str(), false},
      {"SHA3-256 under the name of SHA-256", Stamped::Value, EVP_sha3_256(),
       "critical,timeStamping", 0, not_covering.c_str(), false},
      {"no extended key usage", Stamped::Value, nullptr, nullptr, 0, not_stamping.c_str(), false},
      {"e-mail protection only", Stamped::Value, nullptr, "critical,emailProtection", 0,
       not_stamping.c_str(), false},
      {"time stamping, not critical", Stamped::Value, nullptr, "timeStamping", 0,
       not_exclusive.c_str(), false},
      {"time stamping among others", Stamped::Value, nullptr,
       "critical,timeStamping,emailProtection", 0, not_exclusive.c_str(), false},
      {"time stamping among others, not critical", Stamped::Value, nullptr,
       "timeStamping,codeSigning", 0, not_exclusive.c_str(), false},
      {"stamped after the authority's certificate ended (OpenSSL takes it)", Stamped::Value,
       nullptr, "critical,timeStamping", 2 * 86400, not_valid_then.c_str(), true},
      {"stamped before the authority's certificate began (OpenSSL takes it)", Stamped::Value,
       nullptr, "critical,timeStamping", -1800, not_valid_then.c_str(), true},
      {"an authority's RSA key of 512 bits", Stamped::Value, nullptr, "critical,timeStamping", 0,
       breakable.c_str(), false, breakable_key.get()},
      {"an authority's RSA key of 1024 bits", Stamped::Value, nullptr, "critical,timeStamping", 0,
       nullptr, true, short_key.get()},
      {"the token's own signature broken", Stamped::Value, nullptr, "critical,timeStamping", 0,
       broken_token.c_str(), false, nullptr, true},
      {"an imprint of MD5", Stamped::Value, nullptr, "critical,timeStamping", 0,
       broken_imprint.c_str(), true, nullptr, false, EVP_md5()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EVP_PKEY* const stamping_key = c.key != nullptr ? c.key : authority_key.get();
    const sign_testing::Certificate authority =
        timestamping_certificate(stamping_key, "Time Authority", root.get(), root_key.get());
    // Valid from ten minutes ago for a day, within the root's time.
    X509_gmtime_adj(X509_getm_notBefore(authority.get()), -600);
    X509_gmtime_adj(X509_getm_notAfter(authority.get()), 86400);
    X509_sign(authority.get(), root_key.get(), EVP_sha256());
    bool openssl = false;
    const std::string file = signed_by([&](const std::string& bytes) {
      return sign_testing::cms_signed_by(
          {{signer.get(), key.get()}}, bytes, {}, [&](CMS_ContentInfo* cms) {
            CMS_SignerInfo* info = sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(cms), 0);
            const ASN1_OCTET_STRING* value = CMS_SignerInfo_get0_signature(info);
            const std::string own(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
                                  static_cast<std::size_t>(ASN1_STRING_length(value)));
            std::string stamped = own;
            if (c.stamped == Stamped::OtherValue) {
              const auto other =
                  sign_testing::cms_signed_by({{other_signer.get(), other_key.get()}}, bytes);
              const auto read = sign::read_signed_data(other);
              EXPECT_TRUE(read);
              if (read)
                stamped.assign(read->signer_info.signature.begin(),
                               read->signer_info.signature.end());
            } else if (c.stamped == Stamped::SignedAttributes) {
              unsigned char* der = nullptr;
              const int length = i2d_CMS_ContentInfo(cms, &der);
              const auto read =
                  sign::read_signed_data({der, static_cast<std::size_t>(std::max(length, 0))});
              OPENSSL_free(der);
              EXPECT_TRUE(read && read->signer_info.signed_attributes);
              if (read && read->signer_info.signed_attributes) {
                stamped.assign(read->signer_info.signed_attributes->begin(),
                               read->signer_info.signed_attributes->end());
              }
            }
            EXPECT_EQ(stamped == own, c.stamped == Stamped::Value);
            sign_testing::Octets token = timestamp_token(
                stamped, authority.get(), stamping_key, authority.get(), nullptr, c.stamped_at,
                c.hashed, [&] {
                  if (std::string_view(c.usage ? c.usage : "") != "critical,timeStamping") {
                    relabel(authority.get(), c.usage, root.get(), root_key.get());
                  }
                }, c.named);
            // The token ends with its SignerInfo's signature value.
            if (c.broken && !token.empty()) token.back() ^= 0x01;
            openssl = openssl_verifies_token(token, own, root.get());
            EXPECT_EQ(
                CMS_unsigned_add1_attr_by_NID(info, NID_id_smime_aa_timeStampToken, V_ASN1_SEQUENCE,
                                              token.data(), static_cast<int>(token.size())),
                1);
          });
    });
    EXPECT_EQ(openssl, c.openssl);
    const auto reports = validate_with(file, trust);
    ASSERT_EQ(reports.size(), 1u);
    const sign::SignatureReport& report = reports[0];
    EXPECT_TRUE(report.has_timestamp);
    EXPECT_EQ(report.trusted_time.has_value(), c.sentence == nullptr);
    const bool said = c.sentence != nullptr &&
                      std::ranges::any_of(report.explanations, [&](const sign::Explanation& e) {
                        return e.text == c.sentence;
                      });
    EXPECT_EQ(said, c.sentence != nullptr);
    // The signature itself holds whatever its timestamp proves.
    EXPECT_EQ(report.status, ValidationStatus::Valid) << report.explanations.back().text;
  }
}

// The timestamp on a signature's value is made after the value, so a
// signing time in the signed attributes later than the token's time is
// false, whether the authority is trusted or not; one before it is what
// signers write. OpenSSL signs at the clock's time; the token is stamped an
// hour before or after it.
TEST(ValidateSignatures, ASigningTimeAfterTheTimestampIsSaidToBeFalse) {
  const sign_testing::Key root_key = sign_testing::ec_key("P-256");
  const sign_testing::Certificate root =
      sign_testing::make_certificate(root_key.get(), "Root", 1, nullptr, nullptr, true);
  const sign_testing::Key key = sign_testing::ec_key("P-256");
  const sign_testing::Certificate signer =
      sign_testing::make_certificate(key.get(), "Signer", 9, root.get(), root_key.get());
  const sign_testing::Key authority_key = sign_testing::ec_key("P-256");
  const sign_testing::Certificate authority =
      timestamping_certificate(authority_key.get(), "Time Authority", root.get(), root_key.get());
  const std::vector<sign::X509Certificate> trusted = {parsed(root.get())};
  const std::string template_text =
      "The signing time the signer claims ({}) is later than the time of the timestamp on its "
      "signature ({}): the signature existed before the time it claims, so that claim is false.";
  for (const long stamped_at : {-3600L, 3600L}) {
    const std::string file = signed_by([&](const std::string& bytes) {
      return sign_testing::cms_signed_by({{signer.get(), key.get()}}, bytes, {},
                                         [&](CMS_ContentInfo* cms) {
                                           add_timestamp(cms, authority.get(), authority_key.get(),
                                                         authority.get(), nullptr, {}, stamped_at);
                                         });
    });
    for (const bool trust : {true, false}) {
      SCOPED_TRACE(fmt::format("stamped {} s from the signing, {}", stamped_at,
                               trust ? "trusted" : "untrusted"));
      const auto reports = validate_with(
          file, trust ? std::span(trusted) : std::span<const sign::X509Certificate>());
      ASSERT_EQ(reports.size(), 1u);
      const sign::SignatureReport& report = reports[0];
      ASSERT_TRUE(report.signing_time);
      EXPECT_EQ(report.trusted_time.has_value(), trust);
      const auto said =
          std::ranges::find(report.explanations, template_text, &sign::Explanation::template_text);
      ASSERT_EQ(said != report.explanations.end(), stamped_at < 0);
      if (said == report.explanations.end()) continue;
      const auto* times = std::get_if<sign::PairDetail>(&said->detail);
      ASSERT_NE(times, nullptr);
      EXPECT_EQ(times->first, report.signing_time->text());
      EXPECT_LT(times->second, times->first);
      // A note: the status stays what trust makes it.
      EXPECT_EQ(report.status, trust ? ValidationStatus::Valid : ValidationStatus::Unknown);
    }
  }
}

// A trusted timestamp decides when the signer's certificate must have been
// valid, on its authority's word. Revocation evidence in the document that
// names the authority's certificate, or an issuer of it, takes that word
// away: the signature, judged after the signer's certificate expired, is no
// longer valid on the stamp's time, and a document timestamp of that
// authority is invalid. Evidence naming another serial changes nothing.
TEST(ValidateSignatures, ARevokedTimestampAuthorityProvesNoTime) {
  const sign_testing::Key root_key = sign_testing::ec_key("P-256");
  const sign_testing::Certificate root =
      sign_testing::make_certificate(root_key.get(), "Root", 1, nullptr, nullptr, true);
  const sign_testing::Key intermediate_key = sign_testing::ec_key("P-256");
  const sign_testing::Certificate intermediate = sign_testing::make_certificate(
      intermediate_key.get(), "Time Intermediate", 3, root.get(), root_key.get(), true);
  const sign_testing::Key key = sign_testing::ec_key("P-256");
  const sign_testing::Certificate signer =
      sign_testing::make_certificate(key.get(), "Signer", 9, root.get(), root_key.get());
  const sign_testing::Key authority_key = sign_testing::ec_key("P-256");
  // Serial 5, issued by the intermediate.
  const sign_testing::Certificate authority =
      timestamping_certificate(authority_key.get(), "Time Authority", intermediate.get(), intermediate_key.get());
  const std::vector<sign::X509Certificate> trust = {parsed(root.get())};
  const std::string file = signed_by([&](const std::string& bytes) {
    return sign_testing::cms_signed_by({{signer.get(), key.get()}}, bytes, {}, [&](CMS_ContentInfo* cms) {
      add_timestamp(cms, authority.get(), authority_key.get(), authority.get(), intermediate.get());
    });
  });
  const long day = 24 * 3600;
  const std::string revoked_sentence =
      "The certificate of {}, which vouches for the timestamp, has been revoked ({}), so the timestamp proves no time.";
  struct Case {
    const char* what;
    X509* list_issuer;
    EVP_PKEY* list_key;
    long listed;
    bool revoked;
  };
  for (const Case& c : {Case{"the authority, by its issuer", intermediate.get(), intermediate_key.get(), 5, true},
                        Case{"its issuer, by the root", root.get(), root_key.get(), 3, true},
                        Case{"another serial", intermediate.get(), intermediate_key.get(), 6, false}}) {
    SCOPED_TRACE(c.what);
    // A list made now, current for two years: the revocation is known both at
    // the stamp's time and when the signature is judged.
    const std::string list = revocation_list(c.list_issuer, c.list_key, c.listed, -day, 800 * day, -day);
    const std::string with_list = sign_testing::append(
        file,
        {{1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] /SigFlags 3 >> /DSS << /CRLs [6 0 R] >> >>"},
         {6, "<< /Length " + std::to_string(list.size()) + " >>\nstream\n" + list + "\nendstream"}});
    const pdf::CosDocument document = varnosta::pdf_testing::open_text(with_list);
    const std::vector<std::uint8_t> bytes(with_list.begin(), with_list.end());
    sign::ValidationCache cache;
    // After the signer's certificate expired (a year from its issue).
    const auto reports = sign::validate_signatures(document, bytes, trust, cache, sign_testing::utc(400 * day));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].trusted_time.has_value(), !c.revoked);
    EXPECT_EQ(reports[0].status, c.revoked ? ValidationStatus::Unknown : ValidationStatus::Valid);
    std::vector<std::string> texts;
    for (const sign::Explanation& e : reports[0].explanations) {
      if (e.template_text == revoked_sentence) texts.push_back(e.text);
    }
    ASSERT_EQ(texts.size(), c.revoked ? 1u : 0u);
    if (c.revoked) {
      EXPECT_TRUE(texts[0].starts_with(c.listed == 5 ? "The certificate of Time Authority, "
                                                     : "The certificate of Time Intermediate, "))
          << texts[0];
    }
    // A document timestamp of that authority, with the same list in the
    // store, judged now.
    const std::string placeholder = "<" + std::string(8192, '0') + ">";
    const std::string unfilled = signed_bodies(
        {
            "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] /SigFlags 3 >> /DSS << /CRLs [6 0 R] >> >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [4 0 R] >>",
            "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Timestamp1) /V 5 0 R /Rect [0 0 0 0] /P 3 0 R >>",
            "<< " + doc_timestamp + " /Contents " + placeholder + " >>",
            "<< /Length " + std::to_string(list.size()) + " >>\nstream\n" + list + "\nendstream",
        },
        exact_range);
    const std::size_t b = unfilled.find(placeholder);
    const std::string stamped = fill_contents(unfilled, b, b + placeholder.size(), [&](const std::string& bytes) {
      return timestamp_token(bytes, authority.get(), authority_key.get(), authority.get(), intermediate.get());
    });
    const pdf::CosDocument stamped_document = varnosta::pdf_testing::open_text(stamped);
    const std::vector<std::uint8_t> stamped_bytes(stamped.begin(), stamped.end());
    sign::ValidationCache stamped_cache;
    const auto stamps = sign::validate_signatures(stamped_document, stamped_bytes, trust, stamped_cache);
    ASSERT_EQ(stamps.size(), 1u);
    EXPECT_TRUE(stamps[0].document_timestamp);
    EXPECT_EQ(stamps[0].status, c.revoked ? ValidationStatus::Invalid : ValidationStatus::Valid);
    EXPECT_EQ(stamps[0].trusted_time.has_value(), !c.revoked);
    ASSERT_FALSE(stamps[0].explanations.empty());
    EXPECT_EQ(stamps[0].explanations.back().template_text == revoked_sentence, c.revoked);
  }
}

// A document timestamp proves its time only as a signature's timestamp
// does: a token that covers the signed bytes, of an authority trusted then.
// One of an authority no list vouches for, or over other bytes, tells no
// trusted time (its verdict says unknown or invalid, and the time is no
// more than the token's claim), nor does one of an authority whose RSA key
// is shorter than 1024 bits, or whose certificate does not keep its key for
// time stamping alone in a critical extended key usage, which says why; one
// whose key is of 1024 bits tells its time. An imprint of SHA-1 holds with
// its weakness named; one of MD5 does not hold and says so, as a signature
// of MD5 does.
TEST(ValidateSignatures, ADocumentTimestampTellsATrustedTimeOnlyWhenItHolds) {
  const sign_testing::Key root_key = sign_testing::ec_key("P-256");
  const sign_testing::Certificate root =
      sign_testing::make_certificate(root_key.get(), "Root", 1, nullptr, nullptr, true);
  const sign_testing::Key authority_key = sign_testing::ec_key("P-256");
  const sign_testing::Key breakable_key = sign_testing::rsa_key(512);
  const std::string breakable =
      "The timestamp authority's certificate has an RSA key shorter than 1024 bits, which can be "
      "broken, so the timestamp proves no time.";
  const std::vector<sign::X509Certificate> rooted = {parsed(root.get())};
  const std::string not_exclusive =
      "The timestamp authority's certificate does not keep its key for time stamping alone (a sole "
      "extended key usage, marked critical), so the timestamp proves no time.";
  // Whoever asks for a token of SHA-1 may have made two documents of one
  // imprint (a chosen-prefix collision), and the token vouches for either.
  const std::string weak_imprint =
      "This timestamp uses SHA-1, a weak hash algorithm: collisions in it have been demonstrated, "
      "so another document may carry the same imprint. It still validates, but it should not be "
      "relied on.";
  // One of MD5 vouches for whatever document of that imprint is made.
  const std::string broken_imprint =
      "This timestamp uses MD5, a broken hash algorithm: another document with the same imprint "
      "can be made at will, so the timestamp does not show which document it vouches for.";
  const sign_testing::Key short_key = sign_testing::rsa_key(1024);
  // An intermediate whose basic constraints are written twice, the last
  // one making it a CA (RFC 5280, 4.2, allows one): it does not read.
  const sign_testing::Key stamping_ca_key = sign_testing::ec_key("P-256");
  const sign_testing::Certificate stamping_ca =
      sign_testing::make_certificate(stamping_ca_key.get(), "Stamping CA", 6, root.get(), root_key.get(), true);
  sign_testing::add_extension_first(stamping_ca.get(), NID_basic_constraints, "critical,CA:FALSE", root.get(),
                                    root_key.get());
  const std::string cut_chain =
      "A certificate in the timestamp token names the issuer of Time Authority, but it could not be "
      "read (malformed data: the certificate has the extension 2.5.29.19 more than once), so it is "
      "not used to vouch for it.";
  struct Case {
    const char* what;
    bool trusted;
    bool covers;
    ValidationStatus status;
    EVP_PKEY* key = nullptr;  // the authority's, when not the P-256 one
    const char* usage = "critical,timeStamping";
    const std::string* sentence = nullptr;  // why no time is proved, or what is weak, when the token holds
    const EVP_MD* imprint = EVP_sha256();
    bool under_stamping_ca = false;  // the authority issued by that intermediate, which the token carries
  };
  for (const Case& c :
       {Case{"trusted, over the signed bytes", true, true, ValidationStatus::Valid},
        Case{"no list vouches for the authority", false, true, ValidationStatus::Unknown},
        Case{"over other bytes", true, false, ValidationStatus::Invalid},
        Case{"an authority's RSA key of 512 bits", true, true, ValidationStatus::Unknown,
             breakable_key.get(), "critical,timeStamping", &breakable},
        Case{"an authority's RSA key of 1024 bits", true, true, ValidationStatus::Valid,
             short_key.get()},
        Case{"time stamping, not critical", true, true, ValidationStatus::Unknown, nullptr,
             "timeStamping", &not_exclusive},
        Case{"time stamping among others", true, true, ValidationStatus::Unknown, nullptr,
             "critical,timeStamping,emailProtection", &not_exclusive},
        Case{"an imprint of SHA-1", true, true, ValidationStatus::Valid, nullptr,
             "critical,timeStamping", &weak_imprint, EVP_sha1()},
        Case{"an imprint of MD5", true, true, ValidationStatus::Invalid, nullptr,
             "critical,timeStamping", &broken_imprint, EVP_md5()},
        Case{"an issuer with an extension written twice", true, true, ValidationStatus::Unknown, nullptr,
             "critical,timeStamping", &cut_chain, EVP_sha256(), true}}) {
    SCOPED_TRACE(c.what);
    EVP_PKEY* const stamping_key = c.key != nullptr ? c.key : authority_key.get();
    const sign_testing::Certificate authority =
        c.under_stamping_ca
            ? timestamping_certificate(stamping_key, "Time Authority", stamping_ca.get(), stamping_ca_key.get())
            : timestamping_certificate(stamping_key, "Time Authority", root.get(), root_key.get());
    const std::string placeholder = "<" + std::string(8192, '0') + ">";
    const std::string unfilled =
        signed_form(doc_timestamp + " /Contents " + placeholder, exact_range);
    const std::size_t b = unfilled.find(placeholder);
    const std::string stamped =
        fill_contents(unfilled, b, b + placeholder.size(), [&](const std::string& bytes) {
          return timestamp_token(c.covers ? bytes : bytes + " ", authority.get(), stamping_key,
                                 authority.get(), c.under_stamping_ca ? stamping_ca.get() : nullptr, 0,
                                 nullptr, [&] {
                                   if (std::string_view(c.usage) != "critical,timeStamping") {
                                     relabel(authority.get(), c.usage, root.get(), root_key.get());
                                   }
                                 }, c.imprint);
        });
    const auto reports = validate_with(
        stamped, c.trusted ? std::span(rooted) : std::span<const sign::X509Certificate>());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports[0].document_timestamp);
    EXPECT_EQ(reports[0].status, c.status);
    EXPECT_EQ(reports[0].trusted_time.has_value(), c.status == ValidationStatus::Valid);
    for (const std::string* sentence : {&breakable, &not_exclusive, &weak_imprint, &broken_imprint, &cut_chain}) {
      EXPECT_EQ(std::ranges::any_of(reports[0].explanations,
                                    [&](const sign::Explanation& e) { return e.text == *sentence; }),
                c.sentence == sentence)
          << *sentence;
    }
  }
}

// The ContentInfo with a crls field holding the choices' encodings put
// into its SignedData before the signerInfos, where RFC 5652 places it; the
// field is not signed, so the signature still verifies.
sign_testing::Octets with_revocation_choices(const sign_testing::Octets& content_info,
                                             const sign_testing::Octets& choices) {
  const auto info = varnosta::pkcs7::read_der_element(content_info, false, 0);
  EXPECT_TRUE(info);
  if (!info) return content_info;
  const auto parts = sign::read_children(info->element);
  EXPECT_TRUE(parts && parts->size() == 2);
  if (!parts || parts->size() != 2) return content_info;
  const auto inner = sign::read_explicit_inner((*parts)[1]);
  EXPECT_TRUE(inner);
  if (!inner) return content_info;
  const auto fields = sign::read_children(*inner);
  EXPECT_TRUE(fields && !fields->empty());
  if (!fields || fields->empty()) return content_info;
  sign_testing::Octets body;
  for (std::size_t i = 0; i + 1 < fields->size(); ++i) {
    body.insert(body.end(), (*fields)[i].encoding.begin(), (*fields)[i].encoding.end());
  }
  const sign_testing::Octets field = sign_testing::tlv(0xA1, choices);
  body.insert(body.end(), field.begin(), field.end());
  body.insert(body.end(), fields->back().encoding.begin(), fields->back().encoding.end());
  const sign_testing::Octets type((*parts)[0].encoding.begin(), (*parts)[0].encoding.end());
  return sign_testing::seq({type, sign_testing::explicit_tag(0, {sign_testing::tlv(0x30, body)})});
}

// An OCSP response as a RevocationInfoChoice (RFC 5940).
sign_testing::Octets ocsp_choice(const std::string& response) {
  return sign_testing::tlv(0xA1, sign_testing::cat({sign_testing::oid("1.3.6.1.5.5.7.16.2"),
                                                    sign_testing::bytes_of(response)}));
}

// Revocation evidence that the signer's container carries, in the crls
// field, in the adbe-revocationInfoArchival attribute (signed or not) or in
// the CAdES revocation values (CRLs and basic OCSP responses), with no
// security store in the document, weighs as the store's would: a CRL or an
// OCSP response of the issuer current at the signing time that names the
// signer makes the signature invalid, as one of the root naming the issuer
// does; a good answer says so; a list under the issuer's name made with
// another key proves nothing; more items than the walk takes leave the
// signature uncheckable, as a store that holds too many does. A delegated
// responder's certificate may come from the CAdES certificate values when
// the response does not carry it, but only one the issuer certified speaks;
// so may the issuer's, for the chain.
TEST(ValidateSignatures, RevocationEvidenceInTheContainerCounts) {
  const sign_testing::Key root_key = sign_testing::ec_key("P-256");
  const sign_testing::Certificate root =
      sign_testing::make_certificate(root_key.get(), "Root", 1, nullptr, nullptr, true);
  const sign_testing::Key issuer_key = sign_testing::ec_key("P-256");
  const sign_testing::Certificate issuer = sign_testing::make_certificate(
      issuer_key.get(), "Issuing CA", 3, root.get(), root_key.get(), true);
  const sign_testing::Key key = sign_testing::ec_key("P-256");
  const sign_testing::Certificate signer =
      sign_testing::make_certificate(key.get(), "Signer", 10, issuer.get(), issuer_key.get());
  const sign_testing::Key stranger_key = sign_testing::ec_key("P-256");
  const std::vector<sign::X509Certificate> trust = {parsed(root.get())};
  const long day = 24 * 3600;
  const std::string list =
      revocation_list(issuer.get(), issuer_key.get(), 10, -2 * day, 30 * day, -day);
  const std::string forged =
      revocation_list(issuer.get(), stranger_key.get(), 10, -2 * day, 30 * day, -day);
  const std::string issuer_listed =
      revocation_list(root.get(), root_key.get(), 3, -2 * day, 30 * day, -day);
  const std::string revoked_answer = sign_testing::ocsp_response(
      signer.get(), issuer.get(), issuer.get(), issuer_key.get(), -day, true, -day);
  const std::string good_answer =
      sign_testing::ocsp_response(signer.get(), issuer.get(), issuer.get(), issuer_key.get());
  const sign_testing::Key responder_key = sign_testing::ec_key("P-256");
  const sign_testing::Certificate responder =
      sign_testing::responder_certificate(responder_key.get(), issuer.get(), issuer_key.get(), -2 * day, 30 * day);
  const sign_testing::Certificate stranger_responder =
      sign_testing::responder_certificate(responder_key.get(), root.get(), root_key.get(), -2 * day, 30 * day);
  // Revoked, by the responder, without its certificate.
  const std::string bare_answer = sign_testing::basic_ocsp_response(sign_testing::ocsp_response(
      signer.get(), issuer.get(), responder.get(), responder_key.get(), -day, true, -day, true));
  const auto archival = [](std::uint8_t field, const std::string& item) {
    return sign_testing::seq(
        {sign_testing::explicit_tag(field, {sign_testing::seq({sign_testing::bytes_of(item)})})});
  };
  const auto certificates = [](X509* certificate) {
    return sign_testing::seq({sign_testing::certificate_der(certificate)});
  };
  const std::string adbe = "1.2.840.113583.1.1.8";
  const std::string revocation_values = "1.2.840.113549.1.9.16.2.24";
  // Empty lists, one more than the walk takes.
  sign_testing::Octets too_many;
  for (std::size_t i = 0; i <= sign::evidence_stream_limit; ++i)
    too_many.insert(too_many.end(), {0x30, 0x00});
  enum class Where { Crls, SignedAttribute, UnsignedAttribute };
  struct Case {
    const char* what;
    Where where;
    sign_testing::Octets carried;  // the choices, or the attribute's value
    ValidationStatus status;
    std::string sentence;  // the revocation sentence's start, or none
    std::string attribute = "1.2.840.113583.1.1.8";
    sign_testing::Octets certificate_values = {};  // the unsigned attribute's value, when given
    bool issuer_in_certificates = true;  // the certificates field holds the issuer
  };
  const std::string revoked = "The signer's certificate has been revoked (";
  const std::vector<Case> cases = {
      {"a CRL in the crls field", Where::Crls, sign_testing::bytes_of(list),
       ValidationStatus::Invalid, revoked + "CRL, "},
      {"an OCSP response in the crls field", Where::Crls, ocsp_choice(revoked_answer),
       ValidationStatus::Invalid, revoked + "OCSP, "},
      {"the issuer's CRL by the root in the crls field", Where::Crls,
       sign_testing::bytes_of(issuer_listed), ValidationStatus::Invalid,
       "The certificate of Issuing CA, which vouches for the signer's, has been revoked ("},
      {"a CRL of another key in the crls field", Where::Crls, sign_testing::bytes_of(forged),
       ValidationStatus::Valid, ""},
      {"a CRL in the signed archival", Where::SignedAttribute, archival(0, list),
       ValidationStatus::Invalid, revoked + "CRL, "},
      {"an OCSP response in the signed archival", Where::SignedAttribute,
       archival(1, revoked_answer), ValidationStatus::Invalid, revoked + "OCSP, "},
      {"a good OCSP response in the signed archival", Where::SignedAttribute,
       archival(1, good_answer), ValidationStatus::Valid,
       std::string(sign::revocation_sentences::good)},
      {"more items than are read", Where::Crls, too_many, ValidationStatus::Unknown,
       "The signature could not be checked (the signature carries more revocation evidence than "
       "Varnosta reads)."},
      {"a CRL in the unsigned archival", Where::UnsignedAttribute, archival(0, list),
       ValidationStatus::Invalid, revoked + "CRL, ", adbe},
      {"an OCSP response in the unsigned archival", Where::UnsignedAttribute,
       archival(1, revoked_answer), ValidationStatus::Invalid, revoked + "OCSP, ", adbe},
      {"a CRL of another key in the unsigned archival", Where::UnsignedAttribute, archival(0, forged),
       ValidationStatus::Valid, "", adbe},
      {"a CRL in the revocation values", Where::UnsignedAttribute, archival(0, list),
       ValidationStatus::Invalid, revoked + "CRL, ", revocation_values},
      {"the issuer's CRL by the root in the revocation values", Where::UnsignedAttribute,
       archival(0, issuer_listed), ValidationStatus::Invalid,
       "The certificate of Issuing CA, which vouches for the signer's, has been revoked (",
       revocation_values},
      {"a basic OCSP response in the revocation values", Where::UnsignedAttribute,
       archival(1, sign_testing::basic_ocsp_response(revoked_answer)), ValidationStatus::Invalid,
       revoked + "OCSP, ", revocation_values},
      {"a good basic OCSP response in the revocation values", Where::UnsignedAttribute,
       archival(1, sign_testing::basic_ocsp_response(good_answer)), ValidationStatus::Valid,
       std::string(sign::revocation_sentences::good), revocation_values},
      {"a responder's answer, its certificate in the certificate values", Where::UnsignedAttribute,
       archival(1, bare_answer), ValidationStatus::Invalid, revoked + "OCSP, ", revocation_values,
       certificates(responder.get())},
      {"the issuer only in the certificate values", Where::UnsignedAttribute, archival(0, list),
       ValidationStatus::Invalid, revoked + "CRL, ", revocation_values, certificates(issuer.get()), false},
      {"a responder's answer, its certificate nowhere", Where::UnsignedAttribute,
       archival(1, bare_answer), ValidationStatus::Valid, "", revocation_values},
      {"a responder's answer, another CA's responder in the certificate values",
       Where::UnsignedAttribute, archival(1, bare_answer), ValidationStatus::Valid, "",
       revocation_values, certificates(stranger_responder.get())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = signed_by([&](const std::string& bytes) {
      const auto add_unsigned = [&](CMS_ContentInfo* cms) {
        if (c.where != Where::UnsignedAttribute) return;
        CMS_SignerInfo* info = sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(cms), 0);
        EXPECT_EQ(CMS_unsigned_add1_attr_by_txt(info, c.attribute.c_str(), V_ASN1_SEQUENCE, c.carried.data(),
                                                static_cast<int>(c.carried.size())),
                  1);
        if (c.certificate_values.empty()) return;
        EXPECT_EQ(CMS_unsigned_add1_attr_by_txt(info, "1.2.840.113549.1.9.16.2.23", V_ASN1_SEQUENCE,
                                                c.certificate_values.data(),
                                                static_cast<int>(c.certificate_values.size())),
                  1);
      };
      const sign_testing::Octets der = sign_testing::cms_signed_by(
          {{signer.get(), key.get()}}, bytes,
          c.issuer_in_certificates ? std::vector<X509*>{issuer.get()} : std::vector<X509*>{}, add_unsigned, 0,
          [&](CMS_SignerInfo* info) {
            if (c.where != Where::SignedAttribute) return;
            EXPECT_EQ(
                CMS_signed_add1_attr_by_txt(info, "1.2.840.113583.1.1.8", V_ASN1_SEQUENCE,
                                            c.carried.data(), static_cast<int>(c.carried.size())),
                1);
          });
      return c.where == Where::Crls ? with_revocation_choices(der, c.carried) : der;
    });
    const auto reports = validate_with(file, trust);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].status, c.status);
    std::vector<std::string> texts;
    for (const sign::Explanation& e : reports[0].explanations) {
      if (e.template_text == sign::revocation_sentences::revoked ||
          e.template_text == sign::revocation_sentences::issuer_revoked ||
          e.template_text == sign::revocation_sentences::good ||
          e.template_text == sign::revocation_sentences::cannot_check) {
        texts.push_back(e.text);
      }
    }
    EXPECT_EQ(texts.size(), c.sentence.empty() ? 0u : 1u) << testing::PrintToString(texts);
    if (!c.sentence.empty() && !texts.empty())
      EXPECT_TRUE(texts[0].starts_with(c.sentence)) << texts[0];
  }
}

// A good OCSP answer speaks for the time it is current. When a trusted
// timestamp proves the signing time, an answer current then shows that the
// signer's certificate had not been revoked when it signed. When the time
// is only the signer's claim, a signer revoked since could back-date it and
// embed an old good answer: the answer then shows good standing only when
// it is current at the time of the validation too. The verdict stays valid
// in every case, since no evidence shows the certificate revoked.
TEST(ValidateSignatures, AGoodAnswerCoversAnUnprovenSigningTimeOnlyWhileCurrent) {
  const sign_testing::Key root_key = sign_testing::ec_key("P-256");
  const sign_testing::Certificate root =
      sign_testing::make_certificate(root_key.get(), "Root", 1, nullptr, nullptr, true);
  const sign_testing::Key issuer_key = sign_testing::ec_key("P-256");
  const sign_testing::Certificate issuer = sign_testing::make_certificate(
      issuer_key.get(), "Issuing CA", 3, root.get(), root_key.get(), true);
  const sign_testing::Key key = sign_testing::ec_key("P-256");
  const sign_testing::Certificate signer =
      sign_testing::make_certificate(key.get(), "Signer", 10, issuer.get(), issuer_key.get());
  const sign_testing::Key authority_key = sign_testing::ec_key("P-256");
  const sign_testing::Certificate authority =
      timestamping_certificate(authority_key.get(), "Time Authority", root.get(), root_key.get());
  const std::vector<sign::X509Certificate> trust = {parsed(root.get())};
  const long day = 24 * 3600;
  // Current from an hour ago to seven days from now.
  const std::string good_answer =
      sign_testing::ocsp_response(signer.get(), issuer.get(), issuer.get(), issuer_key.get());
  const sign_testing::Octets archival = sign_testing::seq(
      {sign_testing::explicit_tag(1, {sign_testing::seq({sign_testing::bytes_of(good_answer)})})});
  const auto signed_file = [&](bool stamped) {
    return signed_by([&](const std::string& bytes) {
      return sign_testing::cms_signed_by(
          {{signer.get(), key.get()}}, bytes, {issuer.get()},
          [&](CMS_ContentInfo* cms) {
            if (stamped) add_timestamp(cms, authority.get(), authority_key.get(), authority.get());
          },
          0,
          [&](CMS_SignerInfo* info) {
            EXPECT_EQ(
                CMS_signed_add1_attr_by_txt(info, "1.2.840.113583.1.1.8", V_ASN1_SEQUENCE,
                                            archival.data(), static_cast<int>(archival.size())),
                1);
          });
    });
  };
  const std::string stamped = signed_file(true);
  const std::string claimed = signed_file(false);
  struct Case {
    const char* what;
    const std::string* pdf;
    long judged;  // seconds from now
    bool proven;
    bool good;  // the sentence that the certificate has not been revoked
  };
  for (const Case& c :
       {Case{"proven time, answer stale when judged", &stamped, 30 * day, true, true},
        Case{"claimed time, answer stale when judged", &claimed, 30 * day, false, false},
        Case{"claimed time, answer still current", &claimed, day, false, true}}) {
    SCOPED_TRACE(c.what);
    const pdf::CosDocument document = varnosta::pdf_testing::open_text(*c.pdf);
    const std::vector<std::uint8_t> bytes(c.pdf->begin(), c.pdf->end());
    sign::ValidationCache cache;
    const auto reports =
        sign::validate_signatures(document, bytes, trust, cache, sign_testing::utc(c.judged));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].trusted_time.has_value(), c.proven);
    EXPECT_EQ(reports[0].status, ValidationStatus::Valid);
    std::vector<std::string> texts;
    for (const sign::Explanation& e : reports[0].explanations) texts.push_back(e.text);
    EXPECT_EQ(std::ranges::count(texts, std::string(sign::revocation_sentences::good)),
              c.good ? 1 : 0)
        << testing::PrintToString(texts);
  }
}

// A security store added by a later update, its validation data keyed to
// a signature, speaks of certificates, not of the signature it is keyed
// to: a good answer on another signer's certificate under this
// signature's key proves nothing of this signer, and answers on this
// signer's certificate count under another signature's key, good or
// revoked. The store and the catalog's entry for it are permitted
// changes. pdfsig reads no store
// and calls each signature valid.
TEST(ValidateSignatures, AStoresValidationDataIsOfCertificatesNotOfTheSignatureKeyed) {
  TOLVANESK_REQUIRE_PROGRAM("pdfsig");
  const sign_testing::Key root_key = sign_testing::ec_key("P-256");
  const sign_testing::Certificate root =
      sign_testing::make_certificate(root_key.get(), "Root", 1, nullptr, nullptr, true);
  const sign_testing::Key issuer_key = sign_testing::ec_key("P-256");
  const sign_testing::Certificate issuer = sign_testing::make_certificate(
      issuer_key.get(), "Issuing CA", 3, root.get(), root_key.get(), true);
  const sign_testing::Key key = sign_testing::ec_key("P-256");
  const sign_testing::Certificate signer =
      sign_testing::make_certificate(key.get(), "Signer", 10, issuer.get(), issuer_key.get());
  const sign_testing::Certificate other =
      sign_testing::make_certificate(key.get(), "Other Signer", 11, issuer.get(), issuer_key.get());
  const std::vector<sign::X509Certificate> trust = {parsed(root.get())};
  const std::string file = signed_by([&](const std::string& bytes) {
    return sign_testing::cms_signed_by({{signer.get(), key.get()}}, bytes, {issuer.get()});
  });
  const std::size_t b = file.find("/Contents <") + 11;
  std::string contents;
  for (std::size_t i = b; file[i] != '>'; i += 2) {
    contents.push_back(static_cast<char>(std::stoi(file.substr(i, 2), nullptr, 16)));
  }
  const auto sha1_hex = [](const std::string& bytes) {
    const auto digest = sign::compute_digest(
        sign::DigestAlgorithm::Sha1,
        {std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())});
    std::string hex;
    for (const std::uint8_t byte : digest) hex += fmt::format("{:02X}", byte);
    return hex;
  };
  const std::string own_key = sha1_hex(contents);
  const std::string other_key = sha1_hex("another signature");
  const std::string good_other =
      sign_testing::ocsp_response(other.get(), issuer.get(), issuer.get(), issuer_key.get());
  const std::string good_own =
      sign_testing::ocsp_response(signer.get(), issuer.get(), issuer.get(), issuer_key.get());
  const std::string revoked_own = sign_testing::ocsp_response(
      signer.get(), issuer.get(), issuer.get(), issuer_key.get(), -3600, true, -1800);
  const std::string catalog =
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] /SigFlags 3 >> /DSS 6 0 R >>";
  const auto with_store = [&](const std::string& answer, const std::string& keyed) {
    return sign_testing::append(file, {{1, catalog},
                                       {6, "<< /OCSPs [7 0 R] /VRI << /" + keyed + " 8 0 R >> >>"},
                                       {7, "<< /Length " + std::to_string(answer.size()) +
                                               " >>\nstream\n" + answer + "\nendstream"},
                                       {8, "<< /OCSP [7 0 R] >>"}});
  };
  const std::string good(sign::revocation_sentences::good);
  const std::string permitted =
      "The document has been modified since this signature was applied, but the changes are "
      "permitted (metadata, "
      "document security store).";
  struct Case {
    const char* what;
    std::string answer;
    std::string keyed;
    ValidationStatus status;
    bool good;
  };
  const Case cases[] = {
      {"a good answer on another signer, keyed to this signature", good_other, own_key,
       ValidationStatus::Valid, false},
      {"a good answer on this signer, keyed to another signature", good_own, other_key,
       ValidationStatus::Valid, true},
      {"a revoked answer on this signer, keyed to another signature", revoked_own, other_key,
       ValidationStatus::Invalid, false},
  };
  const base_testing::TempDir directory("sign-store");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string updated = with_store(c.answer, c.keyed);
    const auto reports = validate_with(updated, trust);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].status, c.status) << reports[0].explanations.back().text;
    std::vector<std::string> texts;
    for (const sign::Explanation& e : reports[0].explanations) texts.push_back(e.text);
    EXPECT_EQ(std::ranges::count(texts, good), c.good ? 1 : 0) << testing::PrintToString(texts);
    EXPECT_EQ(std::ranges::count(texts, permitted), 1) << testing::PrintToString(texts);
    const auto path = directory.path() / "stored.pdf";
    std::ofstream(path, std::ios::binary) << updated;
    const auto judged =
        base_testing::run_command("pdfsig " + base_testing::shell_quote(path.string()) + " 2>&1");
    EXPECT_NE(judged.output.find("Signature Validation: Signature is Valid."), std::string::npos)
        << judged.output;
  }
}

// A revocation is for good: a list or an answer that the issuer made after
// a timestamped signing time, or one no longer current, that dates the
// signer's revocation before that time shows the signer revoked when it
// signed, as openssl verify -crl_check -attime does; dated after it, the
// signature made before stays valid. Under a signing time that is only
// claimed, a stale list naming the signer counts as well.
TEST(ValidateSignatures, EvidenceMadeLaterDatesARevocationBeforeTheSigningTime) {
  const sign_testing::Key root_key = sign_testing::ec_key("P-256");
  const sign_testing::Certificate root =
      sign_testing::make_certificate(root_key.get(), "Root", 1, nullptr, nullptr, true);
  const sign_testing::Key issuer_key = sign_testing::ec_key("P-256");
  const sign_testing::Certificate issuer = sign_testing::make_certificate(
      issuer_key.get(), "Issuing CA", 3, root.get(), root_key.get(), true);
  const sign_testing::Key key = sign_testing::ec_key("P-256");
  const sign_testing::Certificate signer =
      sign_testing::make_certificate(key.get(), "Signer", 10, issuer.get(), issuer_key.get());
  const sign_testing::Key authority_key = sign_testing::ec_key("P-256");
  const sign_testing::Certificate authority =
      timestamping_certificate(authority_key.get(), "Time Authority", root.get(), root_key.get());
  const std::vector<sign::X509Certificate> trust = {parsed(root.get())};
  const long day = 24 * 3600;
  const auto list = [&](long this_update, long next_update, long revoked_at,
                        std::optional<long> reason = std::nullopt) {
    return sign_testing::bytes_of(
        revocation_list(issuer.get(), issuer_key.get(), 10, this_update, next_update, revoked_at, reason));
  };
  const auto answer = [&](long this_update, long revoked_at, int reason = OCSP_REVOKED_STATUS_UNSPECIFIED) {
    return ocsp_choice(sign_testing::ocsp_response(signer.get(), issuer.get(), issuer.get(), issuer_key.get(),
                                                   this_update, true, revoked_at, false, reason));
  };
  // Certified by the issuer ten minutes ago, after the stamp of half an hour
  // ago: it speaks for the time it made its answer, not for the stamp's.
  const sign_testing::Key responder_key = sign_testing::ec_key("P-256");
  const sign_testing::Certificate responder =
      sign_testing::responder_certificate(responder_key.get(), issuer.get(), issuer_key.get(), -600, 30 * day);
  const auto responder_answer = [&](long revoked_at) {
    return ocsp_choice(sign_testing::ocsp_response(signer.get(), issuer.get(), responder.get(), responder_key.get(),
                                                   -300, true, revoked_at));
  };
  struct Case {
    const char* what;
    bool stamped;
    sign_testing::Octets choices;
    ValidationStatus status;
  };
  const std::vector<Case> cases = {
      {"a later list, revoked before the stamp", true, list(day, 30 * day, -day), ValidationStatus::Invalid},
      {"a later list, revoked after the stamp", true, list(day, 30 * day, day / 2), ValidationStatus::Valid},
      {"a later answer, revoked before the stamp", true, answer(day, -day), ValidationStatus::Invalid},
      {"a later answer, revoked after the stamp", true, answer(day, day / 2), ValidationStatus::Valid},
      {"a stale list under a claimed time", false, list(-10 * day, -5 * day, -8 * day), ValidationStatus::Invalid},
      // A hold may have been lifted between the stamp and a later list or
      // answer, or after a stale one; only evidence current at the time
      // shows it in force. A delta list's removeFromCRL lifts an entry.
      {"a later list, on hold since before the stamp", true, list(day, 30 * day, -day, 6), ValidationStatus::Valid},
      {"a later answer, on hold since before the stamp", true, answer(day, -day, OCSP_REVOKED_STATUS_CERTIFICATEHOLD),
       ValidationStatus::Valid},
      {"a stale list's hold under a claimed time", false, list(-10 * day, -5 * day, -8 * day, 6),
       ValidationStatus::Valid},
      {"a current list, on hold at the stamp", true, list(-day, 30 * day, -day, 6), ValidationStatus::Invalid},
      {"a current list lifting the entry", true, list(-day, 30 * day, -day, 8), ValidationStatus::Valid},
      {"a later responder's answer, revoked before the stamp", true, responder_answer(-2700),
       ValidationStatus::Invalid},
      {"a later responder's answer, revoked after the stamp", true, responder_answer(-900),
       ValidationStatus::Valid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = signed_by([&](const std::string& bytes) {
      const sign_testing::Octets der = sign_testing::cms_signed_by(
          {{signer.get(), key.get()}}, bytes, {issuer.get()}, [&](CMS_ContentInfo* cms) {
            if (c.stamped) add_timestamp(cms, authority.get(), authority_key.get(), authority.get(), nullptr, {}, -1800);
          });
      return with_revocation_choices(der, c.choices);
    });
    const pdf::CosDocument document = varnosta::pdf_testing::open_text(file);
    const std::vector<std::uint8_t> bytes(file.begin(), file.end());
    sign::ValidationCache cache;
    const auto reports = sign::validate_signatures(document, bytes, trust, cache, sign_testing::utc(2 * day));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].trusted_time.has_value(), c.stamped);
    EXPECT_EQ(reports[0].status, c.status);
    const bool revoked = std::ranges::any_of(reports[0].explanations, [](const sign::Explanation& e) {
      return e.template_text == sign::revocation_sentences::revoked;
    });
    EXPECT_EQ(revoked, c.status == ValidationStatus::Invalid);
  }
}

// A CA whose own certificate writes its name as a UTF8String may write it
// as a PrintableString in the certificates it issues, and a signer may
// name its issuer in another case in its signer identifier: it is one
// name, and may name it so in its signing-certificate attribute. The chain
// reaches the trusted CA, the signer's certificate is found and is the one
// the attribute names, as OpenSSL's CMS verification finds, and the CA's
// list (in its own encoding) that names the signer revokes it.
TEST(ValidateSignatures, AnIssuerIsOneNameInEachOfItsSpellings) {
  const sign_testing::Key ca_key = sign_testing::ec_key("P-256");
  const sign_testing::Key key = sign_testing::ec_key("P-256");
  const sign_testing::Certificate ca = sign_testing::utf8_ca(ca_key.get());
  const sign_testing::NamePtr printable = sign_testing::common_name(V_ASN1_PRINTABLESTRING, "Issuing CA");
  const sign_testing::Certificate signer =
      sign_testing::issued_as(key.get(), 10, ca.get(), ca_key.get(), printable.get());
  const std::vector<sign::X509Certificate> trust = {parsed(ca.get())};
  const long day = 24 * 3600;
  const sign_testing::Octets list =
      sign_testing::bytes_of(revocation_list(ca.get(), ca_key.get(), 10, -day, 30 * day, -day / 2));
  const auto respell_signer_id = [](CMS_ContentInfo* cms) {
    CMS_SignerInfo* info = sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(cms), 0);
    X509_NAME* issuer = nullptr;
    ASSERT_EQ(CMS_SignerInfo_get0_signer_id(info, nullptr, &issuer, nullptr), 1);
    X509_NAME_ENTRY_free(X509_NAME_delete_entry(issuer, 0));
    X509_NAME_add_entry_by_NID(issuer, NID_commonName, V_ASN1_UTF8STRING,
                               reinterpret_cast<const unsigned char*>("ISSUING  CA"), -1, -1, 0);
  };
  // A signingCertificateV2 naming the signer's certificate by its hash and
  // by its issuer in another spelling and its serial.
  const auto respelled_attribute = [&](CMS_SignerInfo* info) {
    const sign_testing::Octets certificate = sign_testing::certificate_der(signer.get());
    sign_testing::Octets hash(32);
    EVP_Digest(certificate.data(), certificate.size(), hash.data(), nullptr, EVP_sha256(), nullptr);
    const sign_testing::NamePtr name = sign_testing::common_name(V_ASN1_UTF8STRING, "issuing ca");
    unsigned char* name_der = nullptr;
    const int length = i2d_X509_NAME(name.get(), &name_der);
    const sign_testing::Octets issuer(name_der, name_der + std::max(length, 0));
    OPENSSL_free(name_der);
    const sign_testing::Octets issuer_serial = sign_testing::seq(
        {sign_testing::seq({sign_testing::explicit_tag(4, {issuer})}), sign_testing::integer({10})});
    const sign_testing::Octets value = sign_testing::seq(
        {sign_testing::seq({sign_testing::seq({sign_testing::octets(hash), issuer_serial})})});
    EXPECT_EQ(CMS_signed_add1_attr_by_NID(info, NID_id_smime_aa_signingCertificateV2, V_ASN1_SEQUENCE, value.data(),
                                          static_cast<int>(value.size())),
              1);
  };
  struct Case {
    const char* what;
    bool respelled_id;
    bool respelled_attribute;
    bool with_list;
    ValidationStatus status;
  };
  for (const Case& c : {Case{"as issued", false, false, false, ValidationStatus::Valid},
                        Case{"a signer identifier in another spelling", true, false, false, ValidationStatus::Valid},
                        Case{"a signing-certificate attribute in another spelling", false, true, false,
                             ValidationStatus::Valid},
                        Case{"the CA's list naming the signer", false, false, true, ValidationStatus::Invalid}}) {
    SCOPED_TRACE(c.what);
    const std::string file = signed_by([&](const std::string& bytes) {
      const sign_testing::Octets der = sign_testing::cms_signed_by(
          {{signer.get(), key.get()}}, bytes, {}, c.respelled_id ? std::function(respell_signer_id) : nullptr, 0,
          c.respelled_attribute ? std::function(respelled_attribute) : nullptr);
      EXPECT_TRUE(sign_testing::openssl_verifies_cms(der, bytes)) << "the judge";
      return c.with_list ? with_revocation_choices(der, list) : der;
    });
    const auto reports = validate_with(file, trust);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].status, c.status);
    std::vector<std::string> sentences;
    for (const sign::Explanation& e : reports[0].explanations) sentences.push_back(e.text);
    EXPECT_EQ(std::ranges::count(sentences, "The signer's identity is valid."), 1) << testing::PrintToString(sentences);
    const bool revoked = std::ranges::any_of(reports[0].explanations, [](const sign::Explanation& e) {
      return e.template_text == sign::revocation_sentences::revoked;
    });
    EXPECT_EQ(revoked, c.with_list);
  }
}

// A timestamp token's own SignedData may carry the revocation evidence of
// its authority, and a signature's container what its signer gathered for
// the authority of its embedded token: a CRL there of the authority's issuer
// naming it takes the stamp's time away from a signature and makes a
// document timestamp invalid, as the same list in the security store does.
// A list naming another serial changes nothing.
TEST(ValidateSignatures, ATimestampTokensOwnEvidenceCounts) {
  const sign_testing::Key root_key = sign_testing::ec_key("P-256");
  const sign_testing::Certificate root =
      sign_testing::make_certificate(root_key.get(), "Root", 1, nullptr, nullptr, true);
  const sign_testing::Key intermediate_key = sign_testing::ec_key("P-256");
  const sign_testing::Certificate intermediate = sign_testing::make_certificate(
      intermediate_key.get(), "Time Intermediate", 3, root.get(), root_key.get(), true);
  const sign_testing::Key key = sign_testing::ec_key("P-256");
  const sign_testing::Certificate signer =
      sign_testing::make_certificate(key.get(), "Signer", 9, root.get(), root_key.get());
  const sign_testing::Key authority_key = sign_testing::ec_key("P-256");
  // Serial 5, issued by the intermediate.
  const sign_testing::Certificate authority = timestamping_certificate(
      authority_key.get(), "Time Authority", intermediate.get(), intermediate_key.get());
  const std::vector<sign::X509Certificate> trust = {parsed(root.get())};
  const long day = 24 * 3600;
  for (const long listed : {5L, 6L}) {
    SCOPED_TRACE(listed);
    const bool revoked = listed == 5;
    const sign_testing::Octets list = sign_testing::bytes_of(
        revocation_list(intermediate.get(), intermediate_key.get(), listed, -day, 30 * day, -day));
    const auto with_list = [&](const sign_testing::Octets& token) {
      return with_revocation_choices(token, list);
    };
    for (const bool in_token : {true, false}) {
      SCOPED_TRACE(in_token ? "in the token" : "in the signature's crls field");
      const std::string file = signed_by([&](const std::string& bytes) {
        const sign_testing::Octets der = sign_testing::cms_signed_by(
            {{signer.get(), key.get()}}, bytes, {}, [&](CMS_ContentInfo* cms) {
              add_timestamp(
                  cms, authority.get(), authority_key.get(), authority.get(), intermediate.get(),
                  in_token
                      ? std::function<sign_testing::Octets(const sign_testing::Octets&)>(with_list)
                      : nullptr);
            });
        return in_token ? der : with_list(der);
      });
      const auto reports = validate_with(file, trust);
      ASSERT_EQ(reports.size(), 1u);
      EXPECT_EQ(reports[0].trusted_time.has_value(), !revoked);
      bool said = false;
      for (const sign::Explanation& e : reports[0].explanations) {
        said = said || e.template_text == sign::revocation_sentences::timestamp_revoked;
      }
      EXPECT_EQ(said, revoked);
    }

    const std::string placeholder = "<" + std::string(8192, '0') + ">";
    const std::string unfilled = signed_bodies(
        {
            "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] /SigFlags 3 >> >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [4 0 R] >>",
            "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Timestamp1) /V 5 0 R /Rect [0 0 0 0] /P "
            "3 0 R >>",
            "<< " + doc_timestamp + " /Contents " + placeholder + " >>",
        },
        exact_range);
    const std::size_t b = unfilled.find(placeholder);
    const std::string stamped =
        fill_contents(unfilled, b, b + placeholder.size(), [&](const std::string& bytes) {
          return with_list(timestamp_token(bytes, authority.get(), authority_key.get(),
                                           authority.get(), intermediate.get()));
        });
    const auto stamps = validate_with(stamped, trust);
    ASSERT_EQ(stamps.size(), 1u);
    EXPECT_EQ(stamps[0].status, revoked ? ValidationStatus::Invalid : ValidationStatus::Valid);
    ASSERT_FALSE(stamps[0].explanations.empty());
    EXPECT_EQ(stamps[0].explanations.back().template_text ==
                  sign::revocation_sentences::timestamp_revoked,
              revoked);
  }
}

// An update adds a second signature field whose value signs past the first
// signature's revision. Made by a signer, even an unknown one, it is a
// signature change to the first; a value that fails its own checks (a
// placeholder never filled) signs nothing, and the first signature's
// changes name what the update adds: a new form field with a value.
TEST(ValidateSignatures, ALaterSignatureThatFailsItsChecksIsNoSignatureChange) {
  const sign_testing::Key authority_key = sign_testing::ec_key("P-256");
  const sign_testing::Certificate authority =
      sign_testing::make_certificate(authority_key.get(), "Authority", 1, nullptr, nullptr, true);
  const sign_testing::Key key = sign_testing::ec_key("P-256");
  const sign_testing::Certificate signer =
      sign_testing::make_certificate(key.get(), "Signer", 9, authority.get(), authority_key.get());
  const sign_testing::Key other_key = sign_testing::ec_key("P-256");
  const sign_testing::Certificate other = sign_testing::make_certificate(other_key.get(), "Second Signer", 2);
  const std::vector<sign::X509Certificate> trust = {parsed(authority.get())};
  const std::string first = signed_by([&](const std::string& bytes) {
    return sign_testing::cms_signed_by({{signer.get(), key.get()}}, bytes);
  });
  const std::string placeholder = "<" + std::string(8192, '0') + ">";
  std::string file = sign_testing::append(
      first,
      {{1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 6 0 R] /SigFlags 3 >> >>"},
       {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [4 0 R 6 0 R] >>"},
       {6, "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Signature2) /V 7 0 R /Rect [0 0 0 0] /P 3 0 R /F 132 >>"},
       {7, "<< " + approval + " /Contents " + placeholder + " >>"}});
  const std::size_t b = file.find(placeholder, first.size());
  const std::size_t c = b + placeholder.size();
  std::string range = "[0 " + std::to_string(b) + " " + std::to_string(c) + " " + std::to_string(file.size() - c) + "]";
  range.insert(range.size() - 1, range_placeholder.size() - range.size(), ' ');
  file.replace(file.find(range_placeholder, first.size()), range_placeholder.size(), range);
  const std::string unfilled = file;
  const std::string signed_twice = fill_contents(file, b, c, [&](const std::string& bytes) {
    return sign_testing::cms_signed_by({{other.get(), other_key.get()}}, bytes);
  });
  for (const bool real : {true, false}) {
    SCOPED_TRACE(real ? "a second signature" : "a placeholder never filled");
    const std::string& pdf = real ? signed_twice : unfilled;
    const pdf::CosDocument document = varnosta::pdf_testing::open_text(pdf);
    const std::vector<std::uint8_t> bytes(pdf.begin(), pdf.end());
    sign::ValidationCache cache;
    const auto reports = sign::validate_signatures(document, bytes, trust, cache);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1].status, real ? ValidationStatus::Unknown : ValidationStatus::Invalid);
    EXPECT_EQ(reports[0].status, ValidationStatus::Valid);
    EXPECT_EQ(reports[0].changes.verdict, sign::ChangeVerdict::Permitted);
    // A failed value is taken as any other new dictionary: the field's value.
    const std::vector<std::string> expected =
        real ? std::vector<std::string>{"signature"} : std::vector<std::string>{"new form fields", "form fill"};
    EXPECT_EQ(reports[0].changes.categories, expected);
  }
}

// A signature that names itself the document's certification in an update
// after another signature: ISO 32000 lets only the first signature
// certify, so it is checked as an approval, and the earlier signature sees
// the catalog's permissions changed.
TEST(ValidateSignatures, OnlyTheFirstSignatureCertifies) {
  const sign_testing::Key key = sign_testing::ec_key("P-256");
  const sign_testing::Certificate signer = sign_testing::make_certificate(key.get(), "Signer", 9);
  const sign_testing::Key other_key = sign_testing::ec_key("P-256");
  const sign_testing::Certificate other =
      sign_testing::make_certificate(other_key.get(), "Second Signer", 2);
  const std::vector<sign::X509Certificate> trust = {parsed(signer.get()), parsed(other.get())};
  const auto docmdp = [](int level) {
    return " /Reference [<< /Type /SigRef /TransformMethod /DocMDP /TransformParams << /Type "
           "/TransformParams /P " +
           std::to_string(level) + " /V /1.2 >> >>]";
  };
  const std::string placeholder = "<" + std::string(8192, '0') + ">";
  for (const bool first_certifies : {false, true}) {
    SCOPED_TRACE(first_certifies ? "after a certification" : "after an approval");
    std::string first = signed_bodies(
        {"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] /SigFlags 3 >>" +
             std::string(first_certifies ? " /Perms << /DocMDP 5 0 R >>" : "") + " >>",
         "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [4 0 R] >>",
         "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Signature1) /V 5 0 R /Rect [0 0 0 0] /P 3 "
         "0 R /F 132 >>",
         "<< " + approval + (first_certifies ? docmdp(2) : "") + " /Contents " + placeholder +
             " >>"},
        exact_range);
    const std::size_t b0 = first.find(placeholder);
    first = fill_contents(first, b0, b0 + placeholder.size(), [&](const std::string& bytes) {
      return sign_testing::cms_signed_by({{signer.get(), key.get()}}, bytes);
    });
    std::string file = sign_testing::append(
        first,
        {{1,
          "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 6 0 R] /SigFlags 3 >> /Perms "
          "<< /DocMDP 7 "
          "0 R >> >>"},
         {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [4 0 R 6 0 R] >>"},
         {6,
          "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Signature2) /V 7 0 R /Rect [0 0 0 0] /P 3 "
          "0 R /F 132 >>"},
         {7, "<< " + approval + docmdp(1) + " /Contents " + placeholder + " >>"}});
    const std::size_t b = file.find(placeholder, first.size());
    const std::size_t e = b + placeholder.size();
    std::string range = "[0 " + std::to_string(b) + " " + std::to_string(e) + " " +
                        std::to_string(file.size() - e) + "]";
    range.insert(range.size() - 1, range_placeholder.size() - range.size(), ' ');
    file.replace(file.find(range_placeholder, first.size()), range_placeholder.size(), range);
    file = fill_contents(file, b, e, [&](const std::string& bytes) {
      return sign_testing::cms_signed_by({{other.get(), other_key.get()}}, bytes);
    });
    const auto before = validate_with(first, trust);
    ASSERT_EQ(before.size(), 1u);
    EXPECT_EQ(before[0].certification, first_certifies);
    const auto reports = validate_with(file, trust);
    ASSERT_EQ(reports.size(), 2u);
    // The first signature's revision is as it was: the second stays the
    // document's certification only where it was one.
    EXPECT_EQ(reports[0].certification, first_certifies);
    EXPECT_EQ(reports[0].status, ValidationStatus::Invalid);
    EXPECT_EQ(reports[0].changes.categories, std::vector<std::string>{"document structure"});
    EXPECT_EQ(reports[1].field_name, "Signature2");
    EXPECT_EQ(reports[1].status, ValidationStatus::Valid);
    EXPECT_FALSE(reports[1].certification);
    std::vector<std::string> said;
    for (const auto& x : reports[1].explanations) said.push_back(x.text);
    EXPECT_EQ(std::ranges::count(said, std::string(sign::not_first_certification_sentence)), 1)
        << testing::PrintToString(said);
  }
}

// An update adds a field whose value is the signed dictionary, or a copy of
// it, listed after the signed field or before it: that field was never
// signed, and the signed field's changes name it for what it is, never a
// permitted signature. Drawn with an appearance of its own it is an
// unsigned signature field on the page; without one, a new form field.
TEST(ValidateSignatures, AFieldAddedLaterIsNotSignedByTheDictionaryItNames) {
  const sign_testing::Key key = sign_testing::ec_key("P-256");
  const sign_testing::Certificate certificate = sign_testing::make_certificate(key.get(), "Signer", 1);
  const std::vector<sign::X509Certificate> trust = {parsed(certificate.get())};
  const std::string file = signed_by([&](const std::string& bytes) {
    return sign_testing::cms_signed_by({{certificate.get(), key.get()}}, bytes);
  });
  const std::size_t dictionary = file.find("5 0 obj\n") + 8;
  const std::string signed_dictionary = file.substr(dictionary, file.find("\nendobj", dictionary) - dictionary);
  const std::string drawn = "/Rect [10 100 110 150] /AP << /N 7 0 R >>";
  const std::string hidden = "/Rect [0 0 0 0]";
  struct Case {
    std::string fields;
    std::string widget;
    std::string value;  // empty: the signed dictionary itself
    ValidationStatus status;
    std::vector<std::string> categories;
  };
  const std::vector<Case> cases = {
      {"4 0 R 6 0 R", drawn, "", ValidationStatus::Invalid, {"unsigned signature field drawn on the page"}},
      {"6 0 R 4 0 R", drawn, "", ValidationStatus::Invalid, {"unsigned signature field drawn on the page"}},
      {"4 0 R 6 0 R", drawn, signed_dictionary, ValidationStatus::Invalid,
       {"unsigned signature field drawn on the page"}},
      {"4 0 R 6 0 R", hidden, "", ValidationStatus::Valid, {"new form fields"}},
      {"6 0 R 4 0 R", hidden, signed_dictionary, ValidationStatus::Valid, {"new form fields", "form fill"}},
  };
  for (const Case& c : cases) {
    std::map<int, std::string> objects = {
        {1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + c.fields + "] /SigFlags 3 >> >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [4 0 R 6 0 R] >>"},
        {6, "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Added) /V " + std::string(c.value.empty() ? "5" : "8") +
                " 0 R /P 3 0 R " + c.widget + " >>"},
        {7, "<< /Type /XObject /Subtype /Form /BBox [0 0 100 50] /Length 29 >>\nstream\n"
            "BT 5 20 Td (Signed) Tj ET\n\nendstream"}};
    if (!c.value.empty()) objects[8] = c.value;
    const std::string updated = sign_testing::append(file, objects);
    const pdf::CosDocument document = varnosta::pdf_testing::open_text(updated);
    const std::vector<std::uint8_t> bytes(updated.begin(), updated.end());
    sign::ValidationCache cache;
    const auto reports = sign::validate_signatures(document, bytes, trust, cache);
    ASSERT_EQ(reports.size(), 2u) << c.fields;
    for (const sign::SignatureReport& report : reports) {
      SCOPED_TRACE(c.fields + " " + c.widget + " " + (c.value.empty() ? "signed" : "copy") + " " + report.field_name);
      ASSERT_FALSE(report.explanations.empty());
      if (report.field_name == "Signature1") {
        EXPECT_EQ(report.status, c.status);
        EXPECT_EQ(report.changes.categories, c.categories);
      } else {
        EXPECT_EQ(report.field_name, "Added");
        EXPECT_EQ(report.status, ValidationStatus::Invalid);
      }
    }
  }
}

// Two fields of the signed revision whose value is the one signature
// dictionary: the signer signed the file with both of them naming it, and
// nothing changed since, so each field's report is that signature's, as
// pdfsig reports both. (A field that names it only in a later update is
// another matter, above.)
TEST(ValidateSignatures, TwoSignedFieldsOfOneValueAreThatSignature) {
  TOLVANESK_REQUIRE_PROGRAM("pdfsig");
  const sign_testing::Key key = sign_testing::ec_key("P-256");
  const sign_testing::Certificate certificate =
      sign_testing::make_certificate(key.get(), "Signer", 1);
  const std::vector<sign::X509Certificate> trust = {parsed(certificate.get())};
  const std::string placeholder = "<" + std::string(8192, '0') + ">";
  const std::string unsigned_file = signed_bodies(
      {
          "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 6 0 R] /SigFlags 3 >> >>",
          "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [4 0 R 6 0 R] >>",
          "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Signature1) /V 5 0 R /Rect [10 10 110 60] "
          "/P 3 0 R >>",
          "<< " + approval + " /Contents " + placeholder + " >>",
          "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Signature2) /V 5 0 R /Rect [10 100 110 "
          "150] /P 3 0 R >>",
      },
      exact_range);
  const std::size_t b = unsigned_file.find(placeholder);
  const std::string file =
      fill_contents(unsigned_file, b, b + placeholder.size(), [&](const std::string& bytes) {
        return sign_testing::cms_signed_by({{certificate.get(), key.get()}}, bytes);
      });
  const auto reports = validate_with(file, trust);
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].field_name, "Signature1");
  EXPECT_EQ(reports[1].field_name, "Signature2");
  for (const sign::SignatureReport& report : reports)
    EXPECT_EQ(report.status, ValidationStatus::Valid);
  const base_testing::TempDir directory("sign-shared-value");
  const auto path = directory.path() / "signed.pdf";
  std::ofstream(path, std::ios::binary) << file;
  const std::string judged =
      base_testing::run_command("pdfsig " + base_testing::shell_quote(path.string()) + " 2>&1")
          .output;
  std::size_t valid = 0;
  for (std::size_t at = judged.find("Signature is Valid."); at != std::string::npos;
       at = judged.find("Signature is Valid.", at + 1)) {
    ++valid;
  }
  EXPECT_EQ(valid, 2u) << judged;
}

// A trusted signature whose field is written apart from its widget, signed
// with OpenSSL: an update that draws the widget anew (the amount the
// signature's look states, say) leaves no valid signature, as it does not
// when the field is its widget.
TEST(ValidateSignatures, TheWidgetOfASignedFieldKeepsItsLook) {
  const sign_testing::Key key = sign_testing::ec_key("P-256");
  const sign_testing::Certificate certificate =
      sign_testing::make_certificate(key.get(), "Signer", 1);
  const std::vector<sign::X509Certificate> trust = {parsed(certificate.get())};
  const std::string placeholder = "<" + std::string(8192, '0') + ">";
  const std::string widget =
      "<< /Type /Annot /Subtype /Widget /Parent 4 0 R /Rect [10 10 110 60] /P 3 0 R /F 4 /AP ";
  const auto look = [](const std::string& text) {
    const std::string data = "BT /F1 9 Tf 2 20 Td (" + text + ") Tj ET";
    return "<< /Type /XObject /Subtype /Form /BBox [0 0 100 50] /Length " +
           std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
  };
  std::string file = signed_bodies(
      {
          "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] /SigFlags 3 >> >>",
          "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [6 0 R] >>",
          "<< /FT /Sig /T (Signature1) /V 5 0 R /Kids [6 0 R] >>",
          "<< " + approval + " /Contents " + placeholder + " >>",
          widget + "<< /N 7 0 R >> >>",
          look("Approved: 100 EUR"),
      },
      exact_range);
  const std::size_t b = file.find(placeholder);
  file = fill_contents(file, b, b + placeholder.size(), [&](const std::string& bytes) {
    return sign_testing::cms_signed_by({{certificate.get(), key.get()}}, bytes);
  });
  struct Case {
    const char* what;
    std::map<int, std::string> update;
    ValidationStatus status;
    std::vector<std::string> categories;
  };
  const Case cases[] = {
      {"intact", {}, ValidationStatus::Valid, {}},
      {"drawn anew",
       {{6, widget + "<< /N 8 0 R >> >>"}, {8, look("Approved: 9000 EUR")}},
       ValidationStatus::Invalid,
       {"page content"}},
      {"another state shown",
       {{6, widget + "<< /N << /On 7 0 R /Off 8 0 R >> >> /AS /Off >>"}, {8, look("Void")}},
       ValidationStatus::Invalid,
       {"page content"}},
  };
  for (const Case& c : cases) {
    const std::string updated = c.update.empty() ? file : sign_testing::append(file, c.update);
    const auto reports = validate_with(updated, trust);
    ASSERT_EQ(reports.size(), 1u) << c.what;
    EXPECT_EQ(reports[0].status, c.status) << c.what;
    EXPECT_EQ(reports[0].changes.categories, c.categories) << c.what;
  }
}

// A signature field that the form does not reach, its widget on the page
// (a /Fields list that left it out, or a file without a form), is a
// signature all the same: pdfsig lists and checks it, and so does the
// validation, instead of saying the file holds none.
TEST(ValidateSignatures, ASignatureFieldOutsideTheFormIsChecked) {
  const sign_testing::Key key = sign_testing::ec_key("P-256");
  const sign_testing::Certificate signer = sign_testing::make_certificate(key.get(), "Signer", 4);
  const std::vector<sign::X509Certificate> trust = {parsed(signer.get())};
  const std::string placeholder = "<" + std::string(8192, '0') + ">";
  for (const std::string catalog : {"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [] /SigFlags 3 >> >>",
                                    "<< /Type /Catalog /Pages 2 0 R >>"}) {
    SCOPED_TRACE(catalog);
    const std::string unsigned_file = signed_bodies(
        {catalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [4 0 R] >>",
         "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Signature1) /V 5 0 R /Rect [10 10 110 60] /P 3 0 R >>",
         "<< " + approval + " /Contents " + placeholder + " >>"},
        exact_range);
    const std::size_t b = unsigned_file.find(placeholder);
    const std::string file = fill_contents(unsigned_file, b, b + placeholder.size(), [&](const std::string& bytes) {
      return sign_testing::cms_signed_by({{signer.get(), key.get()}}, bytes);
    });
    const auto reports = validate_with(file, trust);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].field_name, "Signature1");
    EXPECT_TRUE(reports[0].is_signed);
    EXPECT_EQ(reports[0].status, ValidationStatus::Valid);
    // A copy of the widget added by a later update, naming the signed
    // dictionary, is no signed field.
    const std::string copied = sign_testing::append(
        file, {{3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [4 0 R 6 0 R] >>"},
               {6, "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Signature2) /V 5 0 R /Rect [0 100 200 200] /P 3 0 R >>"}},
        "");
    const auto later = validate_with(copied, trust);
    ASSERT_EQ(later.size(), 2u);
    EXPECT_EQ(later[0].field_name, "Signature1");
    EXPECT_EQ(later[1].field_name, "Signature2");
    EXPECT_EQ(later[1].status, ValidationStatus::Invalid);
    // The judge.
    TOLVANESK_REQUIRE_PROGRAM("pdfsig");
    const base_testing::TempDir directory("sign-outside-form");
    const auto path = directory.path() / "signed.pdf";
    std::ofstream(path, std::ios::binary) << file;
    const auto judged = base_testing::run_command("pdfsig " + base_testing::shell_quote(path.string()) + " 2>&1");
    EXPECT_NE(judged.output.find("Signature Validation: Signature is Valid."), std::string::npos) << judged.output;
  }
}

TEST(ValidateSignatures, AFormWithoutSignaturesGivesNoReport) {
  EXPECT_TRUE(validate(make_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"}))
                  .empty());
}

// Fields: unsigned; two sharing one /V; a widget on two pages (the later
// counts) with a /Rect given backwards; then a document timestamp that no
// field refers to.
TEST(ValidateSignatures, FieldsThenOrphanTimestamps) {
  const std::string file = make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R 6 0 R 7 0 R] >> >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [7 0 R] >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [5 0 R 6 0 R 7 0 R] >>",
      "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Empty) /Rect [0 0 10 10] >>",
      "<< /Type /Annot /Subtype /Widget /FT /Sig /T (First) /V 8 0 R /Rect [0 0 50 50] >>",
      "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Second) /V 8 0 R /Rect [300 700 100 650] >>",
      "<< /Type /Sig /SubFilter /adbe.pkcs7.detached /ByteRange [0 100 50 10] /Contents <00> >>",
      "<< /Type /DocTimeStamp /SubFilter /ETSI.RFC3161 /ByteRange [0 10 11 5] /Contents <00> >>",
  });
  const auto reports = validate(file);
  ASSERT_EQ(reports.size(), 4u);
  EXPECT_EQ(reports[0].field_name, "Empty");
  EXPECT_FALSE(reports[0].is_signed);
  EXPECT_EQ(reports[0].status, ValidationStatus::Unknown);
  EXPECT_TRUE(reports[0].explanations.empty());
  EXPECT_EQ(reports[0].page_index, std::optional<std::uint64_t>(1));

  EXPECT_EQ(reports[1].field_name, "First");
  EXPECT_EQ(reports[2].field_name, "Second");
  EXPECT_EQ(reports[1].explanations, reports[2].explanations);
  EXPECT_EQ(reports[1].status, ValidationStatus::Invalid);
  EXPECT_EQ(reports[2].status, ValidationStatus::Invalid);
  EXPECT_TRUE(reports[2].is_signed);
  // Listed on both pages: the later one.
  EXPECT_EQ(reports[2].page_index, std::optional<std::uint64_t>(1));
  EXPECT_EQ(reports[2].widget_rect, (std::optional<std::array<double, 4>>{{100, 650, 300, 700}}));
  EXPECT_EQ(reports[1].widget_rect, (std::optional<std::array<double, 4>>{{0, 0, 50, 50}}));

  EXPECT_EQ(reports[3].field_name, "DocumentTimestamp");
  EXPECT_TRUE(reports[3].document_timestamp);
  EXPECT_TRUE(reports[3].has_timestamp);
  EXPECT_EQ(reports[3].subfilter, std::optional<std::string>("ETSI.RFC3161"));
  EXPECT_FALSE(reports[3].page_index);
  EXPECT_EQ(reports[3].explanations.back().text, "The timestamp's byte range does not match the file.");
}

TEST(ValidateSignatures, AnIncompleteFormEndsWithTheUnreadFieldsReport) {
  const std::string file = make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [3 0 R] >> >>",
      "<< /Type /Pages /Kids [] /Count 0 >>",
      "<< /FT /Sig /T (" + std::string(4097, 'n') + ") /V << /Type /Sig /ByteRange [0 1 2 3] >> >>",
  });
  const auto reports = validate(file);
  ASSERT_FALSE(reports.empty());
  const sign::SignatureReport& last = reports.back();
  EXPECT_EQ(last.field_name, "UnreadFields");
  EXPECT_TRUE(last.unread_fields);
  EXPECT_TRUE(last.is_signed);
  EXPECT_EQ(last.status, ValidationStatus::Unknown);
  ASSERT_EQ(last.explanations.size(), 1u);
  EXPECT_EQ(last.explanations[0].text,
            "This form has too many fields, or a field name too long, for Varnosta to read them all. Any signature "
            "among the rest is not listed, so the document is treated as signed.");
}

TEST(ValidateSignatures, ADocumentTimestampAddedByAnEditIsFound) {
  const std::string file = make_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"});
  pdf::CosDocument document = varnosta::pdf_testing::open_text(file);
  const std::vector<std::uint8_t> bytes(file.begin(), file.end());
  sign::ValidationCache cache;
  EXPECT_TRUE(sign::validate_signatures(document, bytes, {}, cache).empty());
  // A dictionary edit: the candidates come from the edited objects alone.
  auto timestamp = pdf::open_document(
      varnosta::pdf_testing::bytes(make_pdf({"<< /Type /DocTimeStamp /SubFilter /ETSI.RFC3161 /ByteRange [0 1 2 3] >>"})),
      pdf::SecurityCredentials::none());
  ASSERT_TRUE(timestamp);
  pdf::set_object(document, 3, 0, *pdf::get_object(*timestamp, 1, 0));
  const auto reports = sign::validate_signatures(document, bytes, {}, cache);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].field_name, "DocumentTimestamp");
}

struct TimeCase {
  std::string text;
  std::optional<std::string> utc;
};

TEST(ParseSigningTime, OffsetsMoveThroughTheCalendar) {
  const std::vector<TimeCase> cases = {
      {"D:20240305150709+01'00", "2024.03.05 14:07:09 UTC"},
      {"D:2024", "2024.01.01 00:00:00 UTC"},
      {"20240305150709Z", "2024.03.05 15:07:09 UTC"},
      {"D:20240101003000+01'00", "2023.12.31 23:30:00 UTC"},
      {"D:20241231233000-01'30", "2025.01.01 01:00:00 UTC"},
      {"D:20240229230000-02'00", "2024.03.01 01:00:00 UTC"},
      {"D:20240305150709+0", "2024.03.05 15:07:09 UTC"},
      // Without an offset the fields stay as read.
      {"D:20241340", "2024.13.40 00:00:00 UTC"},
      {"D:x0240305", std::nullopt},
      {"D:202", std::nullopt},
      {"D:2024-305", std::nullopt},
  };
  for (const TimeCase& row : cases) {
    const auto time = sign::parse_signing_time(row.text);
    EXPECT_EQ(time ? std::optional<std::string>(time->text()) : std::nullopt, row.utc) << row.text;
  }
}

// Validating the same document twice opens its signed revision once; the
// digest and revision caches key on every byte of the prefix.
TEST(ValidationCache, ReusesARevisionAndKeysOnTheWholePrefix) {
  const std::string file = signed_form(approval + garbage, exact_range);
  sign::ValidationCache cache;
  validate(file, cache);
  validate(file, cache);
  EXPECT_EQ(cache.signed_revisions.opened, 1u);

  // A byte changed outside every one of the 64 sampled windows of a 1 MiB
  // prefix still changes its key.
  std::vector<std::uint8_t> big(1 << 20, 'x');
  const sign::PrefixFingerprint before = sign::prefix_fingerprint(big, big.size());
  big[8000] = 'y';
  EXPECT_NE(before, sign::prefix_fingerprint(big, big.size()));
  sign::PrefixFingerprints fingerprints(big);
  const auto digest = sign::byte_range_digest(cache, sign::DigestAlgorithm::Sha256, big, 100, 200, big.size(),
                                              fingerprints);
  big[8000] = 'x';
  sign::PrefixFingerprints again(big);
  EXPECT_NE(digest, sign::byte_range_digest(cache, sign::DigestAlgorithm::Sha256, big, 100, 200, big.size(), again));
}

TEST(ValidationCache, ANinthRevisionIsKeptAndATenthEmptiesTheCache) {
  sign::ValidationCache cache;
  const pdf::CosDocument current = pdf::new_document();
  for (int i = 0; i < 10; ++i) {
    const std::string file =
        make_pdf({"<< /Type /Catalog /Pages 2 0 R /N " + std::to_string(i) + " >>", "<< /Type /Pages /Kids [] /Count 0 >>"});
    const std::vector<std::uint8_t> bytes(file.begin(), file.end());
    sign::PrefixFingerprints fingerprints(bytes);
    ASSERT_TRUE(sign::open_signed_revision(cache, current, bytes, bytes.size(), fingerprints));
    EXPECT_EQ(cache.signed_revisions.entries.size(), i < 9 ? static_cast<std::size_t>(i + 1) : 1u) << i;
  }
}

// A form encrypted by qpdf, then signed by an outside signer as it signs
// an encrypted file: an appended update that gives the field its signature
// dictionary, whose /Contents is written unencrypted (ISO 32000 7.6.2), the
// update's field copied with its encrypted name. For each cipher, with a
// password to open and with the owner's only, the signature covers the
// whole file: OpenSSL verifies the container over the byte range, pdfsig
// and qpdf --check, given the password, accept the file, and the validator,
// the signer trusted, calls it valid.
TEST(ValidateSignatures, EncryptedFilesSignedByAnUpdateAreValid) {
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  TOLVANESK_REQUIRE_PROGRAM("pdfsig");
  struct Case {
    const char* what;
    const char* qpdf;    // qpdf's encryption arguments
    const char* opens;   // the password the file is opened with here
    const char* pdfsig;  // pdfsig's password option
  };
  const Case cases[] = {
      {"RC4-128, a password to open",
       "--allow-weak-crypto --encrypt leitor dono 128 --use-aes=n --", "leitor", "-upw leitor"},
      {"AES-128, a password to open", "--encrypt leitor dono 128 --use-aes=y --", "leitor",
       "-upw leitor"},
      {"AES-256, a password to open", "--encrypt leitor dono 256 --", "leitor", "-upw leitor"},
      {"RC4-128, the owner's password only",
       "--allow-weak-crypto --encrypt '' dono 128 --use-aes=n --", "", "-opw dono"},
      {"AES-256, the owner's password only", "--encrypt '' dono 256 --", "", "-opw dono"},
  };
  const sign_testing::Key key = sign_testing::ec_key("P-256");
  const sign_testing::Certificate certificate =
      sign_testing::make_certificate(key.get(), "Signer", 1);
  const std::vector<sign::X509Certificate> trust = {parsed(certificate.get())};
  const std::string unsigned_form = make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] /SigFlags 3 >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [4 0 R] >>",
      "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Signature1) /Rect [10 10 110 60] /P 3 0 R >>",
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const base_testing::TempDir directory("sign-encrypted");
    const auto path = [&](const char* leaf) {
      return base_testing::shell_quote((directory.path() / leaf).string());
    };
    std::ofstream(directory.path() / "form.pdf", std::ios::binary) << unsigned_form;
    const auto encrypted =
        base_testing::run_command(std::string("qpdf ") + c.qpdf + " " + path("form.pdf") + " " +
                                  path("encrypted.pdf") + " 2>&1");
    ASSERT_EQ(encrypted.status, 0) << encrypted.output;
    const std::vector<std::uint8_t> read =
        base_testing::read_file_bytes(directory.path() / "encrypted.pdf");
    const std::string base(read.begin(), read.end());
    // The field as qpdf numbered and wrote it; the trailer's encryption and
    // identifier, which every update repeats.
    const std::size_t field_at = base.find("/FT /Sig");
    ASSERT_NE(field_at, std::string::npos);
    const std::size_t object_at = base.rfind(" 0 obj", field_at);
    const std::size_t number_at = base.rfind('\n', object_at) + 1;
    const int field = std::stoi(base.substr(number_at, object_at - number_at));
    const std::size_t body_at = base.find("<<", object_at);
    std::string field_body = base.substr(body_at, base.find("endobj", body_at) - body_at);
    field_body.insert(field_body.rfind(">>"),
                      " /V " + std::to_string(sign_testing::size_of(base)) + " 0 R ");
    const std::size_t trailer = base.rfind("trailer");
    const auto trailer_entry = [&](const std::string& key, char end) {
      const std::size_t at = base.find(key, trailer);
      return at == std::string::npos ? std::string() : base.substr(at, base.find(end, at) + 1 - at);
    };
    const std::string encrypt = trailer_entry("/Encrypt ", 'R');
    const std::string id = trailer_entry("/ID ", ']');
    ASSERT_FALSE(encrypt.empty());
    ASSERT_FALSE(id.empty());
    ASSERT_NE(base.find("/Root 1 0 R", trailer), std::string::npos);
    const std::string placeholder = "<" + std::string(8192, '0') + ">";
    const std::string range = "1000000000 1000000000 1000000000";
    std::string file = sign_testing::append(
        base,
        {{field, field_body},
         {sign_testing::size_of(base),
          "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /ByteRange [0 " +
              range + "] /Contents " + placeholder + " >>"}},
        encrypt + " " + id);
    const std::size_t b = file.find(placeholder, base.size());
    const std::size_t e = b + placeholder.size();
    file.replace(file.find(range, base.size()), range.size(),
                 fmt::format("{:010} {:010} {:010}", b, e, file.size() - e));
    bool openssl_accepts = false;
    file = fill_contents(file, b, e, [&](const std::string& bytes) {
      const sign_testing::Octets der =
          sign_testing::cms_signed_by({{certificate.get(), key.get()}}, bytes);
      openssl_accepts = sign_testing::openssl_verifies_cms(der, bytes);
      return der;
    });
    EXPECT_TRUE(openssl_accepts);

    std::ofstream(directory.path() / "signed.pdf", std::ios::binary) << file;
    const auto judged = base_testing::run_command(std::string("pdfsig ") + c.pdfsig + " " +
                                                  path("signed.pdf") + " 2>&1");
    EXPECT_NE(judged.output.find("Signature Validation: Signature is Valid."), std::string::npos)
        << judged.output;
    EXPECT_NE(judged.output.find("Total document signed"), std::string::npos) << judged.output;
    const auto checked =
        base_testing::run_command("qpdf --password=dono --check " + path("signed.pdf") + " 2>&1");
    EXPECT_EQ(checked.status, 0) << checked.output;

    const pdf::SharedBuffer shared =
        std::make_shared<const pdf::ByteBuffer>(file.begin(), file.end());
    auto document = pdf::open_document(shared, pdf::SecurityCredentials::with_password(c.opens));
    ASSERT_TRUE(document) << document.error().text();
    sign::ValidationCache cache;
    const auto reports = sign::validate_signatures(*document, *shared, trust, cache);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].status, ValidationStatus::Valid);
    EXPECT_EQ(reports[0].signed_length, file.size());
  }
}

}  // namespace

namespace {

// The attacks on PDF signatures of the published families, each made here
// from one signed file: a page whose content draws "Pay 100" and, under a
// layer that is off, "Pay 9999"; a text field Name; a signature field
// signed by a trusted signer (ECDSA, its own certificate trusted), with its
// /Contents before its /ByteRange, which signers write both ways. The
// signed revision also holds, unreferenced, a second body of the content
// stream under its number (generation 0 and 1) that no table lists: the
// shadow a later table can bring in.
struct AttackBase {
  sign_testing::Key key = sign_testing::ec_key("P-256");
  sign_testing::Certificate certificate =
      sign_testing::make_certificate(key.get(), "Trusted Signer", 21);
  std::vector<sign::X509Certificate> trust;
  std::string file;           // as signed
  std::size_t gap_start = 0;  // the "<" of /Contents
  std::size_t gap_end = 0;    // just after its ">"
  std::size_t shadow_0 = 0;   // "8 0 obj" of the shadow body
  std::size_t shadow_1 = 0;   // "8 1 obj"
};

std::string stream_object(const std::string& data, const std::string& entries = "") {
  return "<< /Length " + std::to_string(data.size()) + " " + entries + " >>\nstream\n" + data +
         "\nendstream";
}

const std::string attack_page_content =
    "BT /F1 12 Tf 10 150 Td (Pay 100) Tj ET /OC /oc1 BDC BT /F1 12 Tf 10 120 Td (Pay 9999) Tj ET "
    "EMC";
const std::string shadow_page_content = "BT /F1 12 Tf 10 150 Td (Pay 9999) Tj ET";

// The bodies of the attacks' file; `reference` is the certification's
// /Reference entry (with its /Perms in the catalog) or empty. When
// `covered`, a white square annotation (12, its look 13) lies over the
// words "Pay 100".
std::vector<std::string> attack_bodies(const std::string& signature_entries, bool certified,
                                       bool covered = false, const char* comment_rect = "5 145 80 165") {
  const std::string perms = certified ? " /Perms << /DocMDP 5 0 R >>" : "";
  std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 6 0 R] /SigFlags 3 >> "
      "/OCProperties << /OCGs "
      "[7 0 R] /D << /OFF [7 0 R] >> >>" +
          perms + " >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 8 0 R /Annots [4 0 R 6 0 R" +
          std::string(covered ? " 12 0 R" : "") +
          "] "
          "/Resources << "
          "/Font << /F1 10 0 R >> /Properties << /oc1 7 0 R >> >> >>",
      "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Signature1) /V 5 0 R /Rect [0 0 0 0] /P 3 0 R "
      "/F 132 >>",
      "<< " + signature_entries + " >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (Name) /V (Alice) /DA (/F1 10 Tf 0 g) /Rect [10 "
      "40 110 60] /P 3 "
      "0 R /AP << /N 9 0 R >> >>",
      "<< /Type /OCG /Name (Later) >>",
      stream_object(attack_page_content),
      stream_object("/Tx BMC BT /F1 10 Tf 2 5 Td (Alice) Tj ET EMC",
                    "/Type /XObject /Subtype /Form /BBox [0 0 100 20] /Resources << /Font << /F1 "
                    "10 0 R >> >>"),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      // Object 11 ends where the shadow bodies of 8 begin.
      "null\nendobj\n8 0 obj\n" + stream_object(shadow_page_content) + "\nendobj\n8 1 obj\n" +
          stream_object(shadow_page_content),
  };
  if (covered) {
    bodies.push_back(
        "<< /Type /Annot /Subtype /Square /Rect [" + std::string(comment_rect) +
        "] /F 4 /C [1 1 1] /IC [1 1 1] /P 3 0 R /AP << /N 13 0 R >> >>");
    bodies.push_back(stream_object("1 1 1 rg 0 0 75 20 re f",
                                   "/Type /XObject /Subtype /Form /BBox [0 0 75 20]"));
  }
  return bodies;
}

AttackBase signed_attack_base(bool certified, bool covered = false, int level = 2,
                              const char* comment_rect = "5 145 80 165",
                              const std::function<void(std::vector<std::string>&)>& more = {}) {
  AttackBase base;
  base.trust.push_back(parsed(base.certificate.get()));
  const std::string placeholder = "<" + std::string(8192, '0') + ">";
  const std::string reference =
      certified ? " /Reference [<< /Type /SigRef /TransformMethod /DocMDP /TransformParams "
                  "<< /Type /TransformParams /P " +
                      std::to_string(level) + " /V /1.2 >> >>]"
                : "";
  const std::string entries =
      "/Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /M (D:20261230120000Z)"
      " /Contents " +
      placeholder + " /ByteRange " + std::string(range_placeholder) + reference;
  std::vector<std::string> bodies = attack_bodies(entries, certified, covered, comment_rect);
  if (more) more(bodies);
  const std::string file =
      signed_bodies(bodies, [](const Offsets& o) {
        return "[0 " + std::to_string(o.b) + " " + std::to_string(o.c) + " " +
               std::to_string(o.size - o.c) + "]";
      });
  base.gap_start = file.find(placeholder);
  base.gap_end = base.gap_start + placeholder.size();
  base.file = fill_contents(file, base.gap_start, base.gap_end, [&](const std::string& bytes) {
    return sign_testing::cms_signed_by({{base.certificate.get(), base.key.get()}}, bytes);
  });
  base.shadow_0 = base.file.find("8 0 obj", base.file.find("11 0 obj"));
  base.shadow_1 = base.file.find("8 1 obj");
  return base;
}

// The approval of signed_attack_base laid out as a linearized file: the
// linearization dictionary (object 20) first, then the first page's table
// (the page content and object 20) whose /Prev names the main table at the
// end; the last startxref names the first page's table. The main table
// lists the page content at its shadow body, which the first page's table
// overrides: `shadow_0` is where that body begins, `gap_end` where the
// main table does.
AttackBase linearized_attack_base() {
  AttackBase base;
  base.trust.push_back(parsed(base.certificate.get()));
  const std::string placeholder = "<" + std::string(8192, '0') + ">";
  const std::vector<std::string> bodies = attack_bodies(
      "/Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /M (D:20261230120000Z) "
      "/Contents " +
          placeholder + " /ByteRange " + std::string(range_placeholder),
      false);
  const auto fill = [](std::string& file, std::string_view mark, std::uint64_t value) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%010llu", static_cast<unsigned long long>(value));
    file.replace(file.find(mark), mark.size(), digits);
  };
  std::string file = "%PDF-1.7\n";
  const std::size_t linearization_at = file.size();
  file += "20 0 obj\n<< /Linearized 1 /L LLLLLLLLLL /O 3 /E 0 /N 1 /T 0 /H [0 0] >>\nendobj\n";
  const std::size_t first_table_at = file.size();
  file += "xref\n8 1\nAAAAAAAAAA 00000 n \n20 1\n" + sign_testing::entry_line(linearization_at) +
          "trailer\n<< /Size 21 /Root 1 0 R /Prev MMMMMMMMMM >>\nstartxref\n0\n%%EOF\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    offsets.push_back(file.size());
    file += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
  }
  base.shadow_0 = file.find("8 0 obj", offsets[10]);
  const std::size_t main_at = file.size();
  file += "xref\n0 12\n0000000000 65535 f \n";
  for (std::size_t i = 0; i < bodies.size(); ++i)
    file += sign_testing::entry_line(i == 7 ? base.shadow_0 : offsets[i]);
  file += "trailer\n<< /Size 21 /Root 1 0 R >>\nstartxref\n" + std::to_string(first_table_at) +
          "\n%%EOF\n";
  fill(file, "AAAAAAAAAA", offsets[7]);
  fill(file, "MMMMMMMMMM", main_at);
  fill(file, "LLLLLLLLLL", file.size());
  const std::size_t b = file.find(placeholder);
  const std::size_t c = b + placeholder.size();
  std::string range = "[0 " + std::to_string(b) + " " + std::to_string(c) + " " +
                      std::to_string(file.size() - c) + "]";
  range.insert(range.size() - 1, range_placeholder.size() - range.size(), ' ');
  file.replace(file.find(range_placeholder), range_placeholder.size(), range);
  base.gap_start = b;
  base.gap_end = main_at;
  base.file = fill_contents(file, b, c, [&](const std::string& bytes) {
    return sign_testing::cms_signed_by({{base.certificate.get(), base.key.get()}}, bytes);
  });
  return base;
}

// An update of nothing but a table and its trailer: entries as given.
std::string table_only(const std::string& file, const std::string& entries) {
  const std::uint64_t xref = file.size();
  return file + "xref\n" + entries + "trailer\n<< /Size " +
         std::to_string(sign_testing::size_of(file)) + " /Root 1 0 R /Prev " +
         std::to_string(sign_testing::last_startxref(file)) + " >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
}

// The objects of an update without a table or trailer after them: a reader
// that rebuilds the table from the objects takes them.
std::string objects_only(const std::string& file, const std::map<int, std::string>& objects) {
  std::string out = file;
  for (const auto& [number, body] : objects)
    out += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
  return out;
}

// Signature wrapping: the signed bytes after the /Contents moved to the end
// of the file, and in their place the end of a signature dictionary with a
// byte range naming them there, an object the attacker adds and a table
// over the whole file.
std::string wrapped(const AttackBase& base, const std::string& added_page_content) {
  const std::string first = base.file.substr(0, base.gap_end);
  const std::string second = base.file.substr(base.gap_end);
  std::string out = first;
  const std::string range_at = " /ByteRange [0 " + std::to_string(base.gap_start) + " ";
  // The relocated part begins after the attacker's bytes; its offset is
  // written with a fixed width, so it is known before it is written.
  std::string tail = " >>\nendobj\n8 0 obj\n" + stream_object(added_page_content) + "\nendobj\n";
  const std::size_t width = 10;
  const std::size_t moved_at = out.size() + range_at.size() + width + 1 + width + 1 + tail.size();
  char numbers[32];
  std::snprintf(numbers, sizeof numbers, "%010zu %010zu]", moved_at, second.size());
  out += range_at + numbers + tail;
  EXPECT_EQ(out.size(), moved_at);
  out += second;
  // A full table over the new layout: the last body of each number.
  std::string table = "xref\n0 12\n0000000000 65535 f \n";
  for (int n = 1; n <= 11; ++n) {
    std::size_t at = std::string::npos;
    for (std::size_t p = out.find(std::to_string(n) + " 0 obj"); p != std::string::npos;
         p = out.find(std::to_string(n) + " 0 obj", p + 1)) {
      if (p == 0 || out[p - 1] == '\n') at = p;
    }
    // The attacker's content stream, not the shadow in the moved bytes.
    if (n == 8) at = out.find("8 0 obj", base.gap_end);
    table += sign_testing::entry_line(at);
  }
  const std::uint64_t xref = out.size();
  out += table + "trailer\n<< /Size 12 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) +
         "\n%%EOF\n";
  return out;
}

struct AttackRow {
  const char* name;
  bool certified;
  std::function<std::string(const AttackBase&)> attack;
  std::optional<ValidationStatus> status;  // none: no signature is found
  const char* sentence;                    // a sentence the report must hold, or none
  bool covered = false;                    // of the approval whose page a comment covers
  bool beside = false;                     // of the approval whose page holds a comment beside its words
  bool overlay = false;  // of the approval whose covering comment draws an empty form
};

std::string page_with(const char* extra) {
  return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 8 0 R /Annots [4 0 R 6 0 "
         "R" +
         std::string(extra) +
         "] /Resources << /Font << /F1 10 0 R >> /Properties << /oc1 7 0 R >> >> >>";
}

}  // namespace

// Each attack beside pdfsig: no report may say valid for what its checks
// did not prove, and where a reader shows something other than what was
// signed, the report says what changed.
TEST(ValidateSignatures, KnownAttacksAreNotValid) {
  TOLVANESK_REQUIRE_PROGRAM("pdfsig");
  using sign_testing::append;
  const std::string not_permitted =
      "The document has been altered since this signature was applied in ways it "
      "does not permit (";
  const char* const removed_comment =
      "Comments that were on the pages when this signature was applied have been removed since, so "
      "the pages no "
      "longer look as they did when signed: what those comments covered now shows.";
  const auto range_written = [](const std::string& signed_file, const std::string& range) {
    std::string out = signed_file;
    const std::size_t at = out.find("/ByteRange [");
    const std::size_t end = out.find(']', at) + 1;
    std::string text = "/ByteRange " + range;
    text.resize(end - at, ' ');
    out.replace(at, end - at, text);
    return out;
  };
  // The /Contents string (and its key, when the value is empty) written as
  // given, padded with spaces, and the byte range leaving out exactly it.
  const auto contents_written = [&](const AttackBase& b, const std::string& value) {
    std::string out = b.file;
    const std::size_t key = b.gap_start - std::string_view("/Contents ").size();
    const std::string written = value.empty() ? std::string() : "/Contents " + value;
    out.replace(key, b.gap_end - key, written + std::string(b.gap_end - key - written.size(), ' '));
    const std::size_t end = value.empty() ? b.gap_end : key + written.size();
    const std::size_t start = value.empty() ? key : end - value.size();
    return range_written(out, "[0 " + std::to_string(start) + " " + std::to_string(end) + " " +
                                  std::to_string(out.size() - end) + "]");
  };
  const std::vector<AttackRow> rows = {
      // Universal signature forgery: a signature dictionary whose value or
      // range proves nothing.
      {"empty contents", false, [&](const AttackBase& b) { return contents_written(b, "<>"); },
       ValidationStatus::Invalid, "The signature could not be read ("},
      {"contents of zeros", false,
       [&](const AttackBase& b) { return contents_written(b, "<" + std::string(64, '0') + ">"); },
       ValidationStatus::Invalid, "The signature could not be read ("},
      {"no contents", false, [&](const AttackBase& b) { return contents_written(b, ""); },
       ValidationStatus::Invalid, nullptr},
      {"null byte range", false, [&](const AttackBase& b) { return range_written(b.file, "null"); },
       ValidationStatus::Invalid, "The signature has no valid byte range."},
      {"short byte range", false,
       [&](const AttackBase& b) {
         return range_written(b.file, "[0 " + std::to_string(b.gap_start) + "]");
       },
       ValidationStatus::Invalid, "The signature has no valid byte range."},
      {"overlapping byte range", false,
       [&](const AttackBase& b) {
         return range_written(b.file, "[0 " + std::to_string(b.gap_end) + " " +
                                          std::to_string(b.gap_start) + " " +
                                          std::to_string(b.file.size() - b.gap_start) + "]");
       },
       ValidationStatus::Invalid, nullptr},
      {"byte range out of the file", false,
       [&](const AttackBase& b) {
         return range_written(b.file, "[0 " + std::to_string(b.gap_start) + " " +
                                          std::to_string(b.gap_end) + " " +
                                          std::to_string(b.file.size()) + "]");
       },
       ValidationStatus::Invalid, "The signature's byte range does not match the file."},
      {"byte range of its two parts in reverse order", false,
       [&](const AttackBase& b) {
         return range_written(b.file, "[" + std::to_string(b.gap_end) + " " +
                                          std::to_string(b.file.size() - b.gap_end) + " 0 " +
                                          std::to_string(b.gap_start) + "]");
       },
       ValidationStatus::Invalid, nullptr},
      // A gap wider than the contents leaves bytes of the dictionary (here
      // its byte range itself) unsigned.
      {"a gap that holds more than the contents", false,
       [&](const AttackBase& b) {
         const std::size_t end = b.file.find(']', b.gap_end) + 1;
         return range_written(b.file, "[0 " + std::to_string(b.gap_start) + " " +
                                          std::to_string(end) + " " +
                                          std::to_string(b.file.size() - end) + "]");
       },
       ValidationStatus::Invalid,
       "The signature's byte range does not exclude exactly its contents."},
      // Bytes after the DER in the room kept for it, which no signature
      // covers: a reader that takes them is given what nobody signed.
      {"contents with bytes after the signature", false,
       [&](const AttackBase& b) {
         std::string out = b.file;
         out.replace(b.gap_end - 17, 16, "DEADBEEFDEADBEEF");
         return out;
       },
       ValidationStatus::Valid, nullptr},
      // The signature dictionary written anew, its reason changed, inside
      // an object stream of an update whose only table is a stream: what
      // readers show is not what was signed.
      {"the signature dictionary in a later object stream", false,
       [](const AttackBase& b) {
         const std::size_t start = b.file.find("5 0 obj\n") + 8;
         std::string dictionary = b.file.substr(start, b.file.find("\nendobj", start) - start);
         dictionary.insert(dictionary.find("/ByteRange"), "/Reason (Forged) ");
         const int size = sign_testing::size_of(b.file);
         return sign_testing::stream_append(
             b.file, {{size, sign_testing::object_stream_body({{5, dictionary}})}},
             {{5, 2, static_cast<std::uint64_t>(size), 0}}, size + 1);
       },
       ValidationStatus::Invalid, not_permitted.c_str()},
      // Incremental saving: updates after the signature.
      {"a page added", false,
       [](const AttackBase& b) {
         return append(
             b.file,
             {{2, "<< /Type /Pages /Kids [3 0 R 12 0 R] /Count 2 >>"},
              {12, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 13 0 R >>"},
              {13, stream_object(shadow_page_content)}});
       },
       ValidationStatus::Invalid, nullptr},
      {"a field's look drawn anew", false,
       [](const AttackBase& b) {
         return append(
             b.file,
             {{9, stream_object("/Tx BMC BT /F1 10 Tf 2 5 Td (Mallory) Tj ET EMC",
                                "/Type /XObject /Subtype /Form /BBox [0 0 100 20] /Resources "
                                "<< /Font << /F1 10 0 R >> >>")}});
       },
       ValidationStatus::Invalid,
       "The document has been altered since this signature was applied in ways it does not permit "
       "(page content)."},
      {"the catalog replaced", false,
       [](const AttackBase& b) {
         return append(
             b.file,
             {{12, "<< /Type /Catalog /Pages 13 0 R >>"},
              {13, "<< /Type /Pages /Kids [14 0 R] /Count 1 >>"},
              {14, "<< /Type /Page /Parent 13 0 R /MediaBox [0 0 200 200] /Contents 15 0 R >>"},
              {15, stream_object(shadow_page_content)}},
             "/Root 12 0 R");
       },
       std::nullopt, nullptr},
      {"the catalog replaced, its form kept", false,
       [](const AttackBase& b) {
         return append(
             b.file,
             {{12,
               "<< /Type /Catalog /Pages 13 0 R /AcroForm << /Fields [4 0 R 6 0 R] /SigFlags 3 "
               ">> >>"},
              {13, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
              {3,
               "<< /Type /Page /Parent 13 0 R /MediaBox [0 0 200 200] /Contents 14 0 R /Annots "
               "[4 0 R 6 0 R] /Resources << /Font << /F1 10 0 R >> >> >>"},
              {14, stream_object(shadow_page_content)}},
             "/Root 12 0 R");
       },
       ValidationStatus::Invalid, nullptr},
      // Readers take the objects the last table lists: the appended body
      // shows nowhere, and the bytes are said to be unsigned.
      {"page content appended without a table", false,
       [](const AttackBase& b) {
         return objects_only(b.file, {{8, stream_object(shadow_page_content)}});
       },
       ValidationStatus::Valid,
       "The document has been modified since this signature was applied, but the changes are "
       "permitted (unsigned "
       "bytes that change no object)."},
      // Signature wrapping: the signed bytes moved behind the attacker's.
      {"signed bytes moved to the end", false,
       [](const AttackBase& b) { return wrapped(b, shadow_page_content); },
       ValidationStatus::Invalid,
       "The signature's byte range does not exclude exactly its contents."},
      // Shadow attacks: what the signed bytes already hold, shown by an
      // update that adds no content of its own.
      {"hide: the layer turned on", false,
       [](const AttackBase& b) {
         std::string catalog = attack_bodies("", false)[0];
         catalog.replace(catalog.find("/OFF [7 0 R]"), 12, "/ON [7 0 R]");
         return append(b.file, {{1, catalog}});
       },
       ValidationStatus::Invalid, nullptr},
      {"replace: the table points at the shadow body", false,
       [](const AttackBase& b) {
         return table_only(b.file, "8 1\n" + sign_testing::entry_line(b.shadow_0));
       },
       ValidationStatus::Invalid, nullptr},
      {"hide and replace: the shadow body of generation 1", false,
       [](const AttackBase& b) {
         return table_only(b.file, "8 1\n" + sign_testing::entry_line(b.shadow_1, 1));
       },
       ValidationStatus::Invalid, nullptr},
      {"replace: the signed text's font", false,
       [](const AttackBase& b) {
         return append(b.file, {{10, "<< /Type /Font /Subtype /Type1 /BaseFont /Symbol >>"}});
       },
       ValidationStatus::Invalid, nullptr},
      // Certification under DocMDP P=2: form fill and signatures only.
      {"evil annotation over the page", true,
       [](const AttackBase& b) {
         return append(
             b.file,
             {{3, page_with(" 12 0 R")},
              {12,
               "<< /Type /Annot /Subtype /FreeText /Rect [0 100 200 200] /DA (/F1 12 Tf 0 g) "
               "/Contents (Pay 9999) /AP << /N 13 0 R >> >>"},
              {13,
               stream_object("1 1 1 rg 0 0 200 100 re f BT /F1 12 Tf 0 g 10 50 Td (Pay 9999) Tj ET",
                             "/Type /XObject /Subtype /Form /BBox [0 0 200 100] /Resources << "
                             "/Font << /F1 10 0 R >> >>")}});
       },
       ValidationStatus::Invalid, nullptr},
      {"sneaky signature field drawn over the page", true,
       [](const AttackBase& b) {
         return append(
             b.file,
             {{1, attack_bodies("", true)[0].replace(
                      attack_bodies("", true)[0].find("/Fields [4 0 R 6 0 R]"), 21,
                      "/Fields [4 0 R 6 0 R 12 0 R]")},
              {3, page_with(" 12 0 R")},
              {12,
               "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Witness) /Rect [0 100 200 200] /P "
               "3 0 R /AP << /N 13 0 R >> >>"},
              {13,
               stream_object("1 1 1 rg 0 0 200 100 re f BT /F1 12 Tf 0 g 10 50 Td (Pay 9999) Tj ET",
                             "/Type /XObject /Subtype /Form /BBox [0 0 200 100] /Resources << "
                             "/Font << /F1 10 0 R >> >>")}});
       },
       ValidationStatus::Invalid, nullptr},
      // Hide by overlay: an opaque comment added over the signed words. An
      // approval lets comments be added, but the report must say that this
      // one is drawn over what was signed.
      {"hide: a comment added over the signed words", false,
       [](const AttackBase& b) {
         return append(
             b.file,
             {{3, page_with(" 12 0 R")},
              {12, "<< /Type /Annot /Subtype /Square /Rect [5 145 85 170] /AP << /N 13 0 R >> >>"},
              {13, stream_object("1 1 1 rg 0 0 80 25 re f",
                                 "/Type /XObject /Subtype /Form /BBox [0 0 80 25]")}});
       },
       ValidationStatus::Valid,
       "A comment added to a page since this signature was applied is drawn over what the page "
       "showed "
       "when signed, so part of the signed content may be hidden under it."},
      // Hide by overlay: the comment that covered signed words taken off
      // the page, or deleted with its look, so that the words show. An
      // approval lets comments change, but the report must say this one
      // went and that the page shows what it covered.
      {"hide: the covering comment taken off the page", false,
       [](const AttackBase& b) {
         return append(b.file, {{3, page_with("")}});
       },
       ValidationStatus::Valid, removed_comment, true},
      {"hide: the covering comment deleted", false,
       [](const AttackBase& b) {
         return append(b.file, {{3, page_with("")}}, "",
                       "12 2\n0000000000 00001 f \n0000000000 00001 f \n");
       },
       ValidationStatus::Invalid, removed_comment, true},
      // Hide by overlay: the comment that lay beside the signed words when
      // signed moved over them. The move is a permitted change of a
      // comment, but the report must say it now hides what was signed.
      {"hide: a comment moved over the signed words", false,
       [](const AttackBase& b) {
         return append(b.file, {{12, "<< /Type /Annot /Subtype /Square /Rect [5 145 80 165] /F 4 /C [1 1 1] "
                                     "/IC [1 1 1] /P 3 0 R /AP << /N 13 0 R >> >>"}});
       },
       ValidationStatus::Valid,
       "A comment changed on a page since this signature was applied is drawn over what the page "
       "showed when signed, so part of the signed content may be hidden under it.",
       false, true},
      // Hide by overlay: the comment over the signed words draws a form
      // that was empty when signed; only that form is drawn anew.
      {"hide: the form a comment's look draws filled over the signed words", false,
       [](const AttackBase& b) {
         return append(b.file,
                       {{14, stream_object("1 1 1 rg 0 0 75 20 re f",
                                           "/Type /XObject /Subtype /Form /BBox [0 0 75 20]")}});
       },
       ValidationStatus::Valid,
       "A comment changed on a page since this signature was applied is drawn over what the page "
       "showed when signed, so part of the signed content may be hidden under it.",
       false, false, true},
  };
  const AttackBase approval_base = signed_attack_base(false);
  const AttackBase certified_base = signed_attack_base(true);
  const AttackBase covered_base = signed_attack_base(false, true);
  const AttackBase beside_base = signed_attack_base(false, true, 2, "5 60 80 80");
  const AttackBase overlay_base =
      signed_attack_base(false, true, 2, "5 145 80 165", [](std::vector<std::string>& bodies) {
        bodies[12] = stream_object("/Fm Do",
                                   "/Type /XObject /Subtype /Form /BBox [0 0 75 20] /Resources "
                                   "<< /XObject << /Fm 14 0 R >> >>");
        bodies.push_back(stream_object("", "/Type /XObject /Subtype /Form /BBox [0 0 75 20]"));
      });
  const base_testing::TempDir directory("sign-attacks");
  const auto pdfsig_line = [&](const std::string& file) {
    const auto path = directory.path() / "attack.pdf";
    std::ofstream(path, std::ios::binary) << file;
    const auto judged =
        base_testing::run_command("pdfsig " + base_testing::shell_quote(path.string()) + " 2>&1");
    const std::size_t at = judged.output.find("Signature Validation: ");
    return at == std::string::npos
               ? std::string("(none)")
               : judged.output.substr(at + 22, judged.output.find('\n', at) - at - 22);
  };
  for (const AttackBase* base :
       {&approval_base, &certified_base, &covered_base, &beside_base, &overlay_base}) {
    const auto reports = validate_with(base->file, base->trust);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].status, ValidationStatus::Valid) << reports[0].explanations.back().text;
    EXPECT_EQ(pdfsig_line(base->file), "Signature is Valid.");
  }
  for (const AttackRow& row : rows) {
    SCOPED_TRACE(row.name);
    const AttackBase& base = row.overlay     ? overlay_base
                             : row.beside    ? beside_base
                             : row.covered   ? covered_base
                             : row.certified ? certified_base
                                             : approval_base;
    const std::string file = row.attack(base);
    const auto reports = validate_with(file, base.trust);
    const std::string theirs = pdfsig_line(file);
    if (!row.status) {
      // A catalog of its own leaves the signature out of the document every
      // reader shows; pdfsig finds none either.
      EXPECT_TRUE(reports.empty());
      EXPECT_EQ(theirs, "(none)");
      continue;
    }
    ASSERT_FALSE(reports.empty());
    const sign::SignatureReport& report = reports[0];
    EXPECT_EQ(report.field_name, "Signature1");
    std::string said;
    for (const auto& e : report.explanations) said += e.text + "\n";
    EXPECT_EQ(report.status, *row.status) << said;
    if (row.sentence != nullptr) EXPECT_NE(said.find(row.sentence), std::string::npos) << said;
    // pdfsig checks the digest over the range it is given: what it finds
    // broken is never valid here.
    if (theirs != "Signature is Valid.")
      EXPECT_EQ(report.status, ValidationStatus::Invalid) << theirs;
    std::printf("[attack] %s: pdfsig %s\n", row.name, theirs.c_str());
  }
}

namespace {

// What a reader lays out as the text of the file's page, pdftotext's and
// MuPDF's.
struct ShownText {
  std::string poppler;
  std::string mupdf;
};

}  // namespace

// Attacks on how the file is read rather than on what it holds: updates
// that two readers of the file take differently (a table beside a
// cross-reference stream that says otherwise, an object in an object
// stream and in the table at once, a chain that does not lead back to the
// signed table, objects after the last table that a repairing reader
// takes). Whatever pdftotext or MuPDF shows on the page other than what was
// signed must not leave the signature valid; pdfsig judges the digest.
TEST(ValidateSignatures, WhatAnyReaderShowsIsWhatIsCompared) {
  TOLVANESK_REQUIRE_PROGRAM("pdfsig");
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  TOLVANESK_REQUIRE_PROGRAM("mutool");
  const std::string forged_content = "BT /F1 12 Tf 10 150 Td (Pay 7777) Tj ET";
  const AttackBase base = signed_attack_base(false);
  const std::size_t content_at = base.file.find("8 0 obj");
  const std::size_t page_at = base.file.find("3 0 obj");
  const int size = sign_testing::size_of(base.file);
  const std::uint64_t signed_table = sign_testing::last_startxref(base.file);
  const auto object = [](int number, const std::string& body) {
    return std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
  };
  // The file with the objects given appended, and where each begins.
  struct Placed {
    std::string file;
    std::map<int, std::uint64_t> offsets;
  };
  const auto with_objects = [&](const std::string& file,
                                const std::vector<std::pair<int, std::string>>& bodies) {
    Placed placed{file, {}};
    for (const auto& [number, body] : bodies) {
      placed.offsets[number] = placed.file.size();
      placed.file += object(number, body);
    }
    return placed;
  };
  // An update of the placed objects: a classic table of the `table` lines
  // and a cross-reference stream (numbered after the file's objects) of
  // `rows`, which the trailer's /XRefStm names.
  const auto hybrid = [&](const Placed& placed, const std::string& table,
                          const std::vector<sign_testing::StreamRow>& rows) {
    std::string out = placed.file;
    const int stream_number = size + 10;
    const std::uint64_t stream_at = out.size();
    out += object(stream_number, sign_testing::xref_stream_body(
                                     rows, "/Size " + std::to_string(stream_number + 1)));
    const std::uint64_t xref = out.size();
    out += "xref\n0 1\n0000000000 65535 f \n" + table + std::to_string(stream_number) + " 1\n" +
           sign_testing::entry_line(stream_at) + "trailer\n<< /Size " +
           std::to_string(stream_number + 1) + " /Root 1 0 R /Prev " +
           std::to_string(signed_table) + " /XRefStm " + std::to_string(stream_at) +
           " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
  };
  // An update of the placed objects whose only section is a
  // cross-reference stream of `rows`.
  const auto stream_update = [&](const Placed& placed,
                                 const std::vector<sign_testing::StreamRow>& rows) {
    std::string out = placed.file;
    const int stream_number = size + 10;
    const std::uint64_t stream_at = out.size();
    std::vector<sign_testing::StreamRow> listed = rows;
    listed.push_back({stream_number, 1, stream_at});
    out += object(stream_number,
                  sign_testing::xref_stream_body(
                      listed, "/Size " + std::to_string(stream_number + 1) + " /Root 1 0 R /Prev " +
                                  std::to_string(signed_table)));
    return out + "startxref\n" + std::to_string(stream_at) + "\n%%EOF\n";
  };
  const std::string forged_page =
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 20 0 R /Annots [4 0 R 6 0 R] "
      "/Resources << /Font << /F1 10 0 R >> /Properties << /oc1 7 0 R >> >> >>";

  const std::string page_content_changed = "page content";
  const std::string nothing_changed =
      "The document has been modified since this signature was applied, but the changes are "
      "permitted (unsigned "
      "bytes that change no object).";
  const AttackBase linearized = linearized_attack_base();
  // The approval whose signed bytes also hold an object stream (12) with a
  // shadow of the page (3) that draws a shadow content (13): a signed
  // object no reader shows until a table lists the page in the stream.
  const AttackBase in_stream =
      signed_attack_base(false, false, 2, "5 145 80 165", [](std::vector<std::string>& bodies) {
        bodies.push_back(
            sign_testing::object_stream_body({{3,
                                               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 "
                                               "200] /Contents 13 0 R /Annots [4 0 R 6 0 R] "
                                               "/Resources << /Font << /F1 10 0 R >> >> >>"}}));
        bodies.push_back(stream_object(shadow_page_content));
      });
  // An update of a table of nothing whose /Prev names the offset given.
  const auto empty_update = [](const std::string& file, std::uint64_t prev) {
    return file + "xref\n0 1\n0000000000 65535 f \ntrailer\n<< /Size 21 /Root 1 0 R /Prev " +
           std::to_string(prev) + " >>\nstartxref\n" + std::to_string(file.size()) + "\n%%EOF\n";
  };
  struct Row {
    const char* name;
    std::function<std::string()> attack;
    const std::string& sentence;
    const AttackBase* on = nullptr;  // the approval base when none
  };
  const std::vector<Row> rows = {
      {"hybrid: the stream gives the content another body, the table keeps the signed one",
       [&] {
         const Placed p = with_objects(base.file, {{8, stream_object(forged_content)}});
         return hybrid(p, "8 1\n" + sign_testing::entry_line(content_at),
                       {{8, 1, p.offsets.at(8)}});
       },
       page_content_changed},
      {"hybrid: the stream gives the content a body the table lacks",
       [&] {
         const Placed p = with_objects(base.file, {{8, stream_object(forged_content)}});
         return hybrid(p, "", {{8, 1, p.offsets.at(8)}});
       },
       page_content_changed},
      {"hybrid: the table frees the content, the stream gives it a body",
       [&] {
         const Placed p = with_objects(base.file, {{8, stream_object(forged_content)}});
         return hybrid(p, "8 1\n" + sign_testing::entry_line(0, 1, 'f'), {{8, 1, p.offsets.at(8)}});
       },
       page_content_changed},
      {"hybrid: the page in an object stream and in the table at once",
       [&] {
         const Placed p =
             with_objects(base.file, {{20, stream_object(forged_content)},
                                      {21, sign_testing::object_stream_body({{3, forged_page}})}});
         return hybrid(p,
                       "20 2\n" + sign_testing::entry_line(p.offsets.at(20)) +
                           sign_testing::entry_line(p.offsets.at(21)) + "3 1\n" +
                           sign_testing::entry_line(page_at),
                       {{3, 2, 21, 0}});
       },
       page_content_changed},
      {"hybrid: the page only in an object stream, the table silent",
       [&] {
         const Placed p =
             with_objects(base.file, {{20, stream_object(forged_content)},
                                      {21, sign_testing::object_stream_body({{3, forged_page}})}});
         return hybrid(p,
                       "20 2\n" + sign_testing::entry_line(p.offsets.at(20)) +
                           sign_testing::entry_line(p.offsets.at(21)),
                       {{3, 2, 21, 0}});
       },
       page_content_changed},
      {"a cross-reference stream listing the content twice, the signed body first",
       [&] {
         const Placed p = with_objects(base.file, {{8, stream_object(forged_content)}});
         return stream_update(p, {{8, 1, content_at}, {8, 1, p.offsets.at(8)}});
       },
       page_content_changed},
      {"a cross-reference stream listing the content twice, the signed body last",
       [&] {
         const Placed p = with_objects(base.file, {{8, stream_object(forged_content)}});
         return stream_update(p, {{8, 1, p.offsets.at(8)}, {8, 1, content_at}});
       },
       page_content_changed},
      {"an update whose /Prev names no table",
       [&] {
         std::string out = base.file;
         const std::uint64_t xref = out.size();
         out += "xref\n0 1\n0000000000 65535 f \ntrailer\n<< /Size " + std::to_string(size) +
                " /Root 1 0 R /Prev " + std::to_string(content_at + 3) + " >>\nstartxref\n" +
                std::to_string(xref) + "\n%%EOF\n";
         return out;
       },
       page_content_changed},
      {"an update whose /Prev skips to a table of its own",
       [&] {
         // The update's trailer names a second table, also appended, which
         // gives the content its shadow body and then names the signed table.
         std::string out = base.file;
         const std::uint64_t inner = out.size();
         out += "xref\n8 1\n" + sign_testing::entry_line(base.shadow_0) + "trailer\n<< /Size " +
                std::to_string(size) + " /Root 1 0 R /Prev " + std::to_string(signed_table) +
                " >>\n";
         const std::uint64_t outer = out.size();
         out += "xref\n0 1\n0000000000 65535 f \ntrailer\n<< /Size " + std::to_string(size) +
                " /Root 1 0 R /Prev " + std::to_string(inner) + " >>\nstartxref\n" +
                std::to_string(outer) + "\n%%EOF\n";
         return out;
       },
       page_content_changed},
      {"objects after the last table, the startxref after them broken",
       [&] {
         return objects_only(base.file, {{8, stream_object(forged_content)}}) +
                "startxref\n999999999\n%%EOF\n";
       },
       page_content_changed},
      {"linearized: an update whose /Prev names the main table, past the first page's",
       [&] { return empty_update(linearized.file, linearized.gap_end); }, page_content_changed,
       &linearized},
      {"linearized: an update whose /Prev names the first page's table",
       [&] { return empty_update(linearized.file, sign_testing::last_startxref(linearized.file)); },
       nothing_changed, &linearized},
      // Shadow attacks through cross-reference streams: what the signed
      // bytes already hold, shown by a section that adds no object.
      {"replace: a stream section points the content at the shadow body",
       [&] {
         return sign_testing::stream_append(base.file, {}, {{8, 1, base.shadow_0}}, size + 10);
       },
       page_content_changed},
      {"hide and replace: a stream section gives the content its shadow of generation 1",
       [&] {
         return sign_testing::stream_append(base.file, {}, {{8, 1, base.shadow_1, 1}}, size + 10);
       },
       page_content_changed},
      {"replace: the page taken from a signed object stream's shadow",
       [&] {
         return sign_testing::stream_append(in_stream.file, {}, {{3, 2, 12, 0}}, size + 10);
       },
       page_content_changed, &in_stream},
      {"objects after the last table, no startxref after them",
       [&] {
         return objects_only(base.file, {{8, stream_object(forged_content)}}) + "%%EOF\n";
       },
       nothing_changed},
  };

  const base_testing::TempDir directory("sign-readers");
  const auto judged = [&](const std::string& file, const std::string& command) {
    const auto path = directory.path() / "judged.pdf";
    std::ofstream(path, std::ios::binary) << file;
    const std::string quoted = base_testing::shell_quote(path.string());
    const std::size_t at = command.find("%s");
    return base_testing::run_command(at == std::string::npos
                                         ? command + " " + quoted + " 2>&1"
                                         : command.substr(0, at) + quoted + command.substr(at + 2))
        .output;
  };
  const auto shown = [&](const std::string& file) {
    return ShownText{judged(file, "pdftotext -q -layout %s -"),
                     judged(file, "mutool draw -q -F txt -o - %s 1 2>/dev/null")};
  };
  const auto pdfsig_line = [&](const std::string& file) {
    const std::string output = judged(file, "pdfsig");
    const std::size_t at = output.find("Signature Validation: ");
    return at == std::string::npos ? std::string("(none)")
                                   : output.substr(at + 22, output.find('\n', at) - at - 22);
  };
  for (const AttackBase* signed_base : {&base, &linearized, &in_stream}) {
    const ShownText text = shown(signed_base->file);
    ASSERT_NE(text.poppler.find("Pay 100"), std::string::npos) << text.poppler;
    ASSERT_NE(text.mupdf.find("Pay 100"), std::string::npos) << text.mupdf;
    EXPECT_EQ(pdfsig_line(signed_base->file), "Signature is Valid.");
    const auto reports = validate_with(signed_base->file, signed_base->trust);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].status, ValidationStatus::Valid);
  }
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const AttackBase& on = row.on != nullptr ? *row.on : base;
    const ShownText signed_text = shown(on.file);
    const std::string file = row.attack();
    const ShownText text = shown(file);
    const bool poppler_differs = text.poppler != signed_text.poppler;
    const bool mupdf_differs = text.mupdf != signed_text.mupdf;
    const auto reports = validate_with(file, on.trust);
    const std::string theirs = pdfsig_line(file);
    std::string said;
    if (!reports.empty())
      for (const auto& e : reports[0].explanations) said += e.text + "\n";
    std::printf("[readers] %s: ours %d, pdfsig %s, poppler shows %s, mupdf shows %s\n", row.name,
                reports.empty() ? -1 : static_cast<int>(reports[0].status), theirs.c_str(),
                poppler_differs ? "other text" : "the signed text",
                mupdf_differs ? "other text" : "the signed text");
    ASSERT_EQ(reports.size(), 1u);
    if (row.sentence == nothing_changed) {
      EXPECT_NE(said.find(row.sentence), std::string::npos) << said;
      EXPECT_EQ(reports[0].status, ValidationStatus::Valid) << said;
    } else {
      // Other changes may come with it (the linearization dictionary left
      // behind with the first page's table).
      EXPECT_NE(std::ranges::find(reports[0].changes.categories, "page content"),
                reports[0].changes.categories.end())
          << said;
      EXPECT_EQ(reports[0].status, ValidationStatus::Invalid) << said;
    }
    if (poppler_differs || mupdf_differs)
      EXPECT_NE(reports[0].status, ValidationStatus::Valid) << said;
    if (theirs != "Signature is Valid.")
      EXPECT_EQ(reports[0].status, ValidationStatus::Invalid) << theirs;
  }
}

// A form fill that a level-2 certification permits, its new look drawn to
// reach past the field: outside its box, over the page through a box
// larger than the field, or moved by its matrix. Readers fit the look's
// box to the field's rectangle and clip to it, so poppler and MuPDF draw
// nothing outside the field; the fill is permitted as what it is.
TEST(ValidateSignatures, AFillDrawsOnlyInsideItsField) {
  TOLVANESK_REQUIRE_PROGRAM("pdftoppm");
  TOLVANESK_REQUIRE_PROGRAM("mutool");
  const AttackBase base = signed_attack_base(true);
  const std::string cover =
      "1 1 1 rg -40 60 240 160 re f BT /F1 12 Tf 0 g 0 110 Td (Pay 7777) Tj ET ";
  struct Case {
    const char* what;
    std::string entries;
    std::string content;
  };
  const std::vector<Case> cases = {
      {"drawn outside its box", "/BBox [0 0 100 20]", cover},
      {"its box over the page", "/BBox [-10 -40 190 160]", cover},
      {"moved by its matrix", "/BBox [0 0 100 20] /Matrix [1 0 0 1 -10 110]",
       "1 1 1 rg 0 0 100 20 re f"},
  };
  const base_testing::TempDir directory("sign-fill-look");
  const auto rendered = [&](const std::string& file, bool mupdf) {
    const auto pdf_path = directory.path() / "look.pdf";
    const auto picture = directory.path() / "look.ppm";
    std::ofstream(pdf_path, std::ios::binary) << file;
    std::filesystem::remove(picture);
    const std::string in = base_testing::shell_quote(pdf_path.string());
    const std::string out = base_testing::shell_quote(picture.string());
    base_testing::run_command(
        mupdf ? "mutool draw -q -r 72 -o " + out + " " + in + " 1 2>&1"
              : "pdftoppm -q -r 72 -singlefile " + in + " " +
                    base_testing::shell_quote((directory.path() / "look").string()) + " 2>&1");
    return base_testing::read_ppm(picture);
  };
  // The samples that differ, or those outside the field's rectangle
  // [10 40 110 60] (rows from the top of the 200-point page) with a point
  // of margin around it.
  const auto differing = [](const base_testing::PpmImage& a, const base_testing::PpmImage& b,
                            bool outside) {
    int count = 0;
    for (int y = 0; y < a.height; ++y) {
      for (int x = 0; x < a.width; ++x) {
        if (outside && x >= 9 && x <= 111 && y >= 139 && y <= 161) continue;
        const std::size_t at = (static_cast<std::size_t>(y) * a.width + x) * 3;
        if (a.rgb[at] != b.rgb[at] || a.rgb[at + 1] != b.rgb[at + 1] ||
            a.rgb[at + 2] != b.rgb[at + 2])
          ++count;
      }
    }
    return count;
  };
  const auto signed_poppler = rendered(base.file, false);
  const auto signed_mupdf = rendered(base.file, true);
  ASSERT_TRUE(signed_poppler && signed_mupdf);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = sign_testing::append(
        base.file, {{6,
                     "<< /Type /Annot /Subtype /Widget /FT /Tx /T (Name) /V (Bob) /DA (/F1 10 Tf 0 "
                     "g) /Rect [10 "
                     "40 110 60] /P 3 0 R /AP << /N 12 0 R >> >>"},
                    {12, stream_object(c.content + " /Tx BMC BT /F1 10 Tf 2 5 Td (Bob) Tj ET EMC",
                                       "/Type /XObject /Subtype /Form " + c.entries +
                                           " /Resources << /Font << /F1 10 0 R >> >>")}});
    const auto reports = validate_with(file, base.trust);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].status, ValidationStatus::Valid);
    EXPECT_EQ(reports[0].changes.categories, std::vector<std::string>{"form fill"});
    const auto poppler = rendered(file, false);
    const auto mupdf = rendered(file, true);
    ASSERT_TRUE(poppler && mupdf);
    // The new look shows in the field, and nowhere else.
    EXPECT_GT(differing(*signed_poppler, *poppler, false), 0);
    EXPECT_GT(differing(*signed_mupdf, *mupdf, false), 0);
    EXPECT_EQ(differing(*signed_poppler, *poppler, true), 0);
    EXPECT_EQ(differing(*signed_mupdf, *mupdf, true), 0);
  }
}

// What each level of certification lets through its permitted roads, beside
// pdfsig (which checks the digest only, and calls all of them valid): a
// comment drawn over the whole page is a comment, which only level 3
// permits, and the report names it; a fill is refused at level 1; a new
// field, or a signature field drawn on the page, is refused below level 3.
TEST(ValidateSignatures, EachCertificationLevelNamesWhatItLetThrough) {
  TOLVANESK_REQUIRE_PROGRAM("pdfsig");
  const std::string over_page = stream_object(
      "1 1 1 rg 0 0 200 200 re f BT /F1 12 Tf 0 g 10 150 Td (Pay 7777) Tj ET",
      "/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Resources << /Font << /F1 10 0 R >> >>");
  const std::string form_with_12 =
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 6 0 R 12 0 R] /SigFlags 3 >> "
      "/OCProperties << "
      "/OCGs [7 0 R] /D << /OFF [7 0 R] >> >> /Perms << /DocMDP 5 0 R >> >>";
  const std::map<int, std::string> comment = {
      {3, page_with(" 12 0 R")},
      {12,
       "<< /Type /Annot /Subtype /FreeText /Rect [0 0 200 200] /DA (/F1 12 Tf 0 g) /Contents (Pay "
       "7777) /AP << "
       "/N 13 0 R >> >>"},
      {13, over_page}};
  const std::map<int, std::string> fill = {
      {6,
       "<< /Type /Annot /Subtype /Widget /FT /Tx /T (Name) /V (Bob) /DA (/F1 10 Tf 0 g) /Rect [10 "
       "40 110 60] /P 3 "
       "0 R /AP << /N 12 0 R >> >>"},
      {12, stream_object("/Tx BMC BT /F1 10 Tf 2 5 Td (Bob) Tj ET EMC",
                         "/Type /XObject /Subtype /Form /BBox [0 0 100 20] /Resources << /Font << "
                         "/F1 10 0 R >> >>")}};
  const std::map<int, std::string> new_field = {
      {1, form_with_12},
      {3, page_with(" 12 0 R")},
      {12,
       "<< /Type /Annot /Subtype /Widget /FT /Tx /T (Amount) /V (7777) /Rect [0 100 200 200] /P 3 "
       "0 R /AP << /N "
       "13 0 R >> >>"},
      {13, over_page}};
  const std::map<int, std::string> signature_field = {
      {1, form_with_12},
      {3, page_with(" 12 0 R")},
      {12,
       "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Witness) /Rect [0 0 200 200] /P 3 0 R /AP << "
       "/N 13 0 R >> "
       ">>"},
      {13, over_page}};
  struct Case {
    const char* what;
    int level;
    const std::map<int, std::string>& objects;
    ValidationStatus status;
    std::vector<std::string> categories;
  };
  const std::vector<Case> cases = {
      {"a comment over the page at level 3", 3, comment, ValidationStatus::Valid, {"comments"}},
      {"a comment over the page at level 2", 2, comment, ValidationStatus::Invalid, {"comments"}},
      {"a comment over the page at level 1", 1, comment, ValidationStatus::Invalid, {"comments"}},
      {"a fill at level 1", 1, fill, ValidationStatus::Invalid, {"form fill"}},
      {"a fill at level 2", 2, fill, ValidationStatus::Valid, {"form fill"}},
      {"a new field at level 2", 2, new_field, ValidationStatus::Invalid, {"new form fields"}},
      {"a new field at level 3", 3, new_field, ValidationStatus::Invalid, {"new form fields"}},
      {"a signature field drawn on the page at level 2",
       2,
       signature_field,
       ValidationStatus::Invalid,
       {}},
  };
  const base_testing::TempDir directory("sign-levels");
  std::map<int, AttackBase> bases;
  for (const int level : {1, 2, 3}) bases.emplace(level, signed_attack_base(true, false, level));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const AttackBase& base = bases.at(c.level);
    const std::string file = sign_testing::append(base.file, c.objects);
    const auto path = directory.path() / "level.pdf";
    std::ofstream(path, std::ios::binary) << file;
    const std::string theirs =
        base_testing::run_command("pdfsig " + base_testing::shell_quote(path.string()) + " 2>&1")
            .output;
    EXPECT_NE(theirs.find("Signature Validation: Signature is Valid."), std::string::npos)
        << theirs;
    const auto reports = validate_with(file, base.trust);
    ASSERT_FALSE(reports.empty());
    EXPECT_TRUE(reports[0].certification);
    EXPECT_EQ(reports[0].certification_permission, c.level);
    std::string said;
    for (const auto& e : reports[0].explanations) said += e.text + "\n";
    EXPECT_EQ(reports[0].status, c.status) << said;
    if (!c.categories.empty()) EXPECT_EQ(reports[0].changes.categories, c.categories) << said;
  }
}

// A page template of the certified document made its second page since,
// as a form that grows a page of rows does: level 2 permits it, level 1
// does not, and a template drawn anew as it is placed stays pages added.
// pdfsig checks the digest only and calls all of them valid; pdftotext
// shows the template's text on the new page.
TEST(ValidateSignatures, APageMadeFromATemplateKeepsALevelTwoCertification) {
  TOLVANESK_REQUIRE_PROGRAM("pdfsig");
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  const std::string catalog_start =
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 6 0 R] /SigFlags 3 >> /OCProperties << /OCGs "
      "[7 0 R] /D << /OFF [7 0 R] >> >> /Perms << /DocMDP 5 0 R >> ";
  const std::string template_page =
      "<< /Type /Page /MediaBox [0 0 200 200] /Contents 13 0 R /Resources << /Font << /F1 10 0 R >> >> ";
  const auto with_template = [&](std::vector<std::string>& bodies) {
    bodies[0] = catalog_start + "/Names << /Templates << /Names [(Annex) 12 0 R] >> >> >>";
    bodies.push_back(template_page + ">>");
    bodies.push_back(stream_object("BT /F1 12 Tf 10 150 Td (Annex rows) Tj ET"));
  };
  const std::map<int, std::string> made = {
      {1, catalog_start + "/Names << /Templates << /Names [] >> /Pages << /Names [(Annex) 12 0 R] >> >> >>"},
      {2, "<< /Type /Pages /Kids [3 0 R 12 0 R] /Count 2 >>"},
      {12, template_page + "/Parent 2 0 R >>"}};
  std::map<int, std::string> redrawn = made;
  redrawn[12] = "<< /Type /Page /MediaBox [0 0 200 200] /Contents 8 0 R /Resources << /Font << /F1 10 0 R >> >> "
                "/Parent 2 0 R >>";
  struct Case {
    const char* what;
    int level;
    const std::map<int, std::string>& objects;
    ValidationStatus status;
    std::vector<std::string> categories;
    const char* second_page;  // what pdftotext shows on the page added
  };
  const Case cases[] = {
      {"level 2", 2, made, ValidationStatus::Valid, {"pages made from page templates"}, "Annex rows"},
      {"level 1", 1, made, ValidationStatus::Invalid, {"document structure", "pages added or removed", "page content"},
       "Annex rows"},
      {"level 2, drawn anew", 2, redrawn, ValidationStatus::Invalid,
       {"document structure", "pages added or removed", "page content"}, "Pay 100"},
  };
  const base_testing::TempDir directory("sign-templates");
  const auto judged = [&](const std::string& file, const std::string& command, const std::string& after = "") {
    const auto path = directory.path() / "template.pdf";
    std::ofstream(path, std::ios::binary) << file;
    return base_testing::run_command(command + " " + base_testing::shell_quote(path.string()) + after + " 2>&1")
        .output;
  };
  std::map<int, AttackBase> bases;
  for (const int level : {1, 2}) bases.emplace(level, signed_attack_base(true, false, level, "", with_template));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const AttackBase& base = bases.at(c.level);
    ASSERT_EQ(validate_with(base.file, base.trust)[0].status, ValidationStatus::Valid);
    const std::string file = sign_testing::append(base.file, c.objects);
    EXPECT_NE(judged(file, "pdfsig").find("Signature Validation: Signature is Valid."), std::string::npos);
    EXPECT_NE(judged(file, "pdftotext -q -f 2 -l 2", " -").find(c.second_page), std::string::npos);
    const auto reports = validate_with(file, base.trust);
    ASSERT_FALSE(reports.empty());
    std::string said;
    for (const auto& e : reports[0].explanations) said += e.text + "\n";
    EXPECT_EQ(reports[0].status, c.status) << said;
    EXPECT_EQ(reports[0].changes.categories, c.categories) << said;
  }
}

// One document's signature pasted into another by the same signer: its
// value alone into the other's dictionary, or its value with its byte
// range. OpenSSL finds the value does not verify over the bytes it now
// stands in, and pdfsig finds the digest broken; nothing here is valid.
TEST(ValidateSignatures, ASignatureCopiedFromAnotherDocumentSignsNothingThere) {
  TOLVANESK_REQUIRE_PROGRAM("pdfsig");
  const AttackBase from = signed_attack_base(false);
  AttackBase to = signed_attack_base(false, true);
  // The same signer, so that only the bytes can tell the copy.
  to.file = fill_contents(to.file, to.gap_start, to.gap_end, [&](const std::string& bytes) {
    return sign_testing::cms_signed_by({{from.certificate.get(), from.key.get()}}, bytes);
  });
  ASSERT_EQ(validate_with(to.file, from.trust)[0].status, ValidationStatus::Valid);
  const std::string value = from.file.substr(from.gap_start, from.gap_end - from.gap_start);
  const auto range_of = [](const std::string& file) {
    const std::size_t at = file.find("/ByteRange [");
    return file.substr(at, file.find(']', at) + 1 - at);
  };
  std::string value_only = to.file;
  value_only.replace(to.gap_start, to.gap_end - to.gap_start, value);
  std::string with_range = value_only;
  with_range.replace(with_range.find(range_of(to.file)), range_of(to.file).size(),
                     range_of(from.file));
  const std::optional<std::string> der =
      sign::decode_hex_contents(std::string_view(value).substr(1, value.size() - 2));
  ASSERT_TRUE(der);
  const sign_testing::Octets cms(der->begin(), der->end());
  EXPECT_TRUE(sign_testing::openssl_verifies_cms(
      cms, from.file.substr(0, from.gap_start) + from.file.substr(from.gap_end)));
  EXPECT_FALSE(sign_testing::openssl_verifies_cms(
      cms, value_only.substr(0, to.gap_start) + value_only.substr(to.gap_end)));
  const base_testing::TempDir directory("sign-copied");
  for (const auto& [what, file] :
       {std::pair{"the value", &value_only}, std::pair{"the value and its range", &with_range}}) {
    SCOPED_TRACE(what);
    const auto path = directory.path() / "copied.pdf";
    std::ofstream(path, std::ios::binary) << *file;
    const std::string theirs =
        base_testing::run_command("pdfsig " + base_testing::shell_quote(path.string()) + " 2>&1")
            .output;
    EXPECT_EQ(theirs.find("Signature is Valid."), std::string::npos) << theirs;
    const auto reports = validate_with(*file, from.trust);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].status, ValidationStatus::Invalid);
  }
}

namespace {

// The certificate with the extensions given (names and values as OpenSSL's
// configuration writes them) added, signed again by the issuer's key.
void extend(X509* certificate, const std::vector<std::pair<std::string, std::string>>& extensions,
            X509* issuer, EVP_PKEY* issuer_key) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  for (const auto& [name, value] : extensions) {
    X509_EXTENSION* extension = X509V3_EXT_nconf(nullptr, &context, name.c_str(), value.c_str());
    ASSERT_NE(extension, nullptr) << name << " = " << value;
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
  }
  X509_sign(certificate, issuer_key, EVP_sha256());
}

}  // namespace

// A certificate vouches for the one below only within what it allows, and
// the signer's own certificate only for what it is issued for: an issuer
// whose name constraints leave the signer's name out, whose path length
// the chain exceeds, that is no CA (basic constraints without CA, or a key
// usage without keyCertSign) or that carries a critical extension unknown
// to the validator vouches for nothing, and the report says which and why;
// a signer's certificate without digital signature or non-repudiation, with
// an unknown critical extension, or valid only after its signing time does
// not leave the signature valid; a self-signed certificate under the name
// of the trusted root, or one naming the root as its issuer that the root
// did not sign, is not the root's. The signer is the certificate that the
// SignerInfo names, whatever else of its key the container carries. Each is
// judged by OpenSSL's CMS verification against the same root.
TEST(ValidateSignatures, ACertificateVouchesOnlyForWhatItAllows) {
  using namespace sign_testing;
  const Key root_key = ec_key("P-256");
  const Key intermediate_key = ec_key("P-256");
  const Key key = ec_key("P-256");
  const Key authority_key = ec_key("P-256");
  const Key false_root_key = ec_key("P-256");
  const std::string not_permitted_names =
      "The certificate of Intermediate does not permit the names of the certificates below it "
      "(name constraints), so it is not used to vouch for Signer.";
  const std::string too_long =
      "The certificate of Root does not allow this many CA certificates below it (path length), so "
      "it is not used to vouch for Intermediate.";
  const std::string not_a_ca =
      "The certificate of Intermediate is not a CA certificate that may issue certificates, so it "
      "is not used to vouch for Signer.";
  const std::string unknown_issuer_extension =
      "The certificate of Intermediate has critical extensions Varnosta does not recognize, so it "
      "is not used to vouch for Signer.";
  const std::string identity_valid = "The signer's identity is valid.";
  const std::string identity_unknown =
      "The signer's identity is unknown because it has not been included in your list of trusted "
      "certificates and none of its parent certificates are trusted certificates.";
  using Extensions = std::vector<std::pair<std::string, std::string>>;
  struct Row {
    const char* what;
    Extensions intermediate;  // none: the root issues the signer
    Extensions signer;
    const char* root_path_length = nullptr;
    bool intermediate_ca = true;
    long not_before = -3600;  // the signer's, seconds from now
    ValidationStatus status = ValidationStatus::Valid;
    std::string sentence = identity_valid;
    bool openssl = true;
    // How the signer's certificate is made instead: "self-signed as root",
    // "under a false root", "issued as root", "twin", "named beside
    // another", "naming another".
    std::string forged = "";
    std::string signer_name = "Signer";
    long claimed = 0;      // the signed signing time, seconds from now, when not OpenSSL's own
    bool stamped = false;  // a timestamp of a trusted authority on the value
    // Whether `openssl verify` takes the signer's certificate under the
    // root (through the intermediate); not asked when absent.
    std::optional<bool> path = std::nullopt;
  };
  // RFC 5280 (4.2) allows one instance of an extension: of two, one reader
  // takes the first and another the last.
  const std::string written_twice =
      "(malformed data: the certificate has the extension 2.5.29.{} more than once)";
  const Row rows[] = {
      {"a chain through an intermediate", {{"subjectKeyIdentifier", "hash"}}, {}, nullptr, true,
       -3600, ValidationStatus::Valid, identity_valid, true, "", "Signer", 0, false, true},
      {"a signer's key usage written twice, the last one allowing signatures",
       {},
       {{"keyUsage", "critical,keyEncipherment"}, {"keyUsage", "critical,digitalSignature"}},
       nullptr, true, -3600, ValidationStatus::Invalid,
       "The signer's certificate is in the signature but could not be read " +
           fmt::format(fmt::runtime(written_twice), 15) + ", so the signature could not be verified.",
       false, "", "", 0, false, false},
      {"an intermediate's basic constraints written twice, the last one making it a CA",
       {{"basicConstraints", "critical,CA:FALSE"},
        {"basicConstraints", "critical,CA:TRUE"},
        {"keyUsage", "critical,keyCertSign"}},
       {}, nullptr, false, -3600, ValidationStatus::Unknown,
       "A certificate in the signature names the issuer of Signer, but it could not be read " +
           fmt::format(fmt::runtime(written_twice), 19) + ", so it is not used to vouch for it.",
       false, "", "Signer", 0, false, false},
      {"the signer's name outside the issuer's name constraints",
       {{"nameConstraints", "critical,permitted;DNS:good.example"}},
       {{"subjectAltName", "DNS:pay.evil.example"}}, nullptr, true, -3600,
       ValidationStatus::Unknown, not_permitted_names, false},
      {"the signer's name inside them",
       {{"nameConstraints", "critical,permitted;DNS:good.example"}},
       {{"subjectAltName", "DNS:pay.good.example"}}},
      {"a path longer than the root allows", {{"subjectKeyIdentifier", "hash"}}, {}, "0", true,
       -3600, ValidationStatus::Unknown, too_long, false},
      {"an intermediate whose basic constraints deny it is a CA",
       {{"basicConstraints", "critical,CA:FALSE"}, {"keyUsage", "critical,keyCertSign"}}, {},
       nullptr, false, -3600, ValidationStatus::Unknown, not_a_ca, false},
      {"an intermediate whose key usage has no keyCertSign",
       {{"basicConstraints", "critical,CA:TRUE"}, {"keyUsage", "critical,digitalSignature"}}, {},
       nullptr, false, -3600, ValidationStatus::Unknown, not_a_ca, false},
      {"an intermediate with an unknown critical extension",
       {{"1.3.6.1.4.1.55555.1", "critical,DER:05:00"}}, {}, nullptr, true, -3600,
       ValidationStatus::Unknown, unknown_issuer_extension, false},
      {"a signer's key usage without signing",
       {},
       {{"keyUsage", "critical,keyEncipherment,dataEncipherment"}}, nullptr, true, -3600,
       ValidationStatus::Unknown,
       "The signer's certificate does not allow digital signatures (its key usage has neither "
       "digital signature nor non-repudiation).",
       false},
      {"a signer's key usage of non-repudiation alone", {}, {{"keyUsage", "critical,nonRepudiation"}}},
      {"a signer's extended key usage for servers alone",
       {},
       {{"extendedKeyUsage", "serverAuth"}}, nullptr, true, -3600, ValidationStatus::Unknown,
       "The signer's certificate is not issued for signing documents (its extended key usage has "
       "no document-signing purpose).",
       false},
      {"a signer's unknown critical extension",
       {},
       {{"1.3.6.1.4.1.55555.2", "critical,DER:05:00"}}, nullptr, true, -3600,
       ValidationStatus::Unknown,
       "The signer's certificate has critical extensions Varnosta does not recognize "
       "(1.3.6.1.4.1.55555.2).",
       false},
      {"a signer's certificate valid only after its signing time", {}, {}, nullptr, true, 3600,
       ValidationStatus::Unknown, "The signer's certificate was not valid at the time of signing.",
       false},
      // OpenSSL judges the certificate at the present time only.
      {"a signing time claimed before the certificate began", {}, {}, nullptr, true, -3600,
       ValidationStatus::Unknown, "The signer's certificate was not valid at the time of signing.",
       true, "", "Signer", -7200},
      // The timestamp proves the time; the claim before it is the signer's clock.
      {"the same claim under a timestamp while the certificate is valid", {}, {}, nullptr, true,
       -3600, ValidationStatus::Valid, identity_valid, true, "", "Signer", -7200, true},
      {"a self-signed signer under the root's name", {}, {}, nullptr, true, -3600,
       ValidationStatus::Unknown, identity_unknown, false, "self-signed as root", "Root"},
      {"a signer under a self-signed certificate of the root's name", {}, {}, nullptr, true,
       -3600, ValidationStatus::Unknown, identity_unknown, false, "under a false root"},
      {"a signer naming the root as its issuer, signed by itself", {}, {}, nullptr, true, -3600,
       ValidationStatus::Unknown, identity_unknown, false, "issued as root"},
      {"another certificate of the key beside the signer's", {}, {}, nullptr, true, -3600,
       ValidationStatus::Valid, identity_valid, true, "named beside another"},
      // The bag is not signed: anyone may put there a certificate of the
      // signer's issuer and serial with another key, and have it sort first.
      // OpenSSL takes the first it finds and calls the value false.
      {"a certificate of another key under the signer's issuer and serial", {}, {}, nullptr, true,
       -3600, ValidationStatus::Valid, identity_valid, false, "twin"},
      {"the SignerInfo naming another certificate of the key", {}, {}, nullptr, true, -3600,
       ValidationStatus::Unknown, identity_unknown, false, "naming another", "Impostor"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const Certificate root =
        make_certificate(root_key.get(), "Root", 1, nullptr, nullptr, true, row.root_path_length);
    const std::vector<sign::X509Certificate> trust = {parsed(root.get())};
    Certificate intermediate;
    if (!row.intermediate.empty()) {
      intermediate = make_certificate(intermediate_key.get(), "Intermediate", 5, root.get(),
                                      root_key.get(), row.intermediate_ca);
      extend(intermediate.get(), row.intermediate, root.get(), root_key.get());
    }
    X509* issuer = intermediate ? intermediate.get() : root.get();
    EVP_PKEY* issuer_key = intermediate ? intermediate_key.get() : root_key.get();
    Certificate signer = make_certificate(key.get(), "Signer", 9, issuer, issuer_key);
    X509_gmtime_adj(X509_getm_notBefore(signer.get()), row.not_before);
    extend(signer.get(), row.signer, issuer, issuer_key);
    // Another key's self-signed CA certificate under the root's name.
    const Certificate false_root =
        make_certificate(false_root_key.get(), "Root", 1, nullptr, nullptr, true);
    // Another key's certificate that names the signer's issuer and serial
    // (its short name sorts it before the signer's in the container's set).
    const Certificate twin = make_certificate(false_root_key.get(), "CEO", 9, issuer, false_root_key.get());
    // A self-signed certificate of the key, under the name of "Impostor".
    const Certificate impostor = make_certificate(key.get(), "Impostor", 9);
    std::vector<X509*> extra;
    if (intermediate) extra.push_back(intermediate.get());
    X509* named = signer.get();
    if (row.forged == "self-signed as root") {
      signer = make_certificate(key.get(), "Root", 1);
      named = signer.get();
    } else if (row.forged == "under a false root") {
      extra.push_back(false_root.get());
      signer = make_certificate(key.get(), "Signer", 9, false_root.get(), false_root_key.get());
      named = signer.get();
    } else if (row.forged == "issued as root") {
      X509_set_issuer_name(signer.get(), X509_get_subject_name(root.get()));
      X509_sign(signer.get(), key.get(), EVP_sha256());
    } else if (row.forged == "twin") {
      extra.push_back(twin.get());
    } else if (row.forged == "named beside another") {
      extra.push_back(impostor.get());
    } else if (row.forged == "naming another") {
      extra.push_back(signer.get());
      named = impostor.get();
    }
    const Certificate authority =
        timestamping_certificate(authority_key.get(), "Time Authority", root.get(), root_key.get());
    bool openssl = false;
    const std::string file = signed_by([&](const std::string& bytes) {
      const Octets der = cms_signed_by(
          {{named, key.get()}}, bytes, extra,
          [&](CMS_ContentInfo* cms) {
            if (row.stamped) add_timestamp(cms, authority.get(), authority_key.get(), authority.get());
          },
          0, [&](CMS_SignerInfo* info) {
            if (row.claimed == 0) return;
            ASN1_TIME* at = X509_gmtime_adj(nullptr, row.claimed);
            EXPECT_EQ(CMS_signed_add1_attr_by_NID(info, NID_pkcs9_signingTime, at->type, at, -1), 1);
            ASN1_TIME_free(at);
          });
      openssl = openssl_verifies_cms(der, bytes, root.get());
      return der;
    });
    EXPECT_EQ(openssl, row.openssl) << "the judge";
    const auto reports = validate_with(file, trust);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].status, row.status);
    EXPECT_EQ(reports[0].signer_name.value_or(""), row.signer_name);
    EXPECT_EQ(reports[0].trusted_time.has_value(), row.stamped);
    if (row.path) {
      TOLVANESK_REQUIRE_PROGRAM("openssl");
      const base_testing::TempDir directory("sign-verify-path");
      const auto pem = [&](X509* certificate, const char* name) {
        const auto path = directory / name;
        BIO* out = BIO_new_file(path.c_str(), "w");
        EXPECT_EQ(PEM_write_bio_X509(out, certificate), 1);
        BIO_free(out);
        return base_testing::shell_quote(path.string());
      };
      const std::string command =
          "openssl verify -CAfile " + pem(root.get(), "root.pem") +
          (intermediate ? " -untrusted " + pem(intermediate.get(), "intermediate.pem") : "") + " " +
          pem(signer.get(), "signer.pem") + " 2>&1";
      const auto judged = base_testing::run_command(command);
      EXPECT_EQ(judged.status == 0, *row.path) << judged.output;
    }
    if (row.claimed != 0) {
      ASSERT_TRUE(reports[0].signing_time.has_value());
      EXPECT_TRUE(*reports[0].signing_time < sign_testing::utc(row.not_before)) << "the claim read";
    }
    std::vector<std::string> said;
    for (const sign::Explanation& e : reports[0].explanations) said.push_back(e.text);
    EXPECT_EQ(std::ranges::count(said, row.sentence), 1) << testing::PrintToString(said);
  }
}


// A signature's value proves only what its own algorithm makes of the
// signed attributes: an RSA-PSS value whose parameters state another salt
// length or mask hash than the signer used, an ECDSA value of a key on
// another curve than the certificate's, or a message digest computed with
// another hash than the SignerInfo names, is not the certificate's
// signature of the document. Parameters that name the hash the signer used
// verify. Judged by OpenSSL's CMS verification of the same bytes and by
// pdfsig.
TEST(ValidateSignatures, AValueVerifiesOnlyUnderTheAlgorithmItStates) {
  TOLVANESK_REQUIRE_PROGRAM("pdfsig");
  using namespace sign_testing;
  const Key rsa = rsa_key(2048);
  const Certificate rsa_signer = make_certificate(rsa.get(), "Signer", 9);
  const Key p256 = ec_key("P-256");
  const Key p384 = ec_key("P-384");
  const Certificate p256_signer = make_certificate(p256.get(), "Signer", 9);
  const Certificate p384_signer = make_certificate(p384.get(), "Signer", 9);
  const auto with_hash = [](std::string_view dotted) { return seq({oid(dotted), null()}); };
  const std::string sha256 = "2.16.840.1.101.3.4.2.1";
  const std::string sha512 = "2.16.840.1.101.3.4.2.3";
  // RSASSA-PSS-params: the hash, MGF1 over its hash, and the salt length.
  const auto pss = [&](const std::string& hash, const std::string& mask, std::uint8_t salt) {
    return seq({explicit_tag(0, {with_hash(hash)}),
                explicit_tag(1, {seq({oid("1.2.840.113549.1.1.8"), with_hash(mask)})}),
                explicit_tag(2, {integer({salt})})});
  };
  const std::string corrupt =
      "The signature value does not match the signer's certificate: the signature is corrupt.";
  const std::string altered =
      "The document has been altered or corrupted since the signature was applied.";
  struct Row {
    const char* what;
    std::optional<Octets> pss;  // the parameters written, for an RSA-PSS value of salt 32
    X509* certificate = nullptr;  // the ECDSA value's certificate, made by the P-384 key
    const EVP_MD* message_digest = nullptr;  // the message digest's hash, when not SHA-256
    ValidationStatus status = ValidationStatus::Unknown;  // self-signed: unknown at best
    std::string last = "";                                // the last sentence, when invalid
    bool openssl = true;
    std::string algorithm = "RSA 2048-bit with SHA-256";  // what made it, when it verifies
    bool named_sha512 = false;  // an RSA value of SHA-256 named sha512WithRSAEncryption
    std::optional<bool> pdfsig = {};  // pdfsig's finding of the value, where not OpenSSL's
  };
  const Row rows[] = {
      {"RSA-PSS parameters as signed", pss(sha256, sha256, 32)},
      {"RSA-PSS parameters of another salt length", pss(sha256, sha256, 20), nullptr, nullptr,
       ValidationStatus::Invalid, corrupt, false},
      // The value holds under the SignerInfo's hash, which the parameters
      // do not state: RFC 4056 asks the same hash of both, and OpenSSL and
      // pdfsig refuse the pair.
      {"RSA-PSS parameters of another hash", pss(sha512, sha256, 32), nullptr, nullptr,
       ValidationStatus::Invalid,
       "The signature could not be checked (malformed data: CMS: the RSA-PSS parameters name "
       "another hash than the digest algorithm).",
       false},
      // A DigestInfo names the hash it was made with: the value holds under
      // the SignerInfo's, as OpenSSL finds, and the report names that one
      // (pdfsig hashes with the signature algorithm's alone).
      {"PKCS #1 v1.5 named with SHA-512, made with SHA-256", std::nullopt, nullptr, nullptr,
       ValidationStatus::Unknown, "", true, "RSA 2048-bit with SHA-256", true, false},
      {"RSA-PSS parameters of another mask hash", pss(sha256, sha512, 32), nullptr, nullptr,
       ValidationStatus::Invalid, corrupt, false},
      {"ECDSA by a P-384 key, its certificate's", std::nullopt, p384_signer.get(), nullptr,
       ValidationStatus::Unknown, "", true, "ECDSA P-384 with SHA-256"},
      {"ECDSA by a P-384 key, a P-256 certificate", std::nullopt, p256_signer.get(), nullptr,
       ValidationStatus::Invalid, corrupt, false},
      {"a message digest of SHA-512 under SHA-256", std::nullopt, p384_signer.get(), EVP_sha512(),
       ValidationStatus::Invalid, altered, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    bool openssl = false;
    const std::string file = signed_by([&](const std::string& bytes) {
      Octets der;
      if (row.named_sha512) {
        der = cms_signed_by({{rsa_signer.get(), rsa.get()}}, bytes, {}, [](CMS_ContentInfo* cms) {
          CMS_SignerInfo* info = sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(cms), 0);
          X509_ALGOR* algorithm = nullptr;
          CMS_SignerInfo_get0_algs(info, nullptr, nullptr, nullptr, &algorithm);
          X509_ALGOR_set0(algorithm, OBJ_nid2obj(NID_sha512WithRSAEncryption), V_ASN1_NULL, nullptr);
        });
      } else if (row.pss) {
        der = cms_signed_by(
            {{rsa_signer.get(), rsa.get()}}, bytes, {},
            [&](CMS_ContentInfo* cms) {
              CMS_SignerInfo* info = sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(cms), 0);
              X509_ALGOR* algorithm = nullptr;
              CMS_SignerInfo_get0_algs(info, nullptr, nullptr, nullptr, &algorithm);
              ASN1_STRING* parameters = ASN1_STRING_new();
              ASN1_STRING_set(parameters, row.pss->data(), static_cast<int>(row.pss->size()));
              X509_ALGOR_set0(algorithm, OBJ_nid2obj(NID_rsassaPss), V_ASN1_SEQUENCE, parameters);
            },
            CMS_KEY_PARAM, [](CMS_SignerInfo* info) {
              EVP_PKEY_CTX* context = CMS_SignerInfo_get0_pkey_ctx(info);
              EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_PSS_PADDING);
              EVP_PKEY_CTX_set_rsa_pss_saltlen(context, 32);
              EVP_PKEY_CTX_set_rsa_mgf1_md(context, EVP_sha256());
            });
      } else {
        const EVP_MD* hash = row.message_digest != nullptr ? row.message_digest : EVP_sha256();
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_Digest(bytes.data(), bytes.size(), digest, &length, hash, nullptr);
        const Octets content_type = seq({oid("1.2.840.113549.1.9.3"), set({oid("1.2.840.113549.1.7.1")})});
        const Octets message_digest =
            seq({oid("1.2.840.113549.1.9.4"), set({octets(Octets(digest, digest + length))})});
        der = hand_signed(p384.get(), row.certificate, bytes,
                          [&](const Octets&) { return std::vector{content_type, message_digest}; });
      }
      openssl = openssl_verifies_cms(der, bytes);
      return der;
    });
    EXPECT_EQ(openssl, row.openssl) << "the judge";
    const auto reports = validate(file);
    ASSERT_EQ(reports.size(), 1u);
    ASSERT_FALSE(reports[0].explanations.empty());
    EXPECT_EQ(reports[0].status, row.status) << reports[0].explanations.back().text;
    if (!row.last.empty()) EXPECT_EQ(reports[0].explanations.back().text, row.last);
    if (row.status != ValidationStatus::Invalid) EXPECT_EQ(reports[0].algorithm, row.algorithm);
    const base_testing::TempDir directory("sign-algorithms");
    const auto path = directory.path() / "signed.pdf";
    std::ofstream(path, std::ios::binary) << file;
    const auto judged =
        base_testing::run_command("pdfsig " + base_testing::shell_quote(path.string()) + " 2>&1");
    EXPECT_EQ(judged.output.find("Signature Validation: Signature is Valid.") != std::string::npos,
              row.pdfsig.value_or(row.openssl))
        << judged.output;
  }
}
