// `varnosta-sign validate` beside outside tools. The fixtures are made by
// make_validation_fixtures.py with openssl, faketime and python3-asn1crypto:
// signatures of every form over a placeholder PDF, an embedded and a
// document timestamp from `openssl ts`, and /DSS updates with CRLs from
// `openssl ca` and OCSP responses from `openssl ocsp`. pdfsig judges the
// signature values and the trust, openssl the chains, the revocation
// evidence and the timestamps; the named differences each have their
// decider.
#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include "pdf/open_document.hpp"
#include "sign/certificate_chain.hpp"
#include "sign/listing.hpp"
#include "sign/readers.hpp"
#include "sign/signed_data.hpp"
#include "sign/validate_signatures.hpp"
#include "sign_commands.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>

namespace {

namespace fs = std::filesystem;
namespace pdf = varnosta::pdf;
namespace sign = varnosta::sign;
using base_testing::run_command;
using base_testing::shell_quote;
using nlohmann::json;

const std::string tool = std::string(TOLVANESK_BIN_DIR) + "/varnosta-sign";
const std::string script =
    std::string(TOLVANESK_SOURCE_DIR) + "/tools/varnosta-sign/tests/make_validation_fixtures.py";

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

struct Fixtures {
  base_testing::TempDir dir{"sign-validate"};
  std::string problem;
  std::vector<std::string> names;
  std::vector<std::string> attacks;
  fs::path nss;

  Fixtures() {
    const auto made = run_command("/usr/bin/python3 " + shell_quote(script) + " " + shell_quote(dir.path().string()), 600);
    if (made.status != 0) {
      problem = made.output;
      return;
    }
    std::ifstream in(dir.path() / "fixtures.txt");
    std::string name;
    std::uint64_t length = 0;
    while (in >> name >> length) names.push_back(name);
    std::ifstream attack_list(dir.path() / "attacks.txt");
    while (attack_list >> name) attacks.push_back(name);
    // An NSS database that trusts the root.
    nss = dir.path() / "nss";
    fs::create_directories(nss);
    const auto db = run_command("certutil -N -d sql:" + shell_quote(nss.string()) + " --empty-password && certutil -A -d sql:" +
                                shell_quote(nss.string()) + " -n root -t CT,C,C -i " +
                                shell_quote((dir.path() / "ca" / "root.pem").string()));
    if (db.status != 0) problem = db.output;
  }
  fs::path file(const std::string& name) const { return dir.path() / (name + ".pdf"); }
  fs::path ca(const std::string& name) const { return dir.path() / "ca" / name; }
};

const Fixtures& fixtures() {
  static const Fixtures made;
  return made;
}

void require_fixtures() {
  for (const char* program : {"openssl", "faketime", "pdfsig", "certutil"}) TOLVANESK_REQUIRE_PROGRAM(program);
}

json validate(const fs::path& file, const std::vector<fs::path>& trust = {}) {
  std::string command = shell_quote(tool) + " validate " + shell_quote(file.string());
  for (const fs::path& t : trust) command += " --trust " + shell_quote(t.string());
  const auto result = run_command(command, 120, base_testing::ErrorOutput::discarded);
  EXPECT_EQ(result.status, 0) << command;
  const json out = json::parse(result.output, nullptr, false);
  EXPECT_FALSE(out.is_discarded()) << result.output;
  return out.is_discarded() ? json::array() : out;
}

std::vector<std::string> texts(const json& report) {
  std::vector<std::string> out;
  for (const json& e : report["explanations"]) out.push_back(e["text"]);
  return out;
}

// A string field of a report, empty when it is null.
std::string text_of(const json& value) { return value.is_string() ? value.get<std::string>() : std::string(); }

bool has_text(const json& report, const std::string& text) {
  const auto all = texts(report);
  return std::find(all.begin(), all.end(), text) != all.end();
}

// The failures of the integrity checks (of the signature value, its byte
// range and container), as opposed to those of trust and changes.
bool integrity_failed(const json& report) {
  static const std::vector<std::string> prefixes = {
      "The signature has no valid byte range.",
      "The signature's byte range does not",
      "The signature contents are not hexadecimal.",
      "The signature could not be read (",
      "The document has been altered or corrupted since the signature was applied.",
      "The signature's signed attributes name a content type other than data",
      "The signature's signed attributes have no message digest",
      "The signer's certificate is not in the signature.",
      "The signer's certificate is in the signature but could not be read (",
      "The signature could not be checked (",
      "The signature value does not match the signer's certificate",
      "The signature could not be verified (",
      "The timestamp has no valid byte range.",
      "The timestamp's byte range does not",
      "The timestamp contents are not hexadecimal.",
      "The timestamp token could not be read (",
      "The document has been altered or corrupted since the timestamp was applied.",
  };
  for (const std::string& text : texts(report)) {
    for (const std::string& prefix : prefixes) {
      if (text.starts_with(prefix) && text != "The signature could not be checked (the /DSS holds more revocation "
                                              "evidence than Varnosta reads).") {
        return true;
      }
    }
  }
  return false;
}

// pdfsig's lines per signature, by their label.
std::vector<std::map<std::string, std::string>> pdfsig(const fs::path& file, const std::string& options = "") {
  const auto result = run_command("TZ=UTC pdfsig " + options + " " + shell_quote(file.string()), 120);
  std::vector<std::map<std::string, std::string>> out;
  std::istringstream lines(result.output);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("Signature #")) {
      out.emplace_back();
      continue;
    }
    if (out.empty()) continue;
    const std::size_t dash = line.find("- ");
    if (dash == std::string::npos) continue;
    const std::string rest = line.substr(dash + 2);
    const std::size_t colon = rest.find(": ");
    if (colon == std::string::npos) {
      out.back()[rest] = "";
    } else {
      out.back()[rest.substr(0, colon)] = rest.substr(colon + 2);
    }
  }
  return out;
}

// "Mar 05 2024 09:07:00" as "2024.03.05 09:07:00 UTC".
std::string pdfsig_time(const std::string& text) {
  static const std::array<std::string, 12> months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::istringstream in(text);
  std::string month;
  std::string day;
  std::string year;
  std::string clock;
  in >> month >> day >> year >> clock;
  const auto at = std::find(months.begin(), months.end(), month);
  char out[64];
  std::snprintf(out, sizeof out, "%s.%02d.%s %s UTC", year.c_str(), static_cast<int>(at - months.begin()) + 1,
                day.c_str(), clock.c_str());
  return out;
}

// "[0 - 585], [33355 - 34694]": the end of the last range.
std::uint64_t pdfsig_end(const std::string& ranges) {
  const std::size_t dash = ranges.rfind("- ");
  return dash == std::string::npos ? 0 : std::stoull(ranges.substr(dash + 2));
}

struct FixtureRow {
  std::string status;                 // ours, trusting the root
  std::vector<std::string> sentences;  // that our report holds
  std::vector<std::string> absent;     // that it does not
  // Whether the library's report says that the signer's certificate has
  // not been revoked when judged at `while_current`, while the fixtures'
  // revocation evidence was current.
  std::optional<bool> good_when_current;
};

// The fixtures are made in March 2024 and their OCSP answers are current
// to the end of that month; the tool judges them at the clock's time.
const sign::DerTime while_current{2024, 3, 10, 12, 0, 0};

const std::string identity_valid = "The signer's identity is valid.";
const std::string identity_unknown =
    "The signer's identity is unknown because it has not been included in your list of trusted certificates and "
    "none of its parent certificates are trusted certificates.";
const std::string ocsp_good =
    "The document's embedded revocation information shows that the signer's certificate has not been revoked.";
const std::string unchanged = "This document has not been modified since this signature was applied.";
const std::string dss_changes =
    "The document has been modified since this signature was applied, but the changes are permitted (metadata, "
    "document security store).";

const std::string trusted_at_0908 =
    "The embedded timestamp token is valid and its authority is trusted; trusted time is "
    "2024.03.05 09:08:00 UTC.";

const std::map<std::string, FixtureRow> fixture_rows = {
    {"rsa",
     {"valid",
      {unchanged, identity_valid, "Signing time is from the clock on the signer's computer."},
      {}}},
    {"p256", {"valid", {unchanged, identity_valid}, {}}},
    {"pss", {"valid", {unchanged, identity_valid}, {}}},
    {"bp512", {"valid", {unchanged, identity_valid}, {}}},
    {"ed25519", {"valid", {unchanged, identity_valid}, {}}},
    {"cades", {"valid", {unchanged, identity_valid}, {}}},
    {"ber",
     {"valid",
      {"The signature is BER-encoded (indefinite lengths) rather than DER; it was read leniently.",
       identity_valid},
      {}}},
    {"sha1", {"valid", {unchanged, identity_valid}, {}}},
    {"x509",
     {"valid",
      {"The signature uses the legacy adbe.x509.rsa_sha1 format.", unchanged, identity_valid},
      {}}},
    {"expired",
     {"unknown",
      {"The signer's certificate was not valid at the time of signing.", identity_valid},
      {}}},
    {"encipher",
     {"unknown",
      {"The signer's certificate does not allow digital signatures (its key usage has neither "
       "digital signature nor "
       "non-repudiation).",
       identity_valid},
      {}}},
    {"timestamped",
     {"valid",
      {"The signature includes an embedded timestamp.",
       "The embedded timestamp token is valid and its authority is trusted; trusted time is "
       "2024.03.05 09:08:00 UTC."},
      {}}},
    {"revoked-crl", {"valid", {unchanged}, {}}},
    {"revoked-ocsp", {"valid", {unchanged}, {}}},
    {"wrong-digest",
     {"invalid",
      {"The document has been altered or corrupted since the signature was applied."},
      {}}},
    {"doc-timestamp",
     {"valid",
      {"This document has not been modified since this timestamp was applied.",
       "The timestamp token is valid and its authority is trusted."},
      {}}},
    {"doc-timestamp-sha512",
     {"valid",
      {"This document has not been modified since this timestamp was applied.",
       "The timestamp token is valid and its authority is trusted."},
      {}}},
    {"dss-crl-revoked",
     {"invalid",
      {"The signer's certificate has been revoked (CRL, 2024.02.01 10:00:00 UTC).", dss_changes,
       identity_valid},
      {}}},
    // No longer current at the claimed signing time, the list still dates the
    // revocation before it, as openssl verify -crl_check -attime reports.
    {"dss-crl-stale",
     {"invalid",
      {"The signer's certificate has been revoked (CRL, 2024.02.01 10:00:00 UTC).", dss_changes,
       identity_valid},
      {}}},
    {"dss-crl-good", {"valid", {dss_changes}, {ocsp_good}, false}},
    // The signing time is the signer's claim: an OCSP answer that is stale
    // now shows no good standing, while it was current it does.
    {"dss-ocsp-good-byname", {"valid", {dss_changes}, {ocsp_good}, true}},
    {"dss-ocsp-good-bykey", {"valid", {dss_changes}, {ocsp_good}, true}},
    {"dss-ocsp-delegated", {"valid", {dss_changes}, {ocsp_good}, true}},
    // A delegated responder without the OCSP-signing purpose is not heard.
    {"dss-ocsp-noeku", {"valid", {dss_changes}, {ocsp_good}, false}},
    {"dss-ocsp-revoked",
     {"invalid",
      {"The signer's certificate has been revoked (OCSP, 2024.02.01 10:00:00 UTC)."},
      {}}},
    // A good answer of the same issuer for another serial says nothing of
    // the signer's.
    {"dss-ocsp-other", {"valid", {dss_changes}, {ocsp_good}, false}},
    {"rsa-sha384", {"valid", {unchanged, identity_valid}, {}}},
    {"pss-sha512", {"valid", {unchanged, identity_valid}, {}}},
    {"p384", {"valid", {unchanged, identity_valid}, {}}},
    {"bp256", {"valid", {unchanged, identity_valid}, {}}},
    {"cades-sha384", {"valid", {unchanged, identity_valid}, {}}},
    // Without the intermediate the chain cannot reach the root.
    {"no-chain", {"unknown", {unchanged, identity_unknown}, {}}},
    // adbe.pkcs7.sha1 encapsulates the SHA-1 of the range, nothing else.
    {"sha1-of-sha256",
     {"invalid",
      {"The document has been altered or corrupted since the signature was applied."},
      {}}},
    {"p256-noattr", {"valid", {unchanged, identity_valid}, {}}},
    {"pss-noattr", {"valid", {unchanged, identity_valid}, {}}},
    {"later-cert",
     {"unknown",
      {"The signer's certificate was not valid at the time of signing.", identity_valid},
      {}}},
    // The byte range as any PDF integers and white space write it, and
    // contents in lower case.
    {"range-white-space", {"valid", {unchanged, identity_valid}, {}}},
    {"range-comment", {"valid", {unchanged, identity_valid}, {}}},
    {"range-signs", {"valid", {unchanged, identity_valid}, {}}},
    {"contents-lower", {"valid", {unchanged, identity_valid}, {}}},
    // The imprint is taken with the algorithm it names: SHA-512 proves the
    // time, SHA-256 bytes under that name prove none.
    {"ts-sha512", {"valid", {trusted_at_0908}, {}}},
    {"ts-misnamed",
     {"valid",
      {"The signature's timestamp token does not cover the signature value."},
      {trusted_at_0908}}},
    // A signing time claimed after the timestamp on the value: the
    // timestamp's time is the one vouched for, and the claim is said to
    // be false.
    {"ts-before-signing-time",
     {"valid",
      {trusted_at_0908,
       "The signing time the signer claims (2024.03.06 12:00:00 UTC) is later than the time of the "
       "timestamp on its signature (2024.03.05 09:08:00 UTC): the signature existed before the "
       "time it claims, so that claim is false."},
      {}}},
};

// Where pdfsig 22.12 cannot verify what we verify; each has its decider.
const std::set<std::string> pdfsig_cannot = {
    "bp512", "bp256", "pss-noattr", "ed25519", "x509", "doc-timestamp", "doc-timestamp-sha512"};

bool decider_agrees(const Fixtures& f, const std::string& name) {
  const std::string dir = f.dir.path().string() + "/";
  if (name == "bp512" || name == "bp256" || name == "pss-noattr") {
    return run_command("openssl cms -verify -binary -inform DER -in " + dir + name +
                       ".contents -content " + dir + name + ".data -CAfile " +
                       f.ca("root.pem").string() + " -purpose any -out /dev/null")
               .output.find("CMS Verification successful") != std::string::npos;
  }
  if (name == "ed25519") {
    // The signed attributes as the SignedData holds them, checked by
    // python3-cryptography with the certificate's key.
    const std::string program =
        "import sys\n"
        "from asn1crypto import cms\n"
        "from cryptography import x509\n"
        "info = cms.ContentInfo.load(open(sys.argv[1], 'rb').read())\n"
        "signer = info['content']['signer_infos'][0]\n"
        "attrs = b'\\x31' + signer['signed_attrs'].dump()[1:]\n"
        "key = x509.load_pem_x509_certificate(open(sys.argv[2], 'rb').read()).public_key()\n"
        "key.verify(signer['signature'].native, attrs)\n"
        "print('verified')\n";
    write_file(f.dir.path() / "ed25519-check.py", program);
    return run_command("/usr/bin/python3 " + dir + "ed25519-check.py " + dir + "ed25519.contents " +
                       f.ca("signer-ed25519.pem").string())
               .output.find("verified") != std::string::npos;
  }
  if (name == "x509") {
    run_command("openssl x509 -in " + f.ca("signer-rsa.pem").string() + " -pubkey -noout > " + dir + "rsa.pub");
    return run_command("openssl dgst -sha1 -verify " + dir + "rsa.pub -signature " + dir + "x509.value " + dir +
                       "x509.data")
               .output.find("Verified OK") != std::string::npos;
  }
  if (name.starts_with("doc-timestamp")) {
    return run_command("openssl ts -verify -data " + dir + name + ".data -in " + dir + name +
                       ".contents -token_in -CAfile " + f.ca("root.pem").string() + " -untrusted " +
                       f.ca("inter.pem").string())
               .output.find("Verification: OK") != std::string::npos;
  }
  return false;
}

// Whether the library, trusting the root and judging the fixture at
// `while_current`, says that the signer's certificate has not been revoked.
bool good_while_current(const Fixtures& f, const std::string& name) {
  const std::string text = read_file(f.file(name));
  auto bytes = std::make_shared<const pdf::ByteBuffer>(text.begin(), text.end());
  auto document = pdf::open_document(bytes, pdf::SecurityCredentials::with_password(""));
  EXPECT_TRUE(document);
  const std::string root = read_file(f.ca("root.der"));
  auto trusted =
      sign::parse_certificate({reinterpret_cast<const std::uint8_t*>(root.data()), root.size()});
  EXPECT_TRUE(trusted);
  if (!document || !trusted) return false;
  const std::vector<sign::X509Certificate> trust = {*trusted};
  sign::ValidationCache cache;
  const auto reports = sign::validate_signatures(*document, *bytes, trust, cache, while_current);
  EXPECT_EQ(reports.size(), 1u);
  return std::ranges::any_of(reports, [](const sign::SignatureReport& report) {
    return std::ranges::any_of(report.explanations,
                               [](const sign::Explanation& e) { return e.text == ocsp_good; });
  });
}

// Every key kind and form beside pdfsig: heavy, as the corpus sweep below.
TEST(HeavyVarnostaSignValidate, FixturesAgreeWithPdfsigAndTheDeciders) {
  require_fixtures();
  const Fixtures& f = fixtures();
  ASSERT_TRUE(f.problem.empty()) << f.problem;
  ASSERT_EQ(f.names.size(), fixture_rows.size());
  for (const std::string& name : f.names) {
    SCOPED_TRACE(name);
    const FixtureRow& row = fixture_rows.at(name);
    const json trusted = validate(f.file(name), {f.ca("root.pem")});
    const json plain = validate(f.file(name));
    ASSERT_EQ(trusted.size(), 1u);
    ASSERT_EQ(plain.size(), 1u);
    const json& ours = trusted[0];
    EXPECT_EQ(ours["status"], row.status);
    for (const std::string& sentence : row.sentences) EXPECT_TRUE(has_text(ours, sentence)) << sentence << "\n" << ours.dump(1);
    for (const std::string& sentence : row.absent) EXPECT_FALSE(has_text(ours, sentence)) << sentence;
    if (row.good_when_current) EXPECT_EQ(good_while_current(f, name), *row.good_when_current);

    const auto theirs = pdfsig(f.file(name), "-nssdir sql:" + shell_quote(f.nss.string()));
    ASSERT_EQ(theirs.size(), 1u);
    const auto& sig = theirs[0];
    const std::string verdict = sig.count("Signature Validation") ? sig.at("Signature Validation") : "";
    if (pdfsig_cannot.contains(name)) {
      EXPECT_NE(verdict, "Signature is Valid.") << "pdfsig verifies it now: no longer a difference";
      EXPECT_FALSE(integrity_failed(ours));
      EXPECT_TRUE(decider_agrees(f, name)) << "the decider does not confirm our verdict";
      continue;
    }
    EXPECT_EQ(verdict == "Signature is Valid.", !integrity_failed(ours)) << verdict;
    EXPECT_EQ(verdict == "Digest Mismatch.",
              has_text(ours, "The document has been altered or corrupted since the signature was applied."));
    EXPECT_EQ(sig.count("Total document signed") == 1, ours["changes"]["verdict"] == "unchanged");
    if (integrity_failed(ours)) continue;
    EXPECT_EQ(sig.at("Signer Certificate Common Name"), text_of(ours["signer_name"]));
    // pdfsig spells SHA-1 without its hyphen, the other hashes with it.
    const std::string hash = sig.at("Signing Hash Algorithm");
    EXPECT_EQ(hash == "SHA1" ? "SHA-1" : hash, text_of(ours["digest_algorithm"]));
    EXPECT_EQ(pdfsig_time(sig.at("Signing Time")), text_of(ours["signing_time"]));
    EXPECT_EQ(pdfsig_end(sig.at("Signed Ranges")), ours["signed_length"].get<std::uint64_t>());
    // Trust: pdfsig with the NSS database trusting the root, ours with it as
    // the trust list. pdfsig judges expiry now, we at the signing time, so
    // only unchanged rows whose certificate is valid today are compared.
    if (ours["changes"]["verdict"] == "unchanged" && name != "expired" && name != "later-cert") {
      EXPECT_EQ(sig.at("Certificate Validation") == "Certificate is Trusted.", ours["status"] == "valid")
          << sig.at("Certificate Validation");
    }
    // Without a trust list: unknown, with the sentence that says why.
    if (plain[0]["status"] != "invalid") {
      EXPECT_EQ(plain[0]["status"], "unknown");
      EXPECT_TRUE(has_text(plain[0], identity_unknown));
    }
  }
}

// Each row changes the approval-signed file; each gives its sentence and
// status, in seconds.
struct TamperRow {
  std::string name;
  std::function<std::string(const std::string&)> change;
  std::string status;
  std::string sentence;  // the sentence that must be among the first report's
  std::size_t reports = 1;
  std::string last_sentence;  // the last report's, when there are several
};

std::string replace_range(const std::string& file, const std::string& range) {
  std::string out = file;
  const std::size_t at = out.find("/ByteRange [") + 11;
  const std::size_t end = out.find(']', at) + 1;
  std::string padded = range;
  padded.insert(padded.size() - 1, (end - at) - padded.size(), ' ');
  out.replace(at, end - at, padded);
  return out;
}

std::array<std::uint64_t, 4> range_of(const std::string& file) {
  const std::size_t at = file.find("/ByteRange [") + 12;
  std::istringstream in(file.substr(at, 64));
  std::array<std::uint64_t, 4> r{};
  in >> r[0] >> r[1] >> r[2] >> r[3];
  return r;
}

std::string append_update(const std::string& file, const std::map<int, std::string>& objects) {
  const std::size_t startxref = file.rfind("startxref");
  const std::uint64_t prev = std::stoull(file.substr(startxref + 10));
  int size = std::stoi(file.substr(file.rfind("/Size ") + 6));
  std::string out = file;
  std::map<int, std::uint64_t> offsets;
  for (const auto& [number, body] : objects) {
    offsets[number] = out.size();
    out += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
    size = std::max(size, number + 1);
  }
  const std::uint64_t xref = out.size();
  out += "xref\n";
  for (const auto& [number, offset] : offsets) {
    char line[40];
    std::snprintf(line, sizeof line, "%d 1\n%010llu 00000 n \n", number, static_cast<unsigned long long>(offset));
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(size) + " /Root 1 0 R /Prev " + std::to_string(prev) +
         " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

const std::string catalog_with_dss =
    "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] /SigFlags 3 >> /DSS 20 0 R >>";

TEST(VarnostaSignValidate, TamperRowsGiveTheirSentences) {
  require_fixtures();
  const Fixtures& f = fixtures();
  ASSERT_TRUE(f.problem.empty()) << f.problem;
  const std::string altered = "The document has been altered or corrupted since the signature was applied.";
  const std::string mismatch = "The signature's byte range does not match the file.";
  const std::vector<TamperRow> rows = {
      {"byte flipped in the first range",
       [](const std::string& s) {
         std::string t = s;
         t[t.find("/MediaBox [0 0 300 200]") + 15] = '4';
         return t;
       },
       "invalid", altered},
      {"byte flipped in the second range",
       [](const std::string& s) {
         std::string t = s;
         t[t.rfind("% DSBlank") + 2] = 'd';
         return t;
       },
       "invalid", altered},
      {"byte range shifted",
       [](const std::string& s) {
         const auto r = range_of(s);
         return replace_range(s, "[0 " + std::to_string(r[1] + 1) + " " + std::to_string(r[2] + 1) + " " +
                                     std::to_string(r[3] - 1) + "]");
       },
       "invalid", "The signature's byte range does not exclude exactly its contents."},
      {"one-byte gap",
       [](const std::string& s) {
         const auto r = range_of(s);
         return replace_range(s, "[0 " + std::to_string(r[1]) + " " + std::to_string(r[1] + 1) + " " +
                                     std::to_string(s.size() - r[1] - 1) + "]");
       },
       "invalid", mismatch},
      {"non-hexadecimal in the gap",
       [](const std::string& s) {
         // The string ends early and a second one closes the gap.
         std::string t = s;
         const auto r = range_of(s);
         t.replace(r[2] - 9, 9, "0> /P <0>");
         return t;
       },
       "invalid", "The signature contents are not hexadecimal."},
      {"white space and NULs appended",
       [](const std::string& s) { return s + "\r\n" + std::string(5, '\0') + " "; }, "valid",
       "This document has not been modified since this signature was applied."},
      {"an update replacing the signature dictionary",
       [](const std::string& s) {
         const std::size_t at = s.find("5 0 obj\n") + 8;
         const std::size_t end = s.find("\nendobj", at);
         std::string body = s.substr(at, end - at);
         body.insert(body.size() - 2, " /Reason (changed)");
         return append_update(s, {{5, body}});
       },
       "invalid",
       "The document has been altered since this signature was applied in ways it does not permit "
       "(other changes)."},
      {"an update whose objects only its /XRefStm lists",
       [](const std::string& s) {
         // The page's content replaced, listed by a cross-reference stream
         // that the update's table leaves to its trailer's /XRefStm, as a
         // hybrid file's are.
         const std::uint64_t prev = std::stoull(s.substr(s.rfind("startxref") + 10));
         std::string t = s;
         const std::string content = "BT 24 TL (CHANGED) ' ET";
         const std::uint64_t at_content = t.size();
         t += "20 0 obj\n<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
              "\nendstream\nendobj\n";
         const std::size_t page_at = t.find("3 0 obj\n") + 8;
         std::string page = t.substr(page_at, t.find("\nendobj", page_at) - page_at);
         page.replace(page.find("/Contents 12 0 R"), 16, "/Contents 20 0 R");
         const std::uint64_t at_page = t.size();
         t += "3 0 obj\n" + page + "\nendobj\n";
         const std::uint64_t at_stream = t.size();
         std::string rows;
         for (const std::uint64_t offset : {at_page, at_content, at_stream}) {
           rows += '\x01';
           for (int shift = 24; shift >= 0; shift -= 8)
             rows += static_cast<char>((offset >> shift) & 0xFF);
           rows += std::string(2, '\0');
         }
         t += "21 0 obj\n<< /Type /XRef /Size 22 /W [1 4 2] /Index [3 1 20 2] /Length " +
              std::to_string(rows.size()) + " >>\nstream\n" + rows + "\nendstream\nendobj\n";
         const std::uint64_t table = t.size();
         t += "xref\n0 1\n0000000000 65535 f \ntrailer\n<< /Size 22 /Root 1 0 R /Prev " +
              std::to_string(prev) + " /XRefStm " + std::to_string(at_stream) + " >>\nstartxref\n" +
              std::to_string(table) + "\n%%EOF\n";
         return t;
       },
       "invalid",
       "The document has been altered since this signature was applied in ways it does not permit "
       "(page content)."},
      {"1,025 /DSS streams",
       [](const std::string& s) {
         std::map<int, std::string> objects{{1, catalog_with_dss}};
         std::string refs;
         for (int i = 0; i < 1025; ++i) {
           objects[21 + i] = "<< /Length 1 >>\nstream\nx\nendstream";
           refs += std::to_string(21 + i) + " 0 R ";
         }
         objects[20] = "<< /CRLs [" + refs + "] >>";
         return append_update(s, objects);
       },
       "unknown",
       "The signature could not be checked (the /DSS holds more revocation evidence than Varnosta "
       "reads)."},
      {"a document timestamp token of 2 MiB + 1",
       [](const std::string& s) {
         // An orphan document timestamp whose range leaves out exactly its
         // contents in the updated file.
         const std::string head = "<< /Type /DocTimeStamp /SubFilter /ETSI.RFC3161 /ByteRange [0 0000000000 "
                                  "0000000000 0000000000] /Contents <";
         const std::string body = head + std::string(2 * 2'097'153, 'A') + "> >>";
         std::string t = append_update(s, {{30, body}});
         const std::size_t b = t.find("/Contents <", s.size()) + 10;
         const std::size_t c = t.find('>', b) + 1;
         char range[64];
         std::snprintf(range, sizeof range, "0 %010zu %010zu %010zu", b, c, t.size() - c);
         t.replace(t.find("0 0000000000 0000000000 0000000000", s.size()), 34, range);
         return t;
       },
       // The timestamp fails its own checks: no signature of the update, but
       // a new dictionary as any other.
       "valid",
       "The document has been modified since this signature was applied, but the changes are "
       "permitted (form fill).",
       2,
       "The timestamp token could not be read (malformed data: RFC 3161: token is empty or exceeds "
       "the 2 MiB limit)."},
      {"4,097 document timestamp objects",
       [](const std::string& s) {
         std::map<int, std::string> objects;
         for (int i = 0; i < 4097; ++i) {
           objects[30 + i] = "<< /Type /DocTimeStamp /SubFilter /ETSI.RFC3161 /ByteRange [0 10 11 5] /Contents <00> >>";
         }
         return append_update(s, objects);
       },
       "valid",
       "The document has been modified since this signature was applied, but the changes are "
       "permitted (form fill).",
       4098, "The timestamp's byte range does not match the file."},
  };
  const std::string base = read_file(f.file("rsa"));
  for (const TamperRow& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path file = f.dir.path() / "tampered.pdf";
    write_file(file, row.change(base));
    const auto start = std::chrono::steady_clock::now();
    const json reports = validate(file, {f.ca("root.pem")});
    // Generous for a machine loaded by other builds, under the sanitizers
    // (the slowest row, 4,097 timestamps, takes 12 s alone); the point is
    // that none runs away.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(180));
    ASSERT_EQ(reports.size(), row.reports);
    EXPECT_EQ(reports[0]["status"], row.status) << reports[0].dump(1);
    EXPECT_TRUE(has_text(reports[0], row.sentence)) << reports[0].dump(1);
    if (row.reports > 1) {
      const json& last = reports[row.reports - 1];
      EXPECT_EQ(last["field_name"], "DocumentTimestamp");
      EXPECT_EQ(last["status"], "invalid");
      EXPECT_TRUE(has_text(last, row.last_sentence)) << last.dump(1);
    }
  }
}

// Chains built from the candidates at a time, beside `openssl verify
// -attime T -CAfile ROOT -untrusted ...`.
// Attacks on signed files and the files before them: each report's status
// and a sentence it must hold.
struct AttackReport {
  std::string field;
  std::string status;
  std::string sentence;
};

std::string not_permitted(const std::string& categories) {
  return "The document has been altered since this signature was applied in ways it does not permit (" + categories +
         ").";
}

std::string permitted(const std::string& categories) {
  return "The document has been modified since this signature was applied, but the changes are permitted (" +
         categories + ").";
}

const std::map<std::string, std::vector<AttackReport>> attack_rows = {
    // A copy of the signature's dictionary in a new field: the copy is no
    // signature of these bytes, and to the original it is an unsigned
    // signature field drawn on the page, not a signature.
    {"replayed",
     {{"Signature1", "invalid", not_permitted("unsigned signature field drawn on the page")},
      {"Approval", "invalid",
       "The signature belongs to another revision of the document: the revision its byte range "
       "signs does not hold "
       "this signature dictionary."}}},
    // Bytes after the end that no object reads change nothing the reader
    // shows, but they are not the signed file: said as a change.
    {"appended-bytes",
     {{"Signature1", "valid", permitted("unsigned bytes that change no object")}}},
    {"doc-timestamp-appended",
     {{"Signature1", "valid",
       "The document has been modified since this timestamp was applied, but the changes are "
       "permitted (unsigned bytes that change no object)."}}},
    // Comments are permitted after an approval signature, and said.
    {"covering-comment", {{"Signature1", "valid", permitted("comments")}}},
    {"sneaked-field",
     {{"Signature1", "invalid", not_permitted("unsigned signature field drawn on the page")},
      {"Witness", "unknown", ""}}},
    {"certified", {{"Signature1", "valid", unchanged}}},
    {"certified-filled", {{"Signature1", "valid", permitted("form fill")}}},
    {"certified-new-field", {{"Signature1", "invalid", not_permitted("new form fields")}}},
    {"certified-dr-font", {{"Signature1", "invalid", not_permitted("form settings")}}},
    {"certified-need-appearances", {{"Signature1", "invalid", not_permitted("form settings")}}},
    {"certified-sneaked-field",
     {{"Signature1", "invalid", not_permitted("unsigned signature field drawn on the page")},
      {"Witness", "unknown", ""}}},
    {"locked", {{"Signature1", "valid", unchanged}}},
    {"locked-changed", {{"Signature1", "invalid", not_permitted("locked field Name")}}},
    {"noattr", {{"Signature1", "valid", identity_valid}}},
    // A FieldMDP lock of every field but another, of every field, and a
    // field's /Lock of every field hold the changed Name; one that
    // excludes Name lets it be filled.
    {"doc-timestamp-misnamed",
     {{"Signature1", "invalid",
       "The document has been altered or corrupted since the timestamp was applied."}}},
    {"exclude-other-changed", {{"Signature1", "invalid", not_permitted("locked field Name")}}},
    {"exclude-name-changed", {{"Signature1", "valid", permitted("form fill")}}},
    {"all-changed", {{"Signature1", "invalid", not_permitted("locked field Name")}}},
    {"field-lock-all-changed", {{"Signature1", "invalid", not_permitted("locked field Name")}}},
    // Byte ranges whose digest holds (pdfsig calls them valid) but that
    // leave out more of the file than the contents.
    {"range-from-10",
     {{"Signature1", "invalid", "The signature's byte range does not match the file."}}},
    {"range-six", {{"Signature1", "invalid", "The signature has no valid byte range."}}},
    {"range-wider",
     {{"Signature1", "invalid",
       "The signature's byte range does not exclude exactly its contents."}}},
    // A second field in the signed revision whose value borrows the first
    // one's range: only the first is a signature of these bytes.
    {"two-in-one-revision",
     {{"Signature1", "valid", unchanged},
      {"Second", "invalid",
       "The signature belongs to another revision of the document: the revision its byte range "
       "signs does not hold "
       "this signature dictionary."}}},
    // Expired years before today, back-dated into its validity by an
    // unsigned /M: never valid, and the claim is not taken for proof.
    {"expired-noattr",
     {{"Signature1", "unknown",
       "The signer's certificate is not valid now, and no trusted time stamp proves that the "
       "signature was made while "
       "it was."}}},
};

// The files before the attacks, beside pdfsig trusting the same root.
const std::set<std::string> attack_bases = {"certified", "locked", "noattr"};
// The byte ranges that sign exactly the bytes they name, so that pdfsig,
// which checks the digest alone, calls them valid.
const std::set<std::string> digest_holds = {"range-from-10", "range-six", "range-wider"};

TEST(VarnostaSignValidate, AttacksGiveTheirVerdicts) {
  require_fixtures();
  const Fixtures& f = fixtures();
  ASSERT_TRUE(f.problem.empty()) << f.problem;
  ASSERT_EQ(f.attacks.size(), attack_rows.size());
  for (const std::string& name : f.attacks) {
    SCOPED_TRACE(name);
    const std::vector<AttackReport>& rows = attack_rows.at(name);
    const json ours = validate(f.file(name), {f.ca("root.pem")});
    ASSERT_EQ(ours.size(), rows.size()) << ours.dump(1);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(ours[i]["field_name"], rows[i].field);
      EXPECT_EQ(ours[i]["status"], rows[i].status) << ours[i].dump(1);
      if (!rows[i].sentence.empty()) EXPECT_TRUE(has_text(ours[i], rows[i].sentence)) << ours[i].dump(1);
    }
    if (digest_holds.contains(name)) {
      const auto theirs = pdfsig(f.file(name));
      ASSERT_EQ(theirs.size(), 1u);
      EXPECT_EQ(theirs[0].at("Signature Validation"), "Signature is Valid.");
    }
    if (attack_bases.contains(name)) {
      const auto theirs = pdfsig(f.file(name), "-nssdir sql:" + shell_quote(f.nss.string()));
      ASSERT_EQ(theirs.size(), 1u);
      EXPECT_EQ(theirs[0].at("Signature Validation"), "Signature is Valid.");
      EXPECT_EQ(theirs[0].at("Certificate Validation"), "Certificate is Trusted.");
    }
  }
}

TEST(VarnostaSignValidate, ChainsAgreeWithOpensslVerify) {
  require_fixtures();
  const Fixtures& f = fixtures();
  ASSERT_TRUE(f.problem.empty()) << f.problem;
  struct ChainRow {
    std::string leaf;
    std::vector<std::string> untrusted;
    std::string root;
    std::tm time;
    bool trusted;
    std::string refusal;  // the last refusal when not trusted, or empty
  };
  const std::tm signing{0, 7, 9, 5, 2, 124, 0, 0, 0, 0, nullptr};
  const std::tm early{0, 0, 0, 1, 6, 121, 0, 0, 0, 0, nullptr};
  const std::vector<ChainRow> rows = {
      {"signer-rsa", {"inter"}, "root", signing, true, ""},
      {"chain-leaf2", {"chain-inter2", "inter"}, "root", signing, false,
       "The certificate of Validation Intermediate does not allow this many CA certificates below it (path length), "
       "so it is not used to vouch for Chain Intermediate Below."},
      {"chain-leaf-notca", {"chain-notca"}, "root", signing, false,
       "The certificate of Chain Not A CA is not a CA certificate that may issue certificates, so it is not used to "
       "vouch for Chain Leaf Of Not A CA."},
      {"chain-leaf-nosign", {"chain-nosign"}, "root", signing, false,
       "The certificate of Chain No Cert Sign is not a CA certificate that may issue certificates, so it is not used "
       "to vouch for Chain Leaf Of No Cert Sign."},
      {"chain-leaf-expired", {"chain-expired"}, "root", signing, false,
       "The certificate of Chain Expired Intermediate was not valid at the time of signing, so it is not used to vouch "
       "for Chain Leaf Of Expired."},
      {"chain-leaf-expired", {"chain-expired"}, "root", early, true, ""},
      {"chain-leaf-v1", {}, "chain-v1root", signing, true, ""},
  };
  const auto load = [&](const std::string& name) {
    const std::string der = read_file(f.ca(name + ".der"));
    auto parsed = sign::parse_certificate({reinterpret_cast<const std::uint8_t*>(der.data()), der.size()});
    EXPECT_TRUE(parsed) << name;
    return *parsed;
  };
  for (const ChainRow& row : rows) {
    SCOPED_TRACE(row.leaf + " under " + row.root);
    std::vector<sign::X509Certificate> candidates;
    for (const std::string& name : row.untrusted) candidates.push_back(load(name));
    const std::vector<sign::X509Certificate> trust = {load(row.root)};
    candidates.push_back(trust[0]);
    const sign::X509Certificate leaf = load(row.leaf);
    const sign::DerTime at{static_cast<std::uint32_t>(row.time.tm_year + 1900),
                           static_cast<std::uint32_t>(row.time.tm_mon + 1), static_cast<std::uint32_t>(row.time.tm_mday),
                           static_cast<std::uint32_t>(row.time.tm_hour), static_cast<std::uint32_t>(row.time.tm_min),
                           0};
    const sign::ChainStep step = sign::explain_chain_step(leaf, candidates, at);
    const bool ours = sign::first_trusted(step.chain, trust) != nullptr;
    std::tm copy = row.time;
    const std::time_t seconds = timegm(&copy);
    std::string untrusted;
    for (const std::string& name : row.untrusted) untrusted += " -untrusted " + f.ca(name + ".pem").string();
    const auto verify = run_command("openssl verify -attime " + std::to_string(seconds) + " -CAfile " +
                                    f.ca(row.root + ".pem").string() + untrusted + " " + f.ca(row.leaf + ".pem").string());
    const bool theirs = verify.status == 0;
    EXPECT_EQ(ours, row.trusted);
    EXPECT_EQ(theirs, row.trusted) << verify.output;
    if (!row.refusal.empty()) {
      ASSERT_TRUE(step.refusal);
      EXPECT_EQ(step.refusal->text, row.refusal);
    }
  }
}

// The revocation evidence of the fixtures, beside openssl's own checks of
// the CRLs and OCSP responses.
TEST(VarnostaSignValidate, RevocationEvidenceAgreesWithOpenssl) {
  require_fixtures();
  const Fixtures& f = fixtures();
  ASSERT_TRUE(f.problem.empty()) << f.problem;
  const std::string inter = f.ca("inter.pem").string();
  const std::string root = f.ca("root.pem").string();
  for (const char* crl : {"crl-current", "crl-stale"}) {
    const auto result = run_command("openssl crl -inform DER -in " + f.ca(std::string(crl) + ".der").string() +
                                    " -CAfile " + inter + " -verify -noout");
    EXPECT_NE(result.output.find("verify OK"), std::string::npos) << crl << result.output;
  }
  const auto listed = run_command("openssl crl -inform DER -in " + f.ca("crl-current.der").string() + " -text -noout");
  const auto serial = run_command("openssl x509 -in " + f.ca("signer-revoked.pem").string() + " -serial -noout");
  EXPECT_NE(listed.output.find(serial.output.substr(serial.output.find('=') + 1, 16)), std::string::npos);

  struct OcspRow {
    std::string response;
    std::string certificate;
    bool verifies;
    std::string status;
  };
  const std::vector<OcspRow> rows = {
      {"ocsp-good-byname", "signer-rsa", true, "good"},
      {"ocsp-good-bykey", "signer-rsa", true, "good"},
      {"ocsp-good-delegated", "signer-rsa", true, "good"},
      // Without OCSPSigning the delegated responder is refused by both.
      {"ocsp-good-noeku", "signer-rsa", false, "good"},
      {"ocsp-revoked", "signer-ocsp-revoked", true, "revoked"},
  };
  for (const OcspRow& row : rows) {
    SCOPED_TRACE(row.response);
    // At the signing time, where the responses are current.
    const auto result = run_command("faketime -f '2024-03-05 09:07:00' openssl ocsp -respin " + f.ca(row.response + ".der").string() + " -issuer " +
                                    inter + " -cert " + f.ca(row.certificate + ".pem").string() + " -CAfile " + root +
                                    " -verify_other " + inter + " -no_nonce");
    EXPECT_EQ(result.output.find("Response verify OK") != std::string::npos, row.verifies) << result.output;
    EXPECT_NE(result.output.find(": " + row.status), std::string::npos) << result.output;
  }
  // Ours, on the same evidence (the fixtures' rows hold the sentences).
  EXPECT_EQ(validate(f.file("dss-ocsp-noeku"), {f.ca("root.pem")})[0]["status"], "valid");
  EXPECT_EQ(validate(f.file("dss-ocsp-revoked"), {f.ca("root.pem")})[0]["status"], "invalid");
  EXPECT_EQ(validate(f.file("dss-crl-revoked"), {f.ca("root.pem")})[0]["status"], "invalid");
}

TEST(VarnostaSignValidate, TimestampsAgreeWithOpensslTs) {
  require_fixtures();
  const Fixtures& f = fixtures();
  ASSERT_TRUE(f.problem.empty()) << f.problem;
  const std::string dir = f.dir.path().string() + "/";
  const std::string chain = " -CAfile " + f.ca("root.pem").string() + " -untrusted " + f.ca("inter.pem").string();
  const auto embedded =
      run_command("openssl ts -verify -data " + dir + "timestamped.value -in " + dir + "timestamped.token -token_in" + chain);
  EXPECT_NE(embedded.output.find("Verification: OK"), std::string::npos) << embedded.output;
  const auto document =
      run_command("openssl ts -verify -data " + dir + "doc-timestamp.data -in " + dir + "doc-timestamp.contents -token_in" + chain);
  EXPECT_NE(document.output.find("Verification: OK"), std::string::npos) << document.output;
  const json ours = validate(f.file("doc-timestamp"), {f.ca("root.pem")});
  ASSERT_EQ(ours.size(), 1u);
  EXPECT_EQ(ours[0]["algorithm"], "RFC 3161 timestamp (SHA-256)");
  EXPECT_EQ(ours[0]["signer_name"], "Validation TSA");
  const auto time = run_command("openssl ts -reply -in " + dir + "doc-timestamp.contents -token_in -text");
  EXPECT_NE(time.output.find("Mar  5 09:10:00 2024 GMT"), std::string::npos) << time.output;
  EXPECT_EQ(ours[0]["trusted_time"], "2024.03.05 09:10:00 UTC");
  // With the engine's empty trust list: unknown and the untrusted sentence.
  const json plain = validate(f.file("doc-timestamp"));
  EXPECT_EQ(plain[0]["status"], "unknown");
  EXPECT_TRUE(has_text(plain[0], "The timestamp token is valid, but the timestamp authority is not in your list of "
                                 "trusted certificates."));
}

// The signed corpus beside pdfsig's verdicts in PDFSIG.tsv: "Signature is
// Valid." when the integrity checks found nothing, "Digest Mismatch." when
// the document was altered. Where pdfsig and we part, the row says how and
// what decides.
struct CorpusDifference {
  std::string ours;  // our status
  std::string why;
};

const std::map<std::pair<std::string, int>, CorpusDifference> corpus_differences = {
    // EdDSA: Ed25519 verifies (python3-cryptography agrees in the fixture
    // test); Ed448 is not supported.
    {{"pyhanko-extensions-direct.pdf", 2}, {"unknown", "Ed25519, which pdfsig 22.12 does not verify"}},
    {{"pyhanko-extensions-update-indirect.pdf", 2}, {"unknown", "Ed25519, which pdfsig 22.12 does not verify"}},
    {{"pyhanko-ed448-disallowed-hash.pdf", 1}, {"unknown", "Ed448 is refused: Varnosta can't check it"}},
    {{"pyhanko-ed448-shake256-nolen.pdf", 1}, {"unknown", "Ed448 with SHAKE256 is refused"}},
    // The signer named by its subject key identifier, which CMS allows.
    {{"pyhanko-sig-with-ski-sid.pdf", 1}, {"unknown", "a key-identifier signer, which pdfsig 22.12 cannot match"}},
    // Document timestamps, which pdfsig does not verify.
    {{"pyhanko-pades-lta-dss-indirect-arrs-test.pdf", 2}, {"unknown", "a document timestamp"}},
    {{"pyhanko-pades-lta-dss-indirect-arrs-test-2.pdf", 2}, {"unknown", "a document timestamp"}},
    // Coverage anomalies: valid for pdfsig over the bytes named, refused by
    // the range checks.
    {{"pyhanko-coverage-anomalies-one-byterange.pdf", 1}, {"invalid", "a /ByteRange of two numbers"}},
    {{"pyhanko-coverage-anomalies-signature-gap-too-big.pdf", 1}, {"invalid", "a gap wider than /Contents"}},
    {{"pyhanko-coverage-anomalies-weird-byterange.pdf", 1}, {"invalid", "a range of arbitrary small numbers"}},
};

TEST(HeavyVarnostaSignValidate, SignedCorpusAgreesWithPdfsigRowByRow) {
  TOLVANESK_REQUIRE_CORPUS();
  const fs::path dir = fs::path(TOLVANESK_SHARED_DIR) / "corpus" / "signed";
  std::ifstream tsv(dir / "PDFSIG.tsv");
  std::string line;
  std::getline(tsv, line);
  std::map<std::string, std::vector<std::string>> rows;
  while (std::getline(tsv, line)) {
    std::vector<std::string> cells;
    std::istringstream in(line);
    for (std::string cell; std::getline(in, cell, '\t');) cells.push_back(cell);
    rows[cells[0]].push_back(cells[2]);
  }
  std::size_t files = 0;
  for (const auto& [file, verdicts] : rows) {
    SCOPED_TRACE(file);
    ++files;
    json reports = validate(dir / file);
    json signatures = json::array();
    for (const json& r : reports) {
      if (r["signed"] && r["field_name"] != "UnreadFields") signatures.push_back(r);
    }
    ASSERT_EQ(signatures.size(), verdicts.size()) << reports.dump(1);
    for (std::size_t i = 0; i < verdicts.size(); ++i) {
      const json& ours = signatures[i];
      const std::string& theirs = verdicts[i];
      const bool agrees = (theirs == "Signature is Valid.") == !integrity_failed(ours) &&
                          (theirs == "Digest Mismatch.") ==
                              has_text(ours, "The document has been altered or corrupted since the signature was applied.");
      const auto difference = corpus_differences.find({file, static_cast<int>(i + 1)});
      if (difference != corpus_differences.end()) {
        EXPECT_FALSE(agrees) << "signature " << i + 1 << " agrees now: " << difference->second.why;
        EXPECT_EQ(ours["status"], difference->second.ours) << difference->second.why;
      } else {
        EXPECT_TRUE(agrees) << "signature " << i + 1 << ": pdfsig " << theirs << "\n" << ours.dump(1);
      }
      // Nothing is trusted without a trust list.
      EXPECT_NE(ours["status"], "valid");
    }
  }
  EXPECT_EQ(files, 37u);
}

// Each report's field, status and change verdict as the library gives them
// for the file opened with the password, trusting the fixtures' root.
std::vector<std::array<std::string, 3>> library_verdicts(const Fixtures& f, const fs::path& file,
                                                         const std::string& password) {
  const std::string text = read_file(file);
  auto bytes = std::make_shared<const pdf::ByteBuffer>(text.begin(), text.end());
  auto document = pdf::open_document(bytes, pdf::SecurityCredentials::with_password(password));
  EXPECT_TRUE(document) << file;
  const std::string root = read_file(f.ca("root.der"));
  auto trusted =
      sign::parse_certificate({reinterpret_cast<const std::uint8_t*>(root.data()), root.size()});
  EXPECT_TRUE(trusted);
  if (!document || !trusted) return {};
  const std::vector<sign::X509Certificate> trust = {*trusted};
  sign::ValidationCache cache;
  std::vector<std::array<std::string, 3>> out;
  for (const sign::SignatureReport& r :
       sign::validate_signatures(*document, *bytes, trust, cache)) {
    if (!r.is_signed) continue;
    constexpr std::array<const char*, 3> statuses = {"valid", "unknown", "invalid"};
    constexpr std::array<const char*, 3> verdicts = {"unchanged", "permitted", "not permitted"};
    out.push_back({r.field_name, statuses[static_cast<int>(r.status)],
                   verdicts[static_cast<int>(r.changes.verdict)]});
  }
  return out;
}

// Files of the shapes real files have, signed as an incremental update by
// sign_update.py with openssl (standing in for the service that seals
// documents), once or twice. pdfsig must call every signature valid and the
// last one the whole document's, openssl verify the last signature over its
// ranges, the update append to the bytes before it, qpdf check the file as
// it checked the input, pdftotext and pdftoppm read the input's text and
// first page; the library's verdicts are the row's.
TEST(HeavyVarnostaSignValidate, SignaturesOnTheShapesOfRealFiles) {
  require_fixtures();
  TOLVANESK_REQUIRE_CORPUS();
  for (const char* program : {"qpdf", "pdftotext", "pdftoppm"}) TOLVANESK_REQUIRE_PROGRAM(program);
  TOLVANESK_REQUIRE(run_command("/usr/bin/python3 -c 'import pikepdf, cryptography'").status == 0,
                    "python3-pikepdf and python3-cryptography");
  const Fixtures& f = fixtures();
  ASSERT_TRUE(f.problem.empty()) << f.problem;
  const std::string corpus = std::string(TOLVANESK_SHARED_DIR) + "/corpus/";
  const std::string base = corpus + "pypdf/001-trivial/minimal-document.pdf";
  const std::string signer =
      std::string(TOLVANESK_SOURCE_DIR) + "/tools/varnosta-sign/tests/sign_update.py";
  // An empty signature field on the first page, made with pikepdf: WHERE
  // is "rotated" (the page turned), "kids" (a kid of a field named
  // approvals) or "lock" (its /Lock holding the text field Amount).
  const auto empty_field = [&](const std::string& where) {
    return "/usr/bin/python3 - <<'PY'\n"
           "import pikepdf\n"
           "p = pikepdf.open('" +
           base +
           "')\n"
           "page = p.pages[0].obj\n"
           "where = '" +
           where +
           "'\n"
           "if where == 'rotated': page.Rotate = 90\n"
           "form = p.Root.AcroForm = pikepdf.Dictionary(Fields=pikepdf.Array([]))\n"
           "w = pikepdf.Dictionary(Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.Widget, "
           "FT=pikepdf.Name.Sig,\n"
           "    T=pikepdf.String('manager' if where == 'kids' else 'Empty'), Rect=[100, 100, 300, "
           "160], F=4, P=page)\n"
           "page.Annots = pikepdf.Array([])\n"
           "if where == 'lock':\n"
           "    t = p.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Annot, "
           "Subtype=pikepdf.Name.Widget,\n"
           "        FT=pikepdf.Name.Tx, T=pikepdf.String('Amount'), V=pikepdf.String('10'), "
           "Rect=[100, 200, 300, 230],\n"
           "        F=4, P=page))\n"
           "    form.Fields.append(t)\n"
           "    page.Annots.append(t)\n"
           "    w.Lock = pikepdf.Dictionary(Type=pikepdf.Name.SigFieldLock, "
           "Action=pikepdf.Name.Include,\n"
           "        Fields=pikepdf.Array([pikepdf.String('Amount')]))\n"
           "w = p.make_indirect(w)\n"
           "if where == 'kids':\n"
           "    parent = p.make_indirect(pikepdf.Dictionary(T=pikepdf.String('approvals'), "
           "Kids=pikepdf.Array([w])))\n"
           "    w.Parent = parent\n"
           "    form.Fields.append(parent)\n"
           "else:\n"
           "    form.Fields.append(w)\n"
           "page.Annots.append(w)\n"
           "p.save('in.pdf', object_stream_mode=pikepdf.ObjectStreamMode.disable)\n"
           "PY";
  };
  // A hybrid file: its table lists the page tree and the trailer's
  // /XRefStm a stream listing the font, kept in an object stream.
  const std::string hybrid =
      "/usr/bin/python3 - <<'PY'\n"
      "content = b'BT /F1 24 Tf 20 100 Td (Hybrid file) Tj ET'\n"
      "objects = [b'<< /Type /Catalog /Pages 2 0 R >>', b'<< /Type /Pages /Kids [3 0 R] /Count 1 "
      ">>',\n"
      "    b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R '\n"
      "    b'/Resources << /Font << /F1 6 0 R >> >> >>',\n"
      "    b'<< /Length %d >>\\nstream\\n' % len(content) + content + b'\\nendstream']\n"
      "font = b'<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>'\n"
      "out = b'%PDF-1.5\\n%\\xe2\\xe3\\xcf\\xd3\\n'\n"
      "offsets = []\n"
      "for n, body in enumerate(objects, 1):\n"
      "    offsets.append(len(out))\n"
      "    out += b'%d 0 obj\\n' % n + body + b'\\nendobj\\n'\n"
      "packed = len(out)\n"
      "out += b'7 0 obj\\n<< /Type /ObjStm /N 1 /First 4 /Length %d >>\\nstream\\n6 0 ' % (4 + "
      "len(font)) + font\n"
      "out += b'\\nendstream\\nendobj\\n'\n"
      "stream = len(out)\n"
      "rows = b'\\x02' + (7).to_bytes(4, 'big') + bytes(2) + b'\\x01' + packed.to_bytes(4, 'big') "
      "+ bytes(2)\n"
      "rows += b'\\x01' + stream.to_bytes(4, 'big') + bytes(2)\n"
      "out += b'8 0 obj\\n<< /Type /XRef /Size 9 /W [1 4 2] /Index [6 3] /Length %d "
      ">>\\nstream\\n' % len(rows)\n"
      "out += rows + b'\\nendstream\\nendobj\\n'\n"
      "table = len(out)\n"
      "out += b'xref\\n0 6\\n0000000000 65535 f \\n' + b''.join(b'%010d 00000 n \\n' % o for o in "
      "offsets)\n"
      "out += b'0000000000 00000 f \\ntrailer\\n<< /Size 9 /Root 1 0 R /XRefStm %d >>\\n' % "
      "stream\n"
      "out += b'startxref\\n%d\\n%%%%EOF\\n' % table\n"
      "open('in.pdf', 'wb').write(out)\n"
      "PY";
  struct ShapeRow {
    std::string name;
    std::string make;                                 // makes in.pdf in the row's folder
    std::vector<std::string> signings;                // sign_update.py's options, one signing each
    std::vector<std::array<std::string, 3>> reports;  // field, status, verdict
    std::string password;
    bool same_look = true;
  };
  const std::string one = "Signature15";
  const std::vector<ShapeRow> rows = {
      {"table", "cp " + base + " in.pdf", {""}, {{one, "valid", "unchanged"}}},
      {"object streams",
       "qpdf --object-streams=generate " + base + " in.pdf",
       {""},
       {{one, "valid", "unchanged"}}},
      {"hybrid",
       hybrid,
       {"", ""},
       {{"Signature10", "valid", "permitted"}, {"Signature12", "valid", "unchanged"}}},
      {"linearized",
       "qpdf --linearize --object-streams=generate " + base + " in.pdf",
       {""},
       {{"Signature18", "valid", "unchanged"}}},
      {"PDF 2.0",
       "qpdf --force-version=2.0 --object-streams=generate " + base + " in.pdf",
       {""},
       {{one, "valid", "unchanged"}}},
      {"no end of line", "head -c -1 " + base + " > in.pdf", {""}, {{one, "valid", "unchanged"}}},
      {"bytes after the end",
       "(cat " + base + "; printf 'after the end\\000\\001') > in.pdf",
       {""},
       {{one, "valid", "unchanged"}}},
      // Every offset 10 bytes off: readers repair it, and poppler, led by
      // the update's /Prev into the stale table, no longer reads the page.
      {"offsets off",
       "qpdf --object-streams=disable " + base +
           " t.pdf && { head -2 t.pdf; echo '% ten bytes'; tail -n +3 t.pdf; } > in.pdf",
       {""},
       {{"Signature13", "valid", "unchanged"}},
       "",
       false},
      {"3,000 pages",
       "qpdf --empty --pages $(for i in $(seq 3000); do printf '%s ' " + base + "; done) -- in.pdf",
       {""},
       {{"Signature3011", "valid", "unchanged"}}},
      {"AES-256 with a user password",
       "qpdf --encrypt u o 256 -- " + base + " in.pdf",
       {"--password u"},
       {{"Signature16", "valid", "unchanged"}},
       "u"},
      {"AES-128 with a user password",
       "qpdf --encrypt u o 128 --use-aes=y -- " + base + " in.pdf",
       {"--password u"},
       {{"Signature16", "valid", "unchanged"}},
       "u"},
      {"RC4-40 with a user password",
       "qpdf --allow-weak-crypto --encrypt u o 40 -- " + base + " in.pdf",
       {"--password u"},
       {{"Signature16", "valid", "unchanged"}},
       "u"},
      {"AES-256, owner password only",
       "qpdf --encrypt '' o 256 -- " + base + " in.pdf",
       {""},
       {{"Signature16", "valid", "unchanged"}}},
      {"RC4-40, owner password only",
       "qpdf --allow-weak-crypto --encrypt '' o 40 -- " + base + " in.pdf",
       {""},
       {{"Signature16", "valid", "unchanged"}}},
      // Encrypted with a user password and signed twice: the first
      // signature's revision is read with the file's key.
      {"AES-256 signed twice",
       "qpdf --encrypt u o 256 -- " + base + " in.pdf",
       {"--password u", "--password u"},
       {{"Signature16", "valid", "permitted"}, {"Signature19", "valid", "unchanged"}},
       "u"},
      {"signed twice",
       "cp " + base + " in.pdf",
       {"", ""},
       {{one, "valid", "permitted"}, {"Signature18", "valid", "unchanged"}}},
      {"certified at level 2, then signed",
       "cp " + base + " in.pdf",
       {"--docmdp 2", ""},
       {{one, "valid", "permitted"}, {"Signature18", "valid", "unchanged"}}},
      // Level 1 permits no change, a signature neither.
      {"certified at level 1, then signed",
       "cp " + base + " in.pdf",
       {"--docmdp 1", ""},
       {{one, "invalid", "not permitted"}, {"Signature18", "valid", "unchanged"}}},
      {"an empty field on a rotated page",
       empty_field("rotated"),
       {"--field Empty"},
       {{"Empty", "valid", "unchanged"}}},
      {"an empty field among kids",
       empty_field("kids"),
       {"--field manager"},
       {{"approvals.manager", "valid", "unchanged"}}},
      {"an empty field with a lock",
       empty_field("lock"),
       {"--field Empty"},
       {{"Empty", "valid", "unchanged"}}},
      // Static XFA forms with usage rights (the second also linearized and
      // encrypted with an empty user password, its field never signed) and
      // a dynamic one.
      {"usage rights",
       "cp " + corpus + "xfa/pdfcpu-usageRights.pdf in.pdf",
       {""},
       {{"Signature3474", "valid", "unchanged"}}},
      {"usage rights, encrypted",
       "cp " + corpus + "xfa/pikepdf-form_dd0293.pdf in.pdf",
       {""},
       {{"Signature850", "valid", "unchanged"}}},
      {"dynamic XFA",
       "cp " + corpus + "xfa/pdfium-simple_xfa.pdf in.pdf",
       {""},
       {{"Signature11", "valid", "unchanged"}}},
      {"signed by another signer",
       "cp " + corpus + "signed/node-signpdf-signed.pdf in.pdf",
       {""},
       {{"Signature1", "unknown", "permitted"}, {"Signature15", "valid", "unchanged"}}},
  };
  for (const ShapeRow& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path dir = f.dir.path() / "shapes" / row.name;
    fs::create_directories(dir);
    const std::string in = shell_quote(dir.string()) + "/";
    const auto made = run_command("cd " + shell_quote(dir.string()) + " && " + row.make, 300);
    ASSERT_EQ(made.status, 0) << made.output;
    std::string previous = "in.pdf";
    std::string input_text = read_file(dir / "in.pdf");
    for (std::size_t i = 0; i < row.signings.size(); ++i) {
      const std::string next = "signed" + std::to_string(i + 1) + ".pdf";
      const auto signed_ = run_command("cd " + shell_quote(dir.string()) + " && /usr/bin/python3 " +
                                           shell_quote(signer) + " " + previous + " " + next + " " +
                                           shell_quote(f.ca("").string()) + " " + row.signings[i],
                                       300);
      ASSERT_EQ(signed_.status, 0) << signed_.output;
      const std::string before = read_file(dir / previous);
      const std::string after = read_file(dir / next);
      ASSERT_GT(after.size(), before.size());
      EXPECT_EQ(after.compare(0, before.size(), before), 0)
          << "the update does not append to " << previous;
      previous = next;
    }
    const std::string out = in + previous;
    const std::string password = shell_quote(row.password);
    const auto verified =
        run_command("openssl cms -verify -binary -inform DER -in " + out + ".cms -content " + out +
                    ".signed -CAfile " + shell_quote(f.ca("root.pem").string()) +
                    " -purpose any -out /dev/null");
    EXPECT_NE(verified.output.find("CMS Verification successful"), std::string::npos)
        << verified.output;
    const auto checked_in =
        run_command("qpdf --password=" + password + " --check " + in + "in.pdf");
    const auto checked = run_command("qpdf --password=" + password + " --check " + out);
    EXPECT_TRUE(checked.status == 0 || checked.status == checked_in.status) << checked.output;
    if (row.same_look) {
      for (const std::string& reader :
           {std::string("pdftotext -upw ") + password + " FILE -",
            std::string("pdftoppm -upw ") + password + " -r 30 -f 1 -l 1 FILE"}) {
        const auto look = [&](const std::string& file) {
          std::string command = reader;
          command.replace(command.find("FILE"), 4, file);
          return run_command(command, 300, base_testing::ErrorOutput::discarded).output;
        };
        const std::string before = look(in + "in.pdf");
        EXPECT_FALSE(before.empty()) << reader;
        EXPECT_EQ(before, look(out)) << reader;
      }
    }
    // Fields never signed give pdfsig their name alone.
    auto theirs = pdfsig(dir / previous, "-upw " + password);
    std::erase_if(theirs, [](const auto& sig) {
      return sig.size() == 1 && sig.count("Signature Field Name") == 1;
    });
    ASSERT_EQ(theirs.size(), row.reports.size());
    for (const auto& sig : theirs) EXPECT_EQ(sig.at("Signature Validation"), "Signature is Valid.");
    EXPECT_EQ(theirs.back().count("Total document signed"), 1u);
    EXPECT_EQ(library_verdicts(f, dir / previous, row.password), row.reports);
  }
}

// A file encrypted with a user password and signed by an update, as
// sign_update.py signs it: validate and display open it with --password,
// its user's or its owner's, and give the verdict the library gives it and
// pdfsig reads (a valid signature over the whole file). Without the
// password, or with a wrong one, the tool says it could not open the file
// and answers no report.
TEST(VarnostaSignValidate, ThePasswordOpensAnEncryptedSignedFile) {
  require_fixtures();
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  TOLVANESK_REQUIRE(run_command("/usr/bin/python3 -c 'import pikepdf, cryptography'").status == 0,
                    "python3-pikepdf and python3-cryptography");
  const Fixtures& f = fixtures();
  ASSERT_TRUE(f.problem.empty()) << f.problem;
  const base_testing::TempDir dir("sign-validate-password");
  const std::string in = shell_quote((dir.path() / "plain.pdf").string());
  write_file(dir.path() / "plain.pdf",
             "%PDF-1.7\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n2 0 obj\n<< /Type "
             "/Pages /Kids [3 0 R] "
             "/Count 1 >>\nendobj\n3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] "
             ">>\nendobj\n"
             "trailer\n<< /Size 4 /Root 1 0 R >>\n%%EOF\n");
  ASSERT_EQ(
      run_command("cd " + shell_quote(dir.path().string()) +
                  " && qpdf --encrypt u o 256 -- plain.pdf in.pdf 2>&1 | grep -v 'recovered'; "
                  "/usr/bin/python3 " +
                  shell_quote(std::string(TOLVANESK_SOURCE_DIR) +
                              "/tools/varnosta-sign/tests/sign_update.py") +
                  " in.pdf signed.pdf " + shell_quote(f.ca("").string()) + " --password u")
          .status,
      0);
  const fs::path file = dir.path() / "signed.pdf";
  const auto theirs = pdfsig(file, "-upw u");
  ASSERT_EQ(theirs.size(), 1u);
  EXPECT_EQ(theirs[0].at("Signature Validation"), "Signature is Valid.");
  const std::string base_command = shell_quote(tool) + " validate " + shell_quote(file.string()) +
                                   " --trust " + shell_quote(f.ca("root.pem").string());
  std::string field;
  for (const char* password : {"u", "o"}) {
    SCOPED_TRACE(password);
    const auto result = run_command(base_command + " --password " + password, 120,
                                    base_testing::ErrorOutput::discarded);
    ASSERT_EQ(result.status, 0);
    const json reports = json::parse(result.output, nullptr, false);
    ASSERT_TRUE(reports.is_array() && reports.size() == 1) << result.output;
    EXPECT_EQ(reports[0]["status"], "valid") << reports[0].dump(1);
    EXPECT_TRUE(has_text(reports[0], unchanged)) << reports[0].dump(1);
    EXPECT_EQ(reports[0]["signed_length"], fs::file_size(file));
    field = text_of(reports[0]["field_name"]);
  }
  EXPECT_EQ(library_verdicts(f, file, "u"),
            (std::vector<std::array<std::string, 3>>{{field, "valid", "unchanged"}}));
  const fs::path display = dir.path() / "display.pdf";
  const auto displayed = run_command(shell_quote(tool) + " display " + shell_quote(file.string()) +
                                     " " + shell_quote(display.string()) + " --password u");
  EXPECT_EQ(displayed.status, 0) << displayed.output;
  EXPECT_TRUE(fs::exists(display));
  for (const std::string& wrong : {std::string(), std::string(" --password x")}) {
    SCOPED_TRACE(wrong);
    const auto refused = run_command(base_command + wrong);
    EXPECT_EQ(refused.status, 2) << refused.output;
    EXPECT_EQ(refused.output.find('['), std::string::npos) << refused.output;
  }
}

TEST(VarnostaSignValidate, QpdfSignedFiles) {
  TOLVANESK_REQUIRE_CORPUS();
  const fs::path dir = fs::path(TOLVANESK_SHARED_DIR) / "corpus" / "qpdf" / "qpdf" / "qtest" / "qpdf";
  const json signed_file = validate(dir / "digitally-signed.pdf");
  ASSERT_EQ(signed_file.size(), 1u);
  EXPECT_EQ(signed_file[0]["field_name"], "Signature2");
  EXPECT_EQ(signed_file[0]["status"], "unknown");
  EXPECT_TRUE(has_text(signed_file[0], "This document has not been modified since this signature was applied."));

  // Encrypted with an empty user password, certified at level 1; its own
  // root, carried in the CMS, as the trust list makes it valid.
  const fs::path restricted = dir / "minimal-signed-restricted.pdf";
  const json plain = validate(restricted);
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_TRUE(plain[0]["certification"]);
  EXPECT_EQ(plain[0]["certification_permission"], 1);
  EXPECT_EQ(plain[0]["chain"].size(), 3u);
  EXPECT_EQ(plain[0]["status"], "unknown");
  const std::string text = read_file(restricted);
  auto bytes = std::make_shared<const pdf::ByteBuffer>(text.begin(), text.end());
  auto document = pdf::open_document(bytes, pdf::SecurityCredentials::with_password(""));
  ASSERT_TRUE(document);
  std::vector<sign::X509Certificate> roots;
  for (const sign::SignatureField& field : sign::list_signature_fields(*document).fields) {
    const pdf::SharedObject value = pdf::resolve_object(*document, *field.dictionary.get("V"));
    const pdf::CosObject* contents = value->dictionary_or_stream_dict()->get("Contents");
    const pdf::SharedObject resolved = pdf::resolve_object(*document, *contents);
    const std::string& der = resolved->as_string()->bytes;
    for (sign::X509Certificate& c :
         sign::signed_data_certificates({reinterpret_cast<const std::uint8_t*>(der.data()), der.size()})) {
      if (sign::is_self_signed(c)) roots.push_back(std::move(c));
    }
  }
  ASSERT_EQ(roots.size(), 1u);
  const fs::path root = fs::temp_directory_path() / "minimal-signed-restricted-root.der";
  write_file(root, std::string(reinterpret_cast<const char*>(roots[0].der.bytes().data()), roots[0].der.size()));
  // Signed in 2023 without a time stamp by a certificate that expired at
  // the end of 2025: the signing time is the signer's claim, so trusting the
  // root no longer makes it valid once the certificate has expired.
  const json trusted = validate(restricted, {root});
  EXPECT_EQ(trusted[0]["status"], "unknown") << trusted.dump(1);
  EXPECT_TRUE(has_text(trusted[0], "The signer's identity is valid.")) << trusted.dump(1);
  fs::remove(root);

  // /ByteRange in broken objects: validated without a crash.
  const auto damaged = run_command(shell_quote(tool) + " validate " + shell_quote((dir / "bad-content.pdf").string()));
  EXPECT_TRUE(damaged.status == 0 || damaged.status == 2) << damaged.output;
}

}  // namespace
