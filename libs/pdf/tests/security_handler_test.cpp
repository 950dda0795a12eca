/*
 * Checks the standard security handler from its encryption dictionary up to whole documents. Files
 * that qpdf encrypts, and the encrypted files of the corpus, go through open_with, and the
 * resulting file key is compared with the one qpdf reports. Bare dictionaries written as text go
 * through parse_dict into read_standard_params or, by way of open_dict, into
 * open_standard_security. The last group builds small files with PdfBuilder to test what opening
 * records in the document: the handler, the notices and the objects exempt from decryption.
 */
#include "pdf/security_handler.hpp"

#include "crypt_fixture.hpp"
#include "pdf/open_document.hpp"
#include "pdf/parser.hpp"
#include "pdf/security_hooks.hpp"
#include "xref_fixture.hpp"

#include <gtest/gtest.h>

#include <base_testing/corpus.hpp>
#include <base_testing/require.hpp>

#include <fmt/format.h>

#include <fstream>
#include <string>

namespace varnosta::pdf {
namespace {

using testing::bytes_of;
using testing::from_hex;
using testing::qpdf_field;
using testing::run_command;
using testing::shell_quote;
using testing::TempDir;
using testing::to_hex;

// No password and an empty password are different inputs: std::nullopt becomes
// SecurityCredentials::none(), while "" is passed on as a password. The refusal tests rely on
// this, since the two give different error texts for the same file.
PdfResult<CosDocument> open_with(const SharedBuffer& file, std::optional<std::string> password) {
  return open_document(
      file, password ? SecurityCredentials::with_password(*password) : SecurityCredentials::none());
}

// --- Files protected by qpdf ------------------------------------------------------------------

struct QpdfCase {
  const char* name;
  const char* general;  // qpdf options before --encrypt
  const char* options;  // encryption options after the key length
  const char* key_bits;
  // The /R that qpdf must report for these options; SetUp stops if it reports another.
  std::int64_t revision;
  std::string user;
  std::string owner;
  // Handed to each qpdf call for the case. With "bytes" the password is taken as it stands, and
  // the expected user password is then not converted either.
  const char* password_mode = "auto";
};

// One row for each way of encrypting, from revision 2 to 6. The rows with non-ASCII passwords test
// conversion: Latin text and the euro sign have a place in PDFDocEncoding, Greek letters do not,
// so that row uses "bytes"; revision 6 takes Unicode passwords. The row with an empty user
// password must also open with no password at all.
const QpdfCase qpdf_cases[] = {
    {"rc4-40", "--allow-weak-crypto", "", "40", 2, "U", "O"},
    {"rc4-128", "--allow-weak-crypto", "", "128", 3, "U", "O"},
    {"rc4-128-v4", "--allow-weak-crypto", "--force-V4", "128", 4, "U", "O"},
    {"aes-128", "", "--use-aes=y", "128", 4, "U", "O"},
    {"aes-128-clear-metadata", "", "--use-aes=y --cleartext-metadata", "128", 4, "U", "O"},
    {"aes-256-r5", "", "--force-R5", "256", 5, "U", "O"},
    {"aes-256", "", "", "256", 6, "U", "O"},
    {"aes-128-empty-user", "", "--use-aes=y", "128", 4, "", "owner"},
    {"rc4-128-latin", "--allow-weak-crypto", "", "128", 3, "s\xC3\xA9same",
     "\xE2\x82\xAC"
     "uro"},
    {"rc4-128-greek-bytes", "--allow-weak-crypto", "", "128", 3, "\xCE\xB1\xCE\xB2\xCE\xB3", "O",
     "bytes"},
    {"aes-256-unicode", "", "", "256", 6, "p\xC3\xA4ss", "\xCE\xA9mega"},
};

// Makes a protected copy of the corpus file for each case and records what qpdf says about it. The
// tests then open the bytes in file_ and compare with key_ and p_. A failed ASSERT in SetUp keeps
// the test body from running, so the bodies can take these members as filled.
class QpdfFixture : public ::testing::TestWithParam<QpdfCase> {
 protected:
  void SetUp() override {
    const QpdfCase& c = GetParam();
    path_ = dir_.file("protected.pdf");
    // qpdf expects user password, owner password and key length in this order after --encrypt, and
    // "--" ends the encryption options. The passwords are quoted for the shell because one is
    // empty and others hold non-ASCII bytes.
    const auto made = run_command(
        fmt::format("qpdf {} --password-mode={} --encrypt {} {} {} {} -- {} {}", c.general,
                    c.password_mode, shell_quote(c.user), shell_quote(c.owner), c.key_bits,
                    c.options, shell_quote(testing::corpus_file()), shell_quote(path_.string())));
    ASSERT_EQ(made.status, 0) << made.output;
    const auto shown = run_command(fmt::format(
        "qpdf --password-mode={} --password={} --show-encryption --show-encryption-key {}",
        c.password_mode, shell_quote(c.user), shell_quote(path_.string())));
    ASSERT_EQ(shown.status, 0) << shown.output;
    // "?" can never equal a hexadecimal key, so a missing field shows up as a failed comparison in
    // the tests. The "0" below keeps std::stoll from throwing when /P is missing.
    key_ = qpdf_field(shown.output, "Encryption key").value_or("?");
    p_ = std::stoll(qpdf_field(shown.output, "P").value_or("0"));
    ASSERT_EQ(qpdf_field(shown.output, "R"), std::to_string(c.revision));
    file_ = testing::read_file(path_);
  }

  TempDir dir_;
  std::filesystem::path path_;
  std::string key_;
  std::int64_t p_ = 0;
  SharedBuffer file_;
};

// The user and the owner password must lead to one and the same file key, and differ only in the
// access they grant. Up to revision 4 the key is derived from the user password, which the owner
// password first recovers from /O; from revision 5 on the owner password gives the key directly,
// so no user password is known afterwards.
TEST_P(QpdfFixture, BothPasswordsGiveQpdfsFileKey) {
  const QpdfCase& c = GetParam();
  auto as_user = open_with(file_, c.user);
  ASSERT_TRUE(as_user.has_value()) << as_user.error().text();
  ASSERT_TRUE(as_user->security());
  EXPECT_EQ(to_hex(as_user->security()->file_key.span()), key_);
  const EffectivePermissions user_perms = effective_permissions(as_user->security().get());
  EXPECT_EQ(user_perms.revision, c.revision);
  EXPECT_EQ(user_perms.permissions, p_);
  EXPECT_EQ(user_perms.access, DocumentAccess::UserPassword);

  auto as_owner = open_with(file_, c.owner);
  ASSERT_TRUE(as_owner.has_value()) << as_owner.error().text();
  EXPECT_EQ(to_hex(as_owner->security()->file_key.span()), key_);
  EXPECT_EQ(effective_permissions(as_owner->security().get()).access,
            DocumentAccess::OwnerPassword);
  if (c.revision <= 4) {
    // The user password recovered from /O, in its PDFDocEncoding form.
    ASSERT_TRUE(as_owner->security()->user_password.has_value());
    // In "bytes" mode the password went into the file unconverted. Otherwise it must be converted
    // first: the UTF-8 pair C3 A9 in the Latin row is the single byte E9 in PDFDocEncoding.
    const base::SecureBytes expected =
        std::string_view(c.password_mode) == "bytes"
            ? base::SecureBytes(bytes_of(c.user))
            : prepare_password(SecurityKind::Rc4Key128, bytes_of(c.user));
    EXPECT_EQ(*as_owner->security()->user_password, expected);
  } else {
    EXPECT_FALSE(as_owner->security()->user_password.has_value());
  }
}

TEST_P(QpdfFixture, WrongOrMissingPasswordsAreRefused) {
  const QpdfCase& c = GetParam();
  // Also holds for the file with an empty user password: a wrong password is refused there,
  // although giving none would open the file.
  auto wrong = open_with(file_, "not the password");
  ASSERT_FALSE(wrong.has_value());
  EXPECT_EQ(wrong.error().text(), "the password is incorrect");

  auto none = open_with(file_, std::nullopt);
  // An empty user password is tried when none is given, so this file opens without credentials and
  // yields the same key.
  if (c.user.empty()) {
    ASSERT_TRUE(none.has_value()) << none.error().text();
    EXPECT_EQ(to_hex(none->security()->file_key.span()), key_);
  } else {
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error().text(), "the document is protected by a password");
    // An explicit empty password counts as a wrong one, not as a missing one, hence the other
    // error text.
    auto empty = open_with(file_, "");
    ASSERT_FALSE(empty.has_value());
    EXPECT_EQ(empty.error().text(), "the password is incorrect");
  }
}

// Every stream reads as qpdf decrypts it, and the strings of /Info as they
// stand in the unprotected file.
TEST_P(QpdfFixture, ObjectsDecryptAsQpdfDecryptsThem) {
  const QpdfCase& c = GetParam();
  auto doc = open_with(file_, c.owner);
  ASSERT_TRUE(doc.has_value()) << doc.error().text();
  int streams = 0;
  for (std::uint32_t n : list_object_numbers(*doc)) {
    const SharedObject object = get_object(*doc, n, object_generation(*doc, n));
    const CosStream* stream = object->as_stream();
    // Cross-reference streams are not encrypted in PDF, so there is no decryption to compare.
    if (stream == nullptr ||
        dict_get_name(stream->dict, "Type") == std::optional<std::string_view>("XRef")) {
      continue;
    }
    // The raw stream data is decrypted but still has its filters applied, which is also the state
    // of stream->data. Comparing here tests decryption alone, without any decoder.
    const auto raw = run_command(
        fmt::format("qpdf --password-mode={} --password={} --show-object={} --raw-stream-data {}",
                    c.password_mode, shell_quote(c.owner), n, shell_quote(path_.string())));
    ASSERT_EQ(raw.status, 0) << raw.output;
    const auto data = stream->data.bytes();
    EXPECT_EQ(std::string(data.begin(), data.end()), raw.output) << "object " << n;
    ++streams;
  }
  // Keeps the test from passing on a file in which the loop found next to nothing to compare.
  EXPECT_GT(streams, 2);

  auto plain =
      open_document(testing::read_file(testing::corpus_file()), SecurityCredentials::none());
  ASSERT_TRUE(plain.has_value());
  // Strings are decrypted on a path of their own, so they are checked apart from the streams. The
  // reference is the unprotected corpus file from which SetUp made the protected one.
  const SharedObject info = resolve_object(*doc, *doc->trailer().get("Info"));
  const SharedObject plain_info = resolve_object(*plain, *plain->trailer().get("Info"));
  ASSERT_NE(info->as_dictionary(), nullptr);
  for (const char* key : {"Producer", "Creator", "CreationDate", "PTEX.Fullbanner"}) {
    const CosObject* got = info->as_dictionary()->get(key);
    const CosObject* want = plain_info->as_dictionary()->get(key);
    // Both entries must exist and be strings before the next line dereferences them.
    ASSERT_TRUE(got && want && got->as_string() && want->as_string()) << key;
    EXPECT_EQ(got->as_string()->bytes, want->as_string()->bytes) << key;
  }
}

INSTANTIATE_TEST_SUITE_P(Qpdf, QpdfFixture, ::testing::ValuesIn(qpdf_cases),
                         [](const auto& param_info) {
                           // GoogleTest allows only letters, digits and underscores in such names,
                           // so "rc4-40" becomes "rc4_40".
                           std::string name = param_info.param.name;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

// --- The encrypted files of the corpus ----------------------------------------------------------

// The passwords that a corpus file's name gives ("enc-R3,V2,U=view,O=master.pdf").
std::vector<std::string> passwords_in_name(const std::string& path) {
  std::vector<std::string> out;
  // Without a slash rfind gives npos, and npos + 1 is 0, so the whole path is taken as the name.
  // The next line drops the four characters of ".pdf".
  std::string name = path.substr(path.rfind('/') + 1);
  name = name.substr(0, name.size() - 4);
  std::size_t at = 0;
  // For "enc-R3,V2,U=view,O=master" the parts are "enc-R3", "V2", "U=view" and "O=master", which
  // give "view" and "master". The last part ends at name.size(), so `at` becomes one more than
  // that and the loop stops. A bare "U=" gives an empty string, which is a password to try like
  // the others.
  while (at <= name.size()) {
    std::size_t end = name.find(',', at);
    if (end == std::string::npos) end = name.size();
    const std::string part = name.substr(at, end - at);
    if (part.rfind("U=", 0) == 0 || part.rfind("O=", 0) == 0) out.push_back(part.substr(2));
    at = end + 1;
  }
  return out;
}

// Each encrypted file of the corpus, with no password and with the passwords
// its name gives: when qpdf finds the file key, ours is the same; when qpdf
// refuses the password, so do we.
TEST(CorpusFiles, FileKeysAgreeWithQpdf) {
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  // Counts the comparisons that led to a verdict; files and passwords that are skipped do not add
  // to it.
  int agreed = 0;
  for (const base_testing::CorpusFile& corpus_file : base_testing::corpus_files()) {
    if (!corpus_file.encrypted) continue;
    const std::string path = base_testing::corpus_path(corpus_file).string();
    const SharedBuffer file = testing::read_file(path);
    if (corpus_file.path.ends_with("/bad-encryption-length.pdf")) {
      // /V 2 without /Length: the key length is 40 bits, where qpdf guesses
      // 128, so no password opens it.
      auto refused = open_with(file, std::nullopt);
      ASSERT_FALSE(refused.has_value());
      EXPECT_EQ(refused.error().kind, PdfErrorKind::PasswordRequired);
      continue;
    }
    // The first candidate is no password at all, followed by those in the name in their order
    // there.
    std::vector<std::optional<std::string>> candidates = {std::nullopt};
    for (const std::string& p : passwords_in_name(path)) candidates.emplace_back(p);
    for (const std::optional<std::string>& password : candidates) {
      // The exit status is not checked, because a refused password is one of the expected results.
      // The output decides: a key, a refusal, or neither, in which case nothing is judged for this
      // candidate.
      const auto shown = run_command(fmt::format(
          "qpdf --show-encryption --show-encryption-key {} {}",
          password ? "--password=" + shell_quote(*password) : std::string(), shell_quote(path)));
      const std::optional<std::string> key = qpdf_field(shown.output, "Encryption key");
      auto ours = open_with(file, password);
      const std::string what = corpus_file.path + " with " + password.value_or("no password");
      if (key && !key->empty()) {
        ASSERT_TRUE(ours.has_value()) << what << ": " << ours.error().text();
        // A document may open without a handler; then only the successful opening is compared.
        if (ours->security()) {
          EXPECT_EQ(to_hex(ours->security()->file_key.span()), *key) << what;
        }
        ++agreed;
      } else if (shown.output.find("invalid password") != std::string::npos ||
                 shown.output.find("Incorrect password supplied") != std::string::npos) {
        if (ours.has_value()) {
          // Only embedded files are encrypted: the document opens without
          // a key, and its attachments stay encrypted.
          ASSERT_TRUE(ours->security()) << what;
          EXPECT_TRUE(ours->security()->file_key.empty()) << what;
          EXPECT_NE(ours->security()->embedded_file_method, CryptMethod::None) << what;
          EXPECT_EQ(ours->security()->stream_method, CryptMethod::None) << what;
          ++agreed;
          continue;
        }
        // A file too damaged to reach its security handler says nothing here.
        if (ours.error().kind == PdfErrorKind::Syntax) continue;
        EXPECT_TRUE(ours.error().kind == PdfErrorKind::PasswordRequired ||
                    ours.error().kind == PdfErrorKind::WrongPassword)
            << what << ": " << ours.error().text();
        ++agreed;
      }
    }
  }
  // The loop passes over many situations, so this floor makes sure that enough real comparisons
  // took place.
  EXPECT_GT(agreed, 40);
}

// --- Reading the dictionary --------------------------------------------------------------------

CosDictionary parse_dict(std::string_view text) {
  CosLexer lexer(bytes_of(text));
  auto parsed = parse_object(lexer);
  EXPECT_TRUE(parsed.has_value());
  // Text that parses to something other than a dictionary gives an empty dictionary without a
  // recorded failure.
  return parsed && parsed->as_dictionary() ? *parsed->as_dictionary() : CosDictionary();
}

// With /V 4 the length comes from /StdCF, where it may be written in bytes or in bits: 16 and 128
// both mean 128 bits, and 5 means 40. A missing or negative value falls back to 128. The top-level
// /Length counts for /V 2 (96 stays 96) but is ignored for /V 4 and /V 5, which give 128 and 256
// despite /Length 40. The empty second argument is the resolver, not needed as all values are
// direct.
TEST(StandardParams, KeyLengthFromTheCryptFilter) {
  struct Case {
    const char* dict;
    std::int64_t bits;
  } cases[] = {
      {"<< /V 4 /CF << /StdCF << /Length 16 >> >> >>", 128},
      {"<< /V 4 /CF << /StdCF << /Length 128 >> >> >>", 128},
      {"<< /V 4 /CF << /StdCF << /CFM /AESV2 >> >> >>", 128},
      {"<< /V 4 /CF << /StdCF << /Length 5 >> >> >>", 40},
      {"<< /V 4 /CF << /StdCF << /Length -3 >> >> >>", 128},
      {"<< /V 4 /Length 40 >>", 128},
      {"<< /V 5 /Length 40 >>", 256},
      {"<< /V 2 /Length 96 >>", 96},
      {"<< /V 1 >>", 40},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_standard_params(parse_dict(c.dict), {}).length, c.bits) << c.dict;
  }
}

TEST(StandardParams, ValuesAndDefaults) {
  // Several entries have the wrong type on purpose. /Perms 3 is no string and reads as empty,
  // /EncryptMetadata 0 is no boolean and leaves the default true, and /Odd 7 is no dictionary and
  // is left out of the filters. /Other names an unknown method, so it is kept with
  // CryptMethod::None.
  const StandardSecurityParams p = read_standard_params(
      parse_dict(
          "<< /Filter /Standard /V 4 /R 4 /P 4294967292 /O (o) /U <75> /Perms 3 "
          "/CF << /StdCF << /CFM /AESV2 >> /Odd 7 /Other << /CFM /Foo >> /Rc4 << /CFM /V2 >> >> "
          "/StmF /StdCF /EFF /Rc4 /EncryptMetadata 0 >>"),
      {});
  EXPECT_EQ(p.filter, "Standard");
  // /P is a signed 32-bit value: 4294967292 is 2^32 - 4 and so reads as -4.
  EXPECT_EQ(p.p, -4);
  EXPECT_EQ(p.o, "o");
  EXPECT_EQ(p.u, "u");
  EXPECT_EQ(p.perms, "");
  EXPECT_EQ(p.stream_filter, "StdCF");
  // The dictionary has no /StrF, and Identity, which leaves strings unencrypted, is the default.
  EXPECT_EQ(p.string_filter, "Identity");
  EXPECT_EQ(p.embedded_file_filter, "Rc4");
  EXPECT_TRUE(p.encrypt_metadata);
  const std::vector<CryptFilterEntry> filters = {
      {"StdCF", CryptMethod::Aes128}, {"Other", CryptMethod::None}, {"Rc4", CryptMethod::Rc4}};
  EXPECT_EQ(p.crypt_filters, filters);

  // Making the handler turns filter names into methods once: /StmF names StdCF and gives Aes128,
  // /EFF names Rc4 and gives Rc4, and Identity gives None.
  const SecurityHandler h = make_security_handler(p, base::SecureBytes(16), std::nullopt, true);
  EXPECT_EQ(h.stream_method, CryptMethod::Aes128);
  EXPECT_EQ(h.embedded_file_method, CryptMethod::Rc4);
  EXPECT_EQ(h.string_method, CryptMethod::None);
  // A filter with an unknown method and a name that is not in /CF both lead to no encryption.
  EXPECT_EQ(crypt_method_for(h, CryptTarget::NamedFilter, "Other"), CryptMethod::None);
  EXPECT_EQ(crypt_method_for(h, CryptTarget::NamedFilter, "Missing"), CryptMethod::None);

  // Without /EFF embedded files follow /StmF; of two entries of one name
  // the first wins.
  StandardSecurityParams twice = p;
  twice.embedded_file_filter.clear();
  // Appended after the existing StdCF entry, which is Aes128. Had the later entry won, both
  // methods below would be Rc4.
  twice.crypt_filters.push_back({"StdCF", CryptMethod::Rc4});
  const SecurityHandler first =
      make_security_handler(twice, base::SecureBytes(16), std::nullopt, true);
  EXPECT_EQ(first.stream_method, CryptMethod::Aes128);
  EXPECT_EQ(first.embedded_file_method, CryptMethod::Aes128);

  // An empty dictionary shows the plain defaults: /P is -1, which has all bits set, /V is 0 and
  // the key length 40 bits.
  const StandardSecurityParams absent = read_standard_params(CosDictionary(), {});
  EXPECT_EQ(absent.p, -1);
  EXPECT_EQ(absent.v, 0);
  EXPECT_EQ(absent.length, 40);
  EXPECT_TRUE(absent.encrypt_metadata);
}

TEST(StandardParams, ReferencesAreResolvedThroughTheResolver) {
  const CosDictionary dict = parse_dict("<< /Filter 5 0 R /O 6 0 R /V 4 /CF 7 0 R >>");
  // Plays the part of a document with objects 5, 6 and 7. Other numbers give null, as a reference
  // to a missing object does in PDF. Object 7 is the whole /CF, so entries inside a referenced
  // dictionary have to be read as well.
  const ObjectResolver resolve = [](const CosObject& ref) -> SharedObject {
    switch (ref.as_reference()->number) {
      case 5:
        return share_object(CosObject::name("Standard"));
      case 6:
        return share_object(CosObject::string("owner"));
      case 7:
        return share_object(
            CosObject::dictionary(parse_dict("<< /StdCF << /Length 32 /CFM /AESV3 >> >>")));
      default:
        return share_object(CosObject::null());
    }
  };
  const StandardSecurityParams p = read_standard_params(dict, resolve);
  EXPECT_EQ(p.filter, "Standard");
  EXPECT_EQ(p.o, "owner");
  // The 32 in the referenced /StdCF is a count of bytes, 32 × 8 = 256 bits.
  EXPECT_EQ(p.length, 256);
  ASSERT_EQ(p.crypt_filters.size(), 1u);
  EXPECT_EQ(p.crypt_filters[0].method, CryptMethod::Aes256);
}

// --- Refusals
// -------------------------------------------------------------------------------------

PdfResult<std::shared_ptr<const SecurityHandler>> open_dict(std::string_view dict,
                                                            std::optional<std::string> password) {
  // The fixed 16-byte file identifier goes into the key up to revision 4.
  // ClearMetadataKeyDerivedWithoutTheMarker makes its /U with the same bytes, so the two must
  // change together.
  return open_standard_security(
      parse_dict(dict), {}, bytes_of("0123456789abcdef"),
      password ? SecurityCredentials::with_password(*password) : SecurityCredentials::none());
}

// A hexadecimal string of 96 digits, which is 48 bytes: the length that /O and /U must have in
// revisions 5 and 6.
const std::string u48 = "<" + std::string(96, '0') + ">";

TEST(OpenStandardSecurity, RefusalTexts) {
  // Each dictionary is wrong in one respect, up to the last, which is well formed and fails only
  // for want of a password. The key length in the messages shows how it was settled: /Length 5
  // gives 5 bytes, /Length 32 in revision 4 is held to 16, and revision 2 uses 5 bytes whatever /V
  // 4 would give. That revision 2 case has no /StmF, so an entry of /CF is checked even when no
  // default filter names it.
  struct Case {
    std::string dict;
    const char* text;
  } cases[] = {
      {"<< /Filter /Adobe.PubSec /R 4 >>",
       "unsupported security: unsupported security handler: /Filter /Adobe.PubSec"},
      {"<< /Filter /Bad#FF >>",
       "unsupported security: unsupported security handler: /Filter /Bad\xEF\xBF\xBD"},
      {"<< /Filter /Standard /R 7 >>",
       "unsupported security: unsupported security handler: revision 7"},
      {"<< /R 1 >>", "unsupported security: unsupported security handler: revision 1"},
      {"<< /R 6 /V 5 /O <00> /U " + u48 + " >>",
       "unsupported security: malformed encryption dictionary: /O and /U must be 48 bytes for "
       "R5/R6"},
      {"<< /R 4 /V 4 /CF << /StdCF << /CFM /AESV2 /Length 5 >> >> /StmF /StdCF /O <00> /U <00> >>",
       "unsupported security: malformed encryption dictionary: /AESV2 needs a 16-byte file key, "
       "not 5 bytes"},
      {"<< /R 4 /V 4 /CF << /StdCF << /CFM /AESV3 /Length 32 >> >> /StmF /StdCF /O <00> /U <00> >>",
       "unsupported security: malformed encryption dictionary: /AESV3 needs a 32-byte file key, "
       "not 16 bytes"},
      {"<< /R 2 /V 4 /CF << /StdCF << /CFM /AESV2 >> >> /O <00> /U <00> >>",
       "unsupported security: malformed encryption dictionary: /AESV2 needs a 16-byte file key, "
       "not 5 bytes"},
      {"<< /R 3 /V 2 /O <00> /U <00> >>", "the document is protected by a password"},
  };
  // No password is given, yet the malformed dictionaries report their own fault and not a missing
  // password: the dictionary is checked first. In the second case #FF is an escaped byte that is
  // not valid UTF-8, so the text shows the replacement character U+FFFD in its place.
  for (const Case& c : cases) {
    auto result = open_dict(c.dict, std::nullopt);
    ASSERT_FALSE(result.has_value()) << c.dict;
    EXPECT_EQ(result.error().text(), c.text) << c.dict;
  }
  // With /V below 4 every method is RC4, so an /AESV2 entry is never used.
  auto rc4_only = open_dict(
      "<< /R 3 /V 2 /CF << /StdCF << /CFM /AESV2 /Length 5 >> >> /O <00> /U <00> >>", "x");
  // WrongPassword, not UnsupportedSecurity, shows that the 5-byte /AESV2 entry was accepted and
  // the password was actually tried.
  ASSERT_FALSE(rc4_only.has_value());
  EXPECT_EQ(rc4_only.error().kind, PdfErrorKind::WrongPassword);
}

TEST(OpenStandardSecurity, ShortOeAfterAMatchingHash) {
  // /U made for the empty user password with salts of zeros; /UE too short.
  const std::uint8_t salt[8] = {};
  // In revision 6, /U is a 32-byte hash followed by an 8-byte validation salt and an 8-byte key
  // salt. Appending the salt twice gives 32 + 8 + 8 = 48 bytes, and the empty password matches the
  // hash. Only then is /UE needed, so the error speaks of its length and not of a password.
  base::SecureBytes u = password_hash(6, {}, salt, {});
  u.append(salt);
  u.append(salt);
  const std::string dict = "<< /R 6 /V 5 /O " + u48 + " /U <" + to_hex(u.span()) + "> /UE <00> >>";
  auto result = open_dict(dict, std::nullopt);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().text(),
            "unsupported security: malformed encryption dictionary: /OE or /UE must be 32 bytes");
}

TEST(OpenStandardSecurity, ClearMetadataKeyDerivedWithoutTheMarker) {
  // /EncryptMetadata false, but the key was made as if it were true.
  const auto id = bytes_of("0123456789abcdef");
  // /O, the file key and /U are built in this order because each goes into the next. The last
  // argument `true` makes the key as for encrypted metadata, while the dictionary below says
  // false. Opening must therefore try the key without the extra marker as well, or neither
  // password would match /U.
  const base::SecureBytes o = compute_o_value(bytes_of("owner"), bytes_of("user"), 4, 128);
  const base::SecureBytes key = compute_file_key(bytes_of("user"), o.span(), -4, id, 4, 128, true);
  const base::SecureBytes u = compute_u_value(key.span(), 4, id);
  const std::string dict =
      "<< /Filter /Standard /V 4 /R 4 /P -4 /EncryptMetadata false /O <" + to_hex(o.span()) +
      "> /U <" + to_hex(u.span()) +
      "> /CF << /StdCF << /CFM /AESV2 /Length 16 >> >> /StmF /StdCF /StrF /StdCF >>";
  // "user" is checked against /U directly, "owner" first has to recover the user password from /O.
  // Both must arrive at the same key.
  for (const char* password : {"user", "owner"}) {
    auto opened = open_dict(dict, password);
    ASSERT_TRUE(opened.has_value()) << password << ": " << opened.error().text();
    EXPECT_EQ((*opened)->file_key, key);
    EXPECT_FALSE((*opened)->params.encrypt_metadata);  // the value read is kept
  }
}

TEST(OpenStandardSecurity, EmbeddedFilesOnlyOpensWithoutAKey) {
  // Neither /StmF nor /StrF is given, so streams and strings are Identity; only /EFF uses /StdCF,
  // whose /AuthEvent /EFOpen asks for the password when an attachment is opened. The one-byte /O
  // and /U match no password, so opening can succeed only without a key.
  const std::string dict =
      "<< /Filter /Standard /V 4 /R 4 /O <00> /U <00> /EFF /StdCF "
      "/CF << /StdCF << /CFM /AESV2 /AuthEvent /EFOpen /Length 16 >> >> >>";
  // No password and an empty one are treated alike here, unlike in a file that needs a key to
  // open.
  for (const std::optional<std::string>& password :
       {std::optional<std::string>(), std::optional<std::string>("")}) {
    auto opened = open_dict(dict, password);
    ASSERT_TRUE(opened.has_value()) << opened.error().text();
    EXPECT_TRUE((*opened)->file_key.empty());
    EXPECT_TRUE((*opened)->user_only);
    EXPECT_EQ((*opened)->embedded_file_method, CryptMethod::Aes128);
    // Data passes unchanged without a key.
    EXPECT_EQ(crypt_data(**opened, CryptMethod::Aes128, 1, 0, bytes_of("abc"), false),
              (std::vector<std::uint8_t>{'a', 'b', 'c'}));
  }
  // A password that was given must be right, even where the document would open without any.
  auto wrong = open_dict(dict, "secret");
  ASSERT_FALSE(wrong.has_value());
  EXPECT_EQ(wrong.error().kind, PdfErrorKind::WrongPassword);

  // An entry with another /AuthEvent, or strings that are encrypted, need a key.
  for (const char* other : {
           "<< /V 4 /R 4 /O <00> /U <00> /CF << /A << /CFM /AESV2 /AuthEvent /EFOpen >> /B << /CFM "
           "/V2 >> >> >>",
           "<< /V 4 /R 4 /O <00> /U <00> /StrF /StdCF /CF << /StdCF << /CFM /AESV2 /AuthEvent "
           "/EFOpen >> >> >>",
           "<< /V 2 /R 3 /O <00> /U <00> /CF << /StdCF << /CFM /V2 /AuthEvent /EFOpen >> >> >>",
       }) {
    // The third dictionary has /EFOpen too, but with /V 2 the crypt filters are not used and
    // everything is RC4, so its key is needed at once. In the first it is entry /B, which has no
    // /EFOpen, that forces the refusal.
    auto refused = open_dict(other, std::nullopt);
    ASSERT_FALSE(refused.has_value()) << other;
    EXPECT_EQ(refused.error().kind, PdfErrorKind::PasswordRequired) << other;
  }
}

// --- Opening documents
// ------------------------------------------------------------------------------

std::string small_file(std::string_view encrypt_entry, std::string_view extra_objects = "") {
  // The smallest file that opens: a catalog and an empty page tree. The caller passes the whole
  // /Encrypt entry, key and value, which is placed in the trailer as it stands.
  testing::PdfBuilder b;
  b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  b.raw(extra_objects);
  const std::uint64_t x = b.table(
      3, fmt::format("<< /Size 3 /Root 1 0 R {} /ID [<00112233> <00112233>] >>", encrypt_entry));
  b.startxref(x);
  return b.text();
}

SharedBuffer buffer_of(const std::string& text) {
  return std::make_shared<const ByteBuffer>(text.begin(), text.end());
}

TEST(ReadSecurityHandler, MissingEncryptObjectReadsAsUnencrypted) {
  // The file has /Size 3 and no object 12, so the reference leads nowhere. The document then opens
  // without a handler, and /Encrypt is taken out of its trailer, so that it no longer claims to be
  // encrypted.
  auto doc = open_with(buffer_of(small_file("/Encrypt 12 0 R")), std::nullopt);
  ASSERT_TRUE(doc.has_value()) << doc.error().text();
  EXPECT_FALSE(doc->security());
  EXPECT_EQ(doc->trailer().get("Encrypt"), nullptr);
  ASSERT_FALSE(doc->notices().empty());
  EXPECT_EQ(doc->notices().back(),
            "the trailer names an /Encrypt dictionary that does not exist; reading the file as "
            "unencrypted");
}

TEST(ReadSecurityHandler, FailedReadLeavesTheDocumentAlone) {
  CosDocument doc;
  // Revision 9 is not supported, so the read fails after the dictionary was found. Calling
  // read_security_handler directly on a document made in memory lets the test look at the document
  // after the failure: no handler is set, /Encrypt is still in the trailer and no notice was
  // added.
  doc.set_trailer_entry("Encrypt",
                        CosObject::dictionary(parse_dict("<< /Filter /Standard /R 9 >>")));
  const CosDictionary before = doc.trailer();
  auto result =
      read_security_handler(doc, *doc.trailer().get("Encrypt"), SecurityCredentials::none());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, PdfErrorKind::UnsupportedSecurity);
  EXPECT_FALSE(doc.security());
  EXPECT_EQ(doc.trailer().get("Encrypt") != nullptr, true);
  EXPECT_TRUE(doc.notices().empty());
}

TEST(ReadSecurityHandler, ExemptSetAndEncryptObject) {
  // /Encrypt is object 5; its /CF is object 6, which refers to 7; the /ID
  // strings are in objects 8 and 9. None of them is decrypted.
  std::string objects;
  objects += "5 0 obj\n<< /Filter /Standard /V 2 /R 3 /O <00> /U <00> /CF 6 0 R >>\nendobj\n";
  objects += "6 0 obj\n<< /X 7 0 R >>\nendobj\n";
  objects += "7 0 obj\n[ (seven) ]\nendobj\n";
  objects += "8 0 obj\n(id-one)\nendobj\n9 0 obj\n(id-two)\nendobj\n";
  testing::PdfBuilder b;
  b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  // Takes each body out of the text above, from the line after "n 0 obj" up to "\nendobj", and
  // hands it to the builder. For object 7 the body is "[ (seven) ]".
  for (std::uint32_t n = 5; n <= 9; ++n) {
    const std::size_t at = objects.find(fmt::format("{} 0 obj\n", n));
    const std::size_t body = objects.find('\n', at) + 1;
    b.object(n, objects.substr(body, objects.find("\nendobj", body) - body));
  }
  const std::uint64_t x =
      b.table(10, "<< /Size 10 /Root 1 0 R /Encrypt 5 0 R /ID [8 0 R 9 0 R] >>");
  b.startxref(x);
  CosDocument doc;
  {
    auto opened = open_with(buffer_of(b.text()), std::nullopt);
    // No password matches these /O and /U.
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error().kind, PdfErrorKind::PasswordRequired);
  }
  // Reuse an earlier handler to get in without a password.
  StandardSecurityParams params =
      read_standard_params(parse_dict("<< /Filter /Standard /V 2 /R 3 /O <00> /U <00> >>"), {});
  // The 5-byte key fits /V 2 without /Length, which means 40 bits. Its value matches nothing in
  // the file; the reused handler is accepted for its file identifier, not for its key.
  auto earlier = std::make_shared<const SecurityHandler>(
      make_security_handler(params, base::SecureBytes(from_hex("0102030405")), std::nullopt, true));
  SecurityCredentials reuse;
  // Reuse needs both fields: the handler, and the identifier of the file it was made for, which is
  // compared with the first string of /ID.
  reuse.reuse_handler = earlier;
  reuse.reuse_file_id = "id-one";
  auto opened = open_document(buffer_of(b.text()), reuse);
  ASSERT_TRUE(opened.has_value()) << opened.error().text();
  // Compares the pointers: the document holds the very handler that was passed in, not a new one
  // built from the file.
  EXPECT_EQ(opened->security(), earlier);
  EXPECT_EQ(opened->encrypt_object(), std::optional<std::uint32_t>(5));
  // Object 5 is /Encrypt itself, 6 and 7 are reached from it through references, and 8 and 9 are
  // the strings of /ID. These are stored in clear, as they are needed before or without a key.
  EXPECT_EQ(opened->exempt_objects(), (std::set<std::uint32_t>{5, 6, 7, 8, 9}));
  EXPECT_EQ(first_file_id(*opened), "id-one");
  const SharedObject seven = get_object(*opened, 7, 0);
  ASSERT_NE(seven->as_array(), nullptr);
  // Decrypting with the reused key would have garbled this string, so reading it unchanged proves
  // that the exemption is applied when objects are loaded.
  EXPECT_EQ((*seven->as_array())[0].as_string()->bytes, "seven");

  // Another file identifier does not match.
  reuse.reuse_file_id = "id-other";
  auto mismatch = open_document(buffer_of(b.text()), reuse);
  // When the handler is not reused, opening goes on as without a password, and so ends in the same
  // error as the first attempt.
  ASSERT_FALSE(mismatch.has_value());
  EXPECT_EQ(mismatch.error().text(), "the document is protected by a password");
}

TEST(ReadSecurityHandler, ExemptSetStopsAt64Numbers) {
  // /Encrypt refers to a chain of 100 small arrays.
  testing::PdfBuilder b;
  b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  b.object(3, "<< /Filter /Standard /V 2 /R 3 /O <00> /U <00> /Chain 10 0 R >>");
  // Object 3 leads to 10, and each array to the next number, up to the null in object 110.
  // Following the references one by one, 64 numbers are 3 and 10 to 72, so the chain is well
  // longer than the limit.
  for (std::uint32_t n = 10; n < 110; ++n) b.object(n, fmt::format("[ {} 0 R ]", n + 1));
  b.object(110, "null");
  const std::uint64_t x = b.table(111, "<< /Size 111 /Root 1 0 R /Encrypt 3 0 R >>");
  b.startxref(x);
  StandardSecurityParams params =
      read_standard_params(parse_dict("<< /Filter /Standard /V 2 /R 3 /O <00> /U <00> >>"), {});
  // reuse_file_id is left unset and the trailer has no /ID; the two count as a match, and the
  // handler is reused.
  SecurityCredentials reuse;
  reuse.reuse_handler = std::make_shared<const SecurityHandler>(
      make_security_handler(params, base::SecureBytes(from_hex("0102030405")), std::nullopt, true));
  auto opened = open_document(buffer_of(b.text()), reuse);
  ASSERT_TRUE(opened.has_value()) << opened.error().text();
  // Reaching the limit ends the collecting but is no error: the document still opens.
  EXPECT_EQ(opened->exempt_objects().size(), 64u);
  EXPECT_TRUE(opened->exempt_objects().contains(3));
}

}  // namespace
}  // namespace varnosta::pdf
