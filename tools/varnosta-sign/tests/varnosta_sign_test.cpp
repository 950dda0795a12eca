// varnosta-sign and the signature readers judged beside outside tools on the
// throwaway CA of the test fixture (make_fixtures.sh) and on real signatures
// cut from the corpus: openssl asn1parse, openssl cms, python3-asn1crypto,
// python3-cryptography and pdfsig.
#include "sign/der_reader.hpp"
#include "sign/digest_algorithm.hpp"
#include "sign/known_oids.hpp"
#include "sign/signature_value.hpp"
#include "sign/signed_data.hpp"
#include "sign/signed_object.hpp"
#include "sign/x509_certificate.hpp"

#include <base_testing/corpus.hpp>
#include <base_testing/read_file.hpp>
#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include <openssl/bn.h>
#include <openssl/objects.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#ifndef SIGN_FIXTURE_DIR
#error "SIGN_FIXTURE_DIR names the folder the fixture test makes"
#endif

namespace {

namespace fs = std::filesystem;
using base_testing::run_command;
using base_testing::shell_quote;
using nlohmann::json;
using namespace varnosta;
using Octets = std::vector<std::uint8_t>;

// The macro is fixed at compile time, so a test binary looks for its fixtures in one folder only.
const fs::path fixtures = SIGN_FIXTURE_DIR;
const std::string tool = std::string(TOLVANESK_BIN_DIR) + "/varnosta-sign";
// The system interpreter comes first because the distribution's python3-asn1crypto and
// python3-cryptography packages install for it; another python3 earlier on PATH may not have them.
const std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";

// Paths go into shell command lines as text, so a blank or quote in one would split or end the
// argument without this quoting.
std::string q(const fs::path& path) { return shell_quote(path.string()); }

// Blank lines are dropped. A file that cannot be opened yields an empty list and no error, so a
// loop over the result then runs zero times.
std::vector<std::string> list_file(const fs::path& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// The check looks for the entry "complete" inside the folder, so a folder without it does not
// count as made. The macro expands to two statements and belongs at the top of a test body, not
// under an unbraced if.
#define REQUIRE_FIXTURES()                                                                                  \
  TOLVANESK_REQUIRE(fs::exists(fixtures / "complete"), "the fixtures of " << fixtures << " (sign.fixtures)"); \
  TOLVANESK_REQUIRE_PROGRAM("openssl")

// The bytes are taken by value, so the caller's copy stays intact and one good value can serve
// several flips. The input must not be empty, as the index is reduced modulo its size.
Octets flipped(Octets bytes, std::size_t bit) {
  // Bit 0 is the lowest bit of the first byte. Bit 13 gives byte 13 / 8 = 1 and mask 1 << 5 =
  // 0x20; a bit past the end wraps round to the front.
  bytes[bit / 8 % bytes.size()] ^= static_cast<std::uint8_t>(1u << (bit % 8));
  return bytes;
}

// An asn1parse line: offset, depth, header, length, cons or prim, name, value.
struct TreeLine {
  // Everything stays text, which lets length hold "inf" as well as a number and lets both tools'
  // lines be compared without conversion.
  std::string offset, depth, header, length, form, name, value;
  // All seven fields take part. For kinds whose value is not kept, value is empty on both sides,
  // so such lines are compared by position, size and name alone.
  bool operator==(const TreeLine&) const = default;
};

// GoogleTest prints the two lines through this operator when they differ; it must stay in the
// namespace of TreeLine to be found.
std::ostream& operator<<(std::ostream& out, const TreeLine& l) {
  return out << l.offset << ":d=" << l.depth << " hl=" << l.header << " l=" << l.length << " " << l.form << " "
             << l.name << " " << l.value;
}

// OpenSSL's name of an identifier as its dotted form.
std::string dotted(const std::string& name) {
  // The 0 lets OpenSSL accept short names, long names and dotted text, so commonName becomes
  // 2.5.4.3. A name it does not know is returned unchanged and then shows up as a mismatch in the
  // comparison.
  ASN1_OBJECT* object = OBJ_txt2obj(name.c_str(), 0);
  if (object == nullptr) return name;
  char text[256];
  // The final 1 asks for the numeric form even when OpenSSL has a name for the identifier.
  OBJ_obj2txt(text, sizeof text, object, 1);
  ASN1_OBJECT_free(object);
  return text;
}

// The lines of the first element: up to the next line of depth 0. Values are
// kept for integers, identifiers and times, the ones both tools print alike.
std::vector<TreeLine> tree_lines(const std::string& text, bool openssl_names) {
  // A line such as "4:d=1  hl=4 l= 600 cons: SEQUENCE" splits into 4, 1, 4, 600, cons and the
  // rest. The blanks allowed after "l=" and after the colon absorb the number padding and the
  // indentation that -i adds. Lines of another shape are skipped.
  static const std::regex line_form(R"(^\s*(\d+):d=(\d+)\s+hl=(\d+)\s+l=\s*(\d+|inf)\s+(cons|prim):\s*(.*)$)");
  std::vector<TreeLine> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (!std::regex_match(line, m, line_form)) continue;
    TreeLine l{m[1], m[2], m[3], m[4], m[5], {}, {}};
    // A second line of depth 0 starts another element behind the first, for example when bytes
    // follow the blob; the comparison covers the first element only.
    if (!lines.empty() && l.depth == "0") break;
    // The name is padded to 18 characters; a value follows it.
    const std::string rest = m[6];
    // The cut at 18 characters takes the padded name column, and the trailing blanks are then
    // removed so that the name can be compared with plain literals.
    l.name = rest.substr(0, 18);
    while (!l.name.empty() && l.name.back() == ' ') l.name.pop_back();
    // The search starts at column 18, so a colon inside the name column is not taken for the
    // separator. In "INTEGER", padded to 18 and followed by ":02", the colon is at index 18 and
    // the value is "02".
    const std::size_t colon = rest.find(':', std::min<std::size_t>(rest.size(), 18));
    if (colon != std::string::npos && (l.name == "INTEGER" || l.name == "OBJECT" || l.name == "UTCTIME" ||
                                       l.name == "GENERALIZEDTIME")) {
      l.value = rest.substr(colon + 1);
      while (!l.value.empty() && (l.value.back() == ' ' || l.value.back() == '\r')) l.value.pop_back();
      // Only OpenSSL's side prints names for identifiers. The conversion comes after the trimming,
      // since a trailing blank would stop the lookup from recognising the name.
      if (l.name == "OBJECT" && openssl_names) l.value = dotted(l.value);
    }
    lines.push_back(l);
  }
  return lines;
}

// A failed ASSERT leaves this function but not its caller, so a loop over several files goes on to
// the next one.
void expect_same_tree(const fs::path& file) {
  const auto ours = run_command(tool + " der " + q(file));
  ASSERT_EQ(ours.status, 0) << file << ": " << ours.output;
  // The exit status of openssl is not looked at, and its error text is dropped so that it cannot
  // mix with the lines. The check that b has lines covers a run that printed nothing.
  const auto theirs = run_command("openssl asn1parse -inform DER -i -in " + q(file), 60, base_testing::ErrorOutput::discarded);
  const std::vector<TreeLine> a = tree_lines(ours.output, false);
  const std::vector<TreeLine> b = tree_lines(theirs.output, true);
  ASSERT_FALSE(b.empty()) << file;
  // Equal sizes must be settled before the loop, which indexes b by the positions of a.
  ASSERT_EQ(a.size(), b.size()) << file;
  for (std::size_t i = 0; i < a.size(); ++i) ASSERT_EQ(a[i], b[i]) << file << " line " << i;
}

// The lists written beside the fixtures decide which files are compared, so a fixture added to a
// list is covered without a change here.
TEST(VarnostaSignDer, AgreesWithAsn1parseOnCertificatesAndCms) {
  REQUIRE_FIXTURES();
  for (const std::string& name : list_file(fixtures / "certificates.txt")) expect_same_tree(fixtures / name);
  for (const std::string& name : list_file(fixtures / "cms.txt")) expect_same_tree(fixtures / name);
  // The BER of -stream shows indefinite lengths.
  const auto stream = run_command(tool + " der " + q(fixtures / "cms/stream.der"));
  EXPECT_NE(stream.output.find("l=inf  cons:"), std::string::npos);
  // DER allows definite lengths only, so the same file that is shown by default has to be refused
  // under --strict.
  EXPECT_NE(run_command(tool + " der " + q(fixtures / "cms/stream.der") + " --strict").status, 0);
}

// Error output is discarded so that only the JSON is parsed. With exceptions turned off, text that
// is not JSON gives a discarded value instead of a throw. The status check is an EXPECT because
// ASSERT cannot be used in a function that returns a value.
json tool_json(const std::string& command, const fs::path& file) {
  const auto run = run_command(tool + " " + command + " " + q(file), 60, base_testing::ErrorOutput::discarded);
  EXPECT_EQ(run.status, 0) << command << " " << file;
  return json::parse(run.output, nullptr, false);
}

TEST(VarnostaSignCert, AgreesWithAsn1crypto) {
  REQUIRE_FIXTURES();
  TOLVANESK_REQUIRE(run_command(python + " -c 'import asn1crypto'").status == 0, "python3-asn1crypto");
  const fs::path script = fs::path(TOLVANESK_SOURCE_DIR) / "tools/varnosta-sign/tests/certificate_fields.py";
  // Collected over all certificates and judged after the loop, because no single certificate has
  // to hold every string form.
  std::set<std::string> seen_forms;
  for (const std::string& name : list_file(fixtures / "certificates.txt")) {
    SCOPED_TRACE(name);
    const fs::path file = fixtures / name;
    const json ours = tool_json("cert", file);
    const auto reference = run_command(python + " " + q(script) + " " + q(file));
    ASSERT_EQ(reference.status, 0) << reference.output;
    const json theirs = json::parse(reference.output);
    for (const char* field : {"version", "serial", "issuer", "subject", "not_before", "not_after", "key_usage",
                              "extended_key_usage", "has_basic_constraints", "is_ca", "path_len_constraint",
                              "subject_key_id", "authority_key_id", "ocsp_urls", "crl_urls"}) {
      json mine = ours[field];
      // The description is removed from object fields before the comparison, so a difference in
      // that text does not count.
      if (mine.is_object()) mine.erase("description");
      EXPECT_EQ(mine, theirs[field]) << field;
    }
    // The expected list is built from the critical extensions that asn1crypto reports, less the
    // ones the library recognises. It keeps their order, and JSON arrays compare in order, so the
    // tool must list them in the order of the certificate fields script.
    std::vector<std::string> unknown;
    for (const json& oid : theirs["critical"]) {
      if (!sign::oids::is_recognised_extension(oid.get<std::string>())) unknown.push_back(oid.get<std::string>());
    }
    EXPECT_EQ(ours["unknown_critical_extensions"], json(unknown));
    // openssl marks as many extensions critical as asn1crypto reads.
    const auto text = run_command("openssl x509 -inform DER -noout -text -in " + q(file));
    std::size_t marks = 0;
    // Each search resumes one character after the last hit, so every mark is counted once. This
    // holds the two outside tools against each other, which shows whether the reference list
    // itself is complete.
    for (std::size_t at = text.output.find(": critical"); at != std::string::npos; at = text.output.find(": critical", at + 1)) ++marks;
    EXPECT_EQ(marks, theirs["critical"].size());
    const auto der = base_testing::read_file_bytes(file);
    auto parsed = sign::parse_certificate(der);
    ASSERT_TRUE(parsed);
    // A name is a SEQUENCE of SETs, each holding pairs of type and value. The three nested reads
    // follow that shape down to the single pair.
    for (const auto* n : {&parsed->issuer, &parsed->subject}) {
      const auto outer = sign::read_der_strict(n->der.bytes());
      const auto rdns = sign::read_children(*outer);
      for (const auto& rdn : *rdns) {
        const auto atvs = sign::read_children(rdn);
        for (const auto& atv : *atvs) {
          const auto parts = sign::read_children(atv);
          // Element 0 of the pair is the identifier and element 1 the value, whose tag number
          // tells the string form: 12 is UTF8String, 19 PrintableString, 20 TeletexString and 30
          // BMPString.
          seen_forms.insert(std::to_string((*parts)[1].tag));
        }
      }
    }
  }
  // The fixture holds every string form the names are read in.
  for (const char* tag : {"12", "19", "20", "30"}) EXPECT_TRUE(seen_forms.contains(tag)) << "string tag " << tag;
}

// A certificate that does not parse is recorded as a failure and gives a default key, so the
// caller goes on to fail its own checks instead of reading an absent result.
sign::PublicKey certificate_key(const std::string& name) {
  const auto der = base_testing::read_file_bytes(fixtures / (name + ".der"));
  auto cert = sign::parse_certificate(der);
  EXPECT_TRUE(cert) << name;
  return cert ? cert->public_key : sign::PublicKey{};
}

// Each stored value must verify with exactly the expected notices, then fail once with a bit of
// the value flipped and once with a bit of the digest flipped.
TEST(SignatureValues, OpensslSignaturesVerifyAndTheirFlipsDoNot) {
  REQUIRE_FIXTURES();
  using sign::DigestAlgorithm;
  using Kind = sign::SignatureSchemeKind;
  // verify_signature_value works on a finished digest, so the digests are read from files and the
  // message itself is needed only for Ed25519 below.
  const Octets sha256 = base_testing::read_file_bytes(fixtures / "message.sha256");
  const Octets sha512 = base_testing::read_file_bytes(fixtures / "message.sha512");
  const sign::SignatureAlgorithm pkcs1{{Kind::RsaPkcs1v15}, DigestAlgorithm::Sha256};
  const sign::SignatureAlgorithm ecdsa{{Kind::Ecdsa}, DigestAlgorithm::Sha256};
  const sign::SignatureAlgorithm pss20{{Kind::RsaPss, 20, DigestAlgorithm::Sha256}, DigestAlgorithm::Sha256};
  const sign::SignatureAlgorithm pss32{{Kind::RsaPss, 32, DigestAlgorithm::Sha256}, DigestAlgorithm::Sha256};
  // The RSA-PSS key's certificate names id-RSASSA-PSS, which the reader
  // leaves unsupported; its value is checked under the same modulus as an
  // RSA key.
  sign::PublicKey pss_key = certificate_key("signer-rsapss");
  ASSERT_EQ(pss_key.kind, sign::PublicKeyKind::Unsupported);
  const Octets spki_bits = sign::public_key_bytes(pss_key);
  auto rsa_public = sign::read_der_strict(spki_bits);
  ASSERT_TRUE(rsa_public);
  // An RSAPublicKey is a SEQUENCE of modulus and public exponent, in that order. The contents are
  // copied as encoded, including the leading zero byte that DER puts before a number whose top bit
  // is set, so a 2048-bit modulus takes 257 bytes.
  auto integers = sign::read_children(*rsa_public);
  sign::PublicKey as_rsa;
  as_rsa.kind = sign::PublicKeyKind::Rsa;
  as_rsa.modulus = pdf::SharedBytes::from_bytes(Octets((*integers)[0].contents.begin(), (*integers)[0].contents.end()));
  as_rsa.exponent = pdf::SharedBytes::from_bytes(Octets((*integers)[1].contents.begin(), (*integers)[1].contents.end()));
  // The notices are compared for equality, so an empty list means that the verification must raise
  // none. The 1024-bit key and the DigestInfo without NULL still verify but have to be reported.
  struct Case {
    const char* value;
    sign::PublicKey key;
    sign::SignatureAlgorithm algorithm;
    Octets digest;
    sign::NoticeList notices;
  };
  const Case cases[] = {
      {"rsa1024-pkcs1", certificate_key("signer-rsa1024"), pkcs1, sha256, {sign::notices::short_rsa_key}},
      {"rsa2048-pkcs1", certificate_key("signer-rsa2048"), pkcs1, sha256, {}},
      {"rsa3072-pkcs1", certificate_key("signer-rsa3072"), pkcs1, sha256, {}},
      {"rsa2048-pkcs1-nonull", certificate_key("signer-rsa2048"), pkcs1, sha256, {sign::notices::digest_info_without_null}},
      {"rsa2048-pss20", certificate_key("signer-rsa2048"), pss20, sha256, {}},
      {"rsa2048-pss32", certificate_key("signer-rsa2048"), pss32, sha256, {}},
      {"rsapss-pss32", as_rsa, pss32, sha256, {}},
      {"p256-der", certificate_key("signer-p256"), ecdsa, sha256, {}},
      {"p384-der", certificate_key("signer-p384"), ecdsa, sha256, {}},
      {"p521-der", certificate_key("signer-p521"), ecdsa, sha256, {}},
      {"bp256-der", certificate_key("signer-bp256"), ecdsa, sha256, {}},
      {"bp384-der", certificate_key("signer-bp384"), ecdsa, sha256, {}},
      {"bp512-der", certificate_key("signer-bp512"), ecdsa, sha256, {}},
      {"bp512-sha512-der", certificate_key("signer-bp512"), ecdsa, sha512, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const Octets value = base_testing::read_file_bytes(fixtures / "values" / (std::string(c.value) + ".sig"));
    // The digest algorithm is optional in a signature algorithm; each algorithm used in the table
    // sets it, which a new case must do too.
    const DigestAlgorithm digest_algorithm = *c.algorithm.digest;
    sign::NoticeList notices;
    auto good = sign::verify_signature_value(c.key, c.algorithm, digest_algorithm, c.digest, value, notices);
    // Two outcomes are kept apart: an error means that the value could not be judged, while a
    // false result means that it was judged and does not match.
    ASSERT_TRUE(good) << good.error().text();
    EXPECT_TRUE(*good);
    EXPECT_EQ(notices, c.notices);
    sign::NoticeList ignored;
    // An error becomes true here and fails the check, so a flip must end in a plain "does not
    // verify". Bit 8 * size - 5 is bit 3 of the last byte, for 256 bytes bit 2043 in byte 255. In
    // an ECDSA value that byte belongs to s, so the DER around it stays readable.
    EXPECT_FALSE(sign::verify_signature_value(c.key, c.algorithm, digest_algorithm, c.digest, flipped(value, 8 * value.size() - 5), ignored).value_or(true));
    EXPECT_FALSE(sign::verify_signature_value(c.key, c.algorithm, digest_algorithm, flipped(c.digest, 13), value, ignored).value_or(true));
    if (c.algorithm.scheme.kind == Kind::Ecdsa) {
      // The same value as raw r and s.
      sign::NoticeList read_notices;
      // This is the width of r and of s in bytes, the curve's bit size rounded up: 521 bits need
      // 66 bytes, 384 need 48 and 512 need 64. The last branch serves P-256 and brainpoolP256r1,
      // and a case with a curve of another size would need its own branch.
      const std::size_t size = c.key.kind == sign::PublicKeyKind::EcP521 ? 66
                               : c.key.kind == sign::PublicKeyKind::EcP384 || c.key.kind == sign::PublicKeyKind::EcBrainpoolP384r1
                                   ? 48
                               : c.key.kind == sign::PublicKeyKind::EcBrainpoolP512r1 ? 64
                                                                                       : 32;
      const Octets raw = *sign::read_ecdsa_signature(value, size, read_notices);
      sign::NoticeList raw_notices;
      // Here an error becomes false, the opposite of the flip checks, so that it fails this check
      // as well.
      EXPECT_TRUE(sign::verify_signature_value(c.key, c.algorithm, digest_algorithm, c.digest, raw, raw_notices).value_or(false));
      EXPECT_EQ(raw_notices, sign::NoticeList{sign::notices::ecdsa_raw});
    }
  }
  // Ed25519 signs the whole message and hashes it internally, hence the separate function that
  // takes the message and not a digest.
  const Octets message = base_testing::read_file_bytes(fixtures / "message.txt");
  const Octets ed_value = base_testing::read_file_bytes(fixtures / "values/ed25519.sig");
  const sign::PublicKey ed = certificate_key("signer-ed25519");
  EXPECT_TRUE(sign::verify_ed25519_signature(ed, message, ed_value).value_or(false));
  EXPECT_FALSE(sign::verify_ed25519_signature(ed, flipped(message, 3), ed_value).value_or(true));
  // Bit 100 lies in byte 12, inside the first 32 of the 64 bytes, which hold the encoded point R;
  // the second half holds the number S.
  EXPECT_FALSE(sign::verify_ed25519_signature(ed, message, flipped(ed_value, 100)).value_or(true));
}

// The key is made on the spot in a temporary folder, so this test depends on the fixtures only for
// the digest it signs.
TEST(HeavySignatureValues, Rsa4096SignaturesVerify) {
  REQUIRE_FIXTURES();
  const base_testing::TempDir dir;
  // pkeyutl signs the file as a ready digest without hashing it again, and digest:sha256 makes it
  // add the DigestInfo that PKCS #1 v1.5 expects. The && chain stops at the first failing step, so
  // the one status check covers them all.
  const std::string make = "cd " + q(dir.path()) +
                           " && openssl req -x509 -newkey rsa:4096 -nodes -keyout k.pem -subj /CN=rsa4096 -days 9"
                           " -outform DER -out c.der"
                           " && openssl pkeyutl -sign -inkey k.pem -in " + q(fixtures / "message.sha256") +
                           " -pkeyopt digest:sha256 -out v.sig";
  ASSERT_EQ(run_command(make + " >/dev/null 2>&1", 300).status, 0);
  auto cert = sign::parse_certificate(base_testing::read_file_bytes(dir / "c.der"));
  ASSERT_TRUE(cert);
  const Octets digest = base_testing::read_file_bytes(fixtures / "message.sha256");
  const Octets value = base_testing::read_file_bytes(dir / "v.sig");
  const sign::SignatureAlgorithm pkcs1{{sign::SignatureSchemeKind::RsaPkcs1v15}, sign::DigestAlgorithm::Sha256};
  sign::NoticeList notices;
  EXPECT_TRUE(sign::verify_signature_value(cert->public_key, pkcs1, sign::DigestAlgorithm::Sha256, digest, value, notices).value_or(false));
  // Checked before the next call, which is handed the same list.
  EXPECT_TRUE(notices.empty());
  EXPECT_FALSE(sign::verify_signature_value(cert->public_key, pkcs1, sign::DigestAlgorithm::Sha256, digest,
                                            flipped(value, 1000), notices).value_or(true));
  // The certificate verifies under its own key.
  EXPECT_TRUE(sign::verify_certificate_signature(*cert, *cert));
}

// Like certificate_key, a failed parse is recorded and a default certificate returned, so the
// tests carry on with something that cannot match.
sign::X509Certificate fixture_certificate(const std::string& name) {
  auto cert = sign::parse_certificate(base_testing::read_file_bytes(fixtures / (name + ".der")));
  EXPECT_TRUE(cert) << name;
  return cert.value_or(sign::X509Certificate{});
}

// The true and the false rows belong together: a certificate accepted under its own issuer must
// also be refused under another key.
TEST(SignedObjects, CertificatesVerifyUnderTheirIssuerOnly) {
  REQUIRE_FIXTURES();
  const sign::X509Certificate root = fixture_certificate("root");
  const sign::X509Certificate inter = fixture_certificate("inter");
  struct Case {
    const char* certificate;
    // Points at the certificates declared in the test body, which have to exist before the table
    // is built and outlive the loop.
    const sign::X509Certificate* issuer;
    bool verifies;
  };
  const sign::X509Certificate rooted = fixture_certificate("rooted");
  const sign::X509Certificate v1 = fixture_certificate("rootv1");
  // inter is signed by root, the signers by inter, and root, rooted and rootv1 by themselves. The
  // pair for rooted shows that it is accepted under its own key and not under that of root.
  const Case cases[] = {
      {"inter", &root, true},           {"inter", &inter, false},       {"signer-rsa2048", &inter, true},
      {"signer-rsa2048", &root, false}, {"signer-ed25519", &inter, true}, {"root", &root, true},
      {"rooted", &rooted, true},        {"rooted", &root, false},       {"rootv1", &v1, true},
      {"signer-bp512", &inter, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sign::verify_certificate_signature(fixture_certificate(c.certificate), *c.issuer), c.verifies)
        << c.certificate;
  }
  // One digest serves several candidate issuers.
  const sign::X509Certificate signer = fixture_certificate("signer-p256");
  const sign::SignedObject object{signer.tbs_der.bytes(), signer.signature_algorithm_der.bytes(), signer.signature.bytes()};
  sign::DigestCache cache;
  // The wrong issuer is tried first on purpose: the check fails, yet the cache must be filled,
  // because the digest depends on the signed bytes and the algorithm and not on the key.
  EXPECT_FALSE(sign::verify_signed_object(object, root.public_key, cache));
  ASSERT_TRUE(cache);
  // A copy is kept so that the check after the second call can show that the cached digest was
  // left as it was.
  const Octets cached = *cache;
  EXPECT_TRUE(sign::verify_signed_object(object, inter.public_key, cache));
  EXPECT_EQ(*cache, cached);
  EXPECT_TRUE(sign::verify_signed_bytes(object.tbs, object.signature_algorithm, object.signature, inter));
}

// openssl cms -verify's answer, or python3-cryptography's for Ed25519.
bool openssl_verifies(const fs::path& blob, const fs::path* content) {
  // -noverify leaves out the check of the signer's certificate chain, and -binary stops openssl
  // from translating line ends, so the exit status speaks for the signature and the content alone.
  std::string command = "openssl cms -verify -binary -noverify -purpose any -inform DER -in " + q(blob) + " -out /dev/null";
  // Only a detached signature needs the content beside it; nullptr means that the blob carries its
  // own.
  if (content != nullptr) command += " -content " + q(*content);
  return run_command(command).status == 0;
}

// The blob is fixed and only the content varies. A failed assert, a signature that does not verify
// or a missing module all end the script with a non-zero status, which is read as false.
bool ed25519_verifies(const fs::path& content) {
  // The proof has two steps: the message_digest attribute must equal the SHA-512 of the content,
  // and the signature must cover the attributes. CMS stores those under an implicit context tag
  // but signs them encoded as a SET, hence untag() and the forced new dump.
  const std::string script =
      "import hashlib, sys\n"
      "from asn1crypto import cms\n"
      "from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PublicKey\n"
      "info = cms.ContentInfo.load(open(sys.argv[1], 'rb').read())['content']\n"
      "signer = info['signer_infos'][0]\n"
      "cert = info['certificates'][0].chosen\n"
      "key = Ed25519PublicKey.from_public_bytes(cert.public_key['public_key'].native)\n"
      "attrs = signer['signed_attrs']\n"
      "digest = [a['values'][0].native for a in attrs if a['type'].native == 'message_digest'][0]\n"
      "assert digest == hashlib.sha512(open(sys.argv[2], 'rb').read()).digest()\n"
      "key.verify(signer['signature'].native, attrs.untag().dump(True))\n";
  return run_command(python + " -c " + shell_quote(script) + " " + q(fixtures / "cms/ed25519.der") + " " + q(content)).status == 0;
}

// openssl cms -cmsout -print: content type, certificate count, signer identifier.
struct PrintedCms {
  // Kept in dotted form, taken from the brackets behind the name that openssl prints.
  std::string content_type;
  std::size_t certificates = 0;
  // Holds what openssl printed, which may also be hexadecimal with a 0x prefix. At most one of
  // serial and key_id is filled, depending on how the signer is identified.
  std::string serial;  // decimal
  std::string key_id;  // hex
};

PrintedCms openssl_print(const fs::path& blob) {
  const auto printed = run_command("openssl cms -cmsout -print -inform DER -in " + q(blob), 60, base_testing::ErrorOutput::discarded);
  PrintedCms out;
  std::smatch m;
  // From "eContentType: pkcs7-data (1.2.840.113549.1.7.1)" this takes the text between the
  // brackets.
  static const std::regex type(R"(eContentType: .*\((\d[\d.]*)\))");
  if (std::regex_search(printed.output, m, type)) out.content_type = m[1];
  for (std::size_t at = printed.output.find("d.certificate:"); at != std::string::npos;
       at = printed.output.find("d.certificate:", at + 1)) {
    ++out.certificates;
  }
  // The embedded certificates are printed earlier and have serialNumber lines of their own, so the
  // search for the signer starts behind this heading. Without the heading both identifiers stay
  // empty.
  const std::size_t signers = printed.output.find("signerInfos:");
  if (signers == std::string::npos) return out;
  const std::string rest = printed.output.substr(signers);
  static const std::regex serial(R"(serialNumber: (0x[0-9A-Fa-f]+|-?\d+))");
  static const std::regex key_id(R"(d\.subjectKeyIdentifier: \n((?:\s+[0-9a-f]{4} - .*\n)+))");
  // The key identifier is tried first, so a serialNumber line elsewhere in the remaining text
  // cannot be taken for the signer's when a key identifier is present.
  if (std::regex_search(rest, m, key_id)) {
    // Dump lines: "      0000 - 03 b9 86 ... a7-e8 11 ...   text".
    std::istringstream lines(m[1].str());
    for (std::string line; std::getline(lines, line);) {
      // A dump line shows up to 16 bytes in three columns each, so 48 characters hold the
      // hexadecimal part and leave out the readable text after it. A 20-byte identifier spans two
      // lines, of 16 and 4 bytes.
      std::string bytes = line.substr(line.find(" - ") + 3, 48);
      // The dump joins the eighth and ninth byte with a dash; as a blank it lets the pair split
      // into two words.
      std::replace(bytes.begin(), bytes.end(), '-', ' ');
      std::istringstream words(bytes);
      for (std::string word; words >> word && word.size() == 2;) out.key_id += word;
    }
  } else if (std::regex_search(rest, m, serial)) {
    out.serial = m[1];
  }
  return out;
}

// The INTEGER contents (hexadecimal, two's complement) in decimal.
std::string decimal(std::string hex) {
  BIGNUM* n = nullptr;
  // In two's complement the number is negative when its top bit is set, that is when the first
  // digit is 8 or more. The text must be whole bytes, two digits each, for this to hold, and it
  // must not be empty.
  const bool negative = hex.size() >= 2 && std::stoi(hex.substr(0, 1), nullptr, 16) >= 8;
  if (negative) {
    BIGNUM* raw = nullptr;
    BN_hex2bn(&raw, hex.c_str());
    BIGNUM* power = BN_new();
    // A negative value is 2 to the power of the bit count, less the raw number, with the sign
    // turned. For "ff" the raw number is 255 and the power 2^8 = 256, so 256 - 255 = 1 gives -1.
    BN_set_bit(power, static_cast<int>(4 * hex.size()));
    n = BN_new();
    BN_sub(n, power, raw);
    BN_set_negative(n, 1);
    BN_free(raw);
    BN_free(power);
  } else {
    // With n still null, BN_hex2bn allocates the number itself, which is why one BN_free below
    // serves both branches.
    BN_hex2bn(&n, hex.c_str());
  }
  char* text = BN_bn2dec(n);
  std::string out = text;
  // BN_bn2dec returns memory of OpenSSL's own allocator, so it is copied into the string first and
  // then released with the matching call.
  OPENSSL_free(text);
  BN_free(n);
  return out;
}

void expect_printed_alike(const fs::path& blob, const json& ours) {
  const PrintedCms theirs = openssl_print(blob);
  EXPECT_EQ(ours["content_type"], theirs.content_type) << blob;
  EXPECT_EQ(ours["certificates"].size(), theirs.certificates) << blob;
  const json& id = ours["signer_id"];
  // The tool's answer decides which identifier is compared. If openssl found the other kind, the
  // field on its side is empty and the check fails.
  if (id.contains("subject_key_id")) {
    EXPECT_EQ(id["subject_key_id"], theirs.key_id) << blob;
  } else if (theirs.serial.starts_with("0x")) {
    // The added "0" keeps a leading digit of 8 or more from being read as a sign: 0xF0 becomes
    // "0F0", which is 240 and not -16. Passing both sides through decimal also evens out leading
    // zeros and letter case.
    EXPECT_EQ(decimal(id["serial"]), decimal("0" + theirs.serial.substr(2))) << blob;
  } else {
    EXPECT_EQ(decimal(id["serial"]), theirs.serial) << blob;
  }
}

// Each CMS fixture is judged twice, intact and with one content byte changed, and the tool's exit
// status is held against an outside tool's on both.
TEST(VarnostaSignCms, AgreesWithOpensslCmsVerify) {
  REQUIRE_FIXTURES();
  const base_testing::TempDir dir;
  const fs::path content = fixtures / "content.bin";
  Octets changed = base_testing::read_file_bytes(content);
  changed[10] ^= 0x01;
  const fs::path changed_file = dir / "changed.bin";
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before any command reads it.
  std::ofstream(changed_file, std::ios::binary).write(reinterpret_cast<const char*>(changed.data()), static_cast<std::streamsize>(changed.size()));
  const Octets original = base_testing::read_file_bytes(content);
  for (const std::string& name : list_file(fixtures / "cms.txt")) {
    SCOPED_TRACE(name);
    const fs::path blob = fixtures / name;
    const json summary = tool_json("cms", blob);
    // A null length marks a detached signature, whose content must be given as a separate file.
    const bool embedded = !summary["content_length"].is_null();
    // Intact, then with one byte changed (in the blob itself when it
    // carries the content).
    for (const bool intact : {true, false}) {
      fs::path checked_blob = blob;
      const fs::path* checked_content = embedded ? nullptr : (intact ? &content : &changed_file);
      if (embedded && !intact) {
        Octets bytes = base_testing::read_file_bytes(blob);
        // Ten content bytes, positions 10 to 19, are looked up in the blob and the first of them
        // is flipped, the same byte as in changed.bin. This reaches the content without parsing
        // the blob, but needs those ten bytes to lie together in it.
        auto at = std::search(bytes.begin(), bytes.end(), original.begin() + 10, original.begin() + 20);
        ASSERT_NE(at, bytes.end());
        *at ^= 0x01;
        checked_blob = dir / "changed.der";
        std::ofstream(checked_blob, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      }
      std::string command = tool + " verify-cms " + q(checked_blob);
      if (checked_content != nullptr) command += " " + q(*checked_content);
      const bool ours = run_command(command).status == 0;
      bool theirs = false;
      if (name == "cms/ed25519.der") {
        theirs = ed25519_verifies(intact ? content : changed_file);
      } else if (name == "cms/pss-key.der") {
        // Known difference: a certificate whose key is id-RSASSA-PSS is
        // not a key the reader uses; openssl checks it.
        EXPECT_EQ(openssl_verifies(checked_blob, checked_content), intact);
        EXPECT_FALSE(ours);
        // Skips the common checks below, which would demand that both tools agree; the loop still
        // goes on to the changed round.
        continue;
      } else {
        theirs = openssl_verifies(checked_blob, checked_content);
      }
      // Agreement alone would also hold if both tools were wrong in the same way, so the next
      // check pins the answer itself: only the intact round may verify.
      EXPECT_EQ(ours, theirs) << (intact ? "intact" : "changed");
      EXPECT_EQ(ours, intact);
    }
    if (name != "cms/ed25519.der") expect_printed_alike(blob, summary);
  }
  EXPECT_EQ(tool_json("cms", fixtures / "cms/stream.der")["notices"].size(), 2u);
  EXPECT_EQ(tool_json("cms", fixtures / "cms/noattr.der")["signed_attributes"], false);
}

TEST(SignatureReaders, RefuseEveryCutOfARealCertificateAndSignature) {
  REQUIRE_FIXTURES();
  const Octets cert = base_testing::read_file_bytes(fixtures / "inter.der");
  // Shows first that the whole certificate parses; otherwise every refusal below would prove
  // nothing.
  ASSERT_TRUE(sign::parse_certificate(cert));
  // Runs over every proper prefix, from no bytes at all to one byte short of the whole.
  for (std::size_t n = 0; n < cert.size(); ++n) {
    auto cut = sign::parse_certificate(std::span(cert).first(n));
    ASSERT_FALSE(cut) << n;
    ASSERT_EQ(cut.error().kind, sign::SignErrorKind::Malformed) << n;
  }
  // This blob uses indefinite lengths, so a cut may show only as a missing end marker and not as a
  // length that runs past the end. Any refusal will do here, whatever its kind.
  const Octets blob = base_testing::read_file_bytes(fixtures / "cms/stream.der");
  for (std::size_t n = 0; n < blob.size(); ++n) {
    auto cut = sign::read_signed_data(std::span(blob).first(n));
    ASSERT_FALSE(cut) << n;
  }
}

// The signatures pdfsig cuts out of a PDF, in its order.
std::vector<fs::path> dump_signatures(const fs::path& pdf, const fs::path& into) {
  fs::create_directories(into);
  // pdfsig names its output after the PDF and writes it to the current folder, so it runs on a
  // copy inside the target folder and leaves the corpus as it is. PDFs that share a target folder
  // need different file names.
  const fs::path copy = into / pdf.filename();
  fs::copy_file(pdf, copy, fs::copy_options::overwrite_existing);
  run_command("cd " + q(into) + " && pdfsig -dump " + q(copy.filename()) + " >/dev/null 2>&1");
  std::vector<fs::path> out;
  // The files are numbered from 0 without gaps, and the first missing number ends the list. A
  // failed pdfsig run shows here only as an empty result, since its status is not read.
  for (int i = 0; fs::exists(into / (pdf.filename().string() + ".sig" + std::to_string(i))); ++i) {
    out.push_back(into / (pdf.filename().string() + ".sig" + std::to_string(i)));
  }
  return out;
}

// Blobs the reader refuses, each with the error it gives: the zeroed,
// placeholder and synthetic contents that the corpus README names, and Ed448.
const std::map<std::string, std::string> not_cms = {
    {"node-signpdf-with-placeholder.pdf.sig0", "malformed data: ContentInfo: expected tag 0x30, found 0x00"},
    {"pyhanko-coverage-anomalies-base.pdf.sig0", "malformed data: ContentInfo: expected tag 0x30, found 0x00"},
    // Ed448, which the readers do not serve.
    {"pyhanko-ed448-disallowed-hash.pdf.sig0", "not supported: signature algorithm 1.3.101.113"},
    {"pyhanko-ed448-shake256-nolen.pdf.sig0", ""},
    {"pdfium-signature_reason.pdf.sig0", ""},
    {"pdfium-two_signatures.pdf.sig0", ""},
    {"pdfium-two_signatures.pdf.sig1", ""},
    {"pdfium-signature_no_sub_filter.pdf.sig0", ""},
};

// Every blob must either be listed in not_cms and be refused, or be read and show the same tree as
// asn1parse.
void check_real_signatures(const std::vector<fs::path>& pdfs) {
  TOLVANESK_REQUIRE_PROGRAM("pdfsig");
  TOLVANESK_REQUIRE_PROGRAM("openssl");
  const base_testing::TempDir dir;
  for (const fs::path& pdf : pdfs) {
    for (const fs::path& blob : dump_signatures(pdf, dir.path())) {
      SCOPED_TRACE(blob.filename().string());
      const Octets bytes = base_testing::read_file_bytes(blob);
      auto read = sign::read_signed_data(bytes);
      const auto listed = not_cms.find(blob.filename().string());
      // Some blobs that the reader takes may not be readable by openssl cms; for those the printed
      // fields are not compared, while the tree still is.
      const bool openssl_reads =
          run_command("openssl cms -cmsout -print -inform DER -in " + q(blob) + " >/dev/null 2>&1").status == 0;
      if (listed != not_cms.end()) {
        ASSERT_FALSE(read);
        // An empty text in the table accepts any error, so only the refusal itself is checked for
        // those blobs.
        if (!listed->second.empty()) {
          EXPECT_EQ(read.error().text(), listed->second);
        }
        continue;
      }
      ASSERT_TRUE(read) << read.error().text();
      expect_same_tree(blob);
      if (openssl_reads) expect_printed_alike(blob, tool_json("cms", blob));
    }
  }
}

// As a function and not a constant, this asks for the corpus folder only when a test runs, after
// TOLVANESK_REQUIRE_CORPUS has had its say.
fs::path signed_dir() { return base_testing::corpus_dir() / "signed"; }

TEST(RealSignatures, SampleReadsAsOpensslReadsIt) {
  TOLVANESK_REQUIRE_CORPUS();
  const fs::path qpdf = base_testing::corpus_dir() / "qpdf/qpdf/qtest/qpdf";
  // The placeholder file is part of the sample so that the refusal path of not_cms is exercised
  // here too.
  check_real_signatures({qpdf / "digitally-signed.pdf", qpdf / "minimal-signed-restricted.pdf",
                         signed_dir() / "pyhanko-sig-with-ski-sid.pdf", signed_dir() / "node-signpdf-with-placeholder.pdf",
                         signed_dir() / "pdfcpu-testPAdES_BLTA.pdf"});
}

TEST(HeavyRealSignatures, EverySignedCorpusFileReadsAsOpensslReadsIt) {
  TOLVANESK_REQUIRE_CORPUS();
  std::vector<fs::path> pdfs;
  std::size_t rows = 0;
  // A PDF with several signatures has several rows; the set makes sure that it is checked once,
  // while rows goes on counting each signature.
  std::set<std::string> files;
  for (const std::string& line : list_file(signed_dir() / "PDFSIG.tsv")) {
    if (line.starts_with("file\t")) continue;
    ++rows;
    // The first column is the file name. A line without a tab is taken whole, because find then
    // returns npos.
    files.insert(line.substr(0, line.find('\t')));
  }
  for (const std::string& f : files) pdfs.push_back(signed_dir() / f);
  check_real_signatures(pdfs);
  // One blob per row of PDFSIG.tsv.
  const base_testing::TempDir dir;
  std::size_t blobs = 0;
  // The signatures are cut out again into a fresh folder and counted. The total matters because a
  // PDF from which pdfsig cuts nothing would pass check_real_signatures without a single check.
  for (const fs::path& pdf : pdfs) blobs += dump_signatures(pdf, dir.path()).size();
  EXPECT_EQ(blobs, rows);
}

}  // namespace
