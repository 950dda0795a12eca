/*
 * Tests putting the standard security handler on a document and taking it off again. The first
 * group calls build_security alone and checks the dictionary against the handler built with it.
 * The rest starts from a new or opened document, calls apply_security or remove_encryption, and
 * where it saves, reads the bytes back with the library, qpdf or Ghostscript. A document has two
 * sides that stay apart: the handler it was opened with decrypts what is read, while the write
 * handler and the trailer's entries shape what is saved. Fixed seeds make the results repeatable,
 * so keys can be compared directly.
 */
#include "pdf/apply_security.hpp"

#include "crypt_fixture.hpp"
#include "pdf/crypt.hpp"
#include "pdf/filters.hpp"
#include "pdf/full_save.hpp"
#include "pdf/security_handler.hpp"

#include <base_testing/require.hpp>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>

namespace varnosta::pdf {
namespace {

using testing::bytes_of;
using testing::qpdf_field;
using testing::run_command;
using testing::shell_quote;
using testing::TempDir;
using testing::to_hex;

// The seed is one byte repeated, so requests with equal arguments build the same keys and salts,
// and another seed_byte gives others. The default permissions of -1 set all 32 bits and so ask for
// every right.
EncryptionRequest request_of(SecurityKind kind, std::string user, std::string owner,
                             std::int32_t permissions = -1, std::uint8_t seed_byte = 1) {
  EncryptionRequest r;
  r.seed.fill(seed_byte);
  r.user_password = base::SecureBytes(bytes_of(user));
  r.owner_password = base::SecureBytes(bytes_of(owner));
  r.permissions = permissions;
  r.kind = kind;
  return r;
}

// Keeps the order of the entries, so a comparison with a list checks the order of the keys as well
// as their presence.
std::vector<std::string> keys_of(const CosDictionary& dict) {
  std::vector<std::string> keys;
  for (const DictEntry& e : dict.entries()) keys.push_back(e.key);
  return keys;
}

// Stands for the first element of the file's /ID. Up to revision 4 the file key is hashed from it,
// so building and opening must be given the same bytes.
const std::uint8_t id16[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// --- The dictionary ----------------------------------------------------------------------------

TEST(BuildSecurity, PermissionBits) {
  // `requested` is what the caller asks for, `p` the /P that results. The two lowest bits come out
  // clear and the reserved high bits set, so 0 gives 0xFFFFFFC0 (-64) for the 40-bit kind. Aes128
  // turns 0 into 0xFFFFF0C0 (-3904), because the bits 0x100 to 0x800 carry rights of their own
  // there and stay clear unless asked for.
  struct Case {
    SecurityKind kind;
    std::int32_t requested;
    std::int32_t p;
  } cases[] = {
      {SecurityKind::Rc4Key40, 0, -64},   {SecurityKind::Aes128, 0, -3904},
      {SecurityKind::Rc4Key128, -1, -4},  {SecurityKind::Aes256, 0x4 | 0x1 | 0x2 | 0x1000, -3900},
      {SecurityKind::Rc4Key40, 0x4, -60},
  };
  for (const Case& c : cases) {
    const EncryptionRequest r = request_of(c.kind, "u", "o", c.requested);
    EXPECT_EQ(requested_p(r), c.p);
    EXPECT_EQ(*build_security(r, id16).encrypt.get("P"), CosObject::integer(c.p));
  }
}

TEST(BuildSecurity, EntriesPerKind) {
  // `keys` lists the entries in order. /V 4 adds the crypt filter entries CF, StmF and StrF; /V 5
  // also adds OE and UE, which hold the wrapped file key, and Perms.
  struct Case {
    SecurityKind kind;
    std::vector<std::string> keys;
    std::int64_t v, r, length;
  } cases[] = {
      {SecurityKind::Rc4Key40, {"Filter", "V", "R", "Length", "O", "U", "P"}, 1, 2, 40},
      {SecurityKind::Rc4Key128, {"Filter", "V", "R", "Length", "O", "U", "P"}, 2, 3, 128},
      {SecurityKind::Aes128,
       {"Filter", "V", "R", "Length", "O", "U", "P", "CF", "StmF", "StrF"},
       4,
       4,
       128},
      {SecurityKind::Aes256,
       {"Filter", "V", "R", "Length", "O", "U", "P", "CF", "StmF", "StrF", "OE", "UE", "Perms"},
       5,
       6,
       256},
  };
  for (const Case& c : cases) {
    const BuiltSecurity built = build_security(request_of(c.kind, "user", "owner"), id16);
    EXPECT_EQ(keys_of(built.encrypt), c.keys);
    EXPECT_EQ(*built.encrypt.get("V"), CosObject::integer(c.v));
    EXPECT_EQ(*built.encrypt.get("R"), CosObject::integer(c.r));
    EXPECT_EQ(*built.encrypt.get("Length"), CosObject::integer(c.length));
    for (const DictEntry& e : built.encrypt.entries()) {
      if (const CosString* s = e.value.as_string()) {
        // The password entries are binary, so they have to be marked for writing as hexadecimal
        // strings.
        EXPECT_TRUE(s->hex) << e.key;
      }
    }
    // Revision 6 stores a 32-byte hash followed by two 8-byte salts, 48 bytes in all; the earlier
    // revisions store 32 bytes.
    const std::size_t o_size = c.kind == SecurityKind::Aes256 ? 48 : 32;
    EXPECT_EQ(built.encrypt.get("O")->as_string()->bytes.size(), o_size);
    EXPECT_EQ(built.encrypt.get("U")->as_string()->bytes.size(), o_size);
    // The handler is built from the values written, as the owner's.
    EXPECT_EQ(built.handler->params, read_standard_params(built.encrypt, {}));
    EXPECT_FALSE(built.handler->user_only);
    EXPECT_EQ(built.handler->file_key.size(),
              static_cast<std::size_t>(c.length == 40 ? 5 : c.length / 8));
    // The handler keeps the user password for the kinds that derive the file key from it. The
    // AES-256 key comes from the seed, and there the field stays empty.
    EXPECT_EQ(built.handler->user_password.has_value(), c.kind != SecurityKind::Aes256);
  }
  const BuiltSecurity aes = build_security(request_of(SecurityKind::Aes128, "u", "o"), id16);
  const CosObject std_cf = *aes.encrypt.get("CF")->as_dictionary()->get("StdCF");
  EXPECT_EQ(keys_of(*std_cf.as_dictionary()),
            (std::vector<std::string>{"Type", "CFM", "Length", "AuthEvent"}));
  EXPECT_EQ(*std_cf.as_dictionary()->get("CFM"), CosObject::name("AESV2"));
  // This length counts bytes, while the /Length of the encryption dictionary counts bits: 16 here
  // and 128 there describe the same key.
  EXPECT_EQ(*std_cf.as_dictionary()->get("Length"), CosObject::integer(16));
  EXPECT_EQ(*std_cf.as_dictionary()->get("AuthEvent"), CosObject::name("DocOpen"));
}

TEST(BuildSecurity, SameSeedSameBytes) {
  for (SecurityKind kind : {SecurityKind::Rc4Key40, SecurityKind::Aes128, SecurityKind::Aes256}) {
    const BuiltSecurity a = build_security(request_of(kind, "u", "o"), id16);
    const BuiltSecurity b = build_security(request_of(kind, "u", "o"), id16);
    EXPECT_EQ(CosObject::dictionary(a.encrypt), CosObject::dictionary(b.encrypt));
    EXPECT_EQ(a.handler->file_key, b.handler->file_key);
  }
  // Under AES-256 the key and the salts come from the seed.
  const BuiltSecurity other =
      build_security(request_of(SecurityKind::Aes256, "u", "o", -1, 2), id16);
  const BuiltSecurity one = build_security(request_of(SecurityKind::Aes256, "u", "o", -1, 1), id16);
  EXPECT_NE(other.handler->file_key, one.handler->file_key);
  EXPECT_NE(*other.encrypt.get("U"), *one.encrypt.get("U"));
}

TEST(BuildSecurity, Aes256PermsAndMetadataFlag) {
  for (bool metadata : {true, false}) {
    EncryptionRequest r = request_of(SecurityKind::Aes256, "u", "o", 0);
    r.encrypt_metadata = metadata;
    const BuiltSecurity built = build_security(r, id16);
    // The entry is written only when it is false, since a reader takes a missing one as true.
    EXPECT_EQ(built.encrypt.get("EncryptMetadata") != nullptr, !metadata);
    if (!metadata) {
      EXPECT_EQ(*built.encrypt.get("EncryptMetadata"), CosObject::boolean(false));
    }
    const std::string& perms = built.encrypt.get("Perms")->as_string()->bytes;
    std::uint8_t plain[16];
    const std::uint8_t iv[16] = {};
    // Perms is a single block encrypted without chaining. CBC with an all-zero IV does the same
    // for one block, so aes_cbc can undo it here.
    ASSERT_TRUE(aes_cbc(false, built.handler->file_key.span(), iv, bytes_of(perms), plain));
    // The first four bytes are /P in little-endian order: a request of 0 becomes 0xFFFFF0C0,
    // stored as c0 f0 ff ff. Four bytes of ff extend it to 64 bits.
    EXPECT_EQ(to_hex(std::span(plain, 8)), "c0f0ffffffffffff");
    EXPECT_EQ(plain[8], metadata ? 'T' : 'F');
    EXPECT_EQ(std::string(reinterpret_cast<char*>(plain + 9), 3), "adb");
    // The format leaves the last four bytes to chance; taking them from the seed keeps the whole
    // entry repeatable.
    EXPECT_EQ(to_hex(std::span(plain + 12, 4)), to_hex(derive_bytes(r.seed, "perms", 4).span()));
  }
  // The RC4 kinds always encrypt metadata.
  EncryptionRequest rc4 = request_of(SecurityKind::Rc4Key128, "u", "o");
  rc4.encrypt_metadata = false;
  EXPECT_TRUE(build_security(rc4, id16).handler->params.encrypt_metadata);
}

TEST(BuildSecurity, EmptyOwnerPasswordTakesTheUserPassword) {
  for (SecurityKind kind : {SecurityKind::Rc4Key128, SecurityKind::Aes256}) {
    const BuiltSecurity built = build_security(request_of(kind, "user", ""), id16);
    // The one password now fits both roles, and the owner's must win, or the file would open with
    // the user's limits.
    const auto as_owner =
        open_standard_security(built.encrypt, {}, id16, SecurityCredentials::with_password("user"));
    ASSERT_TRUE(as_owner.has_value());
    EXPECT_FALSE((*as_owner)->user_only);
    // Nobody gets in without a password.
    const auto none = open_standard_security(built.encrypt, {}, id16, SecurityCredentials::none());
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error().kind, PdfErrorKind::PasswordRequired);
  }
  // An empty open password opens for everyone, as the user.
  const BuiltSecurity open = build_security(request_of(SecurityKind::Aes256, "", "owner"), id16);
  const auto anyone = open_standard_security(open.encrypt, {}, id16, SecurityCredentials::none());
  ASSERT_TRUE(anyone.has_value());
  EXPECT_TRUE((*anyone)->user_only);
  EXPECT_EQ((*anyone)->file_key, open.handler->file_key);
}

TEST(BuildSecurity, Aes256PasswordsAreSaslPrepared) {
  // Roman numeral nine prepares to "IX"; a soft hyphen to nothing.
  const BuiltSecurity built =
      build_security(request_of(SecurityKind::Aes256, "\xE2\x85\xA8", "o\xC2\xADk"), id16);
  // The first two are forms of the user password and the third is the prepared owner password.
  // Preparation keeps upper and lower case apart, which is why "ix" is refused below.
  for (const char* password : {"IX", "\xE2\x85\xA8", "ok"}) {
    EXPECT_TRUE(open_standard_security(built.encrypt, {}, id16,
                                       SecurityCredentials::with_password(password))
                    .has_value())
        << password;
  }
  EXPECT_FALSE(
      open_standard_security(built.encrypt, {}, id16, SecurityCredentials::with_password("ix"))
          .has_value());
}

// --- Applying to documents
// ---------------------------------------------------------------------------

CosDocument open_file(const SharedBuffer& bytes,
                      std::optional<std::string> password = std::nullopt) {
  auto doc = open_document(bytes, password ? SecurityCredentials::with_password(*password)
                                           : SecurityCredentials::none());
  // ASSERT macros cannot be used in a function that returns a value, so a failed open is recorded
  // here and the test goes on with an empty document.
  EXPECT_TRUE(doc.has_value()) << (doc ? "" : doc.error().text());
  return doc ? std::move(*doc) : CosDocument();
}

TEST(ApplySecurity, FileIdentifier) {
  CosDocument doc = new_document();
  apply_security(doc, request_of(SecurityKind::Aes128, "u", "o"));
  const CosArray* id = doc.trailer().get("ID")->as_array();
  ASSERT_TRUE(id && id->size() == 2);
  // A file identified for the first time has two equal elements; the second is the one meant to
  // change with later updates.
  EXPECT_EQ((*id)[0], (*id)[1]);
  EXPECT_TRUE((*id)[0].as_string()->hex);
  EXPECT_EQ((*id)[0].as_string()->bytes.size(), 16u);
  const CosObject encrypt =
      *get_object(doc, doc.trailer().get("Encrypt")->as_reference()->number, 0);

  CosDocument again = new_document();
  apply_security(again, request_of(SecurityKind::Aes128, "u", "o"));
  // An equal document and an equal seed give an equal identifier. /U depends on the identifier
  // under AES-128, so the comparison of /U below would fail if the identifier varied between runs.
  EXPECT_EQ(*again.trailer().get("ID"), *doc.trailer().get("ID"));
  const CosObject encrypt_again =
      *get_object(again, again.trailer().get("Encrypt")->as_reference()->number, 0);
  EXPECT_EQ(*encrypt.as_dictionary()->get("O"), *encrypt_again.as_dictionary()->get("O"));
  EXPECT_EQ(*encrypt.as_dictionary()->get("U"), *encrypt_again.as_dictionary()->get("U"));

  // One element: replaced. Two elements: kept, even when the first is no string.
  CosDocument one = new_document();
  // An identifier needs two elements, so this one does not count as present and a new pair takes
  // its place.
  one.set_trailer_entry("ID", CosObject::array({CosObject::string("solo")}));
  apply_security(one, request_of(SecurityKind::Rc4Key128, "u", "o"));
  EXPECT_EQ(one.trailer().get("ID")->as_array()->size(), 2u);
  EXPECT_NE((*one.trailer().get("ID")->as_array())[0].as_string()->bytes, "solo");

  CosDocument two = new_document();
  const CosObject kept = CosObject::array({CosObject::integer(5), CosObject::string("b")});
  two.set_trailer_entry("ID", kept);
  apply_security(two, request_of(SecurityKind::Rc4Key128, "u", "o"));
  EXPECT_EQ(*two.trailer().get("ID"), kept);
  // The first element is the integer 5, which has no string bytes to hash. The key must therefore
  // equal one built with an empty identifier.
  const BuiltSecurity expected = build_security(request_of(SecurityKind::Rc4Key128, "u", "o"), {});
  EXPECT_EQ(two.write_handler()->file_key, expected.handler->file_key);
}

TEST(ApplySecurity, SlotsAndSelector) {
  CosDocument doc = new_document();
  EXPECT_EQ(doc.write_handler_selector(), 0);
  apply_security(doc, request_of(SecurityKind::Aes256, "u", "o"));
  ASSERT_TRUE(doc.write_handler());
  // The selector moves from 0 to 1 when protection is first applied, and the end of the test finds
  // it still 1 after the removal.
  EXPECT_EQ(doc.write_handler_selector(), 1);
  const std::uint32_t first = *doc.write_encrypt_object();
  EXPECT_EQ(*doc.trailer().get("Encrypt"), CosObject::reference(first, 0));
  // A new document was not opened with any key, so its read side has no handler even though its
  // write side now has one.
  EXPECT_FALSE(doc.security());

  // Applying again replaces the dictionary and frees the old one.
  apply_security(doc, request_of(SecurityKind::Rc4Key40, "u", "o"));
  const std::uint32_t second = *doc.write_encrypt_object();
  // The new dictionary gets a number of its own rather than the slot of the old one, which is left
  // as freed.
  EXPECT_NE(first, second);
  EXPECT_TRUE(std::holds_alternative<SlotFreed>(doc.objects().at(first)));
  EXPECT_EQ(doc.write_handler()->params.r, 2);

  remove_encryption(doc);
  EXPECT_EQ(doc.trailer().get("Encrypt"), nullptr);
  EXPECT_TRUE(std::holds_alternative<SlotFreed>(doc.objects().at(second)));
  EXPECT_FALSE(doc.write_handler());
  EXPECT_FALSE(doc.write_encrypt_object());
  EXPECT_EQ(doc.write_handler_selector(), 1);
  // Removing the protection takes away /Encrypt but leaves the identifier, which a file without
  // encryption may carry too.
  EXPECT_TRUE(doc.trailer().get("ID") != nullptr);
}

// Saves the document through the write-side transform.
ByteBuffer save(const CosDocument& doc) {
  return testing::save_for_testing(doc, [&](std::uint32_t n, std::uint16_t g, const CosObject& o) {
    return write_side_transform(doc, o, n, n, g);
  });
}

// The directory is held beside the path so that both live equally long; the external programs need
// the file for as long as the test uses the result.
struct Saved {
  TempDir dir;
  std::filesystem::path path;
  SharedBuffer bytes;
};

std::unique_ptr<Saved> save_to_file(const CosDocument& doc) {
  auto saved = std::make_unique<Saved>();
  saved->path = saved->dir.file("saved.pdf");
  const ByteBuffer bytes = save(doc);
  testing::write_file(saved->path, bytes);
  saved->bytes = std::make_shared<const ByteBuffer>(bytes);
  return saved;
}

// The decoded-free comparison of two documents that hold the same objects:
// every stream's data and every string of /Info.
void expect_same_content(const CosDocument& got, const CosDocument& want) {
  // Counts the streams compared, so that a run that skipped them all cannot pass.
  int streams = 0;
  // The numbers come from `want`, so an object that only `got` has goes unnoticed. Both documents
  // must use the same numbers for the same objects.
  for (std::uint32_t n : list_object_numbers(want)) {
    const SharedObject w = get_object(want, n, object_generation(want, n));
    const CosStream* ws = w->as_stream();
    // Cross-reference and object streams describe how a file is laid out, not what it contains,
    // and a save may lay it out anew.
    if (ws == nullptr ||
        dict_get_name(ws->dict, "Type") == std::optional<std::string_view>("XRef") ||
        dict_get_name(ws->dict, "Type") == std::optional<std::string_view>("ObjStm")) {
      continue;
    }
    const SharedObject g = get_object(got, n, object_generation(got, n));
    // A failure here leaves only this helper; the calling test carries on after it.
    ASSERT_NE(g->as_stream(), nullptr) << n;
    const auto a = g->as_stream()->data.bytes();
    const auto b = ws->data.bytes();
    EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin(), b.end())) << "object " << n;
    ++streams;
  }
  EXPECT_GT(streams, 2);
  const SharedObject gi = resolve_object(got, *got.trailer().get("Info"));
  const SharedObject wi = resolve_object(want, *want.trailer().get("Info"));
  ASSERT_TRUE(gi->as_dictionary() && wi->as_dictionary());
  // Setting the hex flag to false on both sides makes strings equal when their bytes are, whether
  // they were written in hexadecimal or literal form.
  EXPECT_EQ(map_strings(*gi,
                        [](const CosString& s) {
                          return CosString{s.bytes, false};
                        }),
            map_strings(*wi, [](const CosString& s) {
              return CosString{s.bytes, false};
            }));
}

// One kind of protection with what qpdf is expected to report for it; `revision` is the text of
// its R field.
struct KindCase {
  SecurityKind kind;
  const char* revision;
  const char* method;  // qpdf's name of the string method ("" for /V below 4)
};

class ProtectedByUs : public ::testing::TestWithParam<KindCase> {};

TEST_P(ProtectedByUs, QpdfReadsWhatWeWrote) {
  const KindCase& c = GetParam();
  const SharedBuffer original = testing::read_file(testing::corpus_file());
  CosDocument doc = open_file(original);
  // The rights are limited on purpose: 0x4 | 0x10 is 0x14, the value from which the expected P is
  // worked out below.
  apply_security(doc, request_of(c.kind, "open sesame", "master key", 0x4 | 0x10));
  const auto saved = save_to_file(doc);

  for (const char* password : {"open sesame", "master key"}) {
    const auto check = run_command(fmt::format(
        "qpdf --check --password={} {}", shell_quote(password), shell_quote(saved->path.string())));
    EXPECT_EQ(check.status, 0) << check.output;
    const auto shown =
        run_command(fmt::format("qpdf --show-encryption --show-encryption-key --password={} {}",
                                shell_quote(password), shell_quote(saved->path.string())));
    ASSERT_EQ(shown.status, 0) << shown.output;
    EXPECT_EQ(qpdf_field(shown.output, "R"), c.revision);
    // requested_p gives the expected value, so this checks that /P reached the file unchanged; the
    // PermissionBits test pins the numbers themselves. The passwords are left empty here because
    // they have no part in /P.
    EXPECT_EQ(qpdf_field(shown.output, "P"),
              std::to_string(requested_p(request_of(c.kind, "", "", 0x14))));
    // Both passwords must lead qpdf to the one file key that the write handler used.
    EXPECT_EQ(qpdf_field(shown.output, "Encryption key"),
              to_hex(doc.write_handler()->file_key.span()));
    if (*c.method != '\0') {
      EXPECT_NE(shown.output.find(std::string("string encryption method: ") + c.method + "\n"),
                std::string::npos)
          << shown.output;
    }
  }
  const auto wrong =
      run_command("qpdf --check --password=nope " + shell_quote(saved->path.string()));
  // Without this check a file saved with no protection at all could pass for a readable one.
  EXPECT_NE(wrong.status, 0);

  // Our own reader gets the content back with either password.
  for (const char* password : {"open sesame", "master key"}) {
    CosDocument reopened = open_file(saved->bytes, password);
    ASSERT_TRUE(reopened.security());
    EXPECT_EQ(reopened.security()->file_key, doc.write_handler()->file_key);
    expect_same_content(reopened, doc);
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, ProtectedByUs,
                         ::testing::Values(KindCase{SecurityKind::Rc4Key40, "2", ""},
                                           KindCase{SecurityKind::Rc4Key128, "3", ""},
                                           KindCase{SecurityKind::Aes128, "4", "AESv2"},
                                           KindCase{SecurityKind::Aes256, "6", "AESv3"}));

TEST(ApplySecurity, ReprotectingAnOpenedFileUsesTheNewKeyForEveryObject) {
  TempDir dir;
  const auto source = dir.file("r3.pdf");
  // qpdf takes 128 bits without an AES option as RC4, which gives revision 3, and wants
  // --allow-weak-crypto before it writes that.
  const auto made =
      run_command(fmt::format("qpdf --allow-weak-crypto --encrypt old old-owner 128 -- {} {}",
                              shell_quote(testing::corpus_file()), shell_quote(source.string())));
  ASSERT_EQ(made.status, 0) << made.output;
  CosDocument doc = open_file(testing::read_file(source), "old");
  ASSERT_TRUE(doc.security());
  // From here the document has two keys: objects are decrypted with the old one when read and
  // encrypted with the new one when saved. Mixing them up would garble the strings and streams
  // compared below.
  apply_security(doc, request_of(SecurityKind::Aes256, "new", "new-owner"));
  // The read side still reads the file with its own key.
  EXPECT_EQ(doc.security()->params.r, 3);
  const auto saved = save_to_file(doc);

  const auto check =
      run_command("qpdf --check --password=new " + shell_quote(saved->path.string()));
  EXPECT_EQ(check.status, 0) << check.output;
  // The old password must stop working, which shows that the old encryption dictionary did not
  // survive the save.
  const auto old_password =
      run_command("qpdf --check --password=old " + shell_quote(saved->path.string()));
  EXPECT_NE(old_password.status, 0);
  CosDocument reopened = open_file(saved->bytes, "new");
  expect_same_content(reopened, doc);
}

TEST(ApplySecurity, MetadataLeftInTheClear) {
  CosDocument doc = open_file(testing::read_file(testing::corpus_file()));
  const std::string xml = "<x:xmpmeta xmlns:x='adobe:ns:meta/'>clear metadata</x:xmpmeta>";
  CosStream meta;
  dict_set(meta.dict, "Type", CosObject::name("Metadata"));
  dict_set(meta.dict, "Subtype", CosObject::name("XML"));
  meta.data = SharedBytes::from_bytes(ByteBuffer(xml.begin(), xml.end()));
  // The stream is added under a fresh number and nothing refers to it, so qpdf is asked for it by
  // that number further down. This relies on the save keeping object numbers.
  const std::uint32_t n = next_object_number(doc);
  set_object(doc, n, 0, CosObject::stream(meta));
  EncryptionRequest r = request_of(SecurityKind::Aes256, "u", "o");
  r.encrypt_metadata = false;
  apply_security(doc, r);
  const auto saved = save_to_file(doc);
  const std::string text(saved->bytes->begin(), saved->bytes->end());
  // The stream has no filter, so its text can be found in the saved bytes only if it was left
  // unencrypted.
  EXPECT_NE(text.find(xml), std::string::npos);
  const auto raw =
      run_command(fmt::format("qpdf --password=u --show-object={} --raw-stream-data {}", n,
                              shell_quote(saved->path.string())));
  // qpdf decrypts the streams it takes for encrypted, even when asked for raw data. Getting the
  // same text back shows that it also reads this one as plain.
  EXPECT_EQ(raw.output, xml);
  EXPECT_EQ(run_command("qpdf --check --password=u " + shell_quote(saved->path.string())).status,
            0);
}

TEST(RemoveEncryption, WritesThePlainFile) {
  TempDir dir;
  const auto source = dir.file("aes.pdf");
  const auto made =
      run_command(fmt::format("qpdf --encrypt u o 128 --use-aes=y -- {} {}",
                              shell_quote(testing::corpus_file()), shell_quote(source.string())));
  ASSERT_EQ(made.status, 0) << made.output;
  CosDocument doc = open_file(testing::read_file(source), "u");
  ASSERT_TRUE(doc.encrypt_object());
  // The number has to be taken before the removal, to look at the slot that the dictionary used to
  // fill.
  const std::uint32_t encrypt = *doc.encrypt_object();
  remove_encryption(doc);
  EXPECT_EQ(doc.trailer().get("Encrypt"), nullptr);
  EXPECT_TRUE(std::holds_alternative<SlotFreed>(doc.objects().at(encrypt)));
  // Reading still decrypts with the file's key.
  EXPECT_TRUE(doc.security());

  const auto saved = save_to_file(doc);
  const auto shown = run_command("qpdf --show-encryption " + shell_quote(saved->path.string()));
  EXPECT_NE(shown.output.find("File is not encrypted"), std::string::npos) << shown.output;
  EXPECT_EQ(run_command("qpdf --check " + shell_quote(saved->path.string())).status, 0);
  CosDocument reopened = open_file(saved->bytes);
  EXPECT_FALSE(reopened.security());
  expect_same_content(reopened, doc);
}

// A page an encrypted file keeps in the clear under the /Identity crypt
// filter, added here as an update that qpdf's file does not have: once the
// protection is off, the stream drops its /Crypt filter, with which
// Ghostscript would not draw the page of a file without encryption.
TEST(RemoveEncryption, AStreamInTheClearDropsItsCryptFilter) {
  TOLVANESK_REQUIRE_PROGRAM("gs");
  TempDir dir;
  const auto source = dir.file("aes.pdf");
  // Without object streams qpdf writes a classic cross-reference table, to which the table of the
  // update can be chained through /Prev.
  const auto made = run_command(fmt::format("qpdf --object-streams=disable --encrypt u o 256 -- {} {}",
                                            shell_quote(testing::corpus_file()), shell_quote(source.string())));
  ASSERT_EQ(made.status, 0) << made.output;
  const SharedBuffer encrypted = testing::read_file(source);
  const CosDocument first = open_file(encrypted, "u");
  const std::string original(encrypted->begin(), encrypted->end());
  const std::size_t startxref = original.rfind("startxref");
  ASSERT_NE(startxref, std::string::npos);
  // Skips the nine letters of "startxref"; stoull then passes over the line break and stops after
  // the digits.
  const std::uint64_t prev = std::stoull(original.substr(startxref + 9));
  const auto size = dict_get_integer(first.trailer(), "Size");
  const auto root = dict_get_reference(first.trailer(), "Root");
  const auto encrypt = dict_get_reference(first.trailer(), "Encrypt");
  const CosArray* ids = first.trailer().get("ID")->as_array();
  ASSERT_TRUE(size && root && encrypt && ids && ids->size() == 2);
  // /Size is one more than the highest number in use, so it is free for the new object, and the
  // update's trailer states n + 1.
  const auto n = static_cast<std::uint32_t>(*size);
  const std::string words = "BT /F29 10.9 Tf 100 700 Td (Lorem ipsum) Tj ET";
  // The ">" marks the end of the data for ASCIIHexDecode and is counted in /Length.
  const std::string hex = to_hex(words) + ">";
  std::string update = fmt::format(
      "\n{} 0 obj\n<< /Length {} /Filter [/Crypt /ASCIIHexDecode] /DecodeParms [<< /Type "
      "/CryptFilterDecodeParms /Name /Identity >> null] >>\nstream\n{}\nendstream\nendobj\n",
      n, hex.size(), hex);
  // The update begins with a line break, so the object starts one byte after the end of the
  // original.
  const std::size_t object_at = original.size() + 1;
  // Must be taken while `update` holds the object alone, since its size then gives the place where
  // the table begins.
  const std::size_t xref_at = original.size() + update.size();
  // Readers go by the newest trailer, so it has to repeat /Root, /Encrypt and /ID; without
  // /Encrypt the rest of the file would be taken as plain.
  update += fmt::format(
      "xref\n0 1\n0000000000 65535 f \n{} 1\n{:010} 00000 n \ntrailer\n<< /Size {} /Root {} {} R /Encrypt {} "
      "{} R /ID [<{}> <{}>] /Prev {} >>\nstartxref\n{}\n%%EOF\n",
      n, object_at, n + 1, root->number, root->generation, encrypt->number, encrypt->generation,
      to_hex((*ids)[0].as_string()->bytes), to_hex((*ids)[1].as_string()->bytes), prev, xref_at);
  ByteBuffer updated(encrypted->begin(), encrypted->end());
  updated.insert(updated.end(), update.begin(), update.end());

  CosDocument doc = open_file(std::make_shared<const ByteBuffer>(updated), "u");
  const SharedObject clear = get_object(doc, n, 0);
  ASSERT_TRUE(clear && clear->as_stream());
  // A stream that fails to decode becomes an empty buffer, which the next line reports as a
  // mismatch.
  const ByteBuffer plain = decode_stream(*clear->as_stream(), 1 << 20).value_or(ByteBuffer{});
  ASSERT_EQ(std::string(plain.begin(), plain.end()), words);
  // The first page draws the stream.
  const SharedObject catalog = get_object(doc, root->number, root->generation);
  const SharedObject pages = resolve_object(doc, *catalog->as_dictionary()->get("Pages"));
  // Takes the first kid of the root node as a page, which holds as long as the corpus file's page
  // tree starts with one.
  const CosObjectId page = *(*pages->as_dictionary()->get("Kids")->as_array())[0].as_reference();
  // Objects are handed out shared and constant, so the change is made to a copy that then replaces
  // the page. Only /Contents changes, and the font name in the stream is still looked up in the
  // page's own resources.
  CosObject page_dict = clone_object(*get_object(doc, page.number, page.generation));
  dict_set(*page_dict.as_dictionary(), "Contents", CosObject::reference(n, 0));
  set_object(doc, page.number, page.generation, std::move(page_dict));

  remove_encryption(doc);
  SaveOptions options;
  // Keeps dictionaries out of compressed object streams, so that the searches below see them as
  // text.
  options.object_streams = false;
  auto bytes = save_document(doc, options);
  ASSERT_TRUE(bytes) << bytes.error().text();
  const std::string written(bytes->begin(), bytes->end());
  // The search also covers /CryptFilterDecodeParms, so the parameters must go together with the
  // filter.
  EXPECT_EQ(written.find("/Crypt"), std::string::npos);
  // The hexadecimal data stays as it was: only the crypt filter is dropped, and the stream is
  // neither decoded nor packed anew.
  EXPECT_NE(written.find(hex), std::string::npos);
  const auto path = dir.file("plain.pdf");
  testing::write_file(path, *bytes);
  const auto drawn = run_command("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=txtwrite -sOutputFile=- " +
                                 shell_quote(path.string()));
  EXPECT_NE(drawn.output.find("Lorem ipsum"), std::string::npos) << drawn.output;
  // Ghostscript can report an error and still print text, so finding the words is not enough on
  // its own.
  EXPECT_EQ(drawn.output.find("Error"), std::string::npos) << drawn.output;
}

}  // namespace
}  // namespace varnosta::pdf
