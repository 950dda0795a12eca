#include "sign/revocation.hpp"

#include "sign/der_reader.hpp"
#include "sign/signature_report.hpp"
#include "sign/validate_signatures.hpp"

#include "openssl_keys.hpp"
#include "pdf_testing/small_pdf.hpp"
#include "revocation_evidence.hpp"

#include <openssl/ocsp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace pdf = varnosta::pdf;
namespace sign = varnosta::sign;
using sign_testing::Certificate;
using sign_testing::make_certificate;
using sign_testing::responder_certificate;
using sign_testing::utc;
using sign_testing::NamePtr;
using sign_testing::common_name;
using sign_testing::utf8_ca;
using sign_testing::issued_as;

sign::X509Certificate parsed(X509* certificate) {
  auto read = sign::parse_certificate(sign_testing::certificate_der(certificate));
  EXPECT_TRUE(read) << read.error().text();
  return read.value_or(sign::X509Certificate{});
}

// OpenSSL's reading of an OCSP response now: whether it verifies under the
// trusted CA (its signer the CA, or a responder the CA certified for OCSP
// signing) and says the certificate, under that CA, good and current.
bool openssl_finds_good(const std::string& der, X509* certificate, X509* ca) {
  const unsigned char* at = reinterpret_cast<const unsigned char*>(der.data());
  OCSP_RESPONSE* response = d2i_OCSP_RESPONSE(nullptr, &at, static_cast<long>(der.size()));
  OCSP_BASICRESP* basic = response != nullptr ? OCSP_response_get1_basic(response) : nullptr;
  bool good = false;
  if (basic != nullptr) {
    X509_STORE* store = X509_STORE_new();
    X509_STORE_add_cert(store, ca);
    X509_VERIFY_PARAM_set_auth_level(X509_STORE_get0_param(store), 1);
    STACK_OF(X509)* issuers = sk_X509_new_null();
    sk_X509_push(issuers, ca);
    OCSP_CERTID* id = OCSP_cert_to_id(EVP_sha1(), certificate, ca);
    int status = -1;
    int reason = 0;
    ASN1_GENERALIZEDTIME* revoked = nullptr;
    ASN1_GENERALIZEDTIME* this_update = nullptr;
    ASN1_GENERALIZEDTIME* next_update = nullptr;
    good = OCSP_basic_verify(basic, issuers, store, 0) == 1 &&
           OCSP_resp_find_status(basic, id, &status, &reason, &revoked, &this_update,
                                 &next_update) == 1 &&
           status == V_OCSP_CERTSTATUS_GOOD &&
           OCSP_check_validity(this_update, next_update, 0, -1) == 1;
    OCSP_CERTID_free(id);
    sk_X509_free(issuers);
    X509_STORE_free(store);
    OCSP_BASICRESP_free(basic);
  }
  OCSP_RESPONSE_free(response);
  return good;
}

// A good OCSP response in the security store proves the signer's standing
// only when the signer's issuer made it, itself or through a responder it
// certified that is valid at the time: made with the signer's own key, for
// a signer whose issuer is not at hand (its chain is itself) or for a
// self-signed one, or by an expired responder, it is no evidence and no
// sentence says not revoked. Without a next update the answer holds up to
// the time the response was made, not years after. When the signing time
// is only claimed, the answer must also speak for the time of the
// validation, through a responder still valid then. An answer on another
// certificate (another serial, another issuer's key under the issuer's
// name), one signed by a certificate of the issuer not issued for OCSP
// signing, by another CA's responder, by a responder whose certificate
// holds an extension twice or whose RSA key is shorter than 1024 bits
// (which OpenSSL at security level 1 refuses too),
// and one not current at the time
// (made after it, or past its next update) is no evidence either; those
// rows are judged by OpenSSL's verification of the response and of its
// status now.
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
  const Certificate other_issued =
      make_certificate(signer_key.get(), "Signer", 4, ca.get(), ca_key.get());
  const sign_testing::Key impostor_key = sign_testing::ec_key("P-256");
  const Certificate impostor =
      make_certificate(impostor_key.get(), "Issuing CA", 1, nullptr, nullptr, true);
  const Certificate not_for_ocsp =
      make_certificate(responder_key.get(), "OCSP Responder", 8, ca.get(), ca_key.get());
  const Certificate other_ca_responder =
      responder_certificate(responder_key.get(), impostor.get(), impostor_key.get(), -day, 7 * day);
  const sign_testing::Key breakable_key = sign_testing::rsa_key(512);
  const Certificate breakable_responder =
      responder_certificate(breakable_key.get(), ca.get(), ca_key.get(), -day, 7 * day);
  const sign_testing::Key short_key = sign_testing::rsa_key(1024);
  const Certificate short_responder =
      responder_certificate(short_key.get(), ca.get(), ca_key.get(), -day, 7 * day);
  // Its extended key usage written twice, the last one for OCSP signing: a
  // certificate that does not read (RFC 5280, 4.2).
  const Certificate twice = responder_certificate(responder_key.get(), ca.get(), ca_key.get(), -day, 7 * day);
  sign_testing::add_extension_first(twice.get(), NID_ext_key_usage, "serverAuth", ca.get(), ca_key.get());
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
    X509* named = nullptr;         // the certificate the answer names, when not the signer
    X509* named_issuer = nullptr;  // the issuer it names it under, when not the issuer given
    bool judged_by_openssl = false;
  };
  const std::vector<Row> rows = {
      {"by the issuer", issued.get(), ca.get(), ca.get(), ca_key.get(), true},
      {"by its responder", issued.get(), ca.get(), responder.get(), responder_key.get(), true},
      {"by its expired responder", issued.get(), ca.get(), expired.get(), responder_key.get(),
       false},
      {"issuer not at hand", issued.get(), issued.get(), issued.get(), signer_key.get(), false},
      {"self-signed", self_signed.get(), self_signed.get(), self_signed.get(), signer_key.get(),
       false},
      {"no next update, before it was made", issued.get(), ca.get(), ca.get(), ca_key.get(), true,
       -2 * 3600, false, -3600},
      {"no next update, years after", issued.get(), ca.get(), ca.get(), ca_key.get(), false, -3600,
       false, 2000 * day},
      {"unproven, current at both times", issued.get(), ca.get(), short_lived.get(),
       responder_key.get(), true, -3600, true, 0, day},
      {"unproven, stale at the validation", issued.get(), ca.get(), ca.get(), ca_key.get(), false,
       -3600, true, 0, 30 * day},
      {"unproven, its responder expired at the validation", issued.get(), ca.get(),
       short_lived.get(), responder_key.get(), false, -3600, true, 0, 3 * day},
      {"judged: by the issuer", issued.get(), ca.get(), ca.get(), ca_key.get(), true, -3600, true,
       0, std::nullopt, nullptr, nullptr, true},
      {"judged: by its responder", issued.get(), ca.get(), responder.get(), responder_key.get(),
       true, -3600, true, 0, std::nullopt, nullptr, nullptr, true},
      {"on another serial", issued.get(), ca.get(), ca.get(), ca_key.get(), false, -3600, true, 0,
       std::nullopt, other_issued.get(), nullptr, true},
      {"on another key under the issuer's name", issued.get(), ca.get(), ca.get(), ca_key.get(),
       false, -3600, true, 0, std::nullopt, nullptr, impostor.get(), true},
      {"by the issuer's certificate not for OCSP signing", issued.get(), ca.get(),
       not_for_ocsp.get(), responder_key.get(), false, -3600, true, 0, std::nullopt, nullptr,
       nullptr, true},
      {"by another CA's responder", issued.get(), ca.get(), other_ca_responder.get(),
       responder_key.get(), false, -3600, true, 0, std::nullopt, nullptr, nullptr, true},
      {"by its responder of a 512-bit RSA key", issued.get(), ca.get(), breakable_responder.get(),
       breakable_key.get(), false, -3600, true, 0, std::nullopt, nullptr, nullptr, true},
      {"by its responder whose extended key usage is written twice", issued.get(), ca.get(),
       twice.get(), responder_key.get(), false, -3600, true, 0, std::nullopt, nullptr, nullptr,
       true},
      {"by its responder of a 1024-bit RSA key", issued.get(), ca.get(), short_responder.get(),
       short_key.get(), true, -3600, true, 0, std::nullopt, nullptr, nullptr, true},
      {"made after the time", issued.get(), ca.get(), ca.get(), ca_key.get(), false, 3600, true, 0,
       std::nullopt, nullptr, nullptr, true},
      {"past its next update", issued.get(), ca.get(), ca.get(), ca_key.get(), false, -3600, true,
       8 * day, std::nullopt},
  };
  for (const Row& row : rows) {
    const std::string response = sign_testing::ocsp_response(
        row.named != nullptr ? row.named : row.signer,
        row.named_issuer != nullptr ? row.named_issuer : row.issuer, row.responder,
        row.responder_key, row.this_update, row.next_update);
    if (row.judged_by_openssl)
      EXPECT_EQ(openssl_finds_good(response, row.signer, row.issuer), row.good) << row.name;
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

struct ListEntry {
  long serial;
  const X509_NAME* certificate_issuer = nullptr;  // its certificateIssuer, when it has one
};

using ListPtr = std::unique_ptr<X509_CRL, decltype(&X509_CRL_free)>;

// A list under the issuer name given, signed by the key, current from an
// hour ago for a week, its entries revoked half an hour ago in the order
// given, marked indirect in an issuingDistributionPoint when asked.
// `more` may add extensions before it is signed.
ListPtr revocation_list(const X509_NAME* issuer, EVP_PKEY* key,
                        const std::vector<ListEntry>& entries, bool indirect = false,
                        const std::function<void(X509_CRL*)>& more = {}) {
  ListPtr list(X509_CRL_new(), X509_CRL_free);
  X509_CRL_set_version(list.get(), 1);
  X509_CRL_set_issuer_name(list.get(), issuer);
  ASN1_TIME* last = X509_gmtime_adj(nullptr, -3600);
  ASN1_TIME* next = X509_gmtime_adj(nullptr, 7 * 24 * 3600);
  ASN1_TIME* date = X509_gmtime_adj(nullptr, -1800);
  X509_CRL_set1_lastUpdate(list.get(), last);
  X509_CRL_set1_nextUpdate(list.get(), next);
  for (const ListEntry& e : entries) {
    X509_REVOKED* entry = X509_REVOKED_new();
    ASN1_INTEGER* number = ASN1_INTEGER_new();
    ASN1_INTEGER_set(number, e.serial);
    X509_REVOKED_set_serialNumber(entry, number);
    ASN1_INTEGER_free(number);
    X509_REVOKED_set_revocationDate(entry, date);
    if (e.certificate_issuer != nullptr) {
      GENERAL_NAMES* names = GENERAL_NAMES_new();
      GENERAL_NAME* name = GENERAL_NAME_new();
      GENERAL_NAME_set0_value(name, GEN_DIRNAME, X509_NAME_dup(e.certificate_issuer));
      sk_GENERAL_NAME_push(names, name);
      EXPECT_EQ(X509_REVOKED_add1_ext_i2d(entry, NID_certificate_issuer, names, 1, 0), 1);
      GENERAL_NAMES_free(names);
    }
    X509_CRL_add0_revoked(list.get(), entry);
  }
  if (indirect) {
    ISSUING_DIST_POINT* point = ISSUING_DIST_POINT_new();
    point->indirectCRL = 1;
    EXPECT_EQ(X509_CRL_add1_ext_i2d(list.get(), NID_issuing_distribution_point, point, 1, 0), 1);
    ISSUING_DIST_POINT_free(point);
  }
  if (more) more(list.get());
  EXPECT_GT(X509_CRL_sign(list.get(), key, EVP_sha256()), 0);
  ASN1_TIME_free(date);
  ASN1_TIME_free(next);
  ASN1_TIME_free(last);
  return list;
}

std::string list_der(X509_CRL* list) {
  unsigned char* der = nullptr;
  const int length = i2d_X509_CRL(list, &der);
  std::string out(reinterpret_cast<const char*>(der), static_cast<std::size_t>(std::max(length, 0)));
  OPENSSL_free(der);
  return out;
}

// openssl verify -crl_check's answer on the certificate under the trusted
// CA now, at security level 1 (80 bits of strength, so a CA's RSA key of
// 768 bits is refused), with the list read from its encoding as openssl
// reads a file: 0 when it verifies, else its error (X509_V_ERR_CERT_REVOKED
// when the list shows the certificate revoked).
int openssl_crl_check(X509* certificate, X509* ca, const std::string& der) {
  const unsigned char* at = reinterpret_cast<const unsigned char*>(der.data());
  const ListPtr list(d2i_X509_CRL(nullptr, &at, static_cast<long>(der.size())), X509_CRL_free);
  EXPECT_TRUE(list);
  if (!list) return -1;
  X509_STORE* store = X509_STORE_new();
  X509_STORE_add_cert(store, ca);
  X509_STORE_CTX* context = X509_STORE_CTX_new();
  X509_STORE_CTX_init(context, store, certificate, nullptr);
  X509_VERIFY_PARAM_set_auth_level(X509_STORE_CTX_get0_param(context), 1);
  STACK_OF(X509_CRL)* lists = sk_X509_CRL_new_null();
  sk_X509_CRL_push(lists, list.get());
  X509_STORE_CTX_set0_crls(context, lists);
  X509_STORE_CTX_set_flags(context, X509_V_FLAG_CRL_CHECK | X509_V_FLAG_EXTENDED_CRL_SUPPORT);
  const int error = X509_verify_cert(context) == 1 ? 0 : X509_STORE_CTX_get_error(context);
  X509_STORE_CTX_free(context);
  sk_X509_CRL_free(lists);
  X509_STORE_free(store);
  return error;
}

bool openssl_finds_revoked(X509* certificate, X509* ca, const std::string& der) {
  return openssl_crl_check(certificate, ca, der) == X509_V_ERR_CERT_REVOKED;
}

pdf::CosDocument with_evidence(const char* key, const std::string& item) {
  return varnosta::pdf_testing::open_text(varnosta::pdf_testing::make_pdf({
      std::string("<< /Type /Catalog /Pages 2 0 R /DSS << /") + key + " [3 0 R] >> >>",
      "<< /Type /Pages /Kids [] /Count 0 >>",
      "<< /Length " + std::to_string(item.size()) + " >>\nstream\n" + item + "\nendstream",
  }));
}

// A list whose extensions the validator does not act on still shows the
// certificates it names revoked, and never shows one good: one with a
// critical extension it does not know, and a delta list, which names only
// what changed since its base. OpenSSL uses neither (an unhandled critical
// extension; a delta without its base, unless deltas are asked for), so it
// finds no certificate good either: each row gives its error.
TEST(Revocation, AListsExtensionsNeverMakeACertificateGood) {
  const sign_testing::Key ca_key = sign_testing::ec_key("P-256");
  const sign_testing::Key signer_key = sign_testing::ec_key("P-256");
  const Certificate ca = utf8_ca(ca_key.get());
  const NamePtr utf8 = common_name(V_ASN1_UTF8STRING, "Issuing CA");
  const Certificate signer = issued_as(signer_key.get(), 10, ca.get(), ca_key.get(), utf8.get());
  const auto unknown_critical = [](X509_CRL* list) {
    ASN1_OBJECT* type = OBJ_txt2obj("1.3.6.1.4.1.99999.1", 1);
    ASN1_OCTET_STRING* value = ASN1_OCTET_STRING_new();
    const unsigned char null_value[] = {0x05, 0x00};
    ASN1_OCTET_STRING_set(value, null_value, sizeof null_value);
    X509_EXTENSION* extension = X509_EXTENSION_create_by_OBJ(nullptr, type, 1, value);
    EXPECT_EQ(X509_CRL_add_ext(list, extension, -1), 1);
    X509_EXTENSION_free(extension);
    ASN1_OCTET_STRING_free(value);
    ASN1_OBJECT_free(type);
  };
  const auto delta = [](X509_CRL* list) {
    ASN1_INTEGER* base = ASN1_INTEGER_new();
    ASN1_INTEGER_set(base, 1);
    EXPECT_EQ(X509_CRL_add1_ext_i2d(list, NID_delta_crl, base, 1, 0), 1);
    EXPECT_EQ(X509_CRL_add1_ext_i2d(list, NID_crl_number, base, 0, 0), 1);
    ASN1_INTEGER_free(base);
  };
  struct Row {
    const char* what;
    std::function<void(X509_CRL*)> more;
    long serial;
    sign::RevocationState state;
    int openssl;
  };
  const std::vector<Row> rows = {
      {"an unknown critical extension, the signer named", unknown_critical, 10,
       sign::RevocationState::Revoked, X509_V_ERR_UNHANDLED_CRITICAL_CRL_EXTENSION},
      {"an unknown critical extension, another named", unknown_critical, 11,
       sign::RevocationState::Neither, X509_V_ERR_UNHANDLED_CRITICAL_CRL_EXTENSION},
      {"a delta list, the signer named", delta, 10, sign::RevocationState::Revoked,
       X509_V_ERR_UNABLE_TO_GET_CRL},
      {"a delta list, another named", delta, 11, sign::RevocationState::Neither,
       X509_V_ERR_UNABLE_TO_GET_CRL},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const ListPtr list = revocation_list(utf8.get(), ca_key.get(), {{row.serial}}, false, row.more);
    const std::string der = list_der(list.get());
    EXPECT_EQ(openssl_crl_check(signer.get(), ca.get(), der), row.openssl)
        << X509_verify_cert_error_string(openssl_crl_check(signer.get(), ca.get(), der));
    sign::SignatureReport report;
    EXPECT_EQ(sign::check_revocation(with_evidence("CRLs", der), report, parsed(signer.get()),
                                     parsed(ca.get()), utc(0), std::nullopt),
              row.state);
    for (const sign::Explanation& e : report.explanations) {
      EXPECT_NE(e.text, sign::revocation_sentences::good);
    }
  }
}

// A CA that writes its name as a UTF8String in its own certificate may
// write it as a PrintableString, a BMPString, or in other case and spacing
// in its lists and in the certificates it issues: it is one name, and the
// list that names the signer revokes it, as openssl verify -crl_check
// finds. A list of another name under the same key is not the issuer's.
// An indirect list's entry whose certificateIssuer names another CA, or
// that follows one, revokes that CA's certificate of the serial, not the
// signer's; one naming the list's own issuer, in any of its spellings,
// does. A list signed by a CA's RSA key shorter than 1024 bits, which
// anyone may factor and sign with, revokes nothing: of 768 bits, as OpenSSL
// at security level 1 refuses too, or of 1023 bits, written in the 128
// bytes of a 1024-bit one, which OpenSSL rates as 80 bits of strength and
// takes, where the rule here is the modulus length in bits. Nor does a
// list under the CA's name that another key signed.
TEST(Revocation, AListIsMatchedToTheSignerByIssuerNameAndSerial) {
  const sign_testing::Key ca_key = sign_testing::ec_key("P-256");
  const sign_testing::Key signer_key = sign_testing::ec_key("P-256");
  const Certificate ca = utf8_ca(ca_key.get());
  const NamePtr utf8 = common_name(V_ASN1_UTF8STRING, "Issuing CA");
  const NamePtr printable = common_name(V_ASN1_PRINTABLESTRING, "Issuing CA");
  const NamePtr spelled = common_name(V_ASN1_UTF8STRING, " ISSUING   ca");
  const std::string bmp_text = {0, 'I', 0, 's', 0, 's', 0, 'u', 0, 'i', 0, 'n', 0, 'g', 0, ' ', 0, 'C', 0, 'A'};
  const NamePtr bmp = common_name(V_ASN1_BMPSTRING, bmp_text);
  const NamePtr other = common_name(V_ASN1_UTF8STRING, "Other CA");
  const Certificate as_written = issued_as(signer_key.get(), 10, ca.get(), ca_key.get(), utf8.get());
  const Certificate as_printable = issued_as(signer_key.get(), 10, ca.get(), ca_key.get(), printable.get());
  const sign_testing::Key weak_ca_key = sign_testing::rsa_key(768);
  const Certificate weak_ca = utf8_ca(weak_ca_key.get());
  const Certificate under_weak = issued_as(signer_key.get(), 10, weak_ca.get(), weak_ca_key.get(), utf8.get());
  const sign_testing::Key odd_ca_key = sign_testing::rsa_key(1023);
  const Certificate odd_ca = utf8_ca(odd_ca_key.get());
  const Certificate under_odd = issued_as(signer_key.get(), 10, odd_ca.get(), odd_ca_key.get(), utf8.get());
  ASSERT_EQ(EVP_PKEY_get_bits(odd_ca_key.get()), 1023);
  struct Row {
    const char* what;
    X509* signer;
    const X509_NAME* list_issuer;
    std::vector<ListEntry> entries;
    bool indirect;
    bool revoked;
    X509* issuer = nullptr;  // the CA whose key signs the list, when not the P-256 one
    EVP_PKEY* issuer_key = nullptr;
    bool judge_revoked = revoked;  // OpenSSL's finding, where it differs
    EVP_PKEY* signed_by = nullptr;  // the key that signs the list instead of the issuer's
  };
  const sign_testing::Key impostor_key = sign_testing::ec_key("P-256");
  const std::vector<Row> rows = {
      {"the CA's own encoding", as_written.get(), utf8.get(), {{10}}, false, true},
      {"a PrintableString list", as_written.get(), printable.get(), {{10}}, false, true},
      {"a BMPString list", as_written.get(), bmp.get(), {{10}}, false, true},
      {"other case and spacing", as_written.get(), spelled.get(), {{10}}, false, true},
      {"a signer whose issuer is a PrintableString", as_printable.get(), utf8.get(), {{10}}, false, true},
      {"another name under the CA's key", as_written.get(), other.get(), {{10}}, false, false},
      {"another serial", as_written.get(), utf8.get(), {{11}}, false, false},
      {"an indirect list's own entry", as_written.get(), utf8.get(), {{10}}, true, true},
      {"an entry of another CA", as_written.get(), utf8.get(), {{10, other.get()}}, true, false},
      {"an entry of another CA in a list not marked indirect", as_written.get(), utf8.get(), {{10, other.get()}},
       false, false},
      {"an entry after one of another CA", as_written.get(), utf8.get(), {{5, other.get()}, {10}}, true, false},
      {"an entry naming the list's issuer after one of another CA", as_written.get(), utf8.get(),
       {{5, other.get()}, {10, printable.get()}}, true, true},
      {"a list of a CA's RSA key of 768 bits", under_weak.get(), utf8.get(), {{10}}, false, false, weak_ca.get(),
       weak_ca_key.get()},
      {"a list of a CA's RSA key of 1023 bits (OpenSSL takes it)", under_odd.get(), utf8.get(), {{10}}, false, false,
       odd_ca.get(), odd_ca_key.get(), true},
      {"a list under the CA's name signed by another key", as_written.get(), utf8.get(), {{10}}, false, false,
       nullptr, nullptr, false, impostor_key.get()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    X509* const issuer = row.issuer != nullptr ? row.issuer : ca.get();
    EVP_PKEY* const issuer_key = row.issuer_key != nullptr ? row.issuer_key : ca_key.get();
    const std::string der = list_der(
        revocation_list(row.list_issuer, row.signed_by != nullptr ? row.signed_by : issuer_key, row.entries,
                        row.indirect)
            .get());
    EXPECT_EQ(openssl_finds_revoked(row.signer, issuer, der), row.judge_revoked) << "the judge";
    const auto document = with_evidence("CRLs", der);
    sign::SignatureReport report;
    EXPECT_EQ(sign::check_revocation(document, report, parsed(row.signer), parsed(issuer), utc(0)),
              row.revoked ? sign::RevocationState::Revoked : sign::RevocationState::Neither);
  }
}

// The list's TBS with its signature field written as `inner`, signed again
// by the key with ECDSA over SHA-256, under the outer algorithm that names
// that.
std::string signed_with_field(const std::string& der, const sign_testing::Octets& inner,
                              EVP_PKEY* key) {
  using namespace sign_testing;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(der.data());
  const auto list = sign::read_der_strict(std::span(bytes, der.size()));
  const auto parts = sign::read_children(*list);
  const auto fields = sign::read_children((*parts)[0]);
  Octets tbs_contents;
  bool replaced = false;
  for (const auto& field : *fields) {
    const bool algorithm = !replaced && field.tag == 0x30;
    replaced = replaced || algorithm;
    const auto& written = algorithm ? std::span<const std::uint8_t>(inner) : field.encoding;
    tbs_contents.insert(tbs_contents.end(), written.begin(), written.end());
  }
  const Octets tbs = tlv(0x30, tbs_contents);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, key);
  size_t length = 0;
  EVP_DigestSign(ctx, nullptr, &length, tbs.data(), tbs.size());
  Octets value(length);
  EXPECT_EQ(EVP_DigestSign(ctx, value.data(), &length, tbs.data(), tbs.size()), 1);
  value.resize(length);
  EVP_MD_CTX_free(ctx);
  const Octets out = seq({tbs, seq({oid("1.2.840.10045.4.3.2")}), bits(value)});
  return std::string(out.begin(), out.end());
}

// A list's signed algorithm field should repeat its outer one (RFC 5280,
// 5.1.1.2), as a certificate's must. Unlike a certificate, a list whose
// fields differ, verified under its outer algorithm by the CA's key, still
// revokes the signer, as openssl verify -crl_check finds: set aside, a list
// naming the signer revoked would leave the signature valid.
TEST(Revocation, AListsSignedAlgorithmIsItsOuterOne) {
  const sign_testing::Key ca_key = sign_testing::ec_key("P-256");
  const sign_testing::Key signer_key = sign_testing::ec_key("P-256");
  const Certificate ca = make_certificate(ca_key.get(), "Issuing CA", 1, nullptr, nullptr, true);
  const Certificate signer =
      make_certificate(signer_key.get(), "Signer", 10, ca.get(), ca_key.get());
  const std::string issued =
      list_der(revocation_list(X509_get_subject_name(ca.get()), ca_key.get(), {{10}}).get());
  const struct {
    const char* what;
    sign_testing::Octets inner;
    bool revoked;
  } rows[] = {
      {"the outer algorithm", sign_testing::seq({sign_testing::oid("1.2.840.10045.4.3.2")}), true},
      {"SHA-384 beside an outer SHA-256",
       sign_testing::seq({sign_testing::oid("1.2.840.10045.4.3.3")}), true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string der = signed_with_field(issued, row.inner, ca_key.get());
    EXPECT_EQ(openssl_finds_revoked(signer.get(), ca.get(), der), row.revoked) << "the judge";
    const auto document = with_evidence("CRLs", der);
    sign::SignatureReport report;
    EXPECT_EQ(
        sign::check_revocation(document, report, parsed(signer.get()), parsed(ca.get()), utc(0)),
        row.revoked ? sign::RevocationState::Revoked : sign::RevocationState::Neither);
  }
}

// A successful OCSP response on the signer's certificate, its CertID
// hashing the issuer name given and the CA's key, signed by the responder
// and named by its subject, carrying the certificates given in order:
// revoked half an hour ago, or good.
std::string ocsp_answer(X509* signer, const X509_NAME* id_name, X509* ca, X509* responder, EVP_PKEY* responder_key,
                        const std::vector<X509*>& carried, bool revoked) {
  OCSP_BASICRESP* basic = OCSP_BASICRESP_new();
  OCSP_CERTID* id = OCSP_cert_id_new(EVP_sha1(), id_name, X509_get0_pubkey_bitstr(ca), X509_get_serialNumber(signer));
  ASN1_TIME* this_update = X509_gmtime_adj(nullptr, -3600);
  ASN1_TIME* next_update = X509_gmtime_adj(nullptr, 7 * 24 * 3600);
  ASN1_TIME* revoked_at = X509_gmtime_adj(nullptr, -1800);
  EXPECT_NE(OCSP_basic_add1_status(basic, id, revoked ? V_OCSP_CERTSTATUS_REVOKED : V_OCSP_CERTSTATUS_GOOD,
                                   revoked ? OCSP_REVOKED_STATUS_UNSPECIFIED : 0, revoked ? revoked_at : nullptr,
                                   this_update, next_update),
            nullptr);
  EXPECT_EQ(OCSP_basic_sign(basic, responder, responder_key, EVP_sha256(), nullptr, OCSP_NOCERTS), 1);
  // The certificates are not signed: added after the signature, in order.
  for (X509* certificate : carried) EXPECT_EQ(OCSP_basic_add1_cert(basic, certificate), 1);
  OCSP_RESPONSE* response = OCSP_response_create(OCSP_RESPONSE_STATUS_SUCCESSFUL, basic);
  unsigned char* der = nullptr;
  const int length = i2d_OCSP_RESPONSE(response, &der);
  std::string out(reinterpret_cast<const char*>(der), static_cast<std::size_t>(std::max(length, 0)));
  OPENSSL_free(der);
  OCSP_RESPONSE_free(response);
  ASN1_TIME_free(revoked_at);
  ASN1_TIME_free(next_update);
  ASN1_TIME_free(this_update);
  OCSP_CERTID_free(id);
  OCSP_BASICRESP_free(basic);
  return out;
}

// An OCSP response may carry its responder's chain, or certificates of the
// responder's name for other keys (an old and a renewed one): each is tried
// as the responder, and one the CA certified for OCSP signing whose key
// signs the response speaks for the CA wherever it stands. The CertID's
// name hash is of the issuer's name as the signer's certificate writes it
// (RFC 6960), which may be another encoding of the CA's name than the CA's
// own; the CA's own encoding matches as well.
TEST(Revocation, AnOcspResponseIsMatchedToTheSignerAndItsResponderWherever) {
  const sign_testing::Key ca_key = sign_testing::ec_key("P-256");
  const sign_testing::Key signer_key = sign_testing::ec_key("P-256");
  const sign_testing::Key responder_key = sign_testing::ec_key("P-256");
  const sign_testing::Key decoy_key = sign_testing::ec_key("P-256");
  const Certificate ca = utf8_ca(ca_key.get());
  const NamePtr utf8 = common_name(V_ASN1_UTF8STRING, "Issuing CA");
  const NamePtr printable = common_name(V_ASN1_PRINTABLESTRING, "Issuing CA");
  const NamePtr other = common_name(V_ASN1_UTF8STRING, "Other CA");
  const Certificate as_written = issued_as(signer_key.get(), 10, ca.get(), ca_key.get(), utf8.get());
  const Certificate as_printable = issued_as(signer_key.get(), 10, ca.get(), ca_key.get(), printable.get());
  const long day = 24 * 3600;
  const Certificate responder =
      responder_certificate(responder_key.get(), ca.get(), ca_key.get(), -day, 7 * day);
  const Certificate decoy = responder_certificate(decoy_key.get(), ca.get(), ca_key.get(), -day, 7 * day);
  const auto sixteen_decoys_then = [&](X509* last) {
    std::vector<X509*> carried(16, decoy.get());
    carried.push_back(last);
    return carried;
  };
  struct Row {
    const char* what;
    X509* signer;
    const X509_NAME* id_name;
    X509* signed_by;
    EVP_PKEY* key;
    std::vector<X509*> carried;
    bool revoked;
    sign::RevocationState state;
    bool good_sentence = false;
  };
  const auto revoked = sign::RevocationState::Revoked;
  const auto neither = sign::RevocationState::Neither;
  const std::vector<Row> rows = {
      {"the responder after its CA's certificate", as_written.get(), utf8.get(), responder.get(), responder_key.get(),
       {ca.get(), responder.get()}, true, revoked},
      {"good, from the responder after its CA's certificate", as_written.get(), utf8.get(), responder.get(),
       responder_key.get(), {ca.get(), responder.get()}, false, neither, true},
      {"the responder after one of its name for another key", as_written.get(), utf8.get(), responder.get(),
       responder_key.get(), {decoy.get(), responder.get()}, true, revoked},
      {"only one of its name for another key", as_written.get(), utf8.get(), responder.get(), responder_key.get(),
       {decoy.get()}, true, neither},
      // Past the certificates of its name that are tried, the answer is not
      // read, and the revocation it may tell cannot be checked.
      {"the responder behind sixteen of its name for another key", as_written.get(), utf8.get(), responder.get(),
       responder_key.get(), sixteen_decoys_then(responder.get()), true, sign::RevocationState::NotCheckable},
      {"the CA, hashing the signer's PrintableString issuer", as_printable.get(), printable.get(), ca.get(),
       ca_key.get(), {}, true, revoked},
      {"the CA, hashing its own encoding for that signer", as_printable.get(), utf8.get(), ca.get(), ca_key.get(), {},
       true, revoked},
      {"the CA, hashing another name", as_written.get(), other.get(), ca.get(), ca_key.get(), {}, true, neither},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const auto document = with_evidence(
        "OCSPs", ocsp_answer(row.signer, row.id_name, ca.get(), row.signed_by, row.key, row.carried, row.revoked));
    sign::SignatureReport report;
    EXPECT_EQ(sign::check_revocation(document, report, parsed(row.signer), parsed(ca.get()), utc(0)), row.state);
    const bool good = std::ranges::any_of(report.explanations, [](const sign::Explanation& e) {
      return e.template_text == sign::revocation_sentences::good;
    });
    EXPECT_EQ(good, row.good_sentence);
  }
}

}  // namespace
